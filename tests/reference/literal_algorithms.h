// The plain algorithms that hexToDec, eraseLastUtf8Character and
// readShaderSource promise, written out literally. The unit property test
// and the fuzz targets compare the program's faster versions with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace reference {

// Sum of digit x 16^(recognised digits to its right), from the last byte to
// the first; lower case, '#', blanks and bytes from 0x80 up are skipped and
// leave the place value alone. uint32_t wraps modulo 2^32.
inline std::uint32_t hexToDec(const char* text)
{
    const std::size_t length = std::strlen(text);
    std::uint32_t place = 1;
    std::uint32_t sum = 0;
    for (std::size_t i = length; i > 0; --i) {
        const unsigned char c = static_cast<unsigned char>(text[i - 1]);
        if (c >= '0' && c <= '9') {
            sum += static_cast<std::uint32_t>(c - 48) * place;
            place *= 16U;
        } else if (c >= 'A' && c <= 'F') {
            sum += static_cast<std::uint32_t>(c - 55) * place;
            place *= 16U;
        }
    }
    return sum;
}

inline bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// Walks the characters from the front: each starts at a byte that is not a
// continuation byte and takes the continuation bytes after it. Continuation
// bytes at the very front belong to a character starting at 0. Erases from
// where the last character starts.
inline void eraseLastUtf8Character(std::string& text)
{
    if (text.empty()) {
        return;
    }
    std::size_t lastStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        lastStart = i;
        ++i;
        while (i < text.size() && isUtf8Continuation(text[i])) {
            ++i;
        }
    }
    text.erase(lastStart);
}

// The file read line by line with std::getline, each line followed by "\n".
inline std::optional<std::string> readShaderSource(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return std::nullopt;
    }
    std::string joined;
    for (std::string line; std::getline(file, line);) {
        joined += line;
        joined += '\n';
    }
    return joined;
}

// "61 80 ff" style text of some bytes, for mismatch messages.
inline std::string hexBytes(std::string_view bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        if (!text.empty()) {
            text += ' ';
        }
        text += DIGITS[byte >> 4U];
        text += DIGITS[byte & 0x0FU];
    }
    return text.empty() ? "(empty)" : text;
}

}  // namespace reference
