// The built stand-in player over the real socket, asked by the built tool or by a client of the
// test's own: what it serves, which pipe folders and sockets it refuses, how it stops, and how it
// takes bad options.
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "base/unix_address.h"
#include "player_wire.h"
#include "support/case_name.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/scratch_folder.h"
#include "support/status_record.h"
#include "support/tool_run.h"
#include "support/wait_until.h"

namespace {

using Arguments = std::vector<std::string>;
// The limit given to Stop and RunProgram for a process to end.
constexpr auto RunBound = 5s;
// Proving that no reply comes takes this whole wait, so it is kept short: the eight wrong requests
// and the final check of the record test spend 9 x 200 ms = 1.8 s on it.
constexpr auto NoReplyWait = 200ms;

// A song of two short tags, and the line the tool prints for it.
const Arguments ShortSong{"--title", "t", "--artist", "a", "--paused"};
// The position is fixed at 0:00 because the song is paused, which lets tests compare the whole
// line however long they took. With no length given, no slash and length follow it.
const std::string ShortSongLine = "-[ playing \"a: t\" (0:00)\r\n";

// lstat does not follow a symbolic link, so a link counts as existing even when its target is
// gone.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// The result holds the file type as well as the permissions: callers mask it with 07777 or test it
// with S_ISREG. It is 0 when nothing is at the path, and a link gives its own mode, not its
// target's.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Exactly one line, ended by LF, said by the stand-in.
void ExpectOneStandinLine(const std::string& err) {
    EXPECT_EQ(LineCount(err), 1) << err;
    // rfind with position 0 can match only at the very start, so this is a test for the prefix; a
    // match further on does not count.
    EXPECT_EQ(err.rfind("wavo-standin: ", 0), 0u) << err;
    EXPECT_TRUE(!err.empty() && err.back() == '\n') << err;
}

// The bytes are written by their count, so NULs in them reach the file, and truncation leaves
// nothing of a longer earlier file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class StandinE2e : public testing::Test {
  protected:
    void SetUp() override {
        // Each test starts from a pipe folder as a player leaves it, whatever ran before it.
        ASSERT_TRUE(TidyPipeFolder());
        // A throw here becomes a fatal failure, which ends SetUp and keeps the test's body from
        // running against a pipe in an unknown state.
        ASSERT_NO_THROW(ClearPlayerPipe());
        scratch = MakeScratchFolder("standin-test");
        ASSERT_NE(scratch, "");
    }
    // The tidying is checked with EXPECT, not ASSERT, so that the scratch folder is removed even
    // when the pipe folder could not be tidied.
    void TearDown() override {
        EXPECT_TRUE(TidyPipeFolder());
        RemoveScratchFolder(scratch);
    }

    // Holds the files a test makes: reply files, a background player's stderr, a link's target, a
    // socket of its own.
    std::string scratch;
};

// ---- what it serves, as the tool prints it

struct ServedCase {
    // GoogleTest takes only letters, digits and underscores in the name of a parameterised test,
    // and no name twice in a suite.
    const char* name;
    Arguments arguments;
    std::string line;
    // The exact number of lines expected on stderr; with 0 the player must have said nothing at
    // all.
    int warnings;
};

// GoogleTest finds this by its name and argument type, and shows the case's name in place of the
// object's raw bytes.
void PrintTo(const ServedCase& c, std::ostream* out) {
    *out << c.name;
}

class StandinServes : public StandinE2e, public testing::WithParamInterface<ServedCase> {};

// The tool is asked while the player serves; the player's own output is looked at after Stop,
// which returns its exit status with all it wrote.
TEST_P(StandinServes, TheToolPrintsTheLineOfTheRecord) {
    const ServedCase& c = GetParam();
    Spawned player;
    ASSERT_TRUE(StartStandin(player, c.arguments));
    EXPECT_EQ(ToolLine(), c.line);
    const RunResult stopped = Stop(player, SIGTERM, RunBound);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(LineCount(stopped.err), c.warnings) << stopped.err;
    // Only the start of the first line is checked for the warning prefix; the count above covers
    // the others.
    if (c.warnings > 0) {
        EXPECT_EQ(stopped.err.rfind("wavo-standin: warning: ", 0), 0u) << stopped.err;
    }
}

