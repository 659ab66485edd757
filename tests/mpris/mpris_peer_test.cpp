// The MPRIS source end to end against the tests' scripted peer, for what no real player shows on
// demand: the variant types players send, keys they leave out, escapes in URLs, artist lists,
// several players and which one counts, a player that answers late.
#include <thread>

#include <sys/socket.h>

#include "base/steady_time.h"
#include "base/unix_address.h"
#include "follow_run.h"
#include "mpris_fixture.h"
#include "player_wire.h"
#include "standin/limits.h"
#include "support/process_usage.h"

namespace {

// Every bus name a test starts is this plus a short tail. The tails alone are what the tests give
// to --mpris and --mpris-ignore: "org.mpris.MediaPlayer2.zeta" is asked for as "zeta".
const std::string Prefix = "org.mpris.MediaPlayer2.";

// One scripted player and the tool's whole answer to it. The player's first argument, its bus
// name, is not in the case: the test puts it in front, so the list begins with the status.
struct PeerCase {
    const char* name;
    Arguments
        peer; // STATUS DELAY-MS [KEY TYPE VALUE]... for one player, org.mpris.MediaPlayer2.peer
    std::string line;
};

// GoogleTest finds this by the argument's type and names the case with it in its messages; without
// it, it would print the bytes of the struct.
void PrintTo(const PeerCase& c, std::ostream* out) {
    *out << c.name;
}

class MprisPeerSongs : public MprisE2e, public testing::WithParamInterface<PeerCase> {};

TEST_P(MprisPeerSongs, TheToolShowsWhatThePlayerSays) {
    const PeerCase& c = GetParam();
    Arguments argv{Prefix + "peer"};
    argv.insert(argv.end(), c.peer.begin(), c.peer.end());
    const std::size_t peer = StartPeer(argv);
    ASSERT_TRUE(StartStandin());
    // For the cases that expect the idle line this wait matters most: idle could also mean that
    // the player was not heard yet. The peer writes "answering" just before its getter returns, so
    // the reply may still be on its way here, hence LineOnceShown and not a single run of the
    // tool.
    ASSERT_TRUE(PeerSays(peer, "answering"));
    EXPECT_EQ(LineOnceShown(c.line), c.line);
    EXPECT_EQ(StopStandin(), "");
}

// Shown as "Band: Song". The artist has the type "as" without a '|' in its value, so the peer
// sends a list of one.
const Arguments Tags{"xesam:title", "s", "Song", "xesam:artist", "as", "Band"};

// Appends to its own copy, so Tags and the other shared lists stay as they are. What is positional
// for the peer (name, status, delay) has to be in `first`; `more` may hold whole KEY TYPE VALUE
// triples only, as the peer refuses a count that does not divide by three.
Arguments With(Arguments first, const Arguments& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// A playing song's position advances from the moment it was heard: the cases with a position
// that must show as it was sent are paused.
INSTANTIATE_TEST_SUITE_P(
    Players, MprisPeerSongs,
    testing::Values(
        PeerCase{"TimesAsMprisSaysInt64",
                 With({"Paused", "0", "mpris:length", "x", "30000000", "Position", "x", "12500000"},
                      Tags),
                 "-[ playing \"Band: Song\" (0:12/0:30)\r\n"},
        PeerCase{
            "TimesAsUint64",
            With({"Paused", "0", "mpris:length", "t", "3723000000", "Position", "t", "61000000"},
                 Tags),
            "-[ playing \"Band: Song\" (1:01/1:02:03)\r\n"},
        PeerCase{
            "TimesAsDouble",
            With({"Paused", "0", "mpris:length", "d", "30000000.0", "Position", "d", "12900000.5"},
                 Tags),
            "-[ playing \"Band: Song\" (0:12/0:30)\r\n"},
        PeerCase{"TimesAsInt32AndUint32",
                 With({"Paused", "0", "mpris:length", "i", "90000000", "Position", "u", "5000000"},
                      Tags),
                 "-[ playing \"Band: Song\" (0:05/1:30)\r\n"},
        PeerCase{
            "NegativeOrStrangeTimesAreNone",
            With({"Playing", "0", "mpris:length", "s", "long", "Position", "x", "-5000000"}, Tags),
            "-[ playing \"Band: Song\" (0:00)\r\n"},
        PeerCase{"NoLengthShowsThePositionAlone",
                 With({"Paused", "0", "Position", "x", "7000000"}, Tags),
                 "-[ playing \"Band: Song\" (0:07)\r\n"},
        PeerCase{"NoPositionPropertyIsTheStart",
                 With({"Playing", "0", "mpris:length", "x", "30000000"}, Tags),
                 "-[ playing \"Band: Song\" (0:00/0:30)\r\n"},
        PeerCase{"ArtistListJoinedByCommas",
                 {"Playing", "0", "xesam:title", "s", "Song", "xesam:artist", "as", "A|B|C"},
                 "-[ playing \"A, B, C: Song\" (0:00)\r\n"},
        PeerCase{"ArtistAsAPlainString",
                 {"Playing", "0", "xesam:title", "s", "Song", "xesam:artist", "s", "Solo"},
                 "-[ playing \"Solo: Song\" (0:00)\r\n"},
        PeerCase{"EmptyArtistListShowsTheTitle",
                 {"Playing", "0", "xesam:title", "s", "Song", "xesam:artist", "as", ""},
                 "-[ playing \"Song\" (0:00)\r\n"},
        PeerCase{"FileUrlEscapesDecoded",
                 {"Playing", "0", "xesam:url", "s", "file:///music/caf%C3%A9%20%231.flac"},
                 "-[ playing \"caf\xC3\xA9 #1.flac\" (0:00)\r\n"},
        PeerCase{"FileUrlOfLocalhost",
                 {"Playing", "0", "xesam:url", "s", "file://localhost/music/a%2Fb.flac"},
                 "-[ playing \"b.flac\" (0:00)\r\n"},
        PeerCase{"BackslashEscapedInAFileUrlStaysInTheName",
                 {"Playing", "0", "xesam:url", "s", "file:///music/AC%5CDC%20live.flac"},
                 "-[ playing \"AC\xE2\xA7\xB5"
                 "DC live.flac\" (0:00)\r\n"},
        PeerCase{"StreamUrlShownWhole",
                 {"Playing", "0", "xesam:url", "s", "http://127.0.0.1:8000/live"},
                 "-[ playing \"http://127.0.0.1:8000/live\" (0:00)\r\n"},
        PeerCase{"StreamTitleOverItsUrl",
                 {"Playing", "0", "xesam:url", "s", "http://127.0.0.1:8000/live", "xesam:title",
                  "s", "On Air"},
                 "-[ playing \"On Air\" (0:00)\r\n"},
        PeerCase{
            "ControlCharactersAsTheirPictures",
            {"Playing", "0", "xesam:title", "s", "two\nlines", "xesam:artist", "s", "esc\033[2J"},
            "-[ playing \"esc\xE2\x90\x9B[2J: two\xE2\x90\x8Alines\" (0:00)\r\n"},
        PeerCase{"C1ControlsAndLineSeparatorsAsTheReplacementCharacter",
                 {"Playing", "0", "xesam:title", "s", "one\xE2\x80\xA8two", "xesam:artist", "s",
                  "csi\xC2\x9B"
                  "2J"},
                 "-[ playing \"csi\xEF\xBF\xBD"
                 "2J: one\xEF\xBF\xBDtwo\" (0:00)\r\n"},
        PeerCase{"TitleOfAnotherTypeIsNone",
                 {"Playing", "0", "xesam:title", "x", "5", "xesam:url", "s", "file:///m/a.ogg"},
                 "-[ playing \"a.ogg\" (0:00)\r\n"},
        PeerCase{"NoMetadataIsIdle", {"Playing", "0"}, IdleLine},
        PeerCase{"PausedCounts", With({"Paused", "0"}, Tags),
                 "-[ playing \"Band: Song\" (0:00)\r\n"},
        PeerCase{"StoppedIsIdle", With({"Stopped", "0"}, Tags), IdleLine},
        PeerCase{"UnknownStatusIsIdle", With({"Buffering", "0"}, Tags), IdleLine}),
    CaseName<PeerCase>);

struct ChoiceCase {
    const char* name;
    // Started in this order, which in some cases is not the order of the names: beta is started
    // before alpha where alpha is expected.
    std::vector<std::pair<std::string, std::string>> players; // name, PlaybackStatus
    // Passed on as they stand; the cases use both spellings, "--mpris" with the names as the next
    // argument and "--mpris=" with them attached.
    Arguments standin;
    std::string line;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

class MprisChoice : public MprisE2e, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(MprisChoice, PlayingBeforePausedThenInOrderOfPreference) {
    const ChoiceCase& c = GetParam();
    for (const auto& [name, status] : c.players)
        StartPeer(
            {Prefix + name, status, "0", "xesam:title", "s", name, "xesam:artist", "s", status});
    ASSERT_TRUE(StartStandin(c.standin));
    EXPECT_EQ(LineOnceShown(c.line), c.line);
    EXPECT_EQ(StopStandin(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Players, MprisChoice,
    testing::Values(
        ChoiceCase{"PlayingBeforePaused",
                   {{"alpha", "Paused"}, {"beta", "Playing"}},
                   {"--mpris"},
                   "-[ playing \"Playing: beta\" (0:00)\r\n"},
        ChoiceCase{"FirstByNameAmongPlaying",
                   {{"beta", "Playing"}, {"alpha", "Playing"}},
                   {"--mpris"},
                   "-[ playing \"Playing: alpha\" (0:00)\r\n"},
        ChoiceCase{"FirstPausedWhenNonePlays",
                   {{"gamma", "Paused"}, {"beta", "Stopped"}, {"delta", "Paused"}},
                   {"--mpris"},
                   "-[ playing \"Paused: delta\" (0:00)\r\n"},
        ChoiceCase{"NamesInTheirOrder",
                   {{"alpha", "Playing"}, {"zeta", "Playing"}},
                   {"--mpris", "zeta,alpha"},
                   "-[ playing \"Playing: zeta\" (0:00)\r\n"},
        ChoiceCase{"NamedPausedBeforeUnnamedPlaying",
                   {{"alpha", "Playing"}, {"zeta", "Paused"}},
                   {"--mpris=zeta"},
                   "-[ playing \"Paused: zeta\" (0:00)\r\n"},
        ChoiceCase{"InstanceOfANamedPlayer",
                   {{"alpha.instance42", "Playing"}, {"beta", "Playing"}},
                   {"--mpris=alpha"},
                   "-[ playing \"Playing: alpha.instance42\" (0:00)\r\n"},
        ChoiceCase{
            "ANameIsNoPrefixOfAnother", {{"alphabet", "Playing"}}, {"--mpris=alpha"}, IdleLine},
        ChoiceCase{"NoPlayerNamedIsIdle", {{"alpha", "Playing"}}, {"--mpris", "vlc"}, IdleLine}),
    CaseName<ChoiceCase>);

TEST_F(MprisE2e, NoPlayerOnTheBusIsIdleWithoutAWord) {
    ASSERT_TRUE(StartStandin());
    EXPECT_EQ(ToolLine(), IdleLine);
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisE2e, PlayerThatAnswersLateIsPassedOverWithinItsBound) {
    // "alpha" comes first but takes 1.5 s to answer; "beta" answers at once.
    StartPeer({Prefix + "alpha", "Playing", "1500", "xesam:title", "s", "Late", "xesam:artist", "s",
               "A"});
    const std::size_t beta = StartPeer(
        {Prefix + "beta", "Paused", "0", "xesam:title", "s", "Prompt", "xesam:artist", "s", "B"});
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(beta, "answering"));
    // Asked while the late player's answer is still on its way: the request does not wait for it.
    std::vector<RunResult> tools;
    const double slowdown = SlowdownAgainstAProgramStart(5, [&] { tools.push_back(RunTool()); });
    for (const RunResult& tool : tools)
        ExpectPrinted(tool, "-[ playing \"B: Prompt\" (0:00)\r\n");
    EXPECT_LT(slowdown, AtOnceSlowdown) << "a request waited";
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisE2e, PlayerThatAnswersWithinItsBoundIsShownOnceItHasAnswered) {
    const std::size_t alpha = StartPeer(
        {Prefix + "alpha", "Playing", "200", "xesam:title", "s", "Slow", "xesam:artist", "s", "A"});
    ASSERT_TRUE(StartStandin());
    // The peer writes "answering" after its delay, so this returns when the 200 ms are over and
    // the reply is about to leave.
    ASSERT_TRUE(PeerSays(alpha, "answering"));
    EXPECT_EQ(LineOnceShown("-[ playing \"A: Slow\" (0:00)\r\n"),
              "-[ playing \"A: Slow\" (0:00)\r\n");
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisE2e, PlayersThatComeAndGoAreFollowedWithoutARestart) {
    ASSERT_TRUE(StartStandin());
    // One run is enough here: with no player on the bus, idle is the right line from the first
    // request on.
    EXPECT_EQ(ToolLine(), IdleLine);
    const std::size_t first = StartPeer(With({Prefix + "alpha", "Playing", "0"}, Tags));
    ASSERT_TRUE(PeerSays(first, "answering"));
    EXPECT_EQ(LineOnceShown("-[ playing \"Band: Song\" (0:00)\r\n"),
              "-[ playing \"Band: Song\" (0:00)\r\n");
    Stop(players[first], SIGTERM, 5s);
    EXPECT_EQ(LineOnceShown(IdleLine), IdleLine);
    // A paused player this time, under another name and with another song, so its line cannot be a
    // leftover of the first one's picture.
    const std::size_t second = StartPeer(
        {Prefix + "beta", "Paused", "0", "xesam:title", "s", "Next", "xesam:artist", "s", "B"});
    ASSERT_TRUE(PeerSays(second, "answering"));
    EXPECT_EQ(LineOnceShown("-[ playing \"B: Next\" (0:00)\r\n"),
              "-[ playing \"B: Next\" (0:00)\r\n");
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisE2e, ManyRequestsLeaveNoDescriptorOrMemoryBehind) {
    const std::size_t alpha = StartPeer(With({Prefix + "alpha", "Playing", "0"}, Tags));
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(alpha, "answering"));
    ASSERT_TRUE(ShownWithin("-[ playing \"Band: Song\""));
    // Asks at the pipe itself, without a run of the tool for each request. A missing record, one
    // of the wrong size or one without the artist ends it with false, so idle answers cannot pass
    // for the work that is to be measured.
    const auto askMany = [](int requests) {
        for (int request = 0; request < requests; ++request) {
            const std::optional<std::string> record = AskOnce(2s);
            if (!record || record->size() != PlayerRecordSize ||
                record->find("Band") == std::string::npos)
                return false;
        }
        // The last client is let go once it has closed; give the stand-in a moment to see it.
        std::this_thread::sleep_for(100ms);
        return true;
    };
    // What is allocated once, at first use, should be there before the first measurement; else it
    // would count as growth.
    ASSERT_TRUE(askMany(200)) << "warming up";
    const ProcessUsage before = UsageOf(standin.pid);
    ASSERT_TRUE(askMany(2000));
    const ProcessUsage after = UsageOf(standin.pid);
    // Exact, as each client's descriptor must be closed again: even one left in a thousand
    // requests would show as a difference of two.
    EXPECT_EQ(after.descriptors, before.descriptors);
    if (!MemoryIsKeptAside) {
        // 256 KiB over 2000 requests are about 131 bytes each: less than one kept record or
        // message would have to take to stay unseen for long, yet room for the allocator's own
        // movement.
        EXPECT_LT(after.residentKiB - before.residentKiB, 256) << "KiB grown over 2000 requests";
    }
    EXPECT_EQ(StopStandin(), "");
}

// A position that cannot be used, however it comes: requests alone re-read it at most once a
// second, as they re-read a good one. Counted over thirty requests, after the first re-read.
struct UnusablePosition {
    const char* name;
    Arguments peer; // after the bus name and the status
};

const UnusablePosition UnusablePositions[] = {
    {"an error", {"0", "Position", "x", "5000000", "Fail", "s", "Position"}},
    {"the largest int64", {"0", "Position", "x", "9223372036854775807"}},
    {"not a number", {"0", "Position", "d", "nan"}},
};

TEST_F(MprisE2e, APositionThatCannotBeUsedIsReReadNoMoreOftenThanAGoodOne) {
    for (const UnusablePosition& c : UnusablePositions) {
        SCOPED_TRACE(c.name);
        const std::size_t peer = StartPeer(With(With({Prefix + "peer", "Playing"}, c.peer), Tags));
        ASSERT_TRUE(StartStandin());
        ASSERT_TRUE(PeerSays(peer, "answering"));
        ASSERT_TRUE(WaitUntil(
            [&] {
                ToolLine();
                return CountPeerLines(peer, "got Position") > 0;
            },
            5s, 20ms))
            << "re-read once the picture is a second old";
        const auto start = SteadyClock::now();
        for (int request = 0; request < 30; ++request)
            EXPECT_EQ(ToolLine().rfind("-[ playing \"Band: Song\"", 0), 0u);
        // Taken once the last answer is in: each Get is told before it is answered.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - start).count();
        AskOnce(2s);
        EXPECT_LE(CountPeerLines(peer, "got Position"), seconds + 1);
        EXPECT_EQ(StopStandin(), "");
        Stop(players[peer], SIGTERM, 5s);
        players.clear();
    }
}

// A title of megabytes (10, within the bus's 32 MiB for a message) is cut where it is read, said
// once, and every request is answered with its first bytes as with any long title.
TEST_F(MprisE2e, ATitleOfMegabytesIsCutWhereItIsReadAndSaidOnce) {
    const std::size_t peer = StartPeer({Prefix + "peer", "Paused", "0", "xesam:title", "S",
                                        "2500000*Long", "xesam:artist", "s", "Band"});
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(peer, "answering"));
    const std::string line = "-[ playing \"Band: LongLongLongLongLongLongLongLon\" (0:00)\r\n";
    EXPECT_EQ(LineOnceShown(line), line);
    for (int request = 0; request < 20; ++request)
        EXPECT_EQ(ToolLine(), line);
    EXPECT_EQ(StopStandin(), "wavo-standin: " + Prefix + "peer sends a text longer than " +
                                 std::to_string(MostMprisTextBytes) + " bytes: cut\n");
}

TEST_F(MprisE2e, BusLostIsIdleWithOneLineAndFoundAgainWhenItComesBack) {
    const std::size_t alpha = StartPeer(With({Prefix + "alpha", "Playing", "0"}, Tags));
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(alpha, "answering"));
    EXPECT_EQ(LineOnceShown("-[ playing \"Band: Song\" (0:00)\r\n"),
              "-[ playing \"Band: Song\" (0:00)\r\n");
    Stop(bus.process, SIGTERM, 5s);
    // Several requests while the bus is away, so that a message written for each failed request
    // would be counted below as more than one line.
    for (int request = 0; request < 3; ++request)
        EXPECT_EQ(ToolLine(), IdleLine);
    // The same address again, and a player on it: found at a request, within the back-off.
    ASSERT_EQ(StartBus(bus), "");
    // Another name but the same tags, so the expected line is the one from before the loss; the
    // idle answers in between show that it is not the old picture.
    StartPeer(With({Prefix + "beta", "Playing", "0"}, Tags));
    EXPECT_EQ(LineOnceShown("-[ playing \"Band: Song\" (0:00)\r\n"),
              "-[ playing \"Band: Song\" (0:00)\r\n");
    const std::string err = StopStandin();
    // One loss, one line, however many requests came meanwhile.
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_EQ(err.rfind("wavo-standin: the session bus cannot be reached: ", 0), 0u) << err;
}

// The first connection already fails here, where the test above loses one that had worked.
// Starting must succeed all the same: a missing bus is told on stderr and shown as idle, not
// treated as a failure to start.
TEST_F(MprisE2e, NoBusAtAllIsIdleWithOneLine) {
    Stop(bus.process, SIGTERM, 5s);
    ASSERT_TRUE(StartStandin());
    for (int request = 0; request < 3; ++request)
        EXPECT_EQ(ToolLine(), IdleLine);
    const std::string err = StopStandin();
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_EQ(err.rfind("wavo-standin: the session bus cannot be reached: ", 0), 0u) << err;
}

// ---- which player is shown, and how its picture is kept, from the players' own news

bool StartsWith(const std::string& text, const std::string& start) {
    // Searching backwards from position 0 can match at 0 alone, so this does not look through the
    // rest of the text as find would. An empty `start` always matches.
    return text.rfind(start, 0) == 0;
}

// Shown as "name: title", so a line tells which player it came from. It ends in whole triples and
// can be extended through With, by a position or a "usr1:" change for example.
Arguments Player(const std::string& name, const std::string& status, const std::string& title) {
    return {Prefix + name, status, "0", "xesam:title", "s", title, "xesam:artist", "s", name};
}

TEST_F(MprisE2e, FrozenPlayersDelayNoRequestAndThePlayingOneIsShownEveryRun) {
    for (const char* name : {"alpha", "beta", "gamma"}) {
        const std::size_t frozen = StartPeer(Player(name, "Playing", "Frozen"));
        kill(players[frozen].pid, SIGSTOP);
    }
    const std::size_t alive = StartPeer(Player("zeta", "Playing", "Alive"));
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(alive, "answering"));
    ASSERT_TRUE(ShownWithin("-[ playing \"zeta: Alive\""));
    // Every run asks while the frozen players owe their answers, which never come: a request
    // that waited for one would get the idle record once the tool's 2 s had passed.
    std::vector<RunResult> tools;
    const double slowdown = SlowdownAgainstAProgramStart(10, [&] { tools.push_back(RunTool()); });
    for (const RunResult& tool : tools)
        EXPECT_TRUE(StartsWith(tool.out, "-[ playing \"zeta: Alive\" (0:0")) << tool.out;
    EXPECT_LT(slowdown, AtOnceSlowdown) << "a request waited";
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisE2e, TheMostRecentlyStartedOfTwoPlayingPlayersIsShownNotTheFirstByName) {
    const std::size_t alpha = StartPeer(Player("alpha", "Playing", "Earlier"));
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(alpha, "answering"));
    EXPECT_TRUE(ShownWithin("-[ playing \"alpha: Earlier\""));
    const std::size_t zeta = StartPeer(Player("zeta", "Playing", "Later"));
    ASSERT_TRUE(PeerSays(zeta, "answering"));
    EXPECT_TRUE(ShownWithin("-[ playing \"zeta: Later\""));
    EXPECT_EQ(StopStandin(), "");
}

