// Texts from a player, made safe for the tool's one line: no control characters, and cuts that
// never split a UTF-8 character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/character_cut.h"

// What stands for a backslash inside a Linux file name, so that it does not split the name where
// the record's paths separate their parts: U+29F5 REVERSE SOLIDUS OPERATOR, which looks like one.
inline constexpr std::string_view BackslashLookAlike = "\xE2\xA7\xB5";

// What stands for a character with no picture of its own: U+FFFD REPLACEMENT CHARACTER.
inline constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// The text without control characters: each C0 control (0x00-0x1F) becomes its visible picture
// U+2400-U+241F and DEL (0x7F) U+2421, so that a CR, an LF or an ESC can neither break the line
// nor reach a terminal; each C1 control in UTF-8 (U+0080-U+009F) and the line and paragraph
// separators (U+2028, U+2029) become ReplacementCharacter. Every other byte stays as it is, bytes
// that are not UTF-8 among them.
std::string CleanText(std::string_view text);
// Every backslash replaced by BackslashLookAlike.
std::string WithoutBackslashes(std::string_view text);
