#include "standin/sources/mpris/mpris_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <systemd/sd-bus.h>

#include "standin/base/backoff.h"
#include "standin/base/duration_text.h"
#include "standin/base/said_once.h"
#include "standin/record/status_record.h"
#include "standin/sources/mpris/mpris_message.h"

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

constexpr const char* PlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
// The players' news, and nothing else: other names coming and going on the bus do not wake us.
constexpr const char* PlayersComingAndGoing =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0namespace='org.mpris.MediaPlayer2'";
constexpr const char* PlayersChanging =
    "type='signal',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',arg0='org.mpris.MediaPlayer2.Player'";
constexpr const char* PlayersSeeking =
    "type='signal',path='/org/mpris/MediaPlayer2',interface='org.mpris.MediaPlayer2.Player',"
    "member='Seeked'";

struct MprisFollower {
    MprisSettings settings;
    sd_bus* bus = nullptr;
    bool ready = false; // the handshake is done
    SteadyTime handshakeUntil{};
    SteadyTime now{}; // the time of the turn the bus's callbacks run in
    std::vector<MprisPlayer> players;
    bool namesListed = false; // ListNames answered
    // Room at the players' bound: a name was turned away (or let go for a newcomer) since the
    // names were last listed, so they are listed again once a player leaves; one listing at a
    // time, another after it when a player left meanwhile.
    bool turnedAway = false;
    bool listing = false;
    bool listAgain = false;
    // The bus itself is asked whether it still answers when a player's call times out; it is lost
    // once it does not (taken after the messages of the turn, outside sd-bus's callbacks).
    bool pinging = false;
    bool mute = false;
    SaidOnce loss; // since the bus was last reached
    Backoff backoff{MprisRetryFirst, MprisRetryLongest};
    SteadyTime retryNoSoonerThan{};    // the back-off's pause after the last loss
    std::optional<SteadyTime> retryAt; // armed by a request while the bus is lost

    MprisFollower() = default;
    MprisFollower(const MprisFollower&) = delete;
    MprisFollower& operator=(const MprisFollower&) = delete;
    ~MprisFollower() {
        if (bus)
            sd_bus_close_unref(bus);
    }
};

void Lose(MprisFollower& follower, const std::string& why, SteadyTime now) {
    if (follower.bus)
        follower.bus = sd_bus_close_unref(follower.bus);
    follower.ready = false;
    // A bus killed outright says no goodbye for its players.
    follower.players.clear();
    follower.loss.Say("the session bus cannot be reached: " + why, follower.settings.warn);
    follower.retryNoSoonerThan = now + follower.backoff.Failed();
}

std::string ErrorText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

enum class Asked { WholeState, PositionAlone };
void AskPlayer(MprisFollower& follower, MprisPlayer& player, Asked asked);
void OnPlayerState(MprisFollower& follower, sd_bus_message* reply);
void AskBus(MprisFollower& follower);

bool TimedOut(sd_bus_message* reply) {
    return sd_bus_message_is_method_error(reply, nullptr) &&
           sd_bus_message_get_errno(reply) == ETIMEDOUT;
}

// sd-bus calls back through C, across which nothing may be thrown: a message whose news cannot be
// taken in (for want of memory) is dropped.
template <void (*Take)(MprisFollower&, sd_bus_message*)>
int Callback(sd_bus_message* message, void* data, sd_bus_error*) {
    try {
        Take(*static_cast<MprisFollower*>(data), message);
    } catch (const std::exception&) {
    }
    return 0;
}

std::vector<MprisPlayer*> PlayersOf(MprisFollower& follower, const char* owner) {
    std::vector<MprisPlayer*> found;
    if (owner)
        for (MprisPlayer& player : follower.players)
            if (player.owner == owner)
                found.push_back(&player);
    return found;
}

// A player that speaks is heard again, whatever it was passed over for.
void HeardFrom(MprisPlayer& player) {
    if (player.call == CallState::PassedOver)
        player.call = CallState::None;
}

