#include "standin/sources/mpris/mpris_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <systemd/sd-bus.h>

#include "base/backoff.h"
#include "base/duration_text.h"
#include "base/said_once.h"
#include "standin/record/clock_text.h"
#include "standin/record/kept_record.h"
#include "standin/record/kept_song_message.h"
#include "standin/record/status_record.h"
#include "standin/sources/mpris/mpris_message.h"

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

constexpr const char* PlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* RootInterface = "org.mpris.MediaPlayer2";
// The players' news, and nothing else: other names coming and going on the bus do not wake us.
constexpr const char* PlayersComingAndGoing =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0namespace='org.mpris.MediaPlayer2'";
constexpr const char* PlayersChanging =
    "type='signal',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',arg0='org.mpris.MediaPlayer2.Player'";
// Players name themselves by the Identity of their root interface, which hardly ever changes.
constexpr const char* PlayersRenaming =
    "type='signal',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',arg0='org.mpris.MediaPlayer2'";
constexpr const char* PlayersSeeking =
    "type='signal',path='/org/mpris/MediaPlayer2',interface='org.mpris.MediaPlayer2.Player',"
    "member='Seeked'";

struct MprisSourceState {
    MprisSettings settings;
    sd_bus* bus = nullptr;
    // The shown song's records, for the replies, and the song they are of.
    KeptRecord kept;
    std::optional<MprisSong> keptSong;
    // The shown song's message, for its followers, and the song it is of.
    KeptSongMessage message;
    std::optional<MprisSong> messageSong;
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
    bool busNotAnswering = false; // a call to the bus itself timed out: the bus is lost
    SaidOnce loss;                // since the bus was last reached
    Backoff backoff{MprisRetryFirst, MprisRetryLongest};
    SteadyTime retryNoSoonerThan{};    // the back-off's pause after the last loss
    std::optional<SteadyTime> retryAt; // armed by a request while the bus is lost

    MprisSourceState() = default;
    MprisSourceState(const MprisSourceState&) = delete;
    MprisSourceState& operator=(const MprisSourceState&) = delete;
    ~MprisSourceState() {
        if (bus)
            sd_bus_close_unref(bus);
    }
};

void Lose(MprisSourceState& mpris, const std::string& why, SteadyTime now) {
    if (mpris.bus)
        mpris.bus = sd_bus_close_unref(mpris.bus);
    mpris.ready = false;
    // A bus killed outright says no goodbye for its players.
    mpris.players.clear();
    mpris.loss.Say("the session bus cannot be reached: " + why, mpris.settings.warn);
    mpris.retryNoSoonerThan = now + mpris.backoff.Failed();
}

std::string ErrorText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

enum class Asked { WholeState, PositionAlone };
void AskPlayer(MprisSourceState& mpris, MprisPlayer& player, Asked asked);
void OnPlayerState(MprisSourceState& mpris, sd_bus_message* reply);
void AskBus(MprisSourceState& mpris);

bool TimedOut(sd_bus_message* reply) {
    return sd_bus_message_is_method_error(reply, nullptr) &&
           sd_bus_message_get_errno(reply) == ETIMEDOUT;
}

// sd-bus calls back through C, across which nothing may be thrown: a message whose news cannot be
// taken in (for want of memory) is dropped.
template <void (*Take)(MprisSourceState&, sd_bus_message*)>
int Callback(sd_bus_message* message, void* data, sd_bus_error*) {
    try {
        Take(*static_cast<MprisSourceState*>(data), message);
    } catch (const std::exception&) {
    }
    return 0;
}

