// Which player the tool is shown, end to end against the tests' scripted peer: the desktop's proxy
// of another player left out unless named, Playing before the order of the names, and a player
// that stops answering kept on show when it is the only one, its position held (with the peer,
// and with each real player the tests run).
#include <vector>

#include "mpris_fixture.h"
#include "real_player_cases.h"
#include "standin/limits.h"

namespace {

const std::string Prefix = "org.mpris.MediaPlayer2.";

Arguments Peer(const std::string& name, const std::string& status, const std::string& title) {
    return {Prefix + name, status, "0", "xesam:title", "s", title, "xesam:artist", "s", name};
}

std::string Line(const std::string& name, const std::string& title) {
    return "-[ playing \"" + name + ": " + title + "\" (0:00)\r\n";
}

// The proxy is on the bus first and plays: taken for a player, it would be shown from the first
// request on, before the paused player that comes after.
TEST_F(MprisE2e, TheDesktopsProxyOfAnotherPlayerIsLeftOutUnlessNamed) {
    StartPeer(Peer("playerctld", "Playing", "Repeated"));
    ASSERT_TRUE(StartStandin());
    const std::size_t real = StartPeer(Peer("alpha", "Paused", "Own"));
    ASSERT_TRUE(PeerSays(real, "answering"));
    EXPECT_EQ(LineOnceShown(Line("alpha", "Own")), Line("alpha", "Own"));
    EXPECT_EQ(StopStandin(), "");

    ASSERT_TRUE(StartStandin({"--mpris", "playerctld,alpha"}));
    EXPECT_EQ(LineOnceShown(Line("playerctld", "Repeated")), Line("playerctld", "Repeated"));
    EXPECT_EQ(StopStandin(), "");
}

// Both have answered before the pipe is served, so every line shows the choice between them.
TEST_F(MprisE2e, APlayingPlayerBeforeAPausedOneNamedFirst) {
    const std::size_t first = StartPeer(Peer("alpha", "Paused", "First"));
    const std::size_t second = StartPeer(Peer("beta", "Playing", "Second"));
    ASSERT_TRUE(StartStandin({"--mpris", "alpha,beta"}));
    ASSERT_TRUE(PeerSays(first, "answering"));
    ASSERT_TRUE(PeerSays(second, "answering"));
    EXPECT_EQ(LineOnceShown(Line("beta", "Second")), Line("beta", "Second"));
    EXPECT_EQ(StopStandin(), "");
}

// A frozen player, alone, lets its re-reads time out: it stays shown at every request, its
// position run on no further than a re-read bound past what it last said. The requests go on
// well past the first re-read's time-out, and past where a position run on would be a second on.
TEST_F(MprisE2e, AFrozenPlayerAloneStaysShownItsPositionHeld) {
    const std::size_t alpha =
        StartPeer({Prefix + "alpha", "Playing", "0", "xesam:title", "s", "Song", "xesam:artist",
                   "s", "alpha", "mpris:length", "x", "300000000", "Position", "x", "60000000"});
    ASSERT_TRUE(StartStandin());
    ASSERT_TRUE(PeerSays(alpha, "answering"));
    const std::string start = "-[ playing \"alpha: Song\" (1:0";
    ASSERT_TRUE(ShownWithin(start));
    ASSERT_EQ(kill(players[alpha].pid, SIGSTOP), 0);
    const auto frozen = SteadyClock::now();
    std::vector<std::string> lines;
    while (SteadyClock::now() - frozen < 2 * (MprisRereadBound + MprisAnswerBound) + 1s)
        lines.push_back(ToolLine());
    for (const std::string& line : lines)
        ASSERT_EQ(line.rfind(start, 0), 0u) << line;
    const std::string held = "-[ playing \"alpha: Song\" (1:01/5:00)\r\n";
    EXPECT_EQ(LineOnceShown(held), held);
    EXPECT_EQ(StopStandin(), "");
}

// The same with a real player that plays: frozen, it is shown at every request, and its position
// runs on no further than a second past the last it told, which the line just before the freeze
// showed or passed.
class MprisFrozenPlayers : public RealPlayerCaseE2e {};

TEST_P(MprisFrozenPlayers, AFrozenPlayerAloneStaysShownItsPositionHeld) {
    const std::string name = "Tester: Sine Wave";
    ASSERT_EQ(GetParam().start(player, {songs.folder + "/" + TaggedSong}), "");
    ASSERT_TRUE(WaitForStatus(player.name, "Playing"));
    ASSERT_TRUE(StartStandin());
    const std::string before =
        ToolLineOnce([&](const std::string& line) { return ShownSeconds(line, name).has_value(); });
    ASSERT_TRUE(ShownSeconds(before, name)) << before;
    ASSERT_EQ(kill(player.process.pid, SIGSTOP), 0);
    const auto frozen = SteadyClock::now();
    std::string line;
    while (SteadyClock::now() - frozen < 2 * (MprisRereadBound + MprisAnswerBound) + 1s) {
        line = ToolLine();
        ASSERT_TRUE(ShownSeconds(line, name)) << line;
    }
    EXPECT_LE(*ShownSeconds(line, name), *ShownSeconds(before, name) + 2) << before << line;
    kill(player.process.pid, SIGCONT);
    EXPECT_EQ(StopStandin(), "");
}

INSTANTIATE_TEST_SUITE_P(Players, MprisFrozenPlayers,
                         testing::Values(PlayerCase{"mpv", HasMpv, StartMpv},
                                         PlayerCase{"vlc", HasVlc, StartVlc},
                                         PlayerCase{"audacious", HasAudacious, StartAudacious}),
                         CaseName<PlayerCase>);

} // namespace
