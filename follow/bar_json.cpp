#include "follow/bar_json.h"

#include <cstdio>

namespace {

// Room kept for the keys after a text and the closing brace, so that a cut text still leaves
// the object whole.
constexpr std::size_t ObjectEndRoom = 128;

void AppendKeyString(TextBuffer& out, std::string_view key, std::string_view text, Escape markup) {
    AppendWhole(out, key);
    if (out.cut)
        return;
    TextBuffer value{out.bytes + out.used,
                     out.room - out.used > ObjectEndRoom ? out.room - out.used - ObjectEndRoom : 0};
    AppendJsonString(value, text, markup);
    if (value.used == 0) {
        out.cut = true;
        return;
    }
    out.used += value.used;
}

} // namespace

void AppendWaybarObject(TextBuffer& out, const BarTexts& texts, Escape markup) {
    AppendKeyString(out, "{\"text\":", texts.text, markup);
    AppendKeyString(out, ",\"alt\":", texts.state, Escape::None);
    AppendKeyString(out, ",\"class\":", texts.state, Escape::None);
    AppendKeyString(out, ",\"tooltip\":", texts.tooltip, markup);
    char percentage[32];
    std::snprintf(percentage, sizeof percentage, ",\"percentage\":%d}", texts.percentage);
    AppendWhole(out, percentage);
}

void AppendI3blocksObject(TextBuffer& out, const BarTexts& texts, Escape markup,
                          std::string_view color) {
    AppendKeyString(out, "{\"full_text\":", texts.text, markup);
    AppendKeyString(out, ",\"short_text\":", texts.shortText, markup);
    if (!color.empty())
        AppendKeyString(out, ",\"color\":", color, Escape::None);
    AppendWhole(out, "}");
}
