// What the MPRIS source knows of each player on the bus, as the players last told it, and which
// of them the tool is shown. Pure data and rules: the bus side (mpris_source) keeps it current.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/said_once.h"
#include "base/steady_time.h"
#include "standin/sources/mpris/mpris_song.h"

enum class PlaybackStatus { Unknown, Stopped, Paused, Playing };

// Where a player stands with the last call asked of it: none awaited, its answer awaited while it
// may still come in time, or passed over: it let the call time out, and another player is shown
// before it until it speaks again or its late answer comes.
enum class CallState { None, Awaiting, PassedOver };

struct MprisPlayer {
    std::string busName;   // org.mpris.MediaPlayer2.NAME[.INSTANCE]
    std::string owner;     // its unique name (":1.42"), which signs its signals; empty until known
    bool answered = false; // a picture exists: the player has answered a GetAll once
    PlaybackStatus status = PlaybackStatus::Unknown;
    MprisSong song; // its positionMicroseconds is the position at `positionAt`
    double rate = 1.0;
    SteadyTime positionAt{}; // when the song's position held
    SteadyTime heard{};      // when the player last told its position or whole state
    // When its last call was answered, with news or without (an error, a value that cannot be
    // used, a time-out): a re-read waits its bound from the later of this and `heard`.
    SteadyTime replied{};
    SteadyTime active{};        // when it last started playing, changed song or seeked
    bool listedAtStart = false; // on the bus before the source came
    // The cookie of the last call asked of it, kept after its time-out so that a late answer is
    // known.
    std::uint64_t pendingCookie = 0;
    CallState call = CallState::None;
    // It let a call time out and has told nothing since (asking it again does not end it): it may
    // be frozen, so its position is not run on for long.
    bool overdue = false;
    SaidOnce textCut; // since its metadata last came whole
    // Its Identity ("VLC media player"), its name for the followers; empty until it tells one,
    // or when it tells none. Asked apart from its state, by a call of its own.
    std::string identity;
    std::uint64_t identityCookie = 0;
    bool identityAwaited = false; // its first answer to that call has not come nor timed out
};

// Which players may be shown: with names, only those (in their order of preference); none of the
// ignored ones ever.
struct MprisChoice {
    std::vector<std::string> wanted;
    std::vector<std::string> ignored;
};

// What brought the news: a change told (PropertiesChanged, a Get's answer), the player's whole
// state (a GetAll's answer), which makes its picture new, or a Seeked signal.
enum class NewsKind { Change, WholeState, Seek };

// What a PropertiesChanged or GetAll told of the player; a property not told, or told with a value
// that could not be read or is out of range, stays as it was.
struct PlayerNews {
    NewsKind kind = NewsKind::Change;
    std::optional<PlaybackStatus> status;
    std::optional<MprisSong> song;                    // the metadata (its position unused)
    std::optional<double> rate;                       // 0 to MostMovingRate
    std::optional<std::int64_t> positionMicroseconds; // 0 to MprisTimeBound
    bool textCut = false; // a text of the metadata was cut to MostMprisTextBytes
};

// org.mpris.MediaPlayer2.NAME, or .NAME.<instance>; with an empty NAME, any player's name.
bool IsPlayerNamed(std::string_view busName, std::string_view name);
// True for a player the choice may ever show, so the source follows it. The proxy of another
// player (org.mpris.MediaPlayer2.playerctld) only when named: it repeats the news of the player it
// stands for, after that player's own, so that it always seems the most recently active, and seeks
// to an old position when it turns to another.
bool IsFollowed(std::string_view busName, const MprisChoice& choice);
PlaybackStatus StatusOfText(std::string_view text);

// The position at `now`: the one last heard, advanced at the player's rate while it plays, never
// below zero nor past the song's length; for an overdue player, not past where it would have been
// one re-read bound (MprisRereadBound) after it was last heard.
std::int64_t PositionAt(const MprisPlayer& player, SteadyTime now);
// When the whole second of PositionAt next turns: nothing while the player does not play, or once
// its position runs no further (its length reached; an overdue player's cap).
std::optional<SteadyTime> NextPositionSecond(const MprisPlayer& player, SteadyTime now);
// Takes in the news heard at `now`. A player that starts playing, changes song or seeks becomes
// active now; any news ends its being overdue.
void TakeNews(MprisPlayer& player, const PlayerNews& news, SteadyTime now);

// The player to show: of those with a picture, those with a song (a title, an artist or an
// address) before those with nothing to show; then the ones not passed over before those passed
// over (a slow player alone stays shown, as it was last heard); then Playing before Paused; then,
// with names, the first name's players before the next's; then the most recently active; then by
// bus name. Nothing when none plays or pauses.
const MprisPlayer* ShownPlayer(const std::vector<MprisPlayer>& players, const MprisChoice& choice);