std::vector<MprisPlayer*> PlayersOf(MprisSourceState& mpris, const char* owner) {
    std::vector<MprisPlayer*> found;
    if (owner)
        for (MprisPlayer& player : mpris.players)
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
void SayCut(const MprisSourceState& mpris, MprisPlayer& player, const PlayerNews& news) {
    if (!news.song)
        return;
    if (!news.textCut)
        return player.textCut.Mended();
    player.textCut.Say(player.busName + " sends a text longer than " +
                           std::to_string(MostMprisTextBytes) + " bytes: cut",
                       mpris.settings.warn);
}

void TakeState(MprisSourceState& mpris, MprisPlayer& player, sd_bus_message* reply) {
    // No answer in time: passed over, and the bus asked whether it is the one that froze. Any
    // other answer, an error too (no such property, say), is the player's word.
    const bool timedOut = TimedOut(reply);
    player.replied = mpris.now;
    player.call = timedOut ? CallState::PassedOver : CallState::None;
    if (timedOut)
        AskBus(mpris);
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
            TakeNews(player, news, mpris.now);
        }
        return;
    }
    if (!ReadPlayerProperties(reply, news))
        return;
    const bool first = !player.answered;
    news.kind = NewsKind::WholeState;
    SayCut(mpris, player, news);
    TakeNews(player, news, mpris.now);
    // Of the players already there when the source came, none is known to be more recently
    // active than another.
    if (first && player.listedAtStart)
        player.active = SteadyTime{};
}

MprisPlayer* PlayerAsked(MprisSourceState& mpris, sd_bus_message* reply) {
    std::uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(reply, &cookie) < 0)
        return nullptr;
    for (MprisPlayer& player : mpris.players)
        if (player.pendingCookie == cookie)
            return &player;
    return nullptr;
}

void OnPlayerState(MprisSourceState& mpris, sd_bus_message* reply) {
    if (MprisPlayer* player = PlayerAsked(mpris, reply))
        TakeState(mpris, *player, reply);
}

// The whole state when a player comes or says a property changed without its value; the position
// alone to re-read a shown player, as the rest comes with its signals: a small answer, read once.
void AskPlayer(MprisSourceState& mpris, MprisPlayer& player, Asked asked) {
    const bool whole = asked == Asked::WholeState;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(mpris.bus, &call, player.busName.c_str(), PlayerPath,
                                       "org.freedesktop.DBus.Properties",
                                       whole ? "GetAll" : "Get") < 0)
        return;
    std::uint64_t cookie = 0;
    const int appended = whole ? sd_bus_message_append(call, "s", PlayerInterface)
                               : sd_bus_message_append(call, "ss", PlayerInterface, "Position");
    if (appended >= 0 &&
        sd_bus_call_async(mpris.bus, nullptr, call, Callback<OnPlayerState>, &mpris,
                          static_cast<std::uint64_t>(
                              duration_cast<microseconds>(MprisAnswerBound).count())) >= 0 &&
        sd_bus_message_get_cookie(call, &cookie) >= 0) {
        player.pendingCookie = cookie;
        player.call = CallState::Awaiting;
    }
    sd_bus_message_unref(call);
}

MprisPlayer* PlayerAskedIdentity(MprisSourceState& mpris, sd_bus_message* reply) {
    std::uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(reply, &cookie) < 0)
        return nullptr;
    for (MprisPlayer& player : mpris.players)
        if (player.identityCookie == cookie)
            return &player;
    return nullptr;
}

// A player that answers no Identity, or none in time, keeps the name its bus name gives it; a
// late answer is taken still.
void TakeIdentity(MprisPlayer& player, sd_bus_message* reply) {
    player.identityAwaited = false;
    std::string identity;
    if (!sd_bus_message_is_method_error(reply, nullptr) && ReadIdentityVariant(reply, identity))
        player.identity = std::move(identity);
}

void OnIdentity(MprisSourceState& mpris, sd_bus_message* reply) {
    if (MprisPlayer* player = PlayerAskedIdentity(mpris, reply))
        TakeIdentity(*player, reply);
}

// The player's Identity, asked apart from its state, bounded as that is.
void AskIdentity(MprisSourceState& mpris, MprisPlayer& player) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(mpris.bus, &call, player.busName.c_str(), PlayerPath,
                                       "org.freedesktop.DBus.Properties", "Get") < 0)
        return;
    std::uint64_t cookie = 0;
    if (sd_bus_message_append(call, "ss", RootInterface, "Identity") >= 0 &&
        sd_bus_call_async(mpris.bus, nullptr, call, Callback<OnIdentity>, &mpris,
                          static_cast<std::uint64_t>(
                              duration_cast<microseconds>(MprisAnswerBound).count())) >= 0 &&
        sd_bus_message_get_cookie(call, &cookie) >= 0) {
        player.identityCookie = cookie;
        player.identityAwaited = true;
    }
    sd_bus_message_unref(call);
}