// One that plays with nothing to show (empty metadata, as mpv after a stop and a play) comes
// after a paused one with a song, though it started later.
TEST_F(MprisE2e, APlayerPlayingNothingComesAfterAPausedOneWithASong) {
    const std::size_t paused = StartPeer(Player("alpha", "Paused", "Kept"));
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(paused, "answering"));
    EXPECT_TRUE(ShownWithin("-[ playing \"alpha: Kept\""));
    const std::size_t empty = StartPeer({Prefix + "zeta", "Playing", "0"});
    ASSERT_TRUE(PeerSays(empty, "answering"));
    for (int run = 0; run < 5; ++run)
        EXPECT_EQ(ToolLine(), "-[ playing \"alpha: Kept\" (0:00)\r\n");
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisE2e, NamedPlayersInTheirOrderThenTheMostRecentWithinAName) {
    ASSERT_TRUE(StartStandin({"--mpris", "zeta,alpha"}));
    for (const char* name : {"alpha", "zeta.one", "alpha.instance2"})
        ASSERT_TRUE(PeerSays(StartPeer(Player(name, "Playing", "Song")), "answering")) << name;
    EXPECT_TRUE(ShownWithin("-[ playing \"zeta.one: Song\"")) << "the first name";
    // Index 1 is zeta.one, as players are kept in the order they were started. Two that match
    // "alpha" remain, and between those the later start decides.
    Stop(players[1], SIGTERM, 5s);
    EXPECT_TRUE(ShownWithin("-[ playing \"alpha.instance2: Song\""))
        << "the most recent of the second name";
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisE2e, IgnoredPlayersAreNeverShown) {
    // Playing, while beta is paused, so it would win if it were not ignored. It also checks that
    // "firefox" covers the instance behind the dot. Its new title is kept for the SIGUSR1 below.
    const std::size_t firefox = StartPeer(
        With(Player("firefox.instance3", "Playing", "Tab"), {"usr1:xesam:title", "s", "Tab 2"}));
    const std::size_t beta = StartPeer(Player("beta", "Paused", "Music"));
    ASSERT_TRUE(StartStandin({"--mpris", "--mpris-ignore=firefox"}));
    ASSERT_TRUE(PeerSays(beta, "answering"));
    const std::string music = "-[ playing \"beta: Music\" (0:00)\r\n";
    EXPECT_EQ(LineOnceShown(music), music);
    // Nor does its news make it shown.
    ASSERT_TRUE(ChangePeer(firefox));
    // The peer reports "changed" after a round trip to the bus that follows its signal, so the
    // news is out before the tool is run.
    EXPECT_EQ(ToolLine(), music);
    EXPECT_EQ(StopStandin(), "");
}