// Said once for each player whose metadata comes with a text cut, again after it came whole.
void SayCut(const MprisFollower& follower, MprisPlayer& player, const PlayerNews& news) {
    if (!news.song)
        return;
    if (!news.textCut)
        return player.textCut.Mended();
    player.textCut.Say(player.busName + " sends a text longer than " +
                           std::to_string(MostMprisTextBytes) + " bytes: cut",
                       follower.settings.warn);
}

void TakeState(MprisFollower& follower, MprisPlayer& player, sd_bus_message* reply) {
    // No answer in time: passed over, and the bus asked whether it is the one that froze. Any
    // other answer, an error too (no such property, say), is the player's word.
    const bool timedOut = TimedOut(reply);
    player.replied = follower.now;
    player.call = timedOut ? CallState::PassedOver : CallState::None;
    if (timedOut)
        AskBus(follower);
    player.overdue = timedOut;
    if (sd_bus_message_is_method_error(reply, nullptr))
        return;
    if (const char* sender = sd_bus_message_get_sender(reply))
        player.owner = sender;
    PlayerNews news;
    if (sd_bus_message_has_signature(reply, "v")) {
        std::int64_t position = 0;
        if (player.answered && ReadPositionVariant(reply, position)) {
            news.positionMicroseconds = position;
            TakeNews(player, news, follower.now);
        }
        return;
    }
    if (!ReadPlayerProperties(reply, news))
        return;
    const bool first = !player.answered;
    news.kind = NewsKind::WholeState;
    SayCut(follower, player, news);
    TakeNews(player, news, follower.now);
    // Of the players already there when the source came, none is known to be more recently
    // active than another.
    if (first && player.listedAtStart)
        player.active = SteadyTime{};
}

MprisPlayer* PlayerAsked(MprisFollower& follower, sd_bus_message* reply) {
    std::uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(reply, &cookie) < 0)
        return nullptr;
    for (MprisPlayer& player : follower.players)
        if (player.pendingCookie == cookie)
            return &player;
    return nullptr;
}

void OnPlayerState(MprisFollower& follower, sd_bus_message* reply) {
    if (MprisPlayer* player = PlayerAsked(follower, reply))
        TakeState(follower, *player, reply);
}

// The whole state when a player comes or says a property changed without its value; the position
// alone to re-read a shown player, as the rest comes with its signals: a small answer, read once.
void AskPlayer(MprisFollower& follower, MprisPlayer& player, Asked asked) {
    const bool whole = asked == Asked::WholeState;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(follower.bus, &call, player.busName.c_str(), PlayerPath,
                                       "org.freedesktop.DBus.Properties",
                                       whole ? "GetAll" : "Get") < 0)
        return;
    std::uint64_t cookie = 0;
    const int appended = whole ? sd_bus_message_append(call, "s", PlayerInterface)
                               : sd_bus_message_append(call, "ss", PlayerInterface, "Position");
    if (appended >= 0 &&
        sd_bus_call_async(follower.bus, nullptr, call, Callback<OnPlayerState>, &follower,
                          static_cast<std::uint64_t>(
                              duration_cast<microseconds>(MprisAnswerBound).count())) >= 0 &&
        sd_bus_message_get_cookie(call, &cookie) >= 0) {
        player.pendingCookie = cookie;
        player.call = CallState::Awaiting;
    }
    sd_bus_message_unref(call);
}

void OnBusAnswer(MprisFollower& follower, sd_bus_message* reply) {
    follower.pinging = false;
    if (TimedOut(reply))
        follower.mute = true;
}

// A Ping of the bus daemon, bounded as a player's call is.
void AskBus(MprisFollower& follower) {
    if (follower.pinging)
        return;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(follower.bus, &call, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
                                       "Ping") < 0)
        return;
    if (sd_bus_call_async(
            follower.bus, nullptr, call, Callback<OnBusAnswer>, &follower,
            static_cast<std::uint64_t>(duration_cast<microseconds>(MprisAnswerBound).count())) >= 0)
        follower.pinging = true;
    sd_bus_message_unref(call);
}