void OnBusAnswer(MprisSourceState& mpris, sd_bus_message* reply) {
    mpris.pinging = false;
    if (TimedOut(reply))
        mpris.busNotAnswering = true;
}

// A Ping of the bus daemon, bounded as a player's call is.
void AskBus(MprisSourceState& mpris) {
    if (mpris.pinging)
        return;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(mpris.bus, &call, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
                                       "Ping") < 0)
        return;
    if (sd_bus_call_async(
            mpris.bus, nullptr, call, Callback<OnBusAnswer>, &mpris,
            static_cast<std::uint64_t>(duration_cast<microseconds>(MprisAnswerBound).count())) >= 0)
        mpris.pinging = true;
    sd_bus_message_unref(call);
}

// Makes room at the bound for a newcomer by letting go a player that cannot be shown: stopped,
// or one that never gave its state. A player that plays or pauses is never let go for another.
bool LetOneGo(MprisSourceState& mpris) {
    const auto unshowable = [](const MprisPlayer& player) {
        if (!player.answered)
            return player.call != CallState::Awaiting;
        return player.status != PlaybackStatus::Playing && player.status != PlaybackStatus::Paused;
    };
    const auto found = std::find_if(mpris.players.begin(), mpris.players.end(), unshowable);
    if (found == mpris.players.end())
        return false;
    mpris.players.erase(found);
    return true;
}

enum class Room { Free, LetOneGo };

void Follow(MprisSourceState& mpris, const std::string& busName, const char* owner, bool listed,
            Room room) {
    if (!IsFollowed(busName, mpris.settings.choice))
        return;
    for (const MprisPlayer& player : mpris.players)
        if (player.busName == busName)
            return;
    if (mpris.players.size() >= MostMprisPlayers) {
        mpris.turnedAway = true;
        if (room != Room::LetOneGo || !LetOneGo(mpris))
            return;
    }
    MprisPlayer player;
    player.busName = busName;
    player.owner = owner ? owner : "";
    player.listedAtStart = listed;
    mpris.players.push_back(std::move(player));
    AskPlayer(mpris, mpris.players.back(), Asked::WholeState);
    AskIdentity(mpris, mpris.players.back());
}

void ListNames(MprisSourceState& mpris);

// The names on the bus, at connecting and again once there is room for those turned away.
void OnNames(MprisSourceState& mpris, sd_bus_message* reply) {
    mpris.namesListed = true;
    mpris.listing = false;
    if (TimedOut(reply))
        mpris.busNotAnswering = true;
    if (sd_bus_message_is_method_error(reply, nullptr) ||
        sd_bus_message_enter_container(reply, 'a', "s") < 0)
        return;
    mpris.turnedAway = false;
    const char* name = nullptr;
    while (sd_bus_message_read_basic(reply, 's', &name) > 0)
        Follow(mpris, name, nullptr, true, Room::Free);
    if (std::exchange(mpris.listAgain, false) && mpris.turnedAway)
        ListNames(mpris);
}

// Bounded as a player's call is, counted from the end of the handshake at the latest.
void ListNames(MprisSourceState& mpris) {
    if (mpris.listing) {
        mpris.listAgain = true;
        return;
    }
    const auto bound = duration_cast<microseconds>(MprisHandshakeBound + MprisAnswerBound);
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(mpris.bus, &call, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "ListNames") < 0)
        return;
    if (sd_bus_call_async(mpris.bus, nullptr, call, Callback<OnNames>, &mpris,
                          static_cast<std::uint64_t>(bound.count())) >= 0)
        mpris.listing = true;
    sd_bus_message_unref(call);
}

void OnOwnerChanged(MprisSourceState& mpris, sd_bus_message* signal) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0)
        return;
    const std::size_t gone = std::erase_if(
        mpris.players, [&](const MprisPlayer& player) { return player.busName == name; });
    if (*newOwner)
        Follow(mpris, name, newOwner, false, Room::LetOneGo);
    else if (gone && mpris.turnedAway)
        ListNames(mpris);
}

