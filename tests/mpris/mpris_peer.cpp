// mpris-peer: a scripted MPRIS player of the tests' own, for what no real player shows on demand:
// odd variant types, missing keys, escapes in URLs, lists of artists, a player that answers late,
// one that jumps without telling.
//
// Usage: mpris-peer BUS-NAME STATUS DELAY-MS [KEY TYPE VALUE]...
//   STATUS is the PlaybackStatus; each of its answers comes DELAY-MS late. KEY is a Metadata key,
//   or "Position" or "Rate" for the property of that name; TYPE is s, as (VALUE split at '|'), x,
//   t, i, u or d. Without a Position, the player has no such property.
//   A KEY written "usr1:KEY" is a change made at each SIGUSR1 instead, in the order given:
//   usr1:Position jumps there without a word, usr1:Seeked jumps there and sends Seeked,
//   usr1:PlaybackStatus and usr1:<metadata key> change it and send PropertiesChanged. After the
//   changes of a SIGUSR1 it prints "changed".
// Serves on the session bus until killed or the bus goes; prints "ready" on stdout once it owns
// its name, and "asked" and "answering" on stderr as it answers a GetAll. Its position stands
// still: a test sees the stand-in's own advance.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include "standin/base/steady_time.h"

namespace {

const std::string PlayerInterface = "org.mpris.MediaPlayer2.Player";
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
    std::vector<Change> changes;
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

sdbus::Variant ValueOf(const std::string& type, const std::string& text) {
    if (type == "s")
        return sdbus::Variant(text);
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
        return sdbus::Variant(std::stod(text));
    std::fprintf(stderr, "mpris-peer: unknown type %s\n", type.c_str());
    std::exit(2);
}

// The property's type is the getter's: one getter for each type a test sends. It reads the
// value at each call, as a change may have moved it.
template <typename Value>
void RegisterAs(sdbus::IObject& player, const std::string& name,
                const std::optional<sdbus::Variant>& value) {
    player.registerProperty(name).onInterface(PlayerInterface).withGetter([&value] {
        return value->get<Value>();
    });
}

void RegisterNumber(sdbus::IObject& player, const std::string& name,
                    const std::optional<sdbus::Variant>& value) {
    const std::string type = value->peekValueType();
    if (type == "x")
        RegisterAs<std::int64_t>(player, name, value);
    else if (type == "t")
        RegisterAs<std::uint64_t>(player, name, value);
    else if (type == "i")
        RegisterAs<std::int32_t>(player, name, value);
    else if (type == "u")
        RegisterAs<std::uint32_t>(player, name, value);
    else if (type == "d")
        RegisterAs<double>(player, name, value);
    else
        RegisterAs<std::string>(player, name, value);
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
        } else {
            peer.metadata[change.key] = change.value;
            player.emitPropertiesChangedSignal(PlayerInterface, {"Metadata"});
        }
    }
    std::puts("changed");
    std::fflush(stdout);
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
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    const int changes = signalfd(-1, &usr1, SFD_CLOEXEC);
    for (;;) {
        while (connection.processPendingRequest()) {
        }
        const sdbus::IConnection::PollData bus = connection.getEventLoopPollData();
        pollfd waited[] = {{bus.fd, bus.events, 0}, {changes, POLLIN, 0}};
        if (poll(waited, 2, BusPollTimeout(bus.timeout_usec)) < 0)
            continue;
        if (waited[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(changes, &info, sizeof info) == sizeof info)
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
        else
            peer.metadata[key] = value;
    }
    auto connection = sdbus::createSessionBusConnection(argv[1]);
    auto player = sdbus::createObject(*connection, "/org/mpris/MediaPlayer2");
    // GetAll asks it first: "asked" as an answer is begun, "answering" as it leaves, on stderr.
    player->registerProperty("PlaybackStatus").onInterface(PlayerInterface).withGetter([&] {
        std::fputs("asked\n", stderr);
        std::this_thread::sleep_for(peer.delay);
        std::fputs("answering\n", stderr);
        return peer.status;
    });
    player->registerProperty("Metadata").onInterface(PlayerInterface).withGetter([&] {
        return peer.metadata;
    });
    if (peer.position)
        RegisterNumber(*player, "Position", peer.position);
    if (peer.rate)
        RegisterNumber(*player, "Rate", peer.rate);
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
