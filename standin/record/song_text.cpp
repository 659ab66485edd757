#include "standin/record/song_text.h"

namespace {

// U+2400 + code for the C0 controls, U+2421 for DEL: three bytes E2 90 80+x.
void AppendControlPicture(std::string& out, unsigned char byte) {
    const unsigned char picture = byte == 0x7F ? 0x21 : byte;
    out += '\xE2';
    // ESC (0x1B) becomes E2 90 9B, and DEL, mapped to 0x21, becomes E2 90 A1.
    out += static_cast<char>(0x90 + (picture >> 6));
    out += static_cast<char>(0x80 + (picture & 0x3F));
}

// The bytes of a C1 control (U+0080-U+009F: C2 80 to C2 9F) or of the line or paragraph separator
// (U+2028, U+2029: E2 80 A8, E2 80 A9) at the text's start, 0 for anything else. A terminal may
// take a C1 control as a code (U+009B is its CSI), and a bar's text layout breaks the line at a
// separator; Unicode has no picture for them.
std::size_t UnpicturedControlLength(std::string_view text) {
    const auto second = text.size() >= 2 ? static_cast<unsigned char>(text[1]) : 0;
    if (text[0] == '\xC2' && second >= 0x80 && second <= 0x9F)
        return 2;
    if (text.substr(0, 3) == "\xE2\x80\xA8" || text.substr(0, 3) == "\xE2\x80\xA9")
        return 3;
    return 0;
}

} // namespace

std::string CleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendControlPicture(out, byte);
        } else if (const std::size_t length = UnpicturedControlLength(text.substr(at))) {
            out += ReplacementCharacter;
            at += length - 1;
        } else {
            out += text[at];
        }
    }
    return out;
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
