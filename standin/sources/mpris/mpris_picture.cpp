#include "standin/sources/mpris/mpris_picture.h"

#include <algorithm>
#include <tuple>

#include "standin/limits.h"
#include "standin/record/running_position.h"

namespace {

constexpr std::string_view PlayerPrefix = "org.mpris.MediaPlayer2.";
// A desktop's proxy, which stands for the player it holds active.
constexpr std::string_view ProxyPlayerName = "playerctld";

bool IsIgnored(std::string_view busName, const MprisChoice& choice) {
    return std::any_of(choice.ignored.begin(), choice.ignored.end(),
                       [&](const std::string& name) { return IsPlayerNamed(busName, name); });
}

// The rank of the player's name among the wanted ones; 0 for all when none is wanted.
std::size_t RankOfName(std::string_view busName, const MprisChoice& choice) {
    for (std::size_t place = 0; place < choice.wanted.size(); ++place)
        if (IsPlayerNamed(busName, choice.wanted[place]))
            return place;
    return choice.wanted.size();
}

// Whether its metadata names anything the record can show: a player told to stop and play again
// may say Playing with empty metadata.
bool HasSong(const MprisPlayer& player) {
    const MprisSong& song = player.song;
    return !song.title.empty() || !song.url.empty() ||
           std::any_of(song.artists.begin(), song.artists.end(),
                       [](const std::string& artist) { return !artist.empty(); });
}

// The same song told again, perhaps with its length now known.
bool SameSong(const MprisSong& a, const MprisSong& b) {
    return a.title == b.title && a.artists == b.artists && a.url == b.url;
}

} // namespace

bool IsPlayerNamed(std::string_view busName, std::string_view name) {
    if (busName.substr(0, PlayerPrefix.size()) != PlayerPrefix)
        return false;
    const std::string_view rest = busName.substr(PlayerPrefix.size());
    if (name.empty())
        return !rest.empty();
    if (rest.substr(0, name.size()) != name)
        return false;
    return rest.size() == name.size() || rest[name.size()] == '.';
}

bool IsFollowed(std::string_view busName, const MprisChoice& choice) {
    if (!IsPlayerNamed(busName, "") || IsIgnored(busName, choice))
        return false;
    const bool named = RankOfName(busName, choice) < choice.wanted.size();
    if (IsPlayerNamed(busName, ProxyPlayerName))
        return named;
    return choice.wanted.empty() || named;
}

PlaybackStatus StatusOfText(std::string_view text) {
    if (text == "Playing")
        return PlaybackStatus::Playing;
    if (text == "Paused")
        return PlaybackStatus::Paused;
    if (text == "Stopped")
        return PlaybackStatus::Stopped;
    return PlaybackStatus::Unknown;
}

namespace {

HeardPosition HeardOf(const MprisPlayer& player) {
    using std::chrono::microseconds;
    return HeardPosition{microseconds(player.song.positionMicroseconds), player.positionAt,
                         player.status == PlaybackStatus::Playing, player.rate,
                         microseconds(player.song.lengthMicroseconds.value_or(0))};
}

// A frozen player would have been asked again a re-read bound after it was last heard; its
// position runs no further than that.
SteadyTime FrozenAt(const MprisPlayer& player) {
    return std::max(player.positionAt, player.heard + MprisRereadBound);
}

} // namespace

std::int64_t PositionAt(const MprisPlayer& player, SteadyTime now) {
    if (player.overdue)
        now = std::min(now, FrozenAt(player));
    return RunningPosition(HeardOf(player), now).count();
}

std::optional<SteadyTime> NextPositionSecond(const MprisPlayer& player, SteadyTime now) {
    const std::optional<SteadyTime> next = NextWholeSecond(HeardOf(player), now);
    if (next && player.overdue && *next > FrozenAt(player))
        return std::nullopt;
    return next;
}

void TakeNews(MprisPlayer& player, const PlayerNews& news, SteadyTime now) {
    // What the position was until now holds to now; from now on the news' status and rate count.
    player.song.positionMicroseconds = PositionAt(player, now);
    player.positionAt = now;
    player.overdue = false;
    const bool wasPlaying = player.status == PlaybackStatus::Playing;
    if (news.status)
        player.status = *news.status;
    if (news.rate)
        player.rate = *news.rate;
    bool becameActive =
        news.kind == NewsKind::Seek || (!wasPlaying && player.status == PlaybackStatus::Playing);
    bool songChanged = false;
    if (news.song) {
        songChanged = player.answered && !SameSong(*news.song, player.song);
        const std::int64_t position = player.song.positionMicroseconds;
        player.song = *news.song;
        // A new song starts at its beginning unless the news says where it is; the picture is
        // old at once, so that the next request re-reads it.
        player.song.positionMicroseconds = songChanged ? 0 : position;
        if (songChanged)
            player.heard = player.replied = SteadyTime{};
        becameActive = becameActive || songChanged;
    }
    if (news.positionMicroseconds) {
        // A re-read of the same song just behind the estimate moves no shown second back; a
        // seek, or the position of a new song, is taken as told.
        using std::chrono::microseconds;
        const microseconds told(*news.positionMicroseconds);
        const microseconds estimate(player.song.positionMicroseconds);
        const bool reread = news.kind != NewsKind::Seek && !songChanged;
        player.song.positionMicroseconds = (reread ? RereadPosition(told, estimate) : told).count();
        player.heard = now;
    }
    if (becameActive)
        player.active = now;
    if (news.kind == NewsKind::WholeState) {
        player.answered = true;
        player.heard = now;
    }
}

const MprisPlayer* ShownPlayer(const std::vector<MprisPlayer>& players, const MprisChoice& choice) {
    const MprisPlayer* shown = nullptr;
    const auto rank = [&](const MprisPlayer& player) {
        // Smaller is better; recency the other way round.
        return std::make_tuple(
            HasSong(player) ? 0 : 1, player.call == CallState::PassedOver ? 1 : 0,
            player.status == PlaybackStatus::Playing ? 0 : 1, RankOfName(player.busName, choice),
            SteadyTime::max() - player.active, std::string_view(player.busName));
    };
    for (const MprisPlayer& player : players) {
        if (!player.answered || !IsFollowed(player.busName, choice))
            continue;
        if (player.status != PlaybackStatus::Playing && player.status != PlaybackStatus::Paused)
            continue;
        if (!shown || rank(player) < rank(*shown))
            shown = &player;
    }
    return shown;
}
