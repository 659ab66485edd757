/*
 * Steps back from the byte limit to the start of the character that straddles it, and cuts there.
 */
#include "base/character_cut.h"

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string_view CutAtCharacter(std::string_view text, std::size_t room) {
    if (text.size() <= room)
        return text;
    // The text is longer than room, so text[end] exists. In "aé" (3 bytes) with room 2, text[2] is
    // a continuation byte, so end drops to 1.
    std::size_t end = room;
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}