TEST_F(MprisE2e, APlayerThatJumpsWithoutSeekedIsRightWithinTheReReadBound) {
    const std::size_t peer = StartPeer(
        With(Player("alpha", "Paused", "Song"), {"mpris:length", "x", "100000000", "Position", "x",
                                                 "10000000", "usr1:Position", "x", "77000000"}));
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(peer, "answering"));
    EXPECT_EQ(LineOnceShown("-[ playing \"alpha: Song\" (0:10/1:40)\r\n"),
              "-[ playing \"alpha: Song\" (0:10/1:40)\r\n");
    ASSERT_TRUE(ChangePeer(peer));
    // Requests re-read a picture older than the bound: right within about a second of requests
    // (the source's own test holds it to the second request after the picture is old).
    EXPECT_EQ(LineOnceShown("-[ playing \"alpha: Song\" (1:17/1:40)\r\n"),
              "-[ playing \"alpha: Song\" (1:17/1:40)\r\n");
    EXPECT_EQ(StopStandin(), "");
}

// A socket that takes connections and never says a word, as a bus that hangs; its folder goes
// with it.
struct MuteBus {
    std::string folder = MakeScratchFolder("mute-bus");
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string address() const { return "unix:path=" + folder + "/bus"; }
    // Nobody calls accept: the kernel completes connections into the backlog by itself. A client's
    // connect therefore succeeds and its first words are never answered, unlike a stopped bus,
    // where connecting fails at once. False when the path gives no address or the socket cannot be
    // bound.
    bool Listen() const {
        const std::optional<UnixAddress> at = UnixAddressOf(folder + "/bus");
        return at && bind(listener, at->get(), at->size) == 0 && listen(listener, 16) == 0;
    }
    // Closing a bound socket leaves its file in place; it goes with the folder.
    ~MuteBus() {
        close(listener);
        RemoveScratchFolder(folder);
    }
};

