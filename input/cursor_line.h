// Text of the line printed for every cursor movement.
#pragma once

#include <ostream>

// Writes "Cursor at: X Y" and a flushing end of line, the numbers in the
// stream's default floating-point format (general, precision 6).
void writeCursorLine(std::ostream& out, double x, double y);