// Makes room at the bound for a newcomer by letting go a player that cannot be shown: stopped,
// or one that never gave its state. A player that plays or pauses is never let go for another.
bool LetOneGo(MprisFollower& follower) {
    const auto unshowable = [](const MprisPlayer& player) {
        if (!player.answered)
            return player.call != CallState::Awaiting;
        return player.status != PlaybackStatus::Playing && player.status != PlaybackStatus::Paused;
    };
    const auto found = std::find_if(follower.players.begin(), follower.players.end(), unshowable);
    if (found == follower.players.end())
        return false;
    follower.players.erase(found);
    return true;
}

enum class Room { Free, LetOneGo };

void Follow(MprisFollower& follower, const std::string& busName, const char* owner, bool listed,
            Room room) {
    if (!IsFollowed(busName, follower.settings.choice))
        return;
    for (const MprisPlayer& player : follower.players)
        if (player.busName == busName)
            return;
    if (follower.players.size() >= MostMprisPlayers) {
        follower.turnedAway = true;
        if (room != Room::LetOneGo || !LetOneGo(follower))
            return;
    }
    MprisPlayer player;
    player.busName = busName;
    player.owner = owner ? owner : "";
    player.listedAtStart = listed;
    follower.players.push_back(std::move(player));
    AskPlayer(follower, follower.players.back(), Asked::WholeState);
}

void ListNames(MprisFollower& follower);

// The names on the bus, at connecting and again once there is room for those turned away.
void OnNames(MprisFollower& follower, sd_bus_message* reply) {
    follower.namesListed = true;
    follower.listing = false;
    if (TimedOut(reply))
        follower.mute = true;
    if (sd_bus_message_is_method_error(reply, nullptr) ||
        sd_bus_message_enter_container(reply, 'a', "s") < 0)
        return;
    follower.turnedAway = false;
    const char* name = nullptr;
    while (sd_bus_message_read_basic(reply, 's', &name) > 0)
        Follow(follower, name, nullptr, true, Room::Free);
    if (std::exchange(follower.listAgain, false) && follower.turnedAway)
        ListNames(follower);
}

// Bounded as a player's call is, counted from the end of the handshake at the latest.
void ListNames(MprisFollower& follower) {
    if (follower.listing) {
        follower.listAgain = true;
        return;
    }
    const auto bound = duration_cast<microseconds>(MprisHandshakeBound + MprisAnswerBound);
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(follower.bus, &call, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "ListNames") < 0)
        return;
    if (sd_bus_call_async(follower.bus, nullptr, call, Callback<OnNames>, &follower,
                          static_cast<std::uint64_t>(bound.count())) >= 0)
        follower.listing = true;
    sd_bus_message_unref(call);
}

void OnOwnerChanged(MprisFollower& follower, sd_bus_message* signal) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0)
        return;
    const std::size_t gone = std::erase_if(
        follower.players, [&](const MprisPlayer& player) { return player.busName == name; });
    if (*newOwner)
        Follow(follower, name, newOwner, false, Room::LetOneGo);
    else if (gone && follower.turnedAway)
        ListNames(follower);
}

bool IsShown(const MprisFollower& follower, const MprisPlayer& player) {
    return ShownPlayer(follower.players, follower.settings.choice) == &player;
}

// What a PropertiesChanged said had changed without its value: the whole state is asked for a
// property the picture is made of, the position alone for the Position.
struct Invalidated {
    bool state = false;
    bool position = false;
};

Invalidated ReadInvalidated(sd_bus_message* signal) {
    Invalidated invalidated;
    if (sd_bus_message_enter_container(signal, 'a', "s") <= 0)
        return invalidated;
    const char* name = nullptr;
    while (sd_bus_message_read_basic(signal, 's', &name) > 0) {
        if (std::strcmp(name, "Position") == 0)
            invalidated.position = true;
        else if (std::strcmp(name, "PlaybackStatus") == 0 || std::strcmp(name, "Metadata") == 0 ||
                 std::strcmp(name, "Rate") == 0)
            invalidated.state = true;
    }
    return invalidated;
}