TEST_F(MprisE2e, ABusThatNeverAnswersIsToldWithinASecondAndRequestsAreIdleAtOnce) {
    const MuteBus mute;
    ASSERT_TRUE(mute.Listen());
    setenv("DBUS_SESSION_BUS_ADDRESS", mute.address().c_str(), 1);
    const auto started = SteadyClock::now();
    ASSERT_TRUE(StartStandin());
    // The pipe is served once the bus is given up, or at the start's bound.
    EXPECT_LT(SteadyClock::now() - started, FirstPictureBound + 1500ms);
    std::vector<RunResult> tools;
    const double slowdown = SlowdownAgainstAProgramStart(5, [&] { tools.push_back(RunTool()); });
    for (const RunResult& tool : tools)
        ExpectPrinted(tool, IdleLine);
    EXPECT_LT(slowdown, AtOnceSlowdown) << "a request waited for the bus";
    EXPECT_TRUE(WaitForLine(standin.err.get(),
                            "wavo-standin: the session bus cannot be reached: no answer "
                            "within 1 s"));
    EXPECT_LT(SteadyClock::now() - started, 3s) << "about a second, generously";
    for (int request = 0; request < 3; ++request)
        EXPECT_EQ(ToolLine(), IdleLine);
    EXPECT_EQ(StopStandin(), "") << "one line for the one loss";
}