// In HoursAsHMMSS, 61:05 is accepted as a time without hours and printed as 1:01:05. In
// LongTagsAreCut, 120 bytes of artist become 101 and 40 of title become 31, and the two cuts
// account for the two warnings. EightBitBytesPassUnchanged mixes a lone 0xE9 with a UTF-8 pair, so
// the bytes must go through without any conversion.
INSTANTIATE_TEST_SUITE_P(
    Records, StandinServes,
    testing::Values(
        ServedCase{"Tags",
                   {"--title", "Song", "--artist", "Band", "--length", "3:25", "--position", "1:02",
                    "--paused", "--path", "/music/x.flac"},
                   "-[ playing \"Band: Song\" (1:02/3:25)\r\n",
                   0},
        ServedCase{"PathOnlyWithoutLength",
                   {"--path", "/music/Some Album/07 Track.flac", "--position", "0:07", "--paused"},
                   "-[ playing \"07 Track.flac\" (0:07)\r\n",
                   0},
        ServedCase{"TitleWithoutArtistShowsTheTitle",
                   {"--path", "a/b.ogg", "--title", "Song", "--length", "1:00", "--paused"},
                   "-[ playing \"Song\" (0:00/1:00)\r\n",
                   0},
        ServedCase{"HoursAsHMMSS",
                   {"--path", "a/b.ogg", "--length", "2:00:00", "--position", "61:05", "--paused"},
                   "-[ playing \"b.ogg\" (1:01:05/2:00:00)\r\n",
                   0},
        ServedCase{"NothingGivenIsIdle", {"--paused"}, IdleLine, 0},
        ServedCase{"LongTagsAreCut",
                   {"--title", std::string(40, 'T'), "--artist", std::string(120, 'A'), "--paused"},
                   "-[ playing \"" + std::string(101, 'A') + ": " + std::string(31, 'T') +
                       "\" (0:00)\r\n",
                   2},
        ServedCase{"EightBitBytesPassUnchanged",
                   {"--title", "Caf\xe9", "--artist", "\xc3\x96l", "--paused"},
                   "-[ playing \"\xc3\x96l: Caf\xe9\" (0:00)\r\n",
                   0}),
    CaseName<ServedCase>);

TEST_F(StandinE2e, SendsTheRecordLayoutAsOneMessage) {
    Spawned player;
    ASSERT_TRUE(StartStandin(player, {"--path", "/music/a.flac", "--title", "T", "--artist", "A",
                                      "--length", "3:00", "--position", "1:00", "--paused"}));
    // The path was given with slashes and is expected with backslashes. Pausing keeps the position
    // at exactly 1:00, so the whole record can be compared.
    const std::string expected = RecordOf({"\\music\\a.flac", "T", "A", "3:00", "1:00"});
    EXPECT_EQ(AskOnce(2s), expected);
}

TEST_F(StandinE2e, PositionAdvancesWhilePlayingAndStaysWhenPaused) {
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        Arguments arguments{"--title",  "t",    "--artist",   "a",
                            "--length", "5:00", "--position", "0:10"};
        if (paused)
            arguments.push_back("--paused");
        // Taken before the player is started, so the time measured is never shorter than the time
        // the song has played. That makes it a sound upper bound for the position.
        const SteadyTime started = SteadyClock::now();
        Spawned player;
        ASSERT_TRUE(StartStandin(player, arguments));
        // More than one second, so a playing song that began at 0:10 has reached at least 0:11
        // when the tool asks.
        std::this_thread::sleep_for(1200ms);
        const std::string line = ToolLine();
        // The cast drops the fraction, as the position does: after 1.4 s it gives 1, and the
        // position may be 0:11 at most.
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - started);
        if (paused) {
            EXPECT_EQ(line, "-[ playing \"a: t\" (0:10/5:00)\r\n");
        } else {
            // At least a second on, and never more than the time since before it started.
            const std::string prefix = "-[ playing \"a: t\" (0:";
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            // atoi stops at the slash: "11/5:00" gives 11. The prefix fixes the minute at 0, so
            // the bounds below hold only while the song is in its first minute.
            const int second = std::atoi(line.c_str() + prefix.size());
            EXPECT_GE(second, 11) << line;
            EXPECT_LE(second, 10 + waited.count()) << line;
        }
        // The next round starts a player at the same socket, which would be refused while this one
        // is live.
        EXPECT_EQ(Stop(player, SIGTERM, RunBound).exitStatus, 0);
    }
}

// ---- --record: the file's bytes exactly, and only for the exact request