void OnPropertiesChanged(MprisFollower& follower, sd_bus_message* signal) {
    const char* interface = nullptr;
    PlayerNews news;
    if (sd_bus_message_read_basic(signal, 's', &interface) < 0 ||
        std::strcmp(interface, PlayerInterface) != 0 || !ReadPlayerProperties(signal, news))
        return;
    const Invalidated invalidated = ReadInvalidated(signal);
    // Some players (VLC) seek without a Seeked, but tell other changes as they do: a change that
    // can move the position (the status, the rate, the song) and does not say where the player is
    // has the position of the shown player asked for at once. A Volume, say, moves nothing.
    const bool moved = news.status || news.rate || news.song || invalidated.position;
    for (MprisPlayer* player : PlayersOf(follower, sd_bus_message_get_sender(signal))) {
        HeardFrom(*player);
        SayCut(follower, *player, news);
        TakeNews(*player, news, follower.now);
        if (player->call == CallState::Awaiting)
            continue;
        if (invalidated.state)
            AskPlayer(follower, *player, Asked::WholeState);
        else if (moved && !news.positionMicroseconds && IsShown(follower, *player))
            AskPlayer(follower, *player, Asked::PositionAlone);
    }
}

void OnSeeked(MprisFollower& follower, sd_bus_message* signal) {
    PlayerNews news;
    std::int64_t position = 0;
    if (!ReadMicroseconds(signal, position))
        return;
    news.kind = NewsKind::Seek;
    news.positionMicroseconds = position;
    for (MprisPlayer* player : PlayersOf(follower, sd_bus_message_get_sender(signal))) {
        HeardFrom(*player);
        TakeNews(*player, news, follower.now);
    }
}

// Sees every message no callback of a call took: a player's signals, and the late answer of one
// that was passed over, which brings it back with its state.
void OnAnyMessage(MprisFollower& follower, sd_bus_message* message) {
    std::uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(message, &cookie) >= 0) {
        if (MprisPlayer* player = PlayerAsked(follower, message);
            player && player->call == CallState::PassedOver)
            TakeState(follower, *player, message);
        return;
    }
    for (MprisPlayer* player : PlayersOf(follower, sd_bus_message_get_sender(message)))
        HeardFrom(*player);
}

// Starts the connection and asks for the players' news and names, without waiting: the
// handshake and every answer come through the loop's poll.
void Connect(MprisFollower& follower, SteadyTime now) {
    follower.retryAt.reset();
    follower.namesListed = false;
    follower.turnedAway = follower.listing = follower.listAgain = false;
    follower.pinging = follower.mute = false;
    sd_bus* bus = nullptr;
    int made = sd_bus_open_user(&bus);
    if (made == -ENOMEDIUM)
        return Lose(follower, "no address (DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR)", now);
    if (made < 0)
        return Lose(follower, ErrorText(made), now);
    follower.bus = bus;
    follower.handshakeUntil = now + MprisHandshakeBound;
    void* data = &follower;
    if ((made = sd_bus_add_filter(bus, nullptr, Callback<OnAnyMessage>, data)) < 0 ||
        (made = sd_bus_add_match_async(bus, nullptr, PlayersComingAndGoing,
                                       Callback<OnOwnerChanged>, nullptr, data)) < 0 ||
        (made = sd_bus_add_match_async(bus, nullptr, PlayersChanging, Callback<OnPropertiesChanged>,
                                       nullptr, data)) < 0 ||
        (made = sd_bus_add_match_async(bus, nullptr, PlayersSeeking, Callback<OnSeeked>, nullptr,
                                       data)) < 0)
        return Lose(follower, ErrorText(made), now);
    ListNames(follower);
    if (!follower.listing)
        Lose(follower, "cannot ask for the players' names", now);
}

void TakeBusNews(MprisFollower& follower, SteadyTime now) {
    follower.now = now;
    for (int taken = 0; follower.bus && taken < MostMessagesPerTurn; ++taken) {
        const int processed = sd_bus_process(follower.bus, nullptr);
        if (processed < 0)
            return Lose(follower, ErrorText(processed), now);
        if (processed == 0)
            break;
    }
    if (!follower.bus)
        return;
    if (follower.mute)
        return Lose(follower, "no answer within " + DurationText(MprisAnswerBound), now);
    if (!follower.ready && sd_bus_is_ready(follower.bus) > 0) {
        follower.ready = true;
        follower.loss.Mended();
        follower.backoff.Succeeded();
    }
    if (!follower.ready && now >= follower.handshakeUntil)
        Lose(follower, "no answer within " + DurationText(MprisHandshakeBound), now);
}

