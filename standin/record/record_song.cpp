#include "standin/record/record_song.h"

#include <cstring>

#include "player_wire.h"
#include "standin/record/clock_text.h"

namespace {

// The field's text up to its NUL, or up to the record's end for one that runs on.
std::string TextAt(std::string_view record, std::size_t at) {
    const std::string_view rest = record.substr(at);
    return std::string(rest.substr(0, rest.find('\0')));
}

std::int64_t MsOf(const std::string& clock, std::int64_t otherwise) {
    const std::optional<std::int64_t> seconds = ParseClockTime(clock);
    return seconds ? *seconds * 1000 : otherwise;
}

} // namespace

KnownSong KnownSongOfRecord(std::string_view record) {
    if (record.size() != PlayerRecordSize)
        return KnownSong{};
    KnownSong song;
    song.path = TextAt(record, FilePathAt);
    song.title = TextAt(record, FirstTagAt);
    song.artist = TextAt(record, SecondTagAt);
    song.lengthText = TextAt(record, LengthTextAt);
    song.positionText = TextAt(record, PositionTextAt);
    song.pathKind = PathKind::AnySlash;
    const std::int64_t length = MsOf(song.lengthText, -1);
    song.lengthMs = length > 0 ? length : -1;
    song.positionMs = MsOf(song.positionText, 0);
    return song;
}
