// Prints the value COLORS::hexToDec reads from its argument, in hex.
#include <cstdio>

#include "colors.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    std::printf("%x\n", static_cast<unsigned>(COLORS().hexToDec(argv[1])));
    return 0;
}
