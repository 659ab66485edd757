// The MPD source's picture of MPD: the known song made of MPD's status and song (fed as MPD sends
// them), and that song at the moment of a request.
#include <gtest/gtest.h>

#include <mpd/client.h>

#include "standin/sources/mpd/mpd_picture.h"
#include "support/case_name.h"

namespace {

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Feeds name and value pairs to libmpdclient's own status and song parsers and checks the texts
// made of the result. StatusOf and SongOf build the objects, and the MpdKnownSong suite hands them
// to KnownSongOfMpd and compares the record field by field. The MpdPicture tests instead take a
// picture with PictureOfPlayer at one instant, then ask KnownSongAt for the song, or TakeReread
// for a corrected position, at a later one. Those later instants are sums on a single clock
// reading, so nothing here sleeps.
struct StatusFree {
    void operator()(mpd_status* status) const { mpd_status_free(status); }
};
// unique_ptr calls its deleter only for a non-null pointer, so the null song that SongOf returns
// for no pairs does not reach mpd_song_free.
struct SongFree {
    void operator()(mpd_song* song) const { mpd_song_free(song); }
};

std::unique_ptr<mpd_status, StatusFree> StatusOf(const Pairs& pairs) {
    std::unique_ptr<mpd_status, StatusFree> status(mpd_status_begin());
    for (const auto& [name, value] : pairs) {
        const mpd_pair pair{name.c_str(), value.c_str()};
        mpd_status_feed(status.get(), &pair);
    }
    return status;
}

// The first pair is the song's "file".
std::unique_ptr<mpd_song, SongFree> SongOf(const Pairs& pairs) {
    // No pairs means no current song: the caller gets null and passes it on with song.get(). The
    // check also keeps pairs[0] below from reading an empty vector.
    if (pairs.empty())
        return nullptr;
    const mpd_pair file{pairs[0].first.c_str(), pairs[0].second.c_str()};
    std::unique_ptr<mpd_song, SongFree> song(mpd_song_begin(&file));
    // Starts at 1 because pair 0 has begun the song; to libmpdclient a further "file" marks the
    // start of the next song, not a part of this one.
    for (std::size_t index = 1; index < pairs.size(); ++index) {
        const mpd_pair pair{pairs[index].first.c_str(), pairs[index].second.c_str()};
        mpd_song_feed(song.get(), &pair);
    }
    return song;
}

// ---- what MPD's status and song make

struct KnownSongCase {
    const char* name;
    Pairs status;
    Pairs song; // empty: no current song
    // Filled by position: path, title, artist, length, position, path kind, stream name. A case
    // that leaves off the last expects an empty stream name, and {} expects the idle song, with
    // its texts empty.
    KnownSong known;
};

// GoogleTest finds this by the argument's type and prints the case's name in a failure, where it
// would otherwise dump the struct's bytes.
void PrintTo(const KnownSongCase& c, std::ostream* out) {
    *out << c.name;
}

class MpdKnownSong : public testing::TestWithParam<KnownSongCase> {};

TEST_P(MpdKnownSong, StatusAndSongMakeTheRecordTexts) {
    const KnownSongCase& c = GetParam();
    const auto status = StatusOf(c.status);
    const auto song = SongOf(c.song);
    const KnownSong known = KnownSongOfMpd(*status, song.get());
    EXPECT_EQ(known.path, c.known.path);
    EXPECT_EQ(known.title, c.known.title);
    EXPECT_EQ(known.artist, c.known.artist);
    EXPECT_EQ(known.lengthText, c.known.lengthText);
    EXPECT_EQ(known.positionText, c.known.positionText);
    EXPECT_EQ(known.streamName, c.known.streamName);
    // An idle case is written {} and so names no path kind; the kind is compared only where a path
    // is expected.
    if (!c.known.path.empty()) {
        EXPECT_EQ(known.pathKind, c.known.pathKind);
    }
}

constexpr PathKind File = PathKind::LinuxPath;
constexpr PathKind Stream = PathKind::StreamUrl;

const Pairs TaggedSongPairs{{"file", "Album/01 Song.flac"},
                            {"Title", "Song"},
                            {"Artist", "Band"},
                            {"duration", "205.300"},
                            {"Time", "205"}};

// Seconds are cut, not rounded: 62.900 gives "1:02" and 0.400 gives "0:00". From an hour on the
// hours lead: 3725 = 3600 + 2 * 60 + 5 gives "1:02:05". An unknown length is "0:00". In the
// status, "time" holds elapsed and total, so "10:240" gives a length of 4:00. The path
// "odd/a:b//c.flac" has a colon and a double slash but not "://" together, and stays a file.
INSTANTIATE_TEST_SUITE_P(
    States, MpdKnownSong,
    testing::Values(
        KnownSongCase{"Playing",
                      {{"state", "play"}, {"elapsed", "62.900"}, {"duration", "205.300"}},
                      TaggedSongPairs,
                      {"Album/01 Song.flac", "Song", "Band", "3:25", "1:02", File}},
        KnownSongCase{"Paused",
                      {{"state", "pause"}, {"elapsed", "0.400"}, {"duration", "205.300"}},
                      TaggedSongPairs,
                      {"Album/01 Song.flac", "Song", "Band", "3:25", "0:00", File}},
        KnownSongCase{"StoppedWithASongIsIdle", {{"state", "stop"}}, TaggedSongPairs, {}},
        KnownSongCase{"NoSongIsIdle", {{"state", "play"}, {"elapsed", "1.000"}}, {}, {}},
        KnownSongCase{"StreamWithoutLength",
                      {{"state", "play"}, {"elapsed", "75.000"}},
                      {{"file", "http://radio.example/live"}, {"Title", "Band - Song"}},
                      {"http://radio.example/live", "Band - Song", "", "0:00", "1:15", Stream}},
        KnownSongCase{
            "StreamWithItsStationsName",
            {{"state", "play"}, {"elapsed", "3.000"}},
            {{"file", "http://127.0.0.1:8000/"}, {"Name", "Test Radio"}, {"Title", "Song On Air"}},
            {"http://127.0.0.1:8000/", "Song On Air", "", "0:00", "0:03", Stream, "Test Radio"}},
        KnownSongCase{"FileWithANameTagIsNoStation",
                      {{"state", "play"}, {"elapsed", "1.000"}},
                      {{"file", "a.flac"}, {"Name", "Not A Station"}, {"Title", "T"}},
                      {"a.flac", "T", "", "0:00", "0:01", File}},
        KnownSongCase{"FileWhoseNameLooksLikeNoURL",
                      {{"state", "play"}, {"elapsed", "1.000"}},
                      {{"file", "odd/a:b//c.flac"}},
                      {"odd/a:b//c.flac", "", "", "0:00", "0:01", File}},
        KnownSongCase{"LengthFromTheStatusWhenTheSongHasNone",
                      {{"state", "play"}, {"elapsed", "10.000"}, {"time", "10:240"}},
                      {{"file", "x.ogg"}},
                      {"x.ogg", "", "", "4:00", "0:10", File}},
        KnownSongCase{"HoursAsHMMSS",
                      {{"state", "play"}, {"elapsed", "3725.000"}},
                      {{"file", "long/mix.mp3"}, {"Artist", "DJ"}, {"duration", "7200.000"}},
                      {"long/mix.mp3", "", "DJ", "2:00:00", "1:02:05", File}},
        KnownSongCase{"FirstOfSeveralTags",
                      {{"state", "play"}, {"elapsed", "5.000"}},
                      {{"file", "a.flac"},
                       {"Title", "One"},
                       {"Title", "Two"},
                       {"Artist", "X"},
                       {"Artist", "Y"},
                       {"duration", "60.000"}},
                      {"a.flac", "One", "X", "1:00", "0:05", File}}),
    CaseName<KnownSongCase>);

// ---- the known song at the moment of a request

TEST(MpdPicture, ThePositionRunsOnWhilePlayingNeverPastTheLength) {
    const auto song = SongOf(TaggedSongPairs); // 205.3 s long
    const SteadyTime heard = SteadyClock::now();
    // From 62.900 s, 99 ms more is 62.999 and still 1:02, while 100 ms reaches 63.000 and 1:03.
    // 141399 ms gives 204.299, or 3:24; 900 s would pass the end and stops at the length, 3:25.
    // The paused rows stay at 62.900 however long ago they were heard.
    const struct {
        const char* state;
        std::chrono::milliseconds since;
        const char* position;
    } cases[] = {
        {"play", 0ms, "1:02"},     {"play", 99ms, "1:02"},     {"play", 100ms, "1:03"},
        {"play", 3600ms, "1:06"},  {"play", 141399ms, "3:24"}, {"play", 900s, "3:25"},
        {"pause", 3600ms, "1:02"}, {"pause", 900s, "1:02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.since.count()) + " ms");
        const auto status =
            StatusOf({{"state", c.state}, {"elapsed", "62.900"}, {"duration", "205.300"}});
        const MpdPicture picture = PictureOfPlayer(*status, song.get(), heard);
        const KnownSong known = KnownSongAt(picture, heard + c.since);
        EXPECT_EQ(known.positionText, c.position);
        EXPECT_EQ(known.title, "Song");
        EXPECT_EQ(known.lengthText, "3:25");
    }
}

TEST(MpdPicture, AStreamRunsOnWithoutEnd) {
    const auto song = SongOf({{"file", "http://radio.example/live"}, {"Title", "On Air"}});
    const auto status = StatusOf({{"state", "play"}, {"elapsed", "10.000"}});
    const SteadyTime heard = SteadyClock::now();
    const MpdPicture picture = PictureOfPlayer(*status, song.get(), heard);
    // 10 s and an hour make 3610 s, or 1:00:10. The length of 0:00 stands for unknown and must not
    // serve as the cap, or the position would stick at zero.
    EXPECT_EQ(KnownSongAt(picture, heard + 3600s).positionText, "1:00:10");
    EXPECT_EQ(KnownSongAt(picture, heard + 3600s).lengthText, "0:00");
}

// MPD was heard at 62.900 s playing; asked again with no news 1.6 s later, when the estimate is
// at 64.500 s, it answers a little behind. An answer behind across the second's edge is held at
// the second the estimate shows (64 s); one behind within that second, one a second behind, one
// ahead, another song's or a paused one's stand as MPD told them.
TEST(MpdPicture, AReReadJustBehindTheEstimateMovesNoShownSecondBack) {
    const auto song = SongOf(TaggedSongPairs);
    const auto other = SongOf({{"file", "b.flac"}, {"Title", "Other"}});
    const SteadyTime heard = SteadyClock::now();
    const auto before = StatusOf({{"state", "play"}, {"elapsed", "62.900"}, {"duration", "205"}});
    const MpdPicture first = PictureOfPlayer(*before, song.get(), heard);
    const SteadyTime later = heard + 1600ms;
    // Against the estimate of 64.500, 63.800 is 0.7 s behind and in second 63, so it is lifted to
    // 64.000; 64.250 is behind but already shows 64; 63.400 is 1.1 s behind, too far to be held.
    const struct {
        const char* name;
        const char* state;
        const char* elapsed;
        bool sameSong;
        bool held; // at 64 s, else as told
    } cases[] = {
        {"JustBehindAcrossTheEdge", "play", "63.800", true, true},
        {"JustBehindWithinTheSecond", "play", "64.250", true, false},
        {"ASecondBehind", "play", "63.400", true, false},
        {"Ahead", "play", "64.800", true, false},
        {"AnotherSong", "play", "63.800", false, false},
        {"Paused", "pause", "63.800", true, false},
    };
    for (const auto& c : cases) {
        const auto status =
            StatusOf({{"state", c.state}, {"elapsed", c.elapsed}, {"duration", "205"}});
        MpdPicture reread = PictureOfPlayer(*status, c.sameSong ? song.get() : other.get(), later);
        // Kept before the call, since TakeReread changes the picture in place and the rows not
        // held expect this very value.
        const std::int64_t told = reread.elapsedMs;
        TakeReread(reread, first, later);
        EXPECT_EQ(reread.elapsedMs, c.held ? 64000 : told) << c.name;
    }
}

} // namespace
