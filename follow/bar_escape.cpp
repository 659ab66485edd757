#include "follow/bar_escape.h"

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

std::string_view EscapeOf(char character, Escape escape, char (&room)[8]) {
    switch (escape) {
    case Escape::Pango:
        return PangoEntity(character);
    case Escape::Json:
        return JsonEscape(character, room);
    case Escape::None:
        break;
    }
    return {};
}

} // namespace

void AppendEscaped(TextBuffer& out, std::string_view shown, Escape escape) {
    while (!shown.empty() && !out.cut) {
        const std::size_t size =
            std::min(CharacterBytes(static_cast<unsigned char>(shown.front())), shown.size());
        char room[8];
        const std::string_view escaped = EscapeOf(shown.front(), escape, room);
        AppendWhole(out, escaped.empty() ? shown.substr(0, size) : escaped);
        shown.remove_prefix(size);
    }
}

void AppendJsonString(TextBuffer& out, std::string_view shown, Escape inside) {
    if (out.cut || out.room - out.used < 2) {
        out.cut = true;
        return;
    }
    AppendWhole(out, "\"");
    // The text's room stops short of the closing quote's.
    TextBuffer text{out.bytes + out.used, out.room - out.used - 1};
    if (inside == Escape::None) {
        AppendEscaped(text, shown, Escape::Json);
    } else {
        // Each character escaped for the markup, then each escape's bytes for JSON.
        while (!shown.empty() && !text.cut) {
            const std::size_t size =
                std::min(CharacterBytes(static_cast<unsigned char>(shown.front())), shown.size());
            char markup[16];
            TextBuffer escaped = BufferOver(markup);
            AppendEscaped(escaped, shown.substr(0, size), inside);
            TextBuffer whole = text; // an escape's JSON bytes go in whole or not at all
            AppendEscaped(whole, TextOf(escaped), Escape::Json);
            if (whole.cut)
                text.cut = true;
            else
                text = whole;
            shown.remove_prefix(size);
        }
    }
    out.used += text.used;
    out.cut = out.cut || text.cut;
    out.bytes[out.used++] = '"';
}
