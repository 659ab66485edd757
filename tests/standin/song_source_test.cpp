// The song given on the command line, as the clock moves it, and the fixed reply.
#include <gtest/gtest.h>

#include <fstream>

#include "player_wire.h"
#include "standin/program/options.h"
#include "standin/program/source_choice.h"
#include "standin/record/status_record.h"
#include "standin/sources/song_source.h"
#include "support/scratch_folder.h"

namespace {

using std::chrono::seconds;

// The numbers are the length and the starting position in seconds, and the flag is paused. The
// time passed is added to the start and held at the length: 120 + 5 gives 125, or 2:05, and 120 +
// 500 is still 2:05.
TEST(StandinSong, PositionAdvancesWhilePlayingUpToTheLength) {
    const StaticSong playing{"p", "t", "a", 125, 120, false};
    EXPECT_EQ(KnownSongAt(playing, seconds(0)).positionText, "2:00");
    // 122.999 s shows as 2:02: part of a second is cut, never rounded up.
    EXPECT_EQ(KnownSongAt(playing, std::chrono::milliseconds(2999)).positionText, "2:02");
    EXPECT_EQ(KnownSongAt(playing, seconds(5)).positionText, "2:05");
    EXPECT_EQ(KnownSongAt(playing, seconds(500)).positionText, "2:05");
    EXPECT_EQ(KnownSongAt(playing, seconds(500)).lengthText, "2:05");

    const StaticSong paused{"p", "t", "a", 125, 120, true};
    EXPECT_EQ(KnownSongAt(paused, seconds(500)).positionText, "2:00");

    // No length known: it plays on and on, into hours.
    const StaticSong stream{"p", "", "", 0, 3590, false};
    EXPECT_EQ(KnownSongAt(stream, seconds(10)).lengthText, "0:00");
    // 3590 + 10 is 3600 s, where the text gains an hours field. A length of 0 sets no limit.
    EXPECT_EQ(KnownSongAt(stream, seconds(10)).positionText, "1:00:00");

    // Already past its length: it stays where it was put.
    const StaticSong past{"p", "", "", 60, 90, false};
    // The limit is no plain minimum: 90 s against a length of 60 neither falls back to 1:00 nor
    // runs on to 1:40.
    EXPECT_EQ(KnownSongAt(past, seconds(10)).positionText, "1:30");
}

TEST(StandinSong, TheRecordFollowsTheClockFromTheStart) {
    const SongSource source{StaticSong{"p", "t", "a", 60, 0, false}, SteadyClock::now()};
    // The instant is passed in, counted from the source's own start, so three seconds are tested
    // without waiting for them.
    const std::string record = ReplyFor(source, source.started + seconds(3));
    EXPECT_EQ(record, MakeStatusRecord({"p", "t", "a", "1:00", "0:03"}).bytes);
}

// The kept reply, a record of the position's width with its text put in, is byte for byte the
// record made afresh, and the kept song message, its position written in, the message made
// afresh: across each width of the position, for the two tags and for a name whose room the time
// text's width decides, and past the length and the field's room.
TEST(StandinSong, TheKeptReplyIsTheRecordMadeAfresh) {
    const std::string longName(400, 'n');
    const struct {
        const char* name;
        StaticSong song;
    } cases[] = {
        {"two tags", {"C:\\a\\b.mp3", "Title", "Artist", 0, 0, false}},
        {"a title cut by the time text", {"p", longName, "", 0, 0, false}},
        {"a file name cut by the time text", {"/music/" + longName + ".mp3", "", "", 0, 0, false}},
        {"with a length", {"p", longName, "", 4000, 3590, false}},
        {"paused", {"p", "t", "", 0, 599, true}},
    };
    const std::int64_t elapsed[] = {0,    1,     59,     599,     600,      3599,
                                    3600, 36000, 359999, 3600000, 400000000};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SongSource source{c.song, SteadyClock::now()};
        SongReplies replies = MakeSongReplies(source);
        for (const std::int64_t played : elapsed) {
            SCOPED_TRACE(played);
            const SteadyTime now =
                source.started + std::chrono::seconds(played) + std::chrono::milliseconds(500);
            EXPECT_EQ(KeptReplyFor(replies, now), ReplyFor(source, now));
            EXPECT_EQ(KeptSongMessageFor(replies, now), SongMessageFor(source, now));
        }
    }
}

TEST(StandinSong, AFixedReplyIsSentAsItIs) {
    const std::string folder = MakeScratchFolder("standin-record");
    ASSERT_NE(folder, "");
    const std::string file = folder + "/reply";
    // The length is given because the text begins with a NUL, at which a string made from the
    // pointer alone would end. The 12 bytes are the NUL, 0xff and ten characters.
    const std::string bytes("\0\xff no record", 12);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the source is made.
    std::ofstream(file, std::ios::binary) << bytes;
    StandinOptions options;
    options.fixedReplyFile = file;
    // A song is set as well, to show that the fixed reply takes precedence over it.
    options.song = StaticSong{"p", "t", "a", 60, 0, false};
    const Source source = SourceFromOptions(options);
    EXPECT_EQ(source.replyNow(SteadyClock::now(), Asker::Request), bytes);
    EXPECT_EQ(source.replyNow(SteadyClock::now(), Asker::Followers), bytes);
    RemoveScratchFolder(folder);
}

} // namespace
