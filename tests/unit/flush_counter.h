// A string buffer that counts flushes, to show that a message leaves the
// stream's buffer as soon as it is written.
#pragma once

#include <sstream>

class FlushCounter : public std::stringbuf {
public:
    int flushes = 0;

protected:
    int sync() override
    {
        ++flushes;
        return std::stringbuf::sync();
    }
};