TEST_F(StandinE2e, ServesARecordFileExactlyAndOnlyForTheExactRequest) {
    std::string bytes;
    // 37 is odd and so shares no factor with 256: the first 256 steps give each byte value once,
    // and 700 bytes go through them more than twice.
    for (int i = 0; i < 700; ++i)
        bytes.push_back(static_cast<char>((i * 37) & 0xFF)); // NULs, 0x80..0xFF, all of them
    const std::string file = scratch + "/reply";
    WriteFile(file, bytes);
    Spawned player;
    ASSERT_TRUE(StartStandin(player, {"--record", file}));
    // All the requests go over this one connection, so a wrong one must neither be answered nor
    // end it.
    const OwnedFd client = ConnectSeqpacket(E2ePipePath());
    ASSERT_GE(client.get(), 0);

    const std::string request = RequestBytes();
    // The order is LF, then CR. The wrong requests below are built around these exact bytes, so
    // the test must stop if the request ever changes.
    ASSERT_EQ(request, std::string("*rawinfo\n\r"));
    const std::string wrongRequests[] = {
        "*rawinfo\r\n", "*rawinfo\n", request + "\n",    "*RAWINFO\n\r",
        "*rawinfo\n\0", "x",          request + request, std::string(5000, 'x'),
    };
    for (const std::string& wrong : wrongRequests) {
        ASSERT_TRUE(SendMessage(client.get(), wrong));
        EXPECT_EQ(ReceiveMessage(client.get(), NoReplyWait), std::nullopt) << wrong.size();
    }
    // The same connection still gets its answers, one per request.
    ASSERT_TRUE(SendMessage(client.get(), request));
    // Two requests are queued before any reply is read. Two whole replies must follow, and the
    // last receive shows that there is no third.
    ASSERT_TRUE(SendMessage(client.get(), request));
    EXPECT_EQ(ReceiveMessage(client.get(), 2s), bytes);
    EXPECT_EQ(ReceiveMessage(client.get(), 2s), bytes);
    EXPECT_EQ(ReceiveMessage(client.get(), NoReplyWait), std::nullopt);
    const RunResult stopped = Stop(player, SIGTERM, RunBound);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.err, "");
}

// 65536 bytes is the largest reply file accepted; the RecordTooBig case below, one byte longer, is
// refused.
TEST_F(StandinE2e, ServesARecordFileUpTo64KiB) {
    const std::string bytes(65536, '\x5c');
    const std::string file = scratch + "/reply";
    WriteFile(file, bytes);
    Spawned player;
    ASSERT_TRUE(StartStandin(player, {"--record", file}));
    EXPECT_EQ(AskOnce(2s), bytes);
}

// ---- no client keeps the others out

// The player serves the short song to a client that does what `first` does with its connection,
// and then to the tool. The tool waits up to its read bound; the first client must be let go well
// before.
void ExpectTheToolServedAfter(const std::function<void(int)>& first) {
    // The first client stays connected until the function returns, so the tool is served while
    // that connection is still open on the client's side. `first` only borrows the descriptor and
    // must not close it.
    Spawned player;
    ASSERT_TRUE(StartStandin(player, ShortSong));
    const OwnedFd client = ConnectSeqpacket(E2ePipePath());
    ASSERT_GE(client.get(), 0);
    first(client.get());
    EXPECT_EQ(ToolLine(), ShortSongLine);
}

TEST_F(StandinE2e, ASilentClientGivesWayToTheNext) {
    // Connected and never sending, this client gives the player nothing to answer.
    ExpectTheToolServedAfter([](int) {});
}

TEST_F(StandinE2e, AClientThatNeverReadsGivesWayToTheNext) {
    // Replies pile up unread while up to 200 requests are sent. MSG_DONTWAIT ends the loop when
    // the queue is full, where a blocking send could hang the test, and MSG_NOSIGNAL makes a
    // connection closed by the player an error and not a SIGPIPE.
    ExpectTheToolServedAfter([](int greedy) {
        for (int i = 0; i < 200; ++i)
            if (send(greedy, RawInfoRequestBytes, RawInfoRequestSize, MSG_DONTWAIT | MSG_NOSIGNAL) <
                0)
                break;
    });
}

// ---- the pipe folder

// Removes the folder `gone` with all in it and starts the player, which must make it anew: the
// folder it made, as lstat(2) shows it while the player serves (all zero when there is none).
struct stat FolderMadeAnew(const std::string& gone) {
    std::filesystem::remove_all(gone);
    struct stat made {};
    if (Exists(gone)) {
        ADD_FAILURE() << gone << " cannot be removed";
        return made;
    }
    Spawned player;
    if (!StartStandin(player, {"--paused"}))
        ADD_FAILURE() << "the player does not serve";
    else if (lstat(gone.c_str(), &made) != 0)
        ADD_FAILURE() << gone << " is not made";
    else
        EXPECT_TRUE(S_ISDIR(made.st_mode)) << gone;
    // After a failure this may still be all zeros, so the caller's check of the mode fails as
    // well.
    return made;
}

// The mask 07777 drops the file type and keeps the permissions with the setuid, setgid and sticky
// bits, so 0700 also means that none of those three is set.
TEST_F(StandinE2e, MakesAMissingPipeFolderPrivate) {
    const struct stat folder = FolderMadeAnew(E2ePipeFolder());
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, geteuid());
}

