// mpris-peer: a scripted MPRIS player of the tests' own, for what no real player shows on demand:
// odd variant types, missing keys, escapes in URLs, lists of artists, a player that answers late,
// one that jumps without telling.
//
// Usage: mpris-peer BUS-NAME STATUS DELAY-MS [KEY TYPE VALUE]...
//   STATUS is the PlaybackStatus; each of its answers to a GetAll comes DELAY-MS late. KEY is a
//   Metadata key, or "Position", "Rate" or "Volume" for the property of that name; TYPE is s, as
//   (VALUE split at '|'), x, t, i, u or d. Without a Position, the player has no such property.
//   A KEY written "usr1:KEY" is a change made at each SIGUSR1 instead, in the order given:
//   usr1:Position jumps there without a word, usr1:Seeked jumps there and sends Seeked,
//   usr1:PlaybackStatus, usr1:Volume and usr1:<metadata key> change it and send
//   PropertiesChanged. After the changes of a SIGUSR1, once the bus has taken them, it prints
//   "changed".
//   "Names u N" owns BUS-NAME.instance1 to BUS-NAME.instanceN on its one connection instead of
//   BUS-NAME: as many players, which answer alike.
//   "Identity TYPE VALUE" is the root interface's Identity (none without it); usr1:Identity changes
//   it and sends PropertiesChanged of that interface.
//   "Hold s Position" holds each Get of the Position (not a GetAll) unanswered until a SIGUSR2,
//   making its SIGUSR1 changes meanwhile: a player that speaks while a call to it is late.
//   "Hold s Identity" holds the first read of its Identity so.
//   "Fail s Position" answers each Get of the Position (not a GetAll) with a D-Bus error.
//   TYPE S takes a VALUE "COUNT*TEXT": a string of TEXT COUNT times, of any size.
// Serves on the session bus until killed or the bus goes; prints "ready" on stdout once it owns
// its names; on stderr "asked" and "answering" as it answers a GetAll, "got Position" at each Get
// of the Position and "held" as it holds one. Its position stands still: a test sees the
// stand-in's own advance.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include "base/steady_time.h"

namespace {

const std::string PlayerInterface = "org.mpris.MediaPlayer2.Player";
const std::string RootInterface = "org.mpris.MediaPlayer2";
constexpr std::string_view Usr1 = "usr1:";

struct Change {
    std::string key;
    sdbus::Variant value;
};

struct Peer {
    std::string status;
    std::chrono::milliseconds delay{0};
    std::map<std::string, sdbus::Variant> metadata;
    std::optional<sdbus::Variant> position;
    std::optional<sdbus::Variant> rate;
    std::optional<sdbus::Variant> volume;
    std::optional<sdbus::Variant> identity;
    std::vector<Change> changes;
    unsigned names = 0; // instances owned; none: BUS-NAME itself
    std::string held;   // the property whose reads are held: "Position", "Identity" or none
    bool failGets = false;
    // A GetAll reads the PlaybackStatus before the Position: a read of the Position is a Get
    // unless this is set.
    bool readingAll = false;
    int signals = -1; // SIGUSR1 and SIGUSR2, as a signalfd
    sdbus::IConnection* connection = nullptr;
};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos)
            return parts;
        start = bar + 1;
    }
}

std::string Repeated(const std::string& value) {
    const std::size_t star = value.find('*');
    std::string text;
    if (star == std::string::npos)
        return text;
    const std::size_t count = std::stoul(value.substr(0, star));
    text.reserve(count * (value.size() - star - 1));
    for (std::size_t time = 0; time < count; ++time)
        text += value.substr(star + 1);
    return text;
}

sdbus::Variant ValueOf(const std::string& type, const std::string& text) {
    if (type == "s")
        return sdbus::Variant(text);
    if (type == "S")
        return sdbus::Variant(Repeated(text));
    if (type == "as")
        return sdbus::Variant(Split(text));
    if (type == "x")
        return sdbus::Variant(static_cast<std::int64_t>(std::stoll(text)));
    if (type == "t")
        return sdbus::Variant(static_cast<std::uint64_t>(std::stoull(text)));
    if (type == "i")
        return sdbus::Variant(static_cast<std::int32_t>(std::stol(text)));
    if (type == "u")
        return sdbus::Variant(static_cast<std::uint32_t>(std::stoul(text)));
    if (type == "d")
        return sdbus::Variant(std::strtod(text.c_str(), nullptr)); // subnormals too
    std::fprintf(stderr, "mpris-peer: unknown type %s\n", type.c_str());
    std::exit(2);
}

