// Cutting a UTF-8 text to a number of bytes without splitting a character.
#pragma once

#include <cstddef>
#include <string_view>

// The longest start of the text that has at most `room` bytes and does not end inside a UTF-8
// character: a cut never falls before a continuation byte (10xxxxxx).
std::string_view CutAtCharacter(std::string_view text, std::size_t room);
