#include "standin/song_text.h"

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at the start of `text`, or 0 when it is not one
// (a stray continuation byte, a cut or overlong sequence, a surrogate or beyond U+10FFFF).
std::size_t CharacterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte, narrowed for some leads
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t index = 2; index < length; ++index)
        if (!IsContinuation(static_cast<unsigned char>(text[index])))
            return 0;
    return length;
}

// U+2400 + code for the C0 controls, U+2421 for DEL: three bytes E2 90 80+x.
void AppendControlPicture(std::string& out, unsigned char byte) {
    const unsigned char picture = byte == 0x7F ? 0x21 : byte;
    out += '\xE2';
    out += static_cast<char>(0x90 + (picture >> 6));
    out += static_cast<char>(0x80 + (picture & 0x3F));
}

} // namespace

std::string CleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        const std::size_t length = CharacterLength(text);
        if (length == 0) {
            out += NotACharacter;
            text.remove_prefix(1);
            continue;
        }
        if (byte < 0x20 || byte == 0x7F)
            AppendControlPicture(out, byte);
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string_view CutAtCharacter(std::string_view text, std::size_t room) {
    if (text.size() <= room)
        return text;
    std::size_t end = room;
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

std::string WithoutBackslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        if (character == '\\')
            out += BackslashLookAlike;
        else
            out += character;
    }
    return out;
}
