// The MPRIS source on its own, turned by the serving loop's own turn, against the scripted peer on
// a private bus: what it shows as the players' news comes, what it asks again and when, and how it
// loses and finds the bus.
#include <csignal>
#include <functional>

#include <sys/socket.h>

#include "mpris_fixture.h"
#include "player_wire.h"
#include "standin/base/loop_turn.h"
#include "standin/base/unix_address.h"
#include "standin/sources/mpris/mpris_source.h"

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
    void Turn(SteadyTime deadline) { TurnParts({&source.part}, deadline); }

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
    // Turns until nothing is pending: no answer awaited, no time-out armed.
    bool TurnUntilSettled() {
        return TurnUntil([&] { return !source.part.nextWake(); });
    }
    std::string Request(SteadyClock::duration later = {}) {
        return Shown(source.replyNow(SteadyClock::now() + later));
    }
    void Change(std::size_t peer) { EXPECT_TRUE(ChangePeer(peer)); }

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
    const std::optional<SteadyTime> wake = source.part.nextWake();
    ASSERT_TRUE(wake);
    EXPECT_LE(*wake, started + MprisHandshakeBound + 50ms);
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

} // namespace
