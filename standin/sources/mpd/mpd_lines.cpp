#include "standin/sources/mpd/mpd_lines.h"

#include <algorithm>

#include "standin/limits.h"

namespace {

// Appends to the line under way what fits of it; the rest is passed over.
void Append(MpdLine& partial, std::string_view bytes) {
    // The text never grows past MostMpdLineBytes, so this cannot wrap below zero.
    const std::size_t room = MostMpdLineBytes - partial.text.size();
    if (bytes.size() > room)
        partial.cut = true;
    partial.text.append(bytes.substr(0, std::min(room, bytes.size())));
}

} // namespace

void TakeBytes(MpdLines& lines, std::string_view bytes) {
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
        Append(lines.partial, bytes.substr(0, end));
        if (lines.come == lines.whole.size())
            lines.whole.emplace_back();
        // Copied, not moved: each place and the line under way keep their room.
        lines.whole[lines.come++] = lines.partial;
        lines.partial.text.clear();
        lines.partial.cut = false;
        bytes.remove_prefix(end + 1);
    }
    Append(lines.partial, bytes);
}

bool NextLine(MpdLines& lines, MpdLine& line) {
    if (lines.taken == lines.come) {
        lines.taken = lines.come = 0;
        return false;
    }
    line = lines.whole[lines.taken++];
    return true;
}
