// Cursor line formatting.
#include "cursor_line.h"

// Formats with the stream's current settings, so a caller's changed precision shows here.
void writeCursorLine(std::ostream& out, double x, double y)
{
    out << "Cursor at: " << x << ' ' << y << std::endl;
}