// The property's type is the getter's: one getter for each type a test sends. It reads the
// value at each call, as a change may have moved it.
// `read` runs first at each read of it.
template <typename Value>
void RegisterAs(sdbus::IObject& player, const std::string& interface, const std::string& name,
                const std::optional<sdbus::Variant>& value, const std::function<void()>& read) {
    player.registerProperty(name).onInterface(interface).withGetter([&value, read] {
        if (read)
            read();
        return value->get<Value>();
    });
}

void RegisterValue(sdbus::IObject& player, const std::string& interface, const std::string& name,
                   const std::optional<sdbus::Variant>& value,
                   const std::function<void()>& read = {}) {
    const std::string type = value->peekValueType();
    if (type == "x")
        RegisterAs<std::int64_t>(player, interface, name, value, read);
    else if (type == "t")
        RegisterAs<std::uint64_t>(player, interface, name, value, read);
    else if (type == "i")
        RegisterAs<std::int32_t>(player, interface, name, value, read);
    else if (type == "u")
        RegisterAs<std::uint32_t>(player, interface, name, value, read);
    else if (type == "d")
        RegisterAs<double>(player, interface, name, value, read);
    else if (type == "as")
        RegisterAs<std::vector<std::string>>(player, interface, name, value, read);
    else
        RegisterAs<std::string>(player, interface, name, value, read);
}

void RegisterNumber(sdbus::IObject& player, const std::string& name,
                    const std::optional<sdbus::Variant>& value,
                    const std::function<void()>& read = {}) {
    RegisterValue(player, PlayerInterface, name, value, read);
}

