// The bounded text value: at most 255 single-byte characters, positions from 1.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ShortText {
    uint8_t length;
    uint8_t characters[255]; // positions 1..length; the rest means nothing
};

constexpr int32_t ShortTextCapacity = 255;

// Text constants are values too, made at compile time so the tool has no static constructors.
template <size_t N> consteval ShortText Literal(const char (&text)[N]) {
    static_assert(N - 1 <= ShortTextCapacity, "a text holds at most 255 characters");
    ShortText made{};
    made.length = static_cast<uint8_t>(N - 1);
    for (size_t i = 0; i + 1 < N; ++i)
        made.characters[i] = static_cast<uint8_t>(text[i]);
    return made;
}

inline int32_t TextLength(const ShortText& text) {
    return text.length;
}
inline bool IsEmpty(const ShortText& text) {
    return text.length == 0;
}
// Position 1 is the first character; the caller keeps 1 <= position <= length.
inline uint8_t CharAt(const ShortText& text, int32_t position) {
    return text.characters[position - 1];
}
inline const uint8_t* TextStart(const ShortText& text) {
    return text.characters;
}

// The text of a NUL-terminated run within an area of `size` bytes; never reads past the area.
ShortText FromNulText(const void* area, size_t size);
void AssignBounded(const ShortText& source, ShortText& destination, int32_t maximum);
ShortText Concatenate(const ShortText& left, const ShortText& right);
ShortText SubText(const ShortText& text, int32_t index, int32_t count);
void DeleteRange(ShortText& text, int32_t index, int32_t count);
bool EqualText(const ShortText& a, const ShortText& b);
uint8_t UpperCaseChar(uint8_t character);