TEST_F(MprisE2e, EachLossOfTheBusIsToldAlsoAfterItCameBack) {
    const std::string song = "-[ playing \"Band: Song\" (0:00)\r\n";
    const std::size_t alpha = StartPeer(With({Prefix + "alpha", "Paused", "0"}, Tags));
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(alpha, "answering"));
    EXPECT_EQ(LineOnceShown(song), song);
    for (int loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        Stop(bus.process, SIGTERM, 5s);
        players.clear(); // they end with their bus
        EXPECT_EQ(LineOnceShown(IdleLine), IdleLine);
        ASSERT_EQ(StartBus(bus), "");
        StartPeer(With({Prefix + "alpha", "Paused", "0"}, Tags));
        EXPECT_EQ(LineOnceShown(song), song);
    }
    const std::string err = StopStandin();
    EXPECT_EQ(LineCount(err), 2) << err;
}

TEST_F(MprisE2e, AStopWhileAPlayerOwesItsAnswerIsPromptAndClean) {
    const std::size_t late = StartPeer(With({Prefix + "alpha", "Playing", "3000"}, Tags));
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(late, "asked"));
    // Against a program's start, where waiting for the player's answer (3 s) would take hundreds
    // of times as long.
    RunResult stopped;
    const double slowdown = OnceAgainstProgramStarts([&] { stopped = Stop(standin, SIGTERM, 5s); });
    EXPECT_LT(slowdown, AtOnceOnceSlowdown) << "the stop waited";
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    EXPECT_EQ(stopped.err, "");
}

