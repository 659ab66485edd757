#include "follow/bar_escape.h"

#include <cstdint>
#include <cstdio>

#include "follow/shown_text.h"

namespace {

std::string_view PangoEntity(char character) {
    switch (character) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\'':
        return "&#39;";
    case '"':
        return "&quot;";
    default:
        return {};
    }
}

// A JSON string's escape for the character, or empty where it stands for itself.
std::string_view JsonEscape(char character, char (&room)[8]) {
    switch (character) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(character);
    if (byte >= 0x20 && byte != 0x7F)
        return {};
    // Not in a shown text: the tooltip's own line breaks, or a slip, which stays valid JSON.
    if (character == '\n')
        return "\\n";
    std::snprintf(room, sizeof room, "\\u%04x", byte);
    return {room, 6};
}

// How a character is written: as itself, or by an escape. A Pango escape holds neither a quote
// nor a backslash, so that the JSON string around it needs none of its own.
enum class Writing : std::uint8_t { None, Pango, Json, PangoInJson };

std::string_view EscapeOf(char character, Writing writing, char (&room)[8]) {
    switch (writing) {
    case Writing::Pango:
        return PangoEntity(character);
    case Writing::Json:
        return JsonEscape(character, room);
    case Writing::PangoInJson: {
        const std::string_view entity = PangoEntity(character);
        return entity.empty() ? JsonEscape(character, room) : entity;
    }
    case Writing::None:
        break;
    }
    return {};
}

// Appends the bytes that stand for themselves: whole, or their longest start that ends between
// characters, and no more after.
void AppendRun(TextBuffer& out, std::string_view run) {
    if (out.cut || AppendWhole(out, run))
        return;
    std::size_t fits = out.room - out.used;
    while (fits > 0 && (static_cast<unsigned char>(run[fits]) & 0xC0) == 0x80)
        --fits;
    out.cut = false;
    AppendWhole(out, run.substr(0, fits));
    out.cut = true;
}

// Every escape is of an ASCII character, which no byte of another UTF-8 character can be: the
// text is looked at byte by byte, and what needs no escape goes in runs.
void AppendWritten(TextBuffer& out, std::string_view shown, Writing writing) {
    std::size_t run = 0;
    for (std::size_t at = 0; at < shown.size() && !out.cut; ++at) {
        char room[8];
        const std::string_view escaped = EscapeOf(shown[at], writing, room);
        if (escaped.empty())
            continue;
        AppendRun(out, shown.substr(run, at - run));
        AppendWhole(out, escaped);
        run = at + 1;
    }
    if (run < shown.size())
        AppendRun(out, shown.substr(run));
}

Writing WritingOf(Escape escape) {
    switch (escape) {
    case Escape::Pango:
        return Writing::Pango;
    case Escape::Json:
        return Writing::Json;
    case Escape::None:
        break;
    }
    return Writing::None;
}

} // namespace

void AppendEscaped(TextBuffer& out, std::string_view shown, Escape escape) {
    AppendWritten(out, shown, WritingOf(escape));
}

void AppendJsonString(TextBuffer& out, std::string_view shown, Escape inside) {
    if (out.cut || out.room - out.used < 2) {
        out.cut = true;
        return;
    }
    AppendWhole(out, "\"");
    // The text's room stops short of the closing quote's.
    TextBuffer text{out.bytes + out.used, out.room - out.used - 1};
    AppendWritten(text, shown, inside == Escape::Pango ? Writing::PangoInJson : Writing::Json);
    out.used += text.used;
    out.cut = out.cut || text.cut;
    out.bytes[out.used++] = '"';
}
