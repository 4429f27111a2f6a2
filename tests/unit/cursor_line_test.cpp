// The "Cursor at: " line.
#include <gtest/gtest.h>

#include <sstream>

#include "cursor_line.h"
#include "flush_counter.h"

namespace {

struct CursorCase {
    double x;
    double y;
    const char* line;
};

// Default formatting keeps six significant digits and takes an exponent below 1e-4 or from 1e6 up,
// so 123456 prints whole but 1234567 becomes 1.23457e+06.
TEST(CursorLine, UsesTheStreamsDefaultNumberFormat)
{
    const CursorCase cases[] = {
        {512.0, 300.5, "Cursor at: 512 300.5\n"},
        {1.5e6, 0.0, "Cursor at: 1.5e+06 0\n"},
        {-3.5, 12.0, "Cursor at: -3.5 12\n"},
        {0.0001, 123456.0, "Cursor at: 0.0001 123456\n"},
        {0.00001, 1234567.0, "Cursor at: 1e-05 1.23457e+06\n"},
        {1.0 / 3.0, -0.0, "Cursor at: 0.333333 -0\n"},
    };
    for (const auto& c : cases) {
        // A fresh stream per case keeps earlier lines out of the comparison.
        std::ostringstream out;
        writeCursorLine(out, c.x, c.y);
        EXPECT_EQ(out.str(), c.line);
    }
}

TEST(CursorLine, FlushesEveryLine)
{
    FlushCounter buffer;
    std::ostream out(&buffer);
    writeCursorLine(out, 1, 2);
    writeCursorLine(out, 3, 4);
    // Flushing out calls the buffer's sync() once, so a single flush after both lines would count
    // 1 and fail.
    EXPECT_EQ(buffer.flushes, 2);
    EXPECT_EQ(buffer.str(), "Cursor at: 1 2\nCursor at: 3 4\n");
}

}  // namespace
