/*
 * Fills a caller's fixed buffer piece by piece, without a closing NUL.
 */
#include "follow/text_buffer.h"

#include <cstring>

bool AppendWhole(TextBuffer& buffer, std::string_view piece) {
    if (buffer.cut || piece.size() > buffer.room - buffer.used) {
        // Stays set until ClearText, so a shorter later piece cannot slip in after a gap.
        buffer.cut = true;
        return false;
    }
    if (!piece.empty())
        std::memcpy(buffer.bytes + buffer.used, piece.data(), piece.size());
    buffer.used += piece.size();
    return true;
}

std::string_view TextOf(const TextBuffer& buffer) {
    return {buffer.bytes, buffer.used};
}

void ClearText(TextBuffer& buffer) {
    buffer.used = 0;
    buffer.cut = false;
}
