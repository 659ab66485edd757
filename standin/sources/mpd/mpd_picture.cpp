#include "standin/sources/mpd/mpd_picture.h"

#include <mpd/client.h>

#include "standin/record/clock_text.h"
#include "standin/record/running_position.h"
#include "standin/record/url_scheme.h"

namespace {

std::string TagOf(const mpd_song& song, mpd_tag_type tag) {
    // Index 0 takes the first value of a tag that has several; a missing tag gives null.
    const char* value = mpd_song_get_tag(&song, tag, 0);
    return value ? value : "";
}

// True also means that song is not null, which both callers rely on before they dereference it.
bool PlaysOrPauses(const mpd_status& status, const mpd_song* song) {
    const mpd_state state = mpd_status_get_state(&status);
    return song && (state == MPD_STATE_PLAY || state == MPD_STATE_PAUSE);
}

// The song's own duration; MPD's status knows the length of some that lack one.
std::int64_t LengthMs(const mpd_status& status, const mpd_song& song) {
    const std::int64_t length = mpd_song_get_duration_ms(&song);
    // The status tells whole seconds, so 215 becomes 215000. Widening to 64 bits comes before the
    // multiplication to keep it from overflowing.
    return length != 0 ? length : std::int64_t{mpd_status_get_total_time(&status)} * 1000;
}

} // namespace

KnownSong KnownSongOfMpd(const mpd_status& status, const mpd_song* song) {
    if (!PlaysOrPauses(status, song))
        return KnownSong{};
    const std::int64_t elapsed = mpd_status_get_elapsed_ms(&status) / 1000;
    KnownSong known{mpd_song_get_uri(song), TagOf(*song, MPD_TAG_TITLE),
                    TagOf(*song, MPD_TAG_ARTIST), ClockText(LengthMs(status, *song) / 1000),
                    ClockText(elapsed)};
    // A song's URI is a path in MPD's music folder, or a stream's URL, whose station MPD tells
    // as its Name and whose song on air as its Title.
    known.pathKind = HasUrlScheme(known.path) ? PathKind::StreamUrl : PathKind::LinuxPath;
    if (known.pathKind == PathKind::StreamUrl)
        known.streamName = TagOf(*song, MPD_TAG_NAME);
    known.state =
        mpd_status_get_state(&status) == MPD_STATE_PLAY ? PlayState::Playing : PlayState::Paused;
    known.album = TagOf(*song, MPD_TAG_ALBUM);
    known.player = MpdPlayerName;
    known.positionMs = elapsed * 1000;
    const std::int64_t length = LengthMs(status, *song);
    known.lengthMs = length > 0 ? length : -1;
    return known;
}

MpdPicture PictureOfPlayer(const mpd_status& status, const mpd_song* song, SteadyTime heardAt) {
    MpdPicture picture;
    picture.known = KnownSongOfMpd(status, song);
    picture.heardAt = heardAt;
    if (!PlaysOrPauses(status, song))
        return picture;
    picture.playing = mpd_status_get_state(&status) == MPD_STATE_PLAY;
    picture.elapsedMs = mpd_status_get_elapsed_ms(&status);
    picture.lengthMs = LengthMs(status, *song);
    return picture;
}

namespace {

// Used by both KnownSongAt and NextChangeAt, so that the second shown and the time of its next
// change come from the same position.
HeardPosition HeardOf(const MpdPicture& picture) {
    using std::chrono::milliseconds;
    return HeardPosition{milliseconds(picture.elapsedMs), picture.heardAt, true, 1.0,
                         milliseconds(picture.lengthMs)};
}

} // namespace

KnownSong KnownSongAt(const MpdPicture& picture, SteadyTime now) {
    if (!picture.playing || picture.known.path.empty())
        return picture.known;
    KnownSong known = picture.known;
    known.positionMs = PositionMsAt(picture, now);
    known.positionText = ClockText(known.positionMs / 1000);
    return known;
}

std::int64_t PositionMsAt(const MpdPicture& picture, SteadyTime now) {
    if (!picture.playing || picture.known.path.empty())
        return picture.known.positionMs;
    const auto position =
        std::chrono::duration_cast<std::chrono::seconds>(RunningPosition(HeardOf(picture), now));
    return position.count() * 1000;
}

std::string_view PositionTextInto(const MpdPicture& picture, SteadyTime now,
                                  char (&text)[ClockTextRoom]) {
    if (!picture.playing || picture.known.path.empty())
        return picture.known.positionText;
    const auto position =
        std::chrono::duration_cast<std::chrono::seconds>(RunningPosition(HeardOf(picture), now));
    return std::string_view(text, ClockTextInto(position.count(), text));
}

std::optional<SteadyTime> NextChangeAt(const MpdPicture& picture, SteadyTime now) {
    if (!picture.playing || picture.known.path.empty())
        return std::nullopt;
    return NextWholeSecond(HeardOf(picture), now);
}

void TakeReread(MpdPicture& reread, const MpdPicture& before, SteadyTime now) {
    const KnownSong& a = reread.known;
    const KnownSong& b = before.known;
    if (!reread.playing || !before.playing || a.path != b.path || a.title != b.title ||
        a.artist != b.artist || a.streamName != b.streamName)
        return;
    using std::chrono::milliseconds;
    const auto taken =
        RereadPosition(milliseconds(reread.elapsedMs), RunningPosition(HeardOf(before), now));
    reread.elapsedMs = std::chrono::duration_cast<milliseconds>(taken).count();
}
