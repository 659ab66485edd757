// A text made in a fixed buffer that it never outgrows: a piece that does not fit whole is left
// out, and so is every piece after it, so that the text is always a start of what was asked for,
// never torn inside a character or an escape.
#pragma once

#include <cstddef>
#include <string_view>

struct TextBuffer {
    char* bytes;
    std::size_t room;
    std::size_t used = 0;
    bool cut = false; // a piece was left out
};

template <std::size_t Room> TextBuffer BufferOver(char (&bytes)[Room]) {
    return TextBuffer{bytes, Room};
}

// Appends the piece whole, or nothing once it or an earlier piece did not fit; true if it did.
bool AppendWhole(TextBuffer& buffer, std::string_view piece);
std::string_view TextOf(const TextBuffer& buffer);
void ClearText(TextBuffer& buffer);
