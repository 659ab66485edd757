/*
 * Walks text one UTF-8 character at a time, with utf8proc as the judge of what is valid.
 * AppendShown repairs foreign bytes as it copies them, while IsShowable only refuses; both share
 * the same tests for validity and controls.
 */
#include "follow/shown_text.h"

#include <utf8proc.h>

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// The next character's bytes if `text` starts with a valid one, else 0.
std::size_t ValidCharacterBytes(std::string_view text) {
    utf8proc_int32_t code = 0;
    // The length is passed, so a sequence cut off by the end of the text is an error, not a read
    // past it. Errors come back negative.
    const utf8proc_ssize_t got =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                         static_cast<utf8proc_ssize_t>(text.size()), &code);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// Testing the first byte is enough: in UTF-8 a longer character starts above 0x7F.
bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// U+2400 + code for the C0 controls, U+2421 for DEL: three bytes E2 90 80+x.
bool AppendControlPicture(TextBuffer& out, unsigned char byte) {
    // LF, 0x0A, becomes E2 90 8A, and DEL becomes E2 90 A1.
    const unsigned char picture = byte == 0x7F ? 0x21 : byte;
    const char bytes[3] = {'\xE2', static_cast<char>(0x90 + (picture >> 6)),
                           static_cast<char>(0x80 + (picture & 0x3F))};
    return AppendWhole(out, {bytes, sizeof bytes});
}

} // namespace

void AppendShown(TextBuffer& out, std::string_view raw) {
    while (!raw.empty() && !out.cut) {
        const auto lead = static_cast<unsigned char>(raw.front());
        const std::size_t size = ValidCharacterBytes(raw);
        if (size == 0) {
            AppendWhole(out, ReplacementCharacter);
            // Only one byte goes, and the next is judged afresh: E2 80 41 gives two replacement
            // characters, then "A".
            raw.remove_prefix(1);
            continue;
        }
        if (IsControl(lead))
            AppendControlPicture(out, lead);
        else
            AppendWhole(out, raw.substr(0, size));
        raw.remove_prefix(size);
    }
}

bool IsShowable(std::string_view text) {
    while (!text.empty()) {
        const std::size_t size = ValidCharacterBytes(text);
        if (size == 0 || IsControl(static_cast<unsigned char>(text.front())))
            return false;
        text.remove_prefix(size);
    }
    return true;
}

std::size_t CharacterBytes(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // Continuation bytes, 0x80 to 0xBF, would also land here, so `lead` must really be a first
    // byte.
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}
