/*
 * Gathers bytes in a partial line and moves it to the queue at each newline; NextLine takes the
 * oldest from there. Bytes after the last newline wait in the partial line for the next call.
 */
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
        lines.whole.push_back(std::move(lines.partial));
        lines.partial = MpdLine{};
        bytes.remove_prefix(end + 1);
    }
    Append(lines.partial, bytes);
}

bool NextLine(MpdLines& lines, MpdLine& line) {
    if (lines.whole.empty())
        return false;
    line = std::move(lines.whole.front());
    lines.whole.pop_front();
    return true;
}