// The base folder is shared by every user's pipe folder: made as /tmp is, so that the first user
// to start a player locks nobody else out.
TEST_F(StandinE2e, MakesAMissingBaseFolderAsTmpIsAndThePipeFolderPrivate) {
    const std::string folder = E2ePipeFolder();
    // Cutting the path at its last slash gives the base folder. Removing that takes the pipe
    // folder inside it along, so the player has to make both, the outer one with mode 01777 and
    // the inner one with 0700.
    const struct stat base = FolderMadeAnew(folder.substr(0, folder.rfind('/')));
    EXPECT_EQ(base.st_mode & 07777, 01777u);
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
}

// Whoever may rename entries of the base folder could swap the pipe folder for one of their own.
TEST_F(StandinE2e, RefusesABaseFolderOthersCanWriteUnlessItIsSticky) {
    const std::string folder = E2ePipeFolder();
    const std::string base = folder.substr(0, folder.rfind('/'));
    // The result is not looked at because the folder may exist already; the chmod below fails if
    // it does not.
    mkdir(base.c_str(), 0755);
    const mode_t kept = ModeOf(base) & 07777;
    ASSERT_EQ(chmod(base.c_str(), 0777), 0);
    const RunResult refused = RunStandin({"--paused"});
    // From here to the last chmod nothing may end the test early, or the base folder would keep
    // the changed mode. Hence EXPECT here, and the start's result kept in `served` to be judged
    // after the restoring.
    EXPECT_EQ(chmod(base.c_str(), 01777), 0);
    Spawned player;
    const bool served = StartStandin(player, {"--paused"});
    // Assigning an empty Spawned kills the player, so it is gone before the folder gets its old
    // mode back.
    player = Spawned();
    EXPECT_EQ(chmod(base.c_str(), kept), 0);

    EXPECT_EQ(refused.exitStatus, 1);
    ExpectOneStandinLine(refused.err);
    EXPECT_NE(refused.err.find(base + " is writable by others"), std::string::npos) << refused.err;
    EXPECT_TRUE(served) << "a sticky base folder, as /tmp is, serves";
}

// A base folder of another user is refused: only in a user namespace that maps this user alone,
// where root's shows as an unmapped owner, does such an owner pass (see the user unit's tests).
TEST_F(StandinE2e, RefusesABaseFolderOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string folder = E2ePipeFolder();
    const std::string base = folder.substr(0, folder.rfind('/'));
    // The owner and group are kept here and restored right after the run, before its result is
    // checked.
    struct stat kept {};
    ASSERT_EQ(stat(base.c_str(), &kept), 0);
    ASSERT_EQ(chown(base.c_str(), 65534, 65534), 0);
    const RunResult refused = RunStandin({"--paused"});
    EXPECT_EQ(chown(base.c_str(), kept.st_uid, kept.st_gid), 0);

    EXPECT_EQ(refused.exitStatus, 1);
    ExpectOneStandinLine(refused.err);
    EXPECT_NE(refused.err.find(base + " belongs to another user (uid 65534)"), std::string::npos)
        << refused.err;
}
class StandinRefusesFolderMode : public StandinE2e, public testing::WithParamInterface<mode_t> {};

