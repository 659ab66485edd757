// The MPRIS source on its own, turned by the serving loop's own turn, against the scripted peer on
// a private bus: what it shows as the players' news comes, what it asks again and when, and how it
// loses and finds the bus.
#include <csignal>
#include <functional>

#include <sys/socket.h>

#include "base/unix_address.h"
#include "mpris_fixture.h"
#include "player_wire.h"
#include "standin/sources/mpris/mpris_source.h"
#include "standin/sources/source_registration.h"
#include "support/case_name.h"
#include "support/reread_cases.h"

namespace {

using namespace std::chrono_literals;

const std::string Prefix = "org.mpris.MediaPlayer2.";
constexpr auto TurnsBound = 5s;

std::string FieldAt(const std::string& record, std::size_t offset) {
    return record.substr(offset, record.find('\0', offset) - offset);
}

// The record's tags and times, as "first|second|position/length"; "idle" when nothing plays.
std::string Shown(const std::string& record) {
    if (record == std::string(PlayerRecordSize, '\0'))
        return "idle";
    return FieldAt(record, FirstTagAt) + "|" + FieldAt(record, SecondTagAt) + "|" +
           FieldAt(record, PositionTextAt) + "/" + FieldAt(record, LengthTextAt);
}

class MprisFollowing : public MprisE2e {
  protected:
    void Follow(MprisChoice choice = {}) {
        source = MprisSource(
            {std::move(choice), [this](const std::string& line) { told.push_back(line); }});
    }

    // One turn of the serving loop's own, at most until the deadline.
    void Turn(SteadyTime deadline) { TurnSourceAlone(source.part, deadline); }

