// A shown text escaped for the bar that reads it, so that whatever the tags hold reaches the bar
// as text: markup, a bar's own tags, quotes and backslashes.
#pragma once

#include <cstdint>
#include <string_view>

#include "follow/text_buffer.h"

enum class Escape : std::uint8_t {
    None,  // as it is
    Pango, // & < > ' " as entities, for bars that read Pango markup (waybar, i3bar's markup)
    Json,  // as inside a JSON string, without the quotes
};

// Appends `shown` (valid UTF-8 with no control characters, as AppendShown makes it) escaped, one
// whole character or escape at a time, stopping at the first that does not fit.
void AppendEscaped(TextBuffer& out, std::string_view shown, Escape escape);
// Appends `shown` as a JSON string, quotes and all, its text escaped by `inside` first (None or
// Pango). The closing quote is always written: the text stops short of the room for it.
void AppendJsonString(TextBuffer& out, std::string_view shown, Escape inside);