// ---- the player's name in the followers' song message

// The follower's lines of the player's name, with the peer started on `identity` (KEY TYPE VALUE
// for its Identity, and more) and paused on a song: nothing else moves them.
class MprisPlayerName : public MprisE2e {
  protected:
    std::size_t StartNamedPeer(const Arguments& identity) {
        return StartPeer(
            With({Prefix + "peer", "Paused", "0", "xesam:title", "s", "Song"}, identity));
    }
    void StartFollowing() {
        ASSERT_TRUE(StartStandin());
        follower = StartFollow({"--format", "{player}"});
    }
    // The follower's `count`th line, once it has come.
    std::string Line(int count) {
        EXPECT_TRUE(AwaitLines(follower, out, count)) << out;
        std::size_t start = 0;
        for (int line = 1; line < count; ++line)
            start = out.find('\n', start) + 1;
        return out.substr(start, out.find('\n', start) - start);
    }
    void TearDown() override {
        if (follower.pid > 0) {
            EXPECT_EQ(Stop(follower, SIGTERM, 5s).exitStatus, 0);
        }
        MprisE2e::TearDown();
    }

    Spawned follower;
    std::string out;
};

// Its Identity as it tells it, bounded and with its control characters as pictures; the NAME of
// its bus name when it tells none, or none that is a text.
TEST_F(MprisPlayerName, ThePlayersIdentityElseItsBusNamesName) {
    std::string wide;
    while (wide.size() + 2 <= MostSongPlayerBytes)
        wide += "\xC3\xA9";
    const struct {
        const char* name;
        Arguments identity;
        std::string shown;
    } cases[] = {
        {"AProductsName", {"Identity", "s", "Peer Media Player"}, "Peer Media Player"},
        {"NoIdentity", {}, "peer"},
        {"AnEmptyIdentity", {"Identity", "s", ""}, "peer"},
        {"AnIdentityThatIsNoText", {"Identity", "i", "5"}, "peer"},
        {"MarkupAndControls",
         {"Identity", "s", "<b>a\tb</b> &"},
         "<b>a\xE2\x90\x89"
         "b</b> &"},
        {"AnIdentityOfAMegabyte", {"Identity", "S", "524288*\xC3\xA9"}, wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartNamedPeer(c.identity);
        StartFollowing();
        EXPECT_EQ(Line(1), c.shown);
        EXPECT_EQ(ToolLine(), "-[ playing \"Song\" (0:00)\r\n") << "the record names no player";
        EXPECT_EQ(Stop(follower, SIGTERM, 5s).exitStatus, 0);
        EXPECT_EQ(StopStandin(), "");
        Stop(players.back(), SIGTERM, 5s);
        players.clear();
        out.clear();
    }
}

// A player that holds back its Identity keeps its bus name's NAME, and requests are answered
// meanwhile; its answer, however late, names it.
TEST_F(MprisPlayerName, APlayerThatDoesNotAnswerItsIdentityKeepsItsBusNamesName) {
    const std::size_t peer =
        StartNamedPeer({"Identity", "s", "Late Player", "Hold", "s", "Identity"});
    StartFollowing();
    ASSERT_TRUE(PeerSays(peer, "held"));
    EXPECT_EQ(Line(1), "peer");
    EXPECT_TRUE(ShownWithin("-[ playing \"Song\" (0:00)\r\n"));
    kill(players[peer].pid, SIGUSR2);
    EXPECT_EQ(Line(2), "Late Player");
}

TEST_F(MprisPlayerName, AChangeOfIdentityIsFollowed) {
    const std::size_t peer =
        StartNamedPeer({"Identity", "s", "Before", "usr1:Identity", "s", "After"});
    StartFollowing();
    EXPECT_EQ(Line(1), "Before");
    ASSERT_TRUE(ChangePeer(peer));
    EXPECT_EQ(Line(2), "After");
}

} // namespace