bool IsShown(const MprisSourceState& mpris, const MprisPlayer& player) {
    return ShownPlayer(mpris.players, mpris.settings.choice) == &player;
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

void OnPropertiesChanged(MprisSourceState& mpris, sd_bus_message* signal) {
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
    for (MprisPlayer* player : PlayersOf(mpris, sd_bus_message_get_sender(signal))) {
        HeardFrom(*player);
        SayCut(mpris, *player, news);
        TakeNews(*player, news, mpris.now);
        if (player->call == CallState::Awaiting)
            continue;
        if (invalidated.state)
            AskPlayer(mpris, *player, Asked::WholeState);
        else if (moved && !news.positionMicroseconds && IsShown(mpris, *player))
            AskPlayer(mpris, *player, Asked::PositionAlone);
    }
}

// A new Identity told, or one said to have changed without its value, which is asked for.
void OnRenamed(MprisSourceState& mpris, sd_bus_message* signal) {
    const char* interface = nullptr;
    std::optional<std::string> identity;
    if (sd_bus_message_read_basic(signal, 's', &interface) < 0 ||
        std::strcmp(interface, RootInterface) != 0 || !ReadIdentityProperty(signal, identity))
        return;
    bool invalidated = false;
    const char* name = nullptr;
    if (sd_bus_message_enter_container(signal, 'a', "s") > 0)
        while (sd_bus_message_read_basic(signal, 's', &name) > 0)
            invalidated = invalidated || std::strcmp(name, "Identity") == 0;
    for (MprisPlayer* player : PlayersOf(mpris, sd_bus_message_get_sender(signal))) {
        HeardFrom(*player);
        if (identity)
            player->identity = *identity;
        else if (invalidated)
            AskIdentity(mpris, *player);
    }
}

void OnSeeked(MprisSourceState& mpris, sd_bus_message* signal) {
    PlayerNews news;
    std::int64_t position = 0;
    if (!ReadMicroseconds(signal, position))
        return;
    news.kind = NewsKind::Seek;
    news.positionMicroseconds = position;
    for (MprisPlayer* player : PlayersOf(mpris, sd_bus_message_get_sender(signal))) {
        HeardFrom(*player);
        TakeNews(*player, news, mpris.now);
    }
}

// Sees every message no callback of a call took: a player's signals, and the late answer of one
// that was passed over, which brings it back with its state.
void OnAnyMessage(MprisSourceState& mpris, sd_bus_message* message) {
    std::uint64_t cookie = 0;
    if (sd_bus_message_get_reply_cookie(message, &cookie) >= 0) {
        if (MprisPlayer* player = PlayerAsked(mpris, message);
            player && player->call == CallState::PassedOver)
            TakeState(mpris, *player, message);
        else if (MprisPlayer* named = PlayerAskedIdentity(mpris, message))
            TakeIdentity(*named, message);
        return;
    }
    for (MprisPlayer* player : PlayersOf(mpris, sd_bus_message_get_sender(message)))
        HeardFrom(*player);
}

// Starts the connection and asks for the players' news and names, without waiting: the
// handshake and every answer come through the loop's poll.
void Connect(MprisSourceState& mpris, SteadyTime now) {
    mpris.retryAt.reset();
    mpris.namesListed = false;
    mpris.turnedAway = mpris.listing = mpris.listAgain = false;
    mpris.pinging = mpris.busNotAnswering = false;
    sd_bus* bus = nullptr;
    int made = sd_bus_open_user(&bus);
    if (made == -ENOMEDIUM)
        return Lose(mpris, "no address (DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR)", now);
    if (made < 0)
        return Lose(mpris, ErrorText(made), now);
    mpris.bus = bus;
    mpris.handshakeUntil = now + MprisHandshakeBound;
    void* data = &mpris;
    if ((made = sd_bus_add_filter(bus, nullptr, Callback<OnAnyMessage>, data)) < 0 ||
        (made = sd_bus_add_match_async(bus, nullptr, PlayersComingAndGoing,
                                       Callback<OnOwnerChanged>, nullptr, data)) < 0 ||
        (made = sd_bus_add_match_async(bus, nullptr, PlayersChanging, Callback<OnPropertiesChanged>,
                                       nullptr, data)) < 0 ||
        (made = sd_bus_add_match_async(bus, nullptr, PlayersRenaming, Callback<OnRenamed>, nullptr,
                                       data)) < 0 ||
        (made = sd_bus_add_match_async(bus, nullptr, PlayersSeeking, Callback<OnSeeked>, nullptr,
                                       data)) < 0)
        return Lose(mpris, ErrorText(made), now);
    ListNames(mpris);
    if (!mpris.listing)
        Lose(mpris, "cannot ask for the players' names", now);
}

void TakeBusNews(MprisSourceState& mpris, SteadyTime now) {
    mpris.now = now;
    for (int taken = 0; mpris.bus && taken < MostMessagesPerTurn; ++taken) {
        const int processed = sd_bus_process(mpris.bus, nullptr);
        if (processed < 0)
            return Lose(mpris, ErrorText(processed), now);
        if (processed == 0)
            break;
    }
    if (!mpris.bus)
        return;
    if (mpris.busNotAnswering)
        return Lose(mpris, "no answer within " + DurationText(MprisAnswerBound), now);
    if (!mpris.ready && sd_bus_is_ready(mpris.bus) > 0) {
        mpris.ready = true;
        mpris.loss.Mended();
        mpris.backoff.Succeeded();
    }
    if (!mpris.ready && now >= mpris.handshakeUntil)
        Lose(mpris, "no answer within " + DurationText(MprisHandshakeBound), now);
}

SourceWatch WatchOf(const MprisSourceState& mpris) {
    if (!mpris.bus)
        return {};
    const int descriptor = sd_bus_get_fd(mpris.bus);
    const int events = sd_bus_get_events(mpris.bus);
    if (descriptor < 0 || events < 0)
        return {};
    return {descriptor, static_cast<short>(events)};
}

std::optional<SteadyTime> NextWake(const MprisSourceState& mpris) {
    if (!mpris.bus)
        return mpris.retryAt;
    std::optional<SteadyTime> wake;
    if (!mpris.ready)
        wake = mpris.handshakeUntil;
    std::uint64_t until = 0;
    // sd-bus's times are CLOCK_MONOTONIC's, which is the steady clock's.
    if (sd_bus_get_timeout(mpris.bus, &until) >= 0 && until != UINT64_MAX) {
        const SteadyTime at{duration_cast<SteadyClock::duration>(
            microseconds(static_cast<microseconds::rep>(until)))};
        wake = Sooner(wake, at);
    }
    return wake;
}

void Wake(MprisSourceState& mpris, SteadyTime now) {
    if (mpris.bus)
        return TakeBusNews(mpris, now);
    if (mpris.retryAt && now >= *mpris.retryAt)
        Connect(mpris, now);
}

// The first picture: every player found has answered its first GetAll and the Get of its Identity
// (or failed to, or was passed over), or the bus is lost: a bar started with the stand-in names
// the player rightly from its first line.
bool FirstLookDone(const MprisSourceState& mpris) {
    return !mpris.bus ||
           (mpris.namesListed &&
            std::none_of(mpris.players.begin(), mpris.players.end(), [](const MprisPlayer& player) {
                return player.call == CallState::Awaiting || player.identityAwaited;
            }));
}

// The player's name in the song message: its Identity, else the NAME of its bus name
// org.mpris.MediaPlayer2.NAME[.INSTANCE].
std::string_view PlayerNameOf(const MprisPlayer& player) {
    if (!player.identity.empty())
        return player.identity;
    constexpr std::string_view Prefix = "org.mpris.MediaPlayer2.";
    std::string_view name = player.busName;
    if (name.substr(0, Prefix.size()) == Prefix)
        name.remove_prefix(Prefix.size());
    return name.substr(0, name.find('.'));
}

PlayState StateOf(const MprisPlayer& player) {
    switch (player.status) {
    case PlaybackStatus::Playing:
        return PlayState::Playing;
    case PlaybackStatus::Paused:
        return PlayState::Paused;
    case PlaybackStatus::Stopped:
    case PlaybackStatus::Unknown:
        break;
    }
    return PlayState::Stopped;
}

// The shown player at `now`, after starting a re-read if its picture is old for `asker`; none
// while no player is shown.
MprisPlayer* ShownPlayerNow(MprisSourceState& mpris, SteadyTime now, Asker asker) {
    if (!mpris.bus && !mpris.retryAt)
        mpris.retryAt = std::max(now, mpris.retryNoSoonerThan);
    const MprisPlayer* shown = ShownPlayer(mpris.players, mpris.settings.choice);
    if (!shown)
        return nullptr;
    MprisPlayer& player = mpris.players[static_cast<std::size_t>(shown - mpris.players.data())];
    const auto rereadAge = asker == Asker::Request ? MprisRereadBound : FollowersRereadInterval;
    // Whatever the last answer brought, the next re-read waits its bound.
    const SteadyTime lastRead = std::max(player.heard, player.replied);
    if (player.call != CallState::Awaiting && now - lastRead >= rereadAge)
        AskPlayer(mpris, player, Asked::PositionAlone);
    return &player;
}

std::uint32_t RateOf(const MprisPlayer& player) {
    return static_cast<std::uint32_t>(player.rate * 1000);
}

// The player's song as its message tells it, its position aside.
KnownSong MessageSongOf(const MprisPlayer& player) {
    KnownSong known = KnownSongOfMpris(player.song);
    known.state = StateOf(player);
    known.player = PlayerNameOf(player);
    known.rateThousandths = RateOf(player);
    return known;
}

// True while the message kept tells what the player shows but for its position: the same song,
// state, rate and player's name.
bool MessageStands(const MprisSourceState& mpris, const MprisPlayer& player) {
    const KnownSong& kept = mpris.message.song;
    return mpris.messageSong && MessagesAlike(*mpris.messageSong, player.song) &&
           kept.state == StateOf(player) && kept.rateThousandths == RateOf(player) &&
           kept.player == PlayerNameOf(player);
}

// The song message of the shown player's song at `now`, as ShownPlayerNow has it, from the
// message kept while what it shows stands; no song while no player is shown.
std::string_view SongMessageNow(MprisSourceState& mpris, SteadyTime now) {
    const MprisPlayer* player = ShownPlayerNow(mpris, now, Asker::Followers);
    if (!player)
        return NoSongMessage();
    if (!MessageStands(mpris, *player)) {
        mpris.messageSong = player->song;
        KeepSongMessage(mpris.message, MessageSongOf(*player));
    }
    // The shown second, as the record has it, so that the message changes when the record does.
    return KeptSongMessageAt(mpris.message, PositionAt(*player, now) / 1000000 * 1000);
}

// The record of the shown player's song, from the records kept while its song stands.
std::string_view ReplyNow(MprisSourceState& mpris, SteadyTime now, Asker asker) {
    static const std::string idle = IdleRecord();
    const MprisPlayer* player = ShownPlayerNow(mpris, now, asker);
    if (!player)
        return idle;
    if (!mpris.keptSong || !RecordsAlike(*mpris.keptSong, player->song)) {
        mpris.keptSong = player->song;
        KeepSong(mpris.kept, KnownSongOfMpris(player->song));
    }
    char text[ClockTextRoom];
    const std::size_t size = ClockTextInto(PositionAt(*player, now) / 1000000, text);
    return KeptRecordAt(mpris.kept, std::string_view(text, size));
}

// The shown player's next whole second; the player shown changes only with news.
std::optional<SteadyTime> NextChange(const MprisSourceState& mpris, SteadyTime now) {
    const MprisPlayer* shown = ShownPlayer(mpris.players, mpris.settings.choice);
    return shown ? NextPositionSecond(*shown, now) : std::nullopt;
}

} // namespace

Source MprisSource(MprisSettings settings) {
    auto mpris = std::make_shared<MprisSourceState>();
    mpris->settings = std::move(settings);
    Connect(*mpris, SteadyClock::now());
    Source source;
    source.part.watch = [mpris] { return WatchOf(*mpris); };
    source.part.onReady = [mpris](short, SteadyTime now) {
        if (mpris->bus)
            TakeBusNews(*mpris, now);
    };
    source.part.nextWake = [mpris] { return NextWake(*mpris); };
    source.part.onWake = [mpris](SteadyTime now) { Wake(*mpris, now); };
    source.replyNow = [mpris](SteadyTime now, Asker asker) { return ReplyNow(*mpris, now, asker); };
    source.songNow = [mpris](SteadyTime now) { return SongMessageNow(*mpris, now); };
    source.firstLookDone = [mpris] { return FirstLookDone(*mpris); };
    source.nextChange = [mpris](SteadyTime now) { return NextChange(*mpris, now); };
    return source;
}
