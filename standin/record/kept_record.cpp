#include "standin/record/kept_record.h"

#include <algorithm>
#include <utility>

namespace {

// The shortest clock text is "0:00".
constexpr std::size_t ShortestWidth = 4;

// Digits and colons only, as a clock text is: cleaning leaves it whole, and a cut to the field's
// room keeps its first bytes. Anything else is made afresh.
bool IsClockLike(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == ':'; });
}

const std::string& RecordOfWidth(KeptRecord& kept, std::size_t width) {
    std::string& made = kept.byWidth[width];
    if (made.empty()) {
        KnownSong song = kept.song;
        song.positionText.assign(width, '0');
        made = MakeStatusRecord(song).bytes;
    }
    return made;
}

// The same song, its position aside: its records stand.
bool SameSong(const KnownSong& one, const KnownSong& other) {
    return one.path == other.path && one.title == other.title && one.artist == other.artist &&
           one.lengthText == other.lengthText && one.pathKind == other.pathKind &&
           one.streamName == other.streamName;
}

} // namespace

void KeepSong(KeptRecord& kept, KnownSong song) {
    if (SameSong(kept.song, song))
        return;
    kept.song = std::move(song);
    for (std::string& made : kept.byWidth)
        made.clear();
}

void MakeEveryWidth(KeptRecord& kept) {
    for (std::size_t width = ShortestWidth; width < PositionTextRoom; ++width)
        RecordOfWidth(kept, width);
    kept.reply.assign(PlayerRecordSize, '\0');
}

std::string_view KeptRecordAt(KeptRecord& kept, std::string_view positionText) {
    if (!IsClockLike(positionText) || positionText.size() < ShortestWidth) {
        KnownSong song = kept.song;
        song.positionText = positionText;
        kept.reply = MakeStatusRecord(song).bytes;
        return kept.reply;
    }
    const std::string_view text = positionText.substr(0, PositionTextRoom - 1);
    kept.reply = RecordOfWidth(kept, text.size());
    std::copy(text.begin(), text.end(), kept.reply.begin() + PositionTextAt);
    return kept.reply;
}
