// The connection to the display server, watched: losing it (the X server or
// the Wayland compositor gone) is a failure, reported as one "Error: " line
// and ending the run with status 1, idle or mid-input.
#pragma once

// Call once the window and its context are up.
void watchDisplayConnection();

// After the frame loop: true if it ended because the connection went (GLFW
// closes the window then, as if asked to), which has then been reported.
bool displayConnectionLost();