TEST_P(StandinRefusesFolderMode, WhenOthersCanGetIn) {
    const std::string folder = E2ePipeFolder();
    mkdir(folder.c_str(), 0700);
    // chmod sets the mode exactly, while the one given to mkdir is reduced by the umask and has no
    // effect on a folder that exists already.
    ASSERT_EQ(chmod(folder.c_str(), GetParam()), 0);
    const RunResult refused = RunStandin({"--paused"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    ExpectOneStandinLine(refused.err);
    EXPECT_NE(refused.err.find(folder), std::string::npos) << refused.err;
    // The refusal must come before anything is made in the folder.
    EXPECT_FALSE(Exists(E2ePipePath()));
    EXPECT_EQ(ModeOf(folder) & 07777, GetParam()); // left as it was
}

// Each mode leaves the owner's 7 and adds something for the group or for others. 0710 and 0701 add
// the search bit alone, and 0704 the read bit alone, so a single bit is enough to be refused.
INSTANTIATE_TEST_SUITE_P(Modes, StandinRefusesFolderMode,
                         testing::Values(0750, 0710, 0770, 0705, 0701, 0704),
                         [](const testing::TestParamInfo<mode_t>& param) {
                             char name[16];
                             // The width of four with a leading zero turns 0750 into "Mode0750": 8
                             // characters and the ending NUL, within the 16 of the buffer.
                             std::snprintf(name, sizeof name, "Mode%04o", param.param);
                             return std::string(name);
                         });

TEST_F(StandinE2e, RefusesAPipeFolderThatIsASymbolicLinkOrAFile) {
    const std::string folder = E2ePipeFolder();
    const std::string target = scratch + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    // The real folder must make room for the link. If it is still there, symlink fails and ends
    // the test.
    rmdir(folder.c_str());
    ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
    RunResult refused = RunStandin({"--paused"});
    EXPECT_EQ(refused.exitStatus, 1);
    ExpectOneStandinLine(refused.err);
    // A player that followed the link would have made its socket here, in the link's target, which
    // has the right owner and mode; only the link itself is wrong.
    EXPECT_FALSE(Exists(target + "/wavo"));
    // This removes the link and not its target, which frees the path for the plain file that is
    // tried next.
    ASSERT_EQ(unlink(folder.c_str()), 0);

    WriteFile(folder, "not a folder");
    refused = RunStandin({"--paused"});
    EXPECT_EQ(refused.exitStatus, 1);
    ExpectOneStandinLine(refused.err);
}

TEST_F(StandinE2e, RefusesAPipeFolderOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string folder = E2ePipeFolder();
    mkdir(folder.c_str(), 0700);
    // The mode stays 0700, so the owner is the only thing left to refuse.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    const RunResult refused = RunStandin({"--paused"});
    EXPECT_EQ(refused.exitStatus, 1);
    ExpectOneStandinLine(refused.err);
    EXPECT_NE(refused.err.find("another user"), std::string::npos) << refused.err;
    EXPECT_FALSE(Exists(E2ePipePath()));
}

// ---- the socket: stale, live, in the way

TEST_F(StandinE2e, ReplacesAStaleSocket) {
    Spawned first;
    ASSERT_TRUE(StartStandin(first, {"--paused"}));
    first = Spawned(); // killed: its socket stays behind, with nobody listening
    ASSERT_TRUE(Exists(E2ePipePath()));
    // A refused connection shows that the socket file is stale: it exists, but nobody listens
    // behind it.
    ASSERT_LT(ConnectSeqpacket(E2ePipePath()).get(), 0);

    Spawned player;
    ASSERT_TRUE(StartStandin(player, ShortSong));
    EXPECT_EQ(ToolLine(), ShortSongLine);
}

TEST_F(StandinE2e, RefusesWhenAnotherPlayerIsLive) {
    Spawned live;
    ASSERT_TRUE(StartStandin(live, ShortSong));
    // The tags differ from the live player's, so if this start took the socket over, the tool's
    // line below would show it.
    const RunResult refused = RunStandin({"--title", "other", "--artist", "other"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    ExpectOneStandinLine(refused.err);
    EXPECT_NE(refused.err.find("live"), std::string::npos) << refused.err;
    // The live player keeps its socket and goes on serving.
    EXPECT_EQ(ToolLine(), ShortSongLine);
}

TEST_F(StandinE2e, RefusesALiveListenerOfAnotherKindAndWhatIsNotASocket) {
    mkdir(E2ePipeFolder().c_str(), 0700);
    OwnedFd listener = ListenSeqpacket(E2ePipePath());
    ASSERT_GE(listener.get(), 0);
    RunResult refused = RunStandin({"--paused"});
    EXPECT_EQ(refused.exitStatus, 1);
    ExpectOneStandinLine(refused.err);
    EXPECT_TRUE(Exists(E2ePipePath()));
    // Closing a bound socket leaves its file behind, so the unlink below is needed before a plain
    // file can take the path.
    listener.reset();
    unlink(E2ePipePath().c_str());

    WriteFile(E2ePipePath(), "keep me");
    refused = RunStandin({"--paused"});
    EXPECT_EQ(refused.exitStatus, 1);
    ExpectOneStandinLine(refused.err);
    // The file must still be a plain one: a start may replace a stale socket, but not something
    // that is no socket.
    EXPECT_TRUE(S_ISREG(ModeOf(E2ePipePath())));
}

// ---- another user's client

// What a client running as `uid` gets for its request: 'r' a reply, 'c' the end without one,
// 'n' no connection, 't' nothing within the wait. The child reports it as its exit status.
char AnotherUsersAnswer(uid_t uid) {
    const std::string path = E2ePipePath();
    // The child ends with _exit on each path, so it never returns into the test runner it is a
    // copy of, nor runs the parent's exit handlers.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group.
        if (setgid(uid) != 0 || setuid(uid) != 0)
            _exit('n');
        const OwnedFd client = ConnectSeqpacket(path);
        if (!client)
            _exit('n');
        // The player may close the connection before the request is sent. The failed send then
        // counts as an end without a reply, and MSG_NOSIGNAL keeps SIGPIPE from killing the child
        // before it can report.
        if (send(client.get(), RawInfoRequestBytes, RawInfoRequestSize, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(RawInfoRequestSize))
            _exit('c');
        pollfd waited{client.get(), POLLIN, 0};
        // poll also returns 1 when the other end has closed. The recv below tells the two apart:
        // more than 0 bytes is a reply, while 0 or an error is the end without one.
        if (poll(&waited, 1, 2000) != 1)
            _exit('t');
        char answer[1024];
        _exit(recv(client.get(), answer, sizeof answer, 0) > 0 ? 'r' : 'c');
    }
    int status = 0;
    // '?' stands for a child that could not be made, could not be waited for, or was ended by a
    // signal. It matches no expected answer, so the test fails.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return '?';
    return static_cast<char>(WEXITSTATUS(status));
}

TEST_F(StandinE2e, AnotherUsersClientGetsNoReplyAndOthersAreStillServed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a client as another user";
    constexpr uid_t Nobody = 65534;
    Spawned player;
    ASSERT_TRUE(StartStandin(player, ShortSong));
    // Let the other user reach the socket: the folder and the socket open to all.
    const std::string folder = E2ePipeFolder();
    // Done only once the player serves, because a start refuses a pipe folder that others can
    // enter. Without it the client could not reach the socket: the answer would be 'n' and would
    // say nothing about the player's own check.
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(E2ePipePath().c_str(), 0777), 0);
    const char answer = AnotherUsersAnswer(Nobody);
    // Closed again before the answer is judged, so a wrong answer does not leave the folder open.
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(answer, 'c') << "r: a reply, n: no connection, t: held without an answer";
    EXPECT_EQ(ToolLine(), ShortSongLine);
    const RunResult stopped = Stop(player, SIGTERM, RunBound);
    EXPECT_EQ(stopped.exitStatus, 0);
    // Turning the other user away writes nothing on stderr.
    EXPECT_EQ(stopped.err, "");
}

// ---- stopping

class StandinStopsOn : public StandinE2e, public testing::WithParamInterface<int> {};

TEST_P(StandinStopsOn, SignalRemovingItsSocket) {
    Spawned player;
    ASSERT_TRUE(StartStandin(player, {"--paused"}));
    const RunResult stopped = Stop(player, GetParam(), RunBound);
    EXPECT_FALSE(stopped.timedOut);
    // 0 means that no signal killed the process: it caught the signal, cleaned up and exited by
    // itself with status 0.
    EXPECT_EQ(stopped.termSignal, 0);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err, "");
    EXPECT_FALSE(Exists(E2ePipePath()));
    // With the socket gone the tool finds no player and prints its idle line.
    EXPECT_EQ(RunTool().out, IdleLine);
}

INSTANTIATE_TEST_SUITE_P(Signals, StandinStopsOn, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                             // sigabbrev_np gives the name without its prefix, such as TERM for
                             // SIGTERM, which suits a test's name.
                             return std::string(sigabbrev_np(param.param));
                         });

// ---- in the background

// Runs the stand-in with --background, its stderr in a file of the test's: the player in the
// background keeps its stderr, and a pipe would hold the run open for as long as it serves.
RunResult RunInBackground(const Arguments& arguments, const std::string& errFile) {
    Arguments argv{Standin(), "--background"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string path = errFile;
    return RunProgram(argv, RunBound, [path] {
        // O_TRUNC lets a file used for several runs hold the last run's text alone. The descriptor
        // made by dup2 does not inherit O_CLOEXEC, so the program keeps the file as its stderr and
        // loses the extra descriptor.
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0)
            dup2(file, 2);
    });
}

// A file that cannot be opened reads as empty text.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The process id the start printed, once its player has stopped and taken its socket away.
bool StoppedAndGone(const std::string& out) {
    const pid_t pid = static_cast<pid_t>(std::atoi(out.c_str()));
    // atoi gives 0 for text without a number, and kill with 0 would signal the test's own process
    // group. The check stops that, and keeps process 1 out as well.
    return pid > 1 && kill(pid, SIGTERM) == 0 &&
           WaitUntil([] { return !Exists(E2ePipePath()); }, 5000ms, 10ms);
}

TEST_F(StandinE2e, InTheBackgroundItReturnsOnceServedAndTheNextCommandFindsTheSong) {
    const std::string err = scratch + "/err";
    // Repeated because a start that returned a little before its player served would fail only now
    // and then.
    for (int start = 1; start <= 20; ++start) {
        SCOPED_TRACE(start);
        const RunResult started = RunInBackground(ShortSong, err);
        ASSERT_EQ(started.exitStatus, 0) << FileText(err);
        ASSERT_FALSE(started.out.empty());
        // The first character that is not a digit must be the last one: "1234\n" has it at index
        // 4, which is its size of 5 less 1. The check above makes sure that the text is not empty.
        EXPECT_EQ(started.out.find_first_not_of("0123456789"), started.out.size() - 1);
        EXPECT_EQ(started.out.back(), '\n');
        EXPECT_EQ(ToolLine(), ShortSongLine) << "at once, with no wait of the test's";
        // Must succeed before the next round, whose start would otherwise find this player still
        // live.
        EXPECT_TRUE(StoppedAndGone(started.out));
        EXPECT_EQ(FileText(err), "");
    }
}

TEST_F(StandinE2e, InTheBackgroundWhatStopsTheStartIsSaidWithItsStatus) {
    const std::string err = scratch + "/err";
    // The two halves give different statuses: 2 for a reply file that cannot be read, 1 for a
    // socket already held by a live player. In both, stdout stays empty because no process id is
    // printed.
    const RunResult missing = RunInBackground({"--record", scratch + "/missing"}, err);
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_EQ(missing.out, "");
    ExpectOneStandinLine(FileText(err));
    EXPECT_NE(FileText(err).find("No such file"), std::string::npos) << FileText(err);

    Spawned live;
    ASSERT_TRUE(StartStandin(live, ShortSong));
    const RunResult refused = RunInBackground({"--title", "other"}, err);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    ExpectOneStandinLine(FileText(err));
    EXPECT_NE(FileText(err).find("live"), std::string::npos) << FileText(err);
    EXPECT_EQ(ToolLine(), ShortSongLine);
}

#ifdef NOWPLAYING_MPD
// A player that holds up the start (an MPD that takes the connection and never greets): a stop
// of the waiting start stops the player too, before it serves and after.
TEST_F(StandinE2e, InTheBackgroundAStopWhileTheStartWaitsStopsThePlayerToo) {
    const std::string socketPath = scratch + "/mute-mpd";
    const std::optional<UnixAddress> address = UnixAddressOf(socketPath);
    ASSERT_TRUE(address);
    const OwnedFd mute(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(bind(mute.get(), address->get(), address->size), 0);
    // The test never accepts. The kernel completes the connection from the listen queue, so the
    // player is connected and waits for a greeting that does not come.
    ASSERT_EQ(listen(mute.get(), 4), 0);
    Spawned start = Spawn({Standin(), "--background", "--mpd", socketPath});
    ASSERT_TRUE(WaitUntil(
        [&] {
            // A listener turns readable when a connection is waiting in its queue. The timeout of
            // 0 makes this a single look, which WaitUntil repeats. Once it succeeds, the player is
            // known to be in the middle of its start.
            pollfd waiting{mute.get(), POLLIN, 0};
            return poll(&waiting, 1, 0) == 1;
        },
        5000ms, 10ms))
        << "the player never tried MPD";
    // The signal goes to the process that was started, which is still waiting for its player. It
    // must end with 0 and print no process id.
    const RunResult stopped = Stop(start, SIGTERM, RunBound);
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    EXPECT_FALSE(Exists(E2ePipePath()));
    // The player in the background is a process of its own and may end a little after the start
    // does, so the lock file is waited for and not looked at once.
    EXPECT_TRUE(WaitUntil([] { return !Exists(E2ePipePath() + ".lock"); }, 5000ms, 10ms))
        << "the player in the background still holds the pipe's lock";
}
#endif

// ---- the command line

TEST_F(StandinE2e, HelpGoesToStdoutNamingEveryOptionAndExitStatusWithin80Columns) {
    const RunResult help = RunStandin({"--help"});
    ASSERT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: wavo-standin", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_FALSE(Exists(E2ePipePath()));
    std::size_t start = 0;
    // `start` moves to just after each line's end, so the length compared leaves the LF out and a
    // line of exactly 80 passes. Once the text is used up, `start` equals its size only if the
    // last line was ended too.
    for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);
    EXPECT_EQ(start, help.out.size()) << "the last line has no end";
    for (const char* option :
         {"--path P", "--title T", "--artist A", "--length M:SS", "--position M:SS", "--paused",
          "--record FILE", "--mpd [HOST[:PORT]|SOCKET-PATH]", "--mpd-password-file FILE",
          "--mpris [NAME[,NAME...]]", "--background", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // Its paragraphs are wrapped at whole words, wherever a line ends.
    std::string words = help.out;
    // With line ends turned into spaces, a phrase is found even where the wrapping splits it.
    std::replace(words.begin(), words.end(), '\n', ' ');
    EXPECT_NE(words.find("3 the help or the version cannot be written"), std::string::npos)
        << help.out;
}

TEST_F(StandinE2e, VersionIsTheProjectsVersion) {
    const RunResult version = RunStandin({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, std::string("wavo-standin ") + PROJECT_VERSION_TEXT + "\n");
}

// A help or version that cannot be written is no bad option: a line on stderr and a status of its
// own.
TEST_F(StandinE2e, HelpOrVersionToAFullDeviceFailsWithStatus3) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const RunResult full = RunProgram({Standin(), option}, RunBound, [] {
            // Writing to /dev/full fails with ENOSPC, which is where the text looked for below
            // comes from. Only the child's stdout is replaced, so its stderr still reaches the
            // test.
            const int device = open("/dev/full", O_WRONLY);
            if (device >= 0)
                dup2(device, 1);
        });
        EXPECT_EQ(full.exitStatus, 3);
        ExpectOneStandinLine(full.err);
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    }
}

struct BadUsageCase {
    const char* name;
    Arguments arguments; // "@file", "@big", "@fifo" and "@" stand for files the test makes
};

void PrintTo(const BadUsageCase& c, std::ostream* out) {
    *out << c.name;
}

class StandinBadUsage : public StandinE2e, public testing::WithParamInterface<BadUsageCase> {};

TEST_P(StandinBadUsage, OneLineOnStderrAndStatus2) {
    // A file of a record's size that the player would accept, so the cases that pair it with
    // another option are refused for the pairing and not for the file.
    WriteFile(scratch + "/file", std::string(PlayerRecordSize, '\0'));
    WriteFile(scratch + "/big", std::string(65537, 'x'));
    // A fifo without a writer blocks a plain open for reading, so the player must refuse it
    // without waiting on it.
    ASSERT_EQ(mkfifo((scratch + "/fifo").c_str(), 0600), 0);
    Arguments arguments;
    // Only a leading '@' is replaced: "@" alone becomes the scratch folder itself, and the '@'
    // inside the MPD address stays. For an empty argument, index 0 of a std::string is a NUL, so
    // it passes through unchanged.
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(argument[0] == '@' ? scratch + "/" + argument.substr(1) : argument);
    const RunResult bad = RunStandin(arguments);
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.out, "");
    // This holds for the arguments with line breaks in them too: the message may not carry those
    // through, or it would be more than one line.
    ExpectOneStandinLine(bad.err);
    EXPECT_FALSE(Exists(E2ePipePath()));
}

// SixtyMinutes is refused although 61:05 is a good time above: minutes are held below 60 once
// hours are given. A reply file and a song option are tried in both orders, because the clash must
// be found whichever comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinBadUsage,
    testing::Values(BadUsageCase{"UnknownOption", {"--bogus"}},
                    BadUsageCase{"ShortOption", {"-t", "x"}},
                    BadUsageCase{"StrayArgument", {"song.mp3"}},
                    BadUsageCase{"MissingValue", {"--title"}},
                    BadUsageCase{"ValueOnAFlag", {"--paused=yes"}},
                    BadUsageCase{"GivenTwice", {"--title", "a", "--title", "b"}},
                    BadUsageCase{"OneDigitSeconds", {"--length", "3:5"}},
                    BadUsageCase{"SixtySeconds", {"--length", "3:60"}},
                    BadUsageCase{"SixtyMinutes", {"--length", "1:60:00"}},
                    BadUsageCase{"NotATime", {"--position", "abc"}},
                    BadUsageCase{"NegativeTime", {"--position", "-1:00"}},
                    BadUsageCase{"EmptyTime", {"--position", ""}},
                    BadUsageCase{"HugeTime", {"--length", "1234567:00"}},
                    BadUsageCase{"ControlCharactersInAValue", {"--length", "1\n:00\r"}},
                    BadUsageCase{"ControlCharactersInAName", {"--\ntitle", "x"}},
                    BadUsageCase{"RecordWithASongOption", {"--record", "@file", "--title", "x"}},
                    BadUsageCase{"SongOptionWithARecord", {"--paused", "--record", "@file"}},
                    BadUsageCase{"RecordMissing", {"--record", "@missing"}},
                    BadUsageCase{"RecordAFolder", {"--record", "@"}},
                    BadUsageCase{"RecordTooBig", {"--record", "@big"}},
                    BadUsageCase{"RecordAFifo", {"--record", "@fifo"}},
                    BadUsageCase{"RecordADevice", {"--record", "/dev/zero"}},
                    BadUsageCase{"PasswordFileAFifo", {"--mpd", "--mpd-password-file", "@fifo"}},
                    BadUsageCase{"MpdAddressEmptyApart", {"--mpd", ""}},
                    BadUsageCase{"MpdAddressWithAnAt", {"--mpd=/tmp/x/so@cket"}},
                    BadUsageCase{"MprisWithASongOption", {"--mpris", "--title", "x"}},
                    BadUsageCase{"MprisWithMpd", {"--mpd", "--mpris"}},
                    BadUsageCase{"MprisWithAnEmptyName", {"--mpris=a,,b"}},
                    BadUsageCase{"MprisWithARecord", {"--mpris", "mpv", "--record", "@file"}},
                    BadUsageCase{"MprisEmptyValue", {"--mpris="}},
                    BadUsageCase{"VersionWithAValue", {"--version=2"}}),
    CaseName<BadUsageCase>);

} // namespace
