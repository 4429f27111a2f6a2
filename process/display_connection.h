// The connection to the display server, watched from the first call into
// GLFW to the end: losing it (the X server or the Wayland compositor gone)
// is a failure, reported as one "Error: " line and ending the run with
// status 1, at start-up, idle, mid-input, or with standard output blocked.
#pragma once

// Call before glfwInit: Xlib, already loaded with the GL libraries, reports
// a failed connection in the program's words from then on.
void watchDisplayFromStart();

// Call right after glfwInit has succeeded: the connection it made is
// watched from here, through window creation and the whole run.
void watchDisplayOnceConnected();

// Call once the window and its context are up: X errors that come of the
// loss are the loss too (GLFW's own uses of that handler are over by then).
void watchDisplayConnection();

// Call before GLFW is torn down on purpose: closing the connection is then
// the program's own doing, no loss.
void stopWatchingDisplay();

// Whether the known display connection has already gone. Tearing GLFW down
// over a dead Wayland connection can loop for good: skip it then.
bool displayConnectionGone();

// After the frame loop: true if it ended because the connection went (GLFW
// closes the window then, as if asked to), which has then been reported.
bool displayConnectionLost();
