// The JSON objects that bars read, one a line, in each bar's own keys. Every text is a shown text
// (valid UTF-8 without control characters, see AppendShown), so that the object is valid JSON.
#pragma once

#include <string_view>

#include "follow/bar_escape.h"
#include "follow/text_buffer.h"

struct BarTexts {
    std::string_view text;      // the format's text, or the tool's line
    std::string_view shortText; // the song's name alone
    std::string_view tooltip;   // the whole song, a line each (LF between, escaped as \n)
    std::string_view state;     // playing, paused, stopped, idle
    int percentage = 0;         // of the length played; 0 when it is not known
};

// waybar's custom module with "return-type": "json": text, alt, class, tooltip, percentage.
// `markup` escapes the texts for waybar's Pango markup (or None, for a format of one's own).
void AppendWaybarObject(TextBuffer& out, const BarTexts& texts, Escape markup);
// i3blocks' "format=json" (i3bar's keys): full_text, short_text, and color where one is given.
void AppendI3blocksObject(TextBuffer& out, const BarTexts& texts, Escape markup,
                          std::string_view color);
