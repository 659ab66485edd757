// Text values built from byte strings with noise past their length, so an operation that reads
// beyond a text's length shows in its result, and read back as byte strings.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "text/short_text.h"

// Texts compare as byte strings in the tests; bytes past the length are never looked at.
inline std::string Bytes(const ShortText& text) {
    return std::string(reinterpret_cast<const char*>(text.characters), text.length);
}

// A text holding `bytes` (at most 255 of them); every unused byte is `noise`.
inline ShortText TextOf(const std::string& bytes, std::uint8_t noise = 0x5C) {
    ShortText made;
    std::memset(&made, noise, sizeof made);
    made.length = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(made.characters, bytes.data(), bytes.size());
    return made;
}

// Noise bytes that mean something to some operation: backslash, NUL, a lower-case letter, 0xFF.
inline constexpr std::uint8_t NoiseBytes[] = {0x5C, 0x00, 0x61, 0xFF};
