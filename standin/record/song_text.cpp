/*
 * Copies text byte by byte, replacing single ASCII bytes with three-byte UTF-8 sequences, so a
 * result can be up to three times as long and must be cut to size afterwards.
 */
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

} // namespace

std::string CleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        // Where char is signed, UTF-8 bytes are negative and would pass for controls.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F)
            AppendControlPicture(out, byte);
        else
            out += character;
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