    // Turns until `done` holds, within the bound.
    bool TurnUntil(const std::function<bool()>& done) {
        const SteadyTime deadline = SteadyClock::now() + TurnsBound;
        while (!done()) {
            if (SteadyClock::now() >= deadline)
                return false;
            Turn(deadline);
        }
        return true;
    }
    bool TurnUntilShown(const std::string& shown) {
        return TurnUntil([&] { return Request() == shown; });
    }
    // The same for a line that starts so: a playing player's position runs.
    bool TurnUntilShownStart(const std::string& start) {
        return TurnUntil([&] { return Request().rfind(start, 0) == 0; });
    }
    // Turns until nothing is pending: no answer awaited, no time-out armed.
    bool TurnUntilSettled() {
        return TurnUntil([&] { return !source.part.nextWake(); });
    }
    std::string Request(SteadyClock::duration later = {}, Asker asker = Asker::Request) {
        return Shown(std::string(source.replyNow(SteadyClock::now() + later, asker)));
    }
    void Change(std::size_t peer) { EXPECT_TRUE(ChangePeer(peer)); }
    // How many of the lines the peer has written on stderr so far, and not yet read, are `line`.
    std::size_t PeerSaid(std::size_t peer, const std::string& line) {
        std::string text;
        char buffer[4096];
        pollfd ready{players[peer].err.get(), POLLIN, 0};
        while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            const ssize_t got = read(ready.fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t count = 0;
        for (std::size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; ++at)
            count += at == 0 || text[at - 1] == '\n';
        return count;
    }

    Source source;
    std::vector<std::string> told;
};

Arguments Song(const std::string& name, const std::string& status, const std::string& title,
               Arguments more = {}) {
    Arguments argv{Prefix + name,  status, "0",  "xesam:title",  "s", title,
                   "xesam:artist", "s",    name, "mpris:length", "x", "100000000"};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

TEST_F(MprisFollowing, NewsIsFollowedAndNothingIsPendingOnceHeard) {
    const std::size_t peer = StartPeer(Song("alpha", "Paused", "One",
                                            {"Position", "x", "10000000", "usr1:Seeked", "x",
                                             "42000000", "usr1:PlaybackStatus", "s", "Stopped"}));
    Follow();
    EXPECT_EQ(Request(), "idle") << "the first request does not wait for the bus";
    ASSERT_TRUE(TurnUntilShown("One|alpha|0:10/1:40"));
    EXPECT_TRUE(TurnUntilSettled()) << "nothing wakes the source while nothing happens";
    Change(peer);
    EXPECT_TRUE(TurnUntilShown("idle")) << "stopped";
    EXPECT_TRUE(told.empty());
}

TEST_F(MprisFollowing, ASeekIsTakenFromItsSignal) {
    const std::size_t peer = StartPeer(Song(
        "alpha", "Paused", "One", {"Position", "x", "10000000", "usr1:Seeked", "x", "42000000"}));
    Follow();
    ASSERT_TRUE(TurnUntilShown("One|alpha|0:10/1:40"));
    Change(peer);
    EXPECT_TRUE(TurnUntilShown("One|alpha|0:42/1:40"));
}

TEST_F(MprisFollowing, AJumpWithoutSeekedIsRightAtTheSecondRequestOnceThePictureIsOld) {
    const std::size_t peer = StartPeer(Song(
        "alpha", "Paused", "One", {"Position", "x", "10000000", "usr1:Position", "x", "77000000"}));
    Follow();
    ASSERT_TRUE(TurnUntilShown("One|alpha|0:10/1:40"));
    ASSERT_TRUE(TurnUntilSettled());
    Change(peer);
    // A picture younger than the bound is not asked again: no call on its way after a request.
    EXPECT_EQ(Request(), "One|alpha|0:10/1:40");
    EXPECT_FALSE(source.part.nextWake()) << "re-read a picture younger than the bound";
    // The first request that finds it old answers from it and asks again.
    EXPECT_EQ(Request(MprisRereadBound), "One|alpha|0:10/1:40");
    EXPECT_TRUE(source.part.nextWake()) << "no re-read of an old picture";
    ASSERT_TRUE(TurnUntilSettled());
    EXPECT_EQ(Request(MprisRereadBound), "One|alpha|1:17/1:40");
}

// Whom the reply is for sets how old the picture may grow: a request's bound, or the followers'
// longer interval, past which the same silent jump is mended.
const auto RereadCases = RereadCasesFor(MprisRereadBound);
class MprisRereads : public MprisFollowing, public testing::WithParamInterface<RereadCase> {};

TEST_P(MprisRereads, AJumpWithoutSeekedIsMendedOnceThePictureIsAsOldAsTheAskersBound) {
    const RereadCase& reread = GetParam();
    const std::size_t peer = StartPeer(Song(
        "alpha", "Paused", "One", {"Position", "x", "10000000", "usr1:Position", "x", "77000000"}));
    Follow();
    ASSERT_TRUE(TurnUntilShown("One|alpha|0:10/1:40"));
    ASSERT_TRUE(TurnUntilSettled());
    Change(peer);
    EXPECT_EQ(Request(reread.young, reread.asker), "One|alpha|0:10/1:40");
    EXPECT_FALSE(source.part.nextWake()) << "re-read a picture younger than the bound";
    EXPECT_EQ(Request(reread.old, reread.asker), "One|alpha|0:10/1:40");
    EXPECT_TRUE(source.part.nextWake()) << "no re-read of an old picture";
    ASSERT_TRUE(TurnUntilSettled());
    EXPECT_EQ(Request(), "One|alpha|1:17/1:40");
}

INSTANTIATE_TEST_SUITE_P(Askers, MprisRereads, testing::ValuesIn(RereadCases),
                         CaseName<RereadCase>);

TEST_F(MprisFollowing, TheMostRecentlyStartedOfTwoPlayingIsShownNotTheFirstByName) {
    StartPeer(Song("alpha", "Playing", "First"));
    Follow();
    ASSERT_TRUE(TurnUntilShown("First|alpha|0:00/1:40"));
    StartPeer(Song("zeta", "Playing", "Later"));
    EXPECT_TRUE(TurnUntilShown("Later|zeta|0:00/1:40"));
}

TEST_F(MprisFollowing, ANewSongMakesItsPlayerTheMostRecentlyActive) {
    const std::size_t alpha =
        StartPeer(Song("alpha", "Playing", "First", {"usr1:xesam:title", "s", "Next"}));
    Follow();
    ASSERT_TRUE(TurnUntilShown("First|alpha|0:00/1:40"));
    StartPeer(Song("zeta", "Playing", "Later"));
    ASSERT_TRUE(TurnUntilShown("Later|zeta|0:00/1:40"));
    Change(alpha);
    EXPECT_TRUE(TurnUntilShown("Next|alpha|0:00/1:40"));
}

TEST_F(MprisFollowing, IgnoredAndUnnamedPlayersAreNeverShown) {
    StartPeer(Song("firefox.instance7", "Playing", "Tab"));
    StartPeer(Song("vlc", "Paused", "Video"));
    StartPeer(Song("mpv", "Paused", "Music"));
    Follow({{"mpv", "firefox"}, {"firefox"}});
    ASSERT_TRUE(TurnUntilShown("Music|mpv|0:00/1:40"));
    ASSERT_TRUE(TurnUntilSettled());
    EXPECT_EQ(Request(), "Music|mpv|0:00/1:40");
}

TEST_F(MprisFollowing, AShownPlayerThatStopsAnsweringIsPassedOverUntilItSpeaksAgain) {
    const std::size_t frozen = StartPeer(Song("zeta", "Playing", "Frozen"));
    StartPeer(Song("alpha", "Paused", "Alive"));
    Follow();
    ASSERT_TRUE(TurnUntilShown("Frozen|zeta|0:00/1:40"));
    ASSERT_TRUE(TurnUntilSettled());
    kill(players[frozen].pid, SIGSTOP);
    // The request that finds its picture old still shows it, and asks it again.
    EXPECT_EQ(Request(MprisRereadBound).substr(0, 12), "Frozen|zeta|");
    EXPECT_TRUE(TurnUntilShown("Alive|alpha|0:00/1:40"));
    kill(players[frozen].pid, SIGCONT);
    // Its late answer is its word again.
    EXPECT_TRUE(TurnUntil([&] { return Request().substr(0, 12) == "Frozen|zeta|"; }));
}

TEST_F(MprisFollowing, PlayersFrozenBeforeTheyAnsweredDelayNothing) {
    for (const char* name : {"alpha", "beta", "gamma"}) {
        const std::size_t peer = StartPeer(Song(name, "Playing", "Frozen"));
        kill(players[peer].pid, SIGSTOP);
    }
    StartPeer(Song("zeta", "Playing", "Alive"));
    Follow();
    ASSERT_TRUE(TurnUntilShown("Alive|zeta|0:00/1:40"));
    // The frozen ones' calls time out within their bound, and nothing is pending after.
    EXPECT_TRUE(TurnUntilSettled());
    EXPECT_EQ(Request(), "Alive|zeta|0:00/1:40");
}

// A socket that takes connections and never says a word stands for a bus that hangs.
TEST_F(MprisFollowing, ABusThatNeverAnswersIsToldOnceWithinItsBoundAndRequestsAreIdle) {
    const std::string folder = MakeScratchFolder("mute-bus");
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::string path = folder + "/bus";
    const std::optional<UnixAddress> address = UnixAddressOf(path);
    ASSERT_TRUE(address);
    ASSERT_EQ(bind(listener, address->get(), address->size), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    const SteadyTime started = SteadyClock::now();
    Follow();
    const SteadyTime followed = SteadyClock::now();
    // The bound is counted from a moment of the start, however long a loaded machine took.
    const std::optional<SteadyTime> wake = source.part.nextWake();
    ASSERT_TRUE(wake);
    EXPECT_LE(*wake, followed + MprisHandshakeBound);
    EXPECT_EQ(Request(), "idle");
    EXPECT_TRUE(TurnUntil([&] { return !told.empty(); }));
    EXPECT_LT(SteadyClock::now() - started, 3s) << "a generous bound on the bound";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "the session bus cannot be reached: no answer within 1 s");
    // Asked again, it tries again, later, and says nothing more of the same loss.
    EXPECT_EQ(Request(), "idle");
    EXPECT_TRUE(TurnUntil([&] { return !source.part.nextWake(); }));
    EXPECT_EQ(told.size(), 1u);
    close(listener);
    RemoveScratchFolder(folder);
}

TEST_F(MprisFollowing, EachLossOfTheBusIsToldOnceAndTheBusIsFoundAgain) {
    StartPeer(Song("alpha", "Playing", "One"));
    Follow();
    ASSERT_TRUE(TurnUntilShown("One|alpha|0:00/1:40"));
    for (std::size_t loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        Stop(bus.process, SIGTERM, 5s);
        players.clear(); // they end with their bus
        EXPECT_TRUE(TurnUntil([&] { return told.size() == loss; }));
        EXPECT_EQ(Request(), "idle");
        ASSERT_EQ(StartBus(bus), "");
        StartPeer(Song("alpha", "Playing", "One"));
        EXPECT_TRUE(TurnUntilShown("One|alpha|0:00/1:40"));
    }
    EXPECT_EQ(told.size(), 2u);
    for (const std::string& line : told)
        EXPECT_EQ(line.rfind("the session bus cannot be reached: ", 0), 0u) << line;
}

TEST_F(MprisFollowing, APassedOverPlayerIsShownAgainOnceItSpeaksBeforeItsLateAnswer) {
    const std::size_t slow = StartPeer(
        Song("zeta", "Playing", "Slow",
             {"Position", "x", "0", "Hold", "s", "Position", "usr1:Seeked", "x", "42000000"}));
    StartPeer(Song("alpha", "Paused", "Alive"));
    Follow();
    ASSERT_TRUE(TurnUntilShownStart("Slow|zeta|"));
    ASSERT_TRUE(TurnUntilSettled());
    // An old picture is re-read, and the player holds its answer.
    EXPECT_EQ(Request(MprisRereadBound).substr(0, 10), "Slow|zeta|");
    ASSERT_TRUE(PeerSays(slow, "held"));
    EXPECT_TRUE(TurnUntilShown("Alive|alpha|0:00/1:40")) << "not passed over";
    // It seeks, its answer still held: its word is heard at once.
    Change(slow);
    EXPECT_TRUE(TurnUntilShownStart("Slow|zeta|0:4"));
    kill(players[slow].pid, SIGUSR2);
}

TEST_F(MprisFollowing, OnlyAChangeThatCanMoveTheShownPlayerHasItsPositionAsked) {
    StartPeer(Song("zeta", "Playing", "Shown"));
    const std::size_t quiet =
        StartPeer(Song("alpha", "Paused", "Quiet",
                       {"Position", "x", "5000000", "Volume", "d", "1", "usr1:Volume", "d", "0.5",
                        "usr1:xesam:title", "s", "Retitled"}));
    Follow();
    ASSERT_TRUE(TurnUntilShownStart("Shown|zeta|"));
    ASSERT_TRUE(TurnUntilSettled());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // A Volume and a song of a paused player that is not shown.
        Change(quiet);
        // The shown player's answer to its re-read comes after them: they are taken in first,
        // and a call they made is answered before the source settles.
        Request(MprisRereadBound);
        ASSERT_TRUE(TurnUntilSettled());
    }
    EXPECT_EQ(PeerSaid(quiet, "got Position"), 0u);
}

TEST_F(MprisFollowing, ThePlayersBoundTurnsAwayTheNextUntilThereIsRoom) {
    // One connection holds all names but one below the bound.
    StartPeer(
        Song("crowd", "Paused", "Crowd", {"Names", "u", std::to_string(MostMprisPlayers - 1)}));
    Follow();
    ASSERT_TRUE(TurnUntilShown("Crowd|crowd|0:00/1:40"));
    ASSERT_TRUE(TurnUntilSettled());
    const std::size_t last =
        StartPeer(Song("last", "Playing", "Last", {"usr1:xesam:title", "s", "Told"}));
    EXPECT_TRUE(TurnUntilShownStart("Last|last|")) << "the bound's last place not taken";
    ASSERT_TRUE(TurnUntilSettled());
    const std::size_t over = StartPeer(Song("over", "Playing", "Over"));
    // Told after the bus told of "over": once it is seen, "over" was turned away or asked.
    Change(last);
    ASSERT_TRUE(TurnUntilShownStart("Told|last|"));
    ASSERT_TRUE(TurnUntilSettled());
    EXPECT_EQ(PeerSaid(over, "asked"), 0u) << "followed past the bound";
    EXPECT_EQ(Request().substr(0, 10), "Told|last|");
    // One place made: the one turned away takes it.
    Stop(players[last], SIGTERM, 5s);
    EXPECT_TRUE(TurnUntilShownStart("Over|over|"));
    EXPECT_TRUE(told.empty());
}

TEST_F(MprisFollowing, ABusThatFreezesAfterItsHandshakeIsToldOnceAndFoundAgain) {
    StartPeer(Song("alpha", "Playing", "One"));
    Follow();
    ASSERT_TRUE(TurnUntilShownStart("One|alpha|"));
    ASSERT_TRUE(TurnUntilSettled());
    kill(bus.process.pid, SIGSTOP);
    // The re-read of the old picture is not answered, and neither is the bus itself.
    Request(MprisRereadBound);
    EXPECT_TRUE(TurnUntil([&] { return !told.empty(); }));
    EXPECT_EQ(Request(), "idle");
    kill(bus.process.pid, SIGCONT);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "the session bus cannot be reached: no answer within 500 ms");
    EXPECT_TRUE(TurnUntilShownStart("One|alpha|")) << "not connected again";
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(MprisFollowing, ABusKilledOutrightLeavesNoPlayerAndItsBackOffStartsAgainOnceFound) {
    StartPeer(Song("alpha", "Playing", "One"));
    Follow();
    ASSERT_TRUE(TurnUntilShownStart("One|alpha|"));
    // No goodbye from the bus for its players.
    Stop(bus.process, SIGKILL, 5s);
    players.clear();
    ASSERT_TRUE(TurnUntil([&] { return told.size() == 1; }));
    EXPECT_EQ(Request(), "idle") << "the players of the lost bus kept";
    // Two more tries while it is away grow the pause.
    for (int tries = 0; tries < 2; ++tries) {
        Request();
        ASSERT_TRUE(TurnUntil([&] { return !source.part.nextWake(); }));
    }
    ASSERT_EQ(StartBus(bus), "");
    StartPeer(Song("alpha", "Playing", "One"));
    ASSERT_TRUE(TurnUntilShownStart("One|alpha|"));
    Stop(bus.process, SIGKILL, 5s);
    players.clear();
    ASSERT_TRUE(TurnUntil([&] { return told.size() == 2; }));
    Request();
    const std::optional<SteadyTime> retry = source.part.nextWake();
    ASSERT_TRUE(retry);
    EXPECT_LE(*retry - SteadyClock::now(), MprisRetryFirst) << "the grown pause kept";
}

} // namespace