std::vector<PollEntry> EntriesOf(const std::shared_ptr<MprisFollower>& follower) {
    if (!follower->bus)
        return {};
    const int descriptor = sd_bus_get_fd(follower->bus);
    const int events = sd_bus_get_events(follower->bus);
    if (descriptor < 0 || events < 0)
        return {};
    return {PollEntry{descriptor, static_cast<short>(events),
                      [follower](short, SteadyTime now) { TakeBusNews(*follower, now); }}};
}

std::optional<SteadyTime> NextWake(const MprisFollower& follower) {
    if (!follower.bus)
        return follower.retryAt;
    std::optional<SteadyTime> wake;
    if (!follower.ready)
        wake = follower.handshakeUntil;
    std::uint64_t until = 0;
    // sd-bus's times are CLOCK_MONOTONIC's, which is the steady clock's.
    if (sd_bus_get_timeout(follower.bus, &until) >= 0 && until != UINT64_MAX) {
        const SteadyTime at{duration_cast<SteadyClock::duration>(
            microseconds(static_cast<microseconds::rep>(until)))};
        wake = Sooner(wake, at);
    }
    return wake;
}

void Wake(MprisFollower& follower, SteadyTime now) {
    if (follower.bus)
        return TakeBusNews(follower, now);
    if (follower.retryAt && now >= *follower.retryAt)
        Connect(follower, now);
}

// The first picture: every player found has answered its first GetAll (or failed to, or was
// passed over), or the bus is lost.
bool HasHeard(const MprisFollower& follower) {
    return !follower.bus ||
           (follower.namesListed && std::none_of(follower.players.begin(), follower.players.end(),
                                                 [](const MprisPlayer& player) {
                                                     return player.call == CallState::Awaiting;
                                                 }));
}

std::string ReplyNow(MprisFollower& follower, SteadyTime now, Asker asker) {
    if (!follower.bus && !follower.retryAt)
        follower.retryAt = std::max(now, follower.retryNoSoonerThan);
    const MprisPlayer* shown = ShownPlayer(follower.players, follower.settings.choice);
    if (!shown)
        return IdleRecord();
    MprisPlayer& player =
        follower.players[static_cast<std::size_t>(shown - follower.players.data())];
    const auto rereadAge = asker == Asker::Request ? MprisRereadBound : FollowersRereadInterval;
    // Whatever the last answer brought, the next re-read waits its bound.
    const SteadyTime lastRead = std::max(player.heard, player.replied);
    if (player.call != CallState::Awaiting && now - lastRead >= rereadAge)
        AskPlayer(follower, player, Asked::PositionAlone);
    MprisSong song = player.song;
    song.positionMicroseconds = PositionAt(player, now);
    return MakeStatusRecord(KnownSongOfMpris(song)).bytes;
}

// The shown player's next whole second; the player shown changes only with news.
std::optional<SteadyTime> NextChange(const MprisFollower& follower, SteadyTime now) {
    const MprisPlayer* shown = ShownPlayer(follower.players, follower.settings.choice);
    return shown ? NextPositionSecond(*shown, now) : std::nullopt;
}

} // namespace

Source MprisSource(MprisSettings settings) {
    auto follower = std::make_shared<MprisFollower>();
    follower->settings = std::move(settings);
    Connect(*follower, SteadyClock::now());
    Source source;
    source.part.descriptors = [follower] { return EntriesOf(follower); };
    source.part.nextWake = [follower] { return NextWake(*follower); };
    source.part.onWake = [follower](SteadyTime now) { Wake(*follower, now); };
    source.replyNow = [follower](SteadyTime now, Asker asker) {
        return ReplyNow(*follower, now, asker);
    };
    source.hasHeard = [follower] { return HasHeard(*follower); };
    source.nextChange = [follower](SteadyTime now) { return NextChange(*follower, now); };
    return source;
}
