// UTF-8 step-back.
#include "utf8.h"

namespace {

// Cuts the string where its last character begins, found by testing bytes from the end.
bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

}  // namespace

void eraseLastUtf8Character(std::string& text)
{
    if (text.empty()) {
        return;
    }
    std::size_t start = text.size() - 1;
    // For 61 C3 B6, start moves from 2 to 1, leaving 61.
    while (start > 0 && isContinuationByte(text[start])) {
        --start;
    }
    text.erase(start);
}