void MakeChanges(Peer& peer, sdbus::IObject& player) {
    for (const Change& change : peer.changes) {
        if (change.key == "Position" || change.key == "Seeked") {
            peer.position = change.value;
            if (change.key == "Seeked")
                player.emitSignal("Seeked")
                    .onInterface(PlayerInterface)
                    .withArguments(change.value.get<std::int64_t>());
        } else if (change.key == "PlaybackStatus") {
            peer.status = change.value.get<std::string>();
            player.emitPropertiesChangedSignal(PlayerInterface, {"PlaybackStatus"});
            peer.readingAll = false; // read for the signal, not by a GetAll
        } else if (change.key == "Identity") {
            peer.identity = change.value;
            player.emitPropertiesChangedSignal(RootInterface, {"Identity"});
        } else if (change.key == "Volume") {
            peer.volume = change.value;
            player.emitPropertiesChangedSignal(PlayerInterface, {"Volume"});
        } else {
            peer.metadata[change.key] = change.value;
            player.emitPropertiesChangedSignal(PlayerInterface, {"Metadata"});
        }
    }
    // Once the bus has taken them in: what the bus sends after comes after them.
    sdbus::createProxy(*peer.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus")
        ->callMethod("GetId")
        .onInterface("org.freedesktop.DBus");
    std::puts("changed");
    std::fflush(stdout);
}

// The next of SIGUSR1 and SIGUSR2 (0 when none comes within the bound, which only a lost test
// reaches).
int NextSignal(const Peer& peer) {
    pollfd waited{peer.signals, POLLIN, 0};
    signalfd_siginfo info{};
    if (poll(&waited, 1, 10000) != 1 || read(peer.signals, &info, sizeof info) != sizeof info)
        return 0;
    return static_cast<int>(info.ssi_signo);
}

// Holds the call being answered until a SIGUSR2, making the SIGUSR1 changes meanwhile.
void HoldUntilReleased(Peer& peer, sdbus::IObject& player) {
    std::fputs("held\n", stderr);
    for (int signal = NextSignal(peer); signal == SIGUSR1; signal = NextSignal(peer))
        MakeChanges(peer, player);
}

// A Get of the Position, told on stderr; held until a SIGUSR2 when so asked.
void OnPositionRead(Peer& peer, sdbus::IObject& player) {
    if (std::exchange(peer.readingAll, false))
        return;
    std::fputs("got Position\n", stderr);
    if (peer.failGets)
        throw sdbus::Error("org.freedesktop.DBus.Error.Failed", "no position to tell");
    if (peer.held == "Position")
        HoldUntilReleased(peer, player);
}

// The first read of the Identity, held until a SIGUSR2 when so asked.
void OnIdentityRead(Peer& peer, sdbus::IObject& player) {
    if (peer.held == "Identity") {
        peer.held.clear();
        HoldUntilReleased(peer, player);
    }
}

// poll(2)'s time-out for the bus: sd-bus gives its own as a time in microseconds on
// CLOCK_MONOTONIC, the clock SteadyClock reads, and UINT64_MAX for none.
int BusPollTimeout(std::uint64_t monotonicMicroseconds) {
    if (monotonicMicroseconds == UINT64_MAX)
        return -1;
    const std::chrono::microseconds at(
        static_cast<std::chrono::microseconds::rep>(monotonicMicroseconds));
    return MillisecondsUntil(SteadyTime(at));
}

// The bus and the SIGUSR1 changes, in one loop.
void Serve(Peer& peer, sdbus::IConnection& connection, sdbus::IObject& player) {
    const int changes = peer.signals;
    for (;;) {
        while (connection.processPendingRequest()) {
        }
        const sdbus::IConnection::PollData bus = connection.getEventLoopPollData();
        pollfd waited[] = {{bus.fd, bus.events, 0}, {changes, POLLIN, 0}};
        if (poll(waited, 2, BusPollTimeout(bus.timeout_usec)) < 0)
            continue;
        if (waited[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(changes, &info, sizeof info) == sizeof info && info.ssi_signo == SIGUSR1)
                MakeChanges(peer, player);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 4) % 3 != 0) {
        std::fputs("usage: mpris-peer BUS-NAME STATUS DELAY-MS [KEY TYPE VALUE]...\n", stderr);
        return 2;
    }
    Peer peer;
    peer.status = argv[2];
    peer.delay = std::chrono::milliseconds(std::atoi(argv[3]));
    for (int index = 4; index + 2 < argc; index += 3) {
        const std::string key = argv[index];
        const sdbus::Variant value = ValueOf(argv[index + 1], argv[index + 2]);
        if (key.rfind(Usr1, 0) == 0)
            peer.changes.push_back({key.substr(Usr1.size()), value});
        else if (key == "Position")
            peer.position = value;
        else if (key == "Rate")
            peer.rate = value;
        else if (key == "Volume")
            peer.volume = value;
        else if (key == "Names")
            peer.names = value.get<std::uint32_t>();
        else if (key == "Identity")
            peer.identity = value;
        else if (key == "Hold")
            peer.held = value.get<std::string>();
        else if (key == "Fail")
            peer.failGets = true;
        else
            peer.metadata[key] = value;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    peer.signals = signalfd(-1, &signals, SFD_CLOEXEC);
    auto connection = peer.names ? sdbus::createSessionBusConnection()
                                 : sdbus::createSessionBusConnection(argv[1]);
    peer.connection = connection.get();
    for (unsigned instance = 1; instance <= peer.names; ++instance)
        connection->requestName(std::string(argv[1]) + ".instance" + std::to_string(instance));
    auto player = sdbus::createObject(*connection, "/org/mpris/MediaPlayer2");
    // GetAll asks it first: "asked" as an answer is begun, "answering" as it leaves, on stderr.
    player->registerProperty("PlaybackStatus").onInterface(PlayerInterface).withGetter([&] {
        std::fputs("asked\n", stderr);
        peer.readingAll = peer.position.has_value();
        std::this_thread::sleep_for(peer.delay);
        std::fputs("answering\n", stderr);
        return peer.status;
    });
    player->registerProperty("Metadata").onInterface(PlayerInterface).withGetter([&] {
        return peer.metadata;
    });
    if (peer.position)
        RegisterNumber(*player, "Position", peer.position,
                       [&peer, &player] { OnPositionRead(peer, *player); });
    if (peer.rate)
        RegisterNumber(*player, "Rate", peer.rate);
    if (peer.volume)
        RegisterNumber(*player, "Volume", peer.volume);
    if (peer.identity)
        RegisterValue(*player, RootInterface, "Identity", peer.identity,
                      [&peer, &player] { OnIdentityRead(peer, *player); });
    player->registerSignal("Seeked").onInterface(PlayerInterface).withParameters<std::int64_t>();
    player->finishRegistration();
    std::puts("ready");
    std::fflush(stdout);
    try {
        Serve(peer, *connection, *player);
    } catch (const sdbus::Error& error) {
        // The bus went away: that ends the player, as it ends a real one.
        std::fprintf(stderr, "mpris-peer: %s\n", error.getMessage().c_str());
        return 1;
    }
}
