// The MPRIS source's picture on its own: which player is shown, and where its song is at a
// request, from what the players told and when.
#include <gtest/gtest.h>

#include "standin/sources/mpris/mpris_picture.h"

namespace {

using namespace std::chrono_literals;

// Set well away from SteadyTime{}, because an epoch value in `heard` marks a position still to be
// re-read. Cases can subtract a few seconds from Start and still have a real moment.
const SteadyTime Start = SteadyTime{} + 1000s;

// Gives a player that could be shown: it has answered and carries a title made from its name, so
// it counts as having a song. The call state, rate, position and `heard` keep their defaults, and
// a test that depends on one of them sets it afterwards.
MprisPlayer Player(const std::string& name, PlaybackStatus status, SteadyTime active) {
    MprisPlayer player;
    player.busName = "org.mpris.MediaPlayer2." + name;
    player.answered = true;
    player.status = status;
    player.active = active;
    player.song.title = "Song of " + name;
    return player;
}

// Replaces the whole song, the title from Player() included. A case that passes a song with just
// an artist or an address therefore tests that field alone.
MprisPlayer WithSong(MprisPlayer player, const MprisSong& song) {
    player.song = song;
    return player;
}

// A player that tells it plays, or pauses, with empty metadata: nothing to show.
MprisPlayer WithoutSong(MprisPlayer player) {
    return WithSong(std::move(player), MprisSong{});
}

// Turns the chosen player into a short name that a table can compare, with "none" for a null
// result. The substr relies on each bus name starting with the full prefix, as Player() builds
// them; a name shorter than the prefix would throw.
std::string Shown(const std::vector<MprisPlayer>& players, const MprisChoice& choice) {
    const MprisPlayer* shown = ShownPlayer(players, choice);
    return shown ? shown->busName.substr(std::string("org.mpris.MediaPlayer2.").size()) : "none";
}

// The rules apply in turn: a song to show, then playing before paused, then the order of the names
// asked for, then the latest `active`, and last the bus name. In most cases the loser wins on a
// later rule, so that swapping two rules breaks a case: "vlc" is 9 s more recent in
// NamesOrderBeforeRecency and still loses to the first name, "mpv".
TEST(MprisChoice, PlayingFirstThenNamesOrderThenRecencyThenName) {
    constexpr auto Playing = PlaybackStatus::Playing;
    constexpr auto Paused = PlaybackStatus::Paused;
    MprisSong artist;
    // The first artist is empty on purpose: the list must count as something to show when a later
    // entry has text, so looking at the first entry alone would fail AnArtistAloneIsASong.
    artist.artists = {"", "An Artist"};
    MprisSong url;
    url.url = "file:///music/song.flac";
    const struct {
        const char* name;
        std::vector<MprisPlayer> players;
        // Two lists: the names asked for, in order of preference, then the names ignored. An empty
        // first list lets in any player but the proxy, and the second list wins when a name is in
        // both.
        MprisChoice choice;
        std::string shown;
    } cases[] = {
        {"MostRecentlyActivePlaying",
         {Player("a", Playing, Start), Player("b", Playing, Start + 2s),
          Player("c", Playing, Start + 1s)},
         {},
         "b"},
        {"PlayingBeforeAMoreRecentPaused",
         {Player("a", Paused, Start + 5s), Player("b", Playing, Start)},
         {},
         "b"},
        {"MostRecentPausedWhenNonePlays",
         {Player("a", Paused, Start), Player("b", Paused, Start + 1s),
          Player("c", PlaybackStatus::Stopped, Start + 2s)},
         {},
         "b"},
        {"SameRecencyByName", {Player("b", Playing, Start), Player("a", Playing, Start)}, {}, "a"},
        {"NamesOrderBeforeRecency",
         {Player("vlc", Playing, Start + 9s), Player("mpv", Playing, Start)},
         {{"mpv", "vlc"}, {}},
         "mpv"},
        {"PlayingBeforeTheFirstName",
         {Player("mpv", Paused, Start + 9s), Player("vlc", Playing, Start)},
         {{"mpv", "vlc"}, {}},
         "vlc"},
        {"RecencyWithinAName",
         {Player("mpv", Playing, Start), Player("mpv.instance7", Playing, Start + 1s),
          Player("vlc", Playing, Start + 9s)},
         {{"mpv", "vlc"}, {}},
         "mpv.instance7"},
        {"UnnamedNeverShown", {Player("vlc", Playing, Start)}, {{"mpv"}, {}}, "none"},
        {"IgnoredNeverShown",
         {Player("firefox.instance1", Playing, Start + 9s), Player("mpv", Paused, Start)},
         {{}, {"firefox"}},
         "mpv"},
        {"IgnoredThoughNamed", {Player("mpv", Playing, Start)}, {{"mpv"}, {"mpv"}}, "none"},
        {"ProxyLeftOut",
         {Player("playerctld", Playing, Start + 9s), Player("mpv", Paused, Start)},
         {},
         "mpv"},
        {"ProxyWhenNamed",
         {Player("playerctld", Playing, Start + 9s), Player("mpv", Playing, Start)},
         {{"playerctld", "mpv"}, {}},
         "playerctld"},
        {"PlayingNothingAfterAPausedSong",
         {WithoutSong(Player("mpv", Playing, Start + 9s)), Player("vlc", Paused, Start)},
         {},
         "vlc"},
        {"PlayingNothingAfterTheLastNamesSong",
         {WithoutSong(Player("mpv", Playing, Start + 9s)), Player("vlc", Paused, Start)},
         {{"mpv", "vlc"}, {}},
         "vlc"},
        {"AnArtistAloneIsASong",
         {WithoutSong(Player("a", Playing, Start + 9s)),
          WithSong(Player("b", Paused, Start), artist)},
         {},
         "b"},
        {"AnAddressAloneIsASong",
         {WithoutSong(Player("a", Playing, Start + 9s)), WithSong(Player("b", Paused, Start), url)},
         {},
         "b"},
        {"PlayingNothingAloneIsShown",
         {WithoutSong(Player("mpv", Playing, Start)),
          Player("vlc", PlaybackStatus::Stopped, Start)},
         {},
         "mpv"},
        {"StoppedAndUnknownAreNone",
         {Player("a", PlaybackStatus::Stopped, Start), Player("b", PlaybackStatus::Unknown, Start)},
         {},
         "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.players, c.choice), c.shown) << c.name;
}

TEST(MprisChoice, PlayersWithoutAPictureOrPassedOverAreNotShown) {
    // "c" loses to both others by status and by recency, so it can be shown here just because "a"
    // has no picture yet and "b" is passed over.
    std::vector<MprisPlayer> players{Player("a", PlaybackStatus::Playing, Start + 2s),
                                     Player("b", PlaybackStatus::Playing, Start + 1s),
                                     Player("c", PlaybackStatus::Paused, Start)};
    players[0].answered = false;
    players[1].call = CallState::PassedOver;
    EXPECT_EQ(Shown(players, {}), "c");
}

TEST(MprisChoice, APlayerPassedOverIsShownWhenNoOtherIs) {
    // One list is changed step by step, so each expectation depends on the edits before it, and
    // the indexes below count on the order of the pushes.
    std::vector<MprisPlayer> players{Player("a", PlaybackStatus::Playing, Start + 2s),
                                     Player("b", PlaybackStatus::Stopped, Start + 1s)};
    players[0].call = CallState::PassedOver;
    EXPECT_EQ(Shown(players, {}), "a") << "its last picture stands";
    // "c" is paused and older than "a", yet it wins: being passed over weighs more than playing or
    // being recent, as long as both have a song.
    players.push_back(Player("c", PlaybackStatus::Paused, Start));
    EXPECT_EQ(Shown(players, {}), "c") << "another player is there to show";
    players.push_back(Player("d", PlaybackStatus::Playing, Start));
    players.back().call = CallState::PassedOver;
    EXPECT_EQ(Shown(players, {}), "c") << "any player not passed over first";
    // Index 2 is "c", the one player with a song that was not passed over. That leaves "a" (Start
    // + 2s) and "d" (Start), both playing and passed over, and recency decides for "a".
    players.erase(players.begin() + 2);
    EXPECT_EQ(Shown(players, {}), "a") << "of those passed over, the usual order";
    // "e" takes the place of the stopped "b". It is not passed over and is the most recent, but it
    // has no song: having something to show outranks even not being passed over.
    players[1] = WithoutSong(Player("e", PlaybackStatus::Playing, Start + 9s));
    EXPECT_EQ(Shown(players, {}), "a") << "one with a song before one that plays nothing";
}

// A match needs the name to end there or go on with a dot, so "mpvx" is not "mpv". An empty name
// stands for any player, but something must still follow the prefix and its dot, which is why the
// bare prefix fails with and without the dot.
TEST(MprisNames, ANameIsThePlayerOrItsInstancesAndNoPrefixOfAnother) {
    EXPECT_TRUE(IsPlayerNamed("org.mpris.MediaPlayer2.mpv", "mpv"));
    EXPECT_TRUE(IsPlayerNamed("org.mpris.MediaPlayer2.mpv.instance9", "mpv"));
    EXPECT_FALSE(IsPlayerNamed("org.mpris.MediaPlayer2.mpvx", "mpv"));
    EXPECT_TRUE(IsPlayerNamed("org.mpris.MediaPlayer2.mpv", ""));
    EXPECT_FALSE(IsPlayerNamed("org.mpris.MediaPlayer2.", ""));
    EXPECT_FALSE(IsPlayerNamed("org.mpris.MediaPlayer2", ""));
    EXPECT_FALSE(IsPlayerNamed("org.freedesktop.DBus", ""));
    EXPECT_TRUE(IsFollowed("org.mpris.MediaPlayer2.vlc", {}));
    EXPECT_FALSE(IsFollowed("org.mpris.MediaPlayer2.vlc", {{"mpv"}, {}}));
    EXPECT_FALSE(IsFollowed("org.mpris.MediaPlayer2.chromium.instance3", {{}, {"chromium"}}));
}

// An empty list of names lets in other players but not this one, and naming some other player does
// not help it. It has to be in the list itself, and ignoring it still wins. The same matching by
// whole name applies, so its instances are left out too while "playerctldx" is followed.
TEST(MprisNames, TheDesktopsProxyOfAnotherPlayerIsFollowedOnlyWhenNamed) {
    EXPECT_FALSE(IsFollowed("org.mpris.MediaPlayer2.playerctld", {}));
    EXPECT_FALSE(IsFollowed("org.mpris.MediaPlayer2.playerctld.instance2", {}));
    EXPECT_FALSE(IsFollowed("org.mpris.MediaPlayer2.playerctld", {{"mpv"}, {}}));
    EXPECT_TRUE(IsFollowed("org.mpris.MediaPlayer2.playerctld", {{"mpv", "playerctld"}, {}}));
    EXPECT_FALSE(IsFollowed("org.mpris.MediaPlayer2.playerctld", {{"playerctld"}, {"playerctld"}}));
    EXPECT_TRUE(IsFollowed("org.mpris.MediaPlayer2.playerctldx", {})) << "another player";
}

// Takes seconds and stores microseconds, the unit of the song's fields. Without a length the field
// stays unset, which means no end to stop at. The position is anchored at Start, so at a time t it
// should be the position plus (t - Start) times the rate, before any limit.
MprisPlayer Playing(std::int64_t positionSeconds, std::optional<std::int64_t> lengthSeconds,
                    double rate) {
    MprisPlayer player = Player("p", PlaybackStatus::Playing, Start);
    player.song.positionMicroseconds = positionSeconds * 1000000;
    if (lengthSeconds)
        player.song.lengthMicroseconds = *lengthSeconds * 1000000;
    player.rate = rate;
    player.positionAt = Start;
    return player;
}

// TwiceAsFast gives 10 s + 5 s * 2 = 20 s. NeverPastTheLength would reach 60 s and stops at 30 s.
// A time before the anchor counts as no time passed, so the position does not run backwards from
// 10 s.
TEST(MprisPosition, AdvancedAtTheRateWhilePlayingNeverPastTheLength) {
    const struct {
        const char* name;
        MprisPlayer player;
        SteadyTime at;
        std::int64_t seconds;
    } cases[] = {
        {"AtTheRate", Playing(10, 30, 1.0), Start + 5s, 15},
        {"TwiceAsFast", Playing(10, 60, 2.0), Start + 5s, 20},
        {"Halted", Playing(10, 30, 0.0), Start + 5s, 10},
        {"NeverPastTheLength", Playing(10, 30, 1.0), Start + 50s, 30},
        {"NoLengthNoEnd", Playing(10, {}, 1.0), Start + 50s, 60},
        {"NotBeforeItWasHeard", Playing(10, 30, 1.0), Start - 5s, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PositionAt(c.player, c.at) / 1000000, c.seconds) << c.name;
    // The rate stays 1.0 here, so it is the status alone that halts the position.
    MprisPlayer paused = Playing(10, 30, 1.0);
    paused.status = PlaybackStatus::Paused;
    EXPECT_EQ(PositionAt(paused, Start + 5s), 10000000) << "paused";
}

// Overdue: it let a call time out and has said nothing since. It was heard at `heard`; its
// picture was last changed at Start.
MprisPlayer Overdue(SteadyTime heard) {
    // The rate of 2 tells clock time from song time: one second of the bound is two seconds of
    // song, from 10 s to 12 s. The length of 60 s is far enough off that it cannot be what stops
    // the position.
    MprisPlayer player = Playing(10, 60, 2.0);
    player.heard = heard;
    player.overdue = true;
    return player;
}

// The bound is one second of clock time after `heard`, while the position runs from Start. Heard
// 300 ms before Start, it has 700 ms left to run, and 10 s + 0.7 s * 2 = 11.4 s. When the bound
// ends before Start, as with 5 s before or a `heard` at the epoch, nothing is added and the
// position stays at 10 s.
TEST(MprisPosition, AnOverduePlayersRunsNoFurtherThanTheRereadBoundAfterItWasHeard) {
    const struct {
        const char* name;
        MprisPlayer player;
        SteadyTime at;
        std::int64_t milliseconds;
    } cases[] = {
        {"WithinTheBound", Overdue(Start), Start + 400ms, 10800},
        {"PastTheBound", Overdue(Start), Start + 30s, 12000},
        {"HeardBeforeItsPictureChanged", Overdue(Start - 300ms), Start + 30s, 11400},
        {"HeardLongBeforeItsPictureChanged", Overdue(Start - 5s), Start + 30s, 10000},
        {"ItsSongChangedUnheard", Overdue(SteadyTime{}), Start + 30s, 10000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PositionAt(c.player, c.at) / 1000, c.milliseconds) << c.name;
}

// Its ticks stop where its position is held: no next second past the cap, nor one that the cap
// would not let it reach. (It plays at twice the speed from 10 s, heard at Start: held at 12 s.)
TEST(MprisPosition, AnOverduePlayersTicksStopWhereItsPositionIsHeld) {
    // At Start + 100ms the position is 10.2 s and second 11 comes at 500 ms. Second 12 falls
    // exactly on the cap and still counts, but from the cap on there is no next one. NotOverdue
    // stands at exactly 30 s and gets the moment of 31 s, so the answer lies after the time asked
    // about.
    const struct {
        const char* name;
        MprisPlayer player;
        SteadyTime at;
        std::optional<SteadyTime> next;
    } cases[] = {
        {"WithinTheBound", Overdue(Start), Start + 100ms, Start + 500ms},
        {"TheLastSecondBeforeTheCap", Overdue(Start), Start + 600ms, Start + 1000ms},
        {"AtTheCap", Overdue(Start), Start + 1000ms, std::nullopt},
        {"PastTheCap", Overdue(Start), Start + 30s, std::nullopt},
        {"HeardLongBefore", Overdue(Start - 5s), Start, std::nullopt},
        {"NotOverdue", Playing(10, 60, 2.0), Start + 10s, Start + 10500ms},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextPositionSecond(c.player, c.at), c.next) << c.name;
}

// At Start + 30s the position is held at 12 s. The news has to anchor it there before the overdue
// mark goes, giving 12 s + 3 s * 2 = 18 s. Clearing the mark alone would count the whole silence
// and jump to the length, 60 s.
TEST(MprisNews, AnyNewsEndsBeingOverdueAndThePositionRunsOnFromWhereItStood) {
    MprisPlayer player = Overdue(Start);
    PlayerNews volume; // a change that tells none of what is known
    TakeNews(player, volume, Start + 30s);
    EXPECT_FALSE(player.overdue);
    EXPECT_EQ(PositionAt(player, Start + 33s), 18000000);
}

// The pause stores 10 s + 4 s = 14 s, and playing on restarts the clock from that value at Start +
// 20s, so three seconds later it is 17 s. Without the new anchor the 16 s of pause would be
// counted as played.
TEST(MprisNews, APauseHoldsThePositionReachedAndPlayingOnAdvancesFromIt) {
    MprisPlayer player = Playing(10, 60, 1.0);
    PlayerNews pause;
    pause.status = PlaybackStatus::Paused;
    TakeNews(player, pause, Start + 4s);
    EXPECT_EQ(PositionAt(player, Start + 20s), 14000000);
    PlayerNews play;
    play.status = PlaybackStatus::Playing;
    TakeNews(player, play, Start + 20s);
    EXPECT_EQ(PositionAt(player, Start + 23s), 17000000);
    EXPECT_EQ(player.active, Start + 20s) << "started playing";
}

TEST(MprisNews, StartingSeekingAndANewSongMakeAPlayerActiveOtherNewsDoesNot) {
    MprisSong first;
    first.title = "One";
    MprisSong second = first;
    second.title = "Two";
    // The title is the same and just a length is added, as when a player learns the length after
    // it has begun. This must count as the same song, not as a new start.
    MprisSong firstWithLength = first;
    firstWithLength.lengthMicroseconds = 30000000;
    PlayerNews paused;
    paused.status = PlaybackStatus::Paused;
    PlayerNews playing;
    playing.status = PlaybackStatus::Playing;
    PlayerNews rate;
    rate.rate = 1.5;
    PlayerNews songTwo;
    songTwo.song = second;
    PlayerNews sameSong;
    sameSong.song = firstWithLength;
    PlayerNews seek;
    seek.kind = NewsKind::Seek;
    seek.positionMicroseconds = 3000000;
    PlayerNews position; // a position told by a Get, not a seek
    position.positionMicroseconds = 3000000;
    const struct {
        const char* name;
        PlaybackStatus before;
        PlayerNews news;
        bool active;
    } cases[] = {
        {"StartsPlaying", PlaybackStatus::Paused, playing, true},
        {"PlaysOn", PlaybackStatus::Playing, playing, false},
        {"Pauses", PlaybackStatus::Playing, paused, false},
        {"ChangesRate", PlaybackStatus::Playing, rate, false},
        {"ChangesSong", PlaybackStatus::Playing, songTwo, true},
        {"TellsTheSameSongAgain", PlaybackStatus::Playing, sameSong, false},
        {"Seeks", PlaybackStatus::Playing, seek, true},
        {"TellsItsPosition", PlaybackStatus::Playing, position, false},
    };
    for (const auto& c : cases) {
        // The helper sets `active` to Start, so finding it at Start + 5s proves that this news
        // moved it. The title is set to "One" because the helper's own title would make both songs
        // in the table look new.
        MprisPlayer player = Playing(10, 60, 1.0);
        player.status = c.before;
        player.song.title = "One";
        TakeNews(player, c.news, Start + 5s);
        EXPECT_EQ(player.active == Start + 5s, c.active) << c.name;
    }
}

// The running estimate is at 10.004 s when the news comes. A re-read a little behind it, as a
// player's answer is a few milliseconds behind the clock across a second's edge, never moves the
// shown second back; one a second or more behind, one ahead, and a seek however small are taken
// as told, the seek shown at once.
TEST(MprisNews, AReReadJustBehindTheEstimateMovesNoShownSecondBack) {
    // 4 ms at rate 1.0 put the estimate just past the edge of second 10, where a small lag is
    // enough to show second 9 again.
    const SteadyTime at = Start + 4ms;
    const struct {
        const char* name;
        NewsKind kind;
        std::int64_t told;
        // A told position less than a second behind is raised to the start of the shown second if
        // it falls before it: 9.998 s and 9.504 s both become 10.000 s, while 10.001 s is kept. At
        // 9.004 s the gap is exactly one second, and the told value is taken.
        std::int64_t taken; // microseconds, at `at`
    } cases[] = {
        {"JustBehindAcrossTheEdge", NewsKind::Change, 9998000, 10000000},
        {"JustBehindWithinTheSecond", NewsKind::Change, 10001000, 10001000},
        {"HalfASecondBehind", NewsKind::Change, 9504000, 10000000},
        {"ASecondBehind", NewsKind::Change, 9004000, 9004000},
        {"FarBehind", NewsKind::Change, 3000000, 3000000},
        {"Ahead", NewsKind::Change, 10900000, 10900000},
        {"AsWholeState", NewsKind::WholeState, 9998000, 10000000},
        {"ASeekJustBehind", NewsKind::Seek, 9998000, 9998000},
        {"ASeekFarBehind", NewsKind::Seek, 2000000, 2000000},
    };
    for (const auto& c : cases) {
        MprisPlayer player = Playing(10, 60, 1.0);
        player.song.title = "One";
        PlayerNews news;
        news.kind = c.kind;
        news.positionMicroseconds = c.told;
        TakeNews(player, news, at);
        EXPECT_EQ(PositionAt(player, at), c.taken) << c.name;
        // The player counts as heard even when its told position was not taken as it stood;
        // otherwise the position would soon be due for another re-read.
        EXPECT_EQ(player.heard, at) << c.name;
    }
    // The same 9.998 s that was held at 10 s above is taken here, because the estimate belongs to
    // the old song and says nothing about the new one.
    MprisPlayer player = Playing(10, 60, 1.0);
    player.song.title = "One";
    PlayerNews next;
    next.song = MprisSong{};
    next.song->title = "Two";
    next.positionMicroseconds = 9998000;
    TakeNews(player, next, at);
    EXPECT_EQ(PositionAt(player, at), 9998000) << "a new song's position is taken as told";
}

// News of a song without a position has two outcomes. With the same title the position runs on, 10
// s + 5 s = 15 s, and `heard` stays at Start, since no position was told. With a new title it
// restarts from zero at Start + 6s, so it is 2 s at Start + 8s, and `heard` goes back to the epoch
// because that zero is an assumption.
TEST(MprisNews, ANewSongStartsAtZeroAndIsReReadTheSameSongKeepsItsPlace) {
    MprisPlayer player = Playing(10, 60, 1.0);
    player.song.title = "One";
    player.heard = Start;
    PlayerNews same;
    same.song = player.song;
    same.song->lengthMicroseconds = 90000000;
    TakeNews(player, same, Start + 5s);
    EXPECT_EQ(PositionAt(player, Start + 5s), 15000000);
    EXPECT_EQ(player.heard, Start);
    PlayerNews next;
    next.song = MprisSong{};
    next.song->title = "Two";
    TakeNews(player, next, Start + 6s);
    EXPECT_EQ(PositionAt(player, Start + 8s), 2000000);
    EXPECT_EQ(player.heard, SteadyTime{}) << "the next request re-reads it";
}

} // namespace
