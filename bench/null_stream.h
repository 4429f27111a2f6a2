// An output stream that formats everything and keeps nothing, so that a
// benchmark measures the formatting rather than a terminal or a file.
#pragma once

#include <ostream>
#include <streambuf>

class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return c; }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&buffer_) {}

private:
    NullBuffer buffer_;
};
