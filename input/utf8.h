// UTF-8 helpers for editing the typed line.
#pragma once

#include <string>

// Removes the last whole UTF-8 character: the final byte and any
// continuation bytes (10xxxxxx) directly before it, never going before the
// start. Does nothing on an empty string.
void eraseLastUtf8Character(std::string& text);
