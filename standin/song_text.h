// Texts from a player, made safe for the tool's one line: valid UTF-8, no control characters,
// and cuts that never split a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What stands for a byte that is not part of a valid UTF-8 character: U+FFFD.
inline constexpr std::string_view NotACharacter = "\xEF\xBF\xBD";
// What stands for a backslash inside a Linux file name, so that it does not split the name where
// the record's paths separate their parts: U+29F5 REVERSE SOLIDUS OPERATOR, which looks like one.
inline constexpr std::string_view BackslashLookAlike = "\xE2\xA7\xB5";

// The text as valid UTF-8 without control characters: each C0 control (0x00-0x1F) becomes its
// visible picture U+2400-U+241F and DEL (0x7F) U+2421, so that a CR, an LF or an ESC can neither
// break the line nor reach a terminal; each byte of an ill-formed sequence becomes U+FFFD.
std::string CleanText(std::string_view text);
// The longest start of a valid UTF-8 text that has at most `room` bytes and ends at a character
// boundary.
std::string_view CutAtCharacter(std::string_view text, std::size_t room);
// Every backslash replaced by BackslashLookAlike.
std::string WithoutBackslashes(std::string_view text);
