// The follower makes no heap allocation per line: under memcheck, fifty lines cost what five do,
// for the tool's line and for the song's own in a bar's JSON, cut to a width.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "follow_run.h"
#include "standin/record/song_message.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/status_record.h"

namespace {

// A song message of the song at `line` seconds.
std::string SongAt(int line) {
    KnownSong song;
    song.path = "/music/a.flac";
    song.title = "日本語の歌 " + std::string(60, 't');
    song.artist = "Artist";
    song.album = "<Album>";
    song.player = "mpd";
    song.positionMs = line * 1000;
    song.lengthMs = 599'000;
    return MakeSongMessage(song);
}

// The allocations memcheck counted over a follower's whole run that printed `lines` lines, one
// record (or, with `songLine`, one song message) a line; -1 when it could not tell.
long AllocationsFor(int lines, bool songLine) {
    OwnedFd listener = ListenAsPlayer();
    EXPECT_TRUE(listener);
    std::vector<std::string> command{NOWPLAYING_TEST_VALGRIND, "--tool=memcheck", "--log-fd=2",
                                     NOWPLAYING_TEST_FOLLOW};
    if (songLine)
        command.insert(command.end(), {"--json", "waybar", "--width", "40"});
    Spawned follower = Spawn(command);
    OwnedFd connection =
        songLine ? AcceptFollower(listener.get(), std::string(SongRequestBytes, SongRequestSize))
                 : AcceptFollower(listener.get());
    EXPECT_TRUE(connection);
    std::string out;
    for (int line = 0; line < lines; ++line) {
        const std::string position = std::to_string(line / 60) + ":" +
                                     std::to_string(line % 60 / 10) + std::to_string(line % 10);
        EXPECT_TRUE(
            SendMessage(connection.get(),
                        songLine ? SongAt(line)
                                 : RecordOf({"C:\\a.mp3", "Title", "Artist", "9:59", position})));
    }
    EXPECT_TRUE(AwaitLines(follower, out, lines)) << out;
    const RunResult run = Stop(follower, SIGTERM, 60s);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::smatch found;
    if (!std::regex_search(run.err, found, std::regex("total heap usage: ([0-9,]+) allocs"))) {
        ADD_FAILURE() << run.err;
        return -1;
    }
    std::string digits = found[1];
    std::erase(digits, ',');
    return std::stol(digits);
}

TEST(FollowHeap, NoAllocationPerLine) {
    if (std::string(NOWPLAYING_TEST_VALGRIND).empty())
        GTEST_SKIP() << "valgrind is not installed";
    ClearPlayerPipe();
    for (const bool songLine : {false, true}) {
        SCOPED_TRACE(songLine ? "the song's own line" : "the tool's line");
        const long few = AllocationsFor(5, songLine);
        const long many = AllocationsFor(50, songLine);
        EXPECT_GE(few, 0);
        EXPECT_EQ(many, few);
    }
    EXPECT_TRUE(TidyPipeFolder());
}

} // namespace
