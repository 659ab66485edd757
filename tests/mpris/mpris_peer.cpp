// mpris-peer: a scripted MPRIS player of the tests' own, for what no real player shows on demand:
// odd variant types, missing keys, escapes in URLs, lists of artists, a player that answers late.
//
// Usage: mpris-peer BUS-NAME STATUS DELAY-MS [KEY TYPE VALUE]...
//   STATUS is the PlaybackStatus; each of its answers comes DELAY-MS late. KEY is a Metadata key,
//   or "Position" for the property of that name; TYPE is s, as (VALUE split at '|'), x, t, i, u
//   or d. Without a Position, the player has no such property.
// Serves on the session bus until killed or the bus goes; prints "ready" on stdout once it owns
// its name.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace {

const std::string PlayerInterface = "org.mpris.MediaPlayer2.Player";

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

template <typename Value>
void RegisterPosition(sdbus::IObject& player, const sdbus::Variant& position) {
    const Value value = position.get<Value>();
    player.registerProperty("Position").onInterface(PlayerInterface).withGetter([value] {
        return value;
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 4) % 3 != 0) {
        std::fputs("usage: mpris-peer BUS-NAME STATUS DELAY-MS [KEY TYPE VALUE]...\n", stderr);
        return 2;
    }
    const std::string status = argv[2];
    const auto delay = std::chrono::milliseconds(std::atoi(argv[3]));
    std::map<std::string, sdbus::Variant> metadata;
    std::optional<sdbus::Variant> position;
    for (int index = 4; index + 2 < argc; index += 3) {
        const sdbus::Variant value = ValueOf(argv[index + 1], argv[index + 2]);
        if (std::string(argv[index]) == "Position")
            position = value;
        else
            metadata[argv[index]] = value;
    }
    auto connection = sdbus::createSessionBusConnection(argv[1]);
    auto player = sdbus::createObject(*connection, "/org/mpris/MediaPlayer2");
    player->registerProperty("PlaybackStatus").onInterface(PlayerInterface).withGetter([&] {
        std::this_thread::sleep_for(delay);
        return status;
    });
    player->registerProperty("Metadata").onInterface(PlayerInterface).withGetter([&] {
        return metadata;
    });
    // The property's type is the getter's: one getter for each type a test sends.
    if (position) {
        const std::string type = position->peekValueType();
        if (type == "x")
            RegisterPosition<std::int64_t>(*player, *position);
        else if (type == "t")
            RegisterPosition<std::uint64_t>(*player, *position);
        else if (type == "i")
            RegisterPosition<std::int32_t>(*player, *position);
        else if (type == "u")
            RegisterPosition<std::uint32_t>(*player, *position);
        else if (type == "d")
            RegisterPosition<double>(*player, *position);
        else
            RegisterPosition<std::string>(*player, *position);
    }
    player->finishRegistration();
    std::puts("ready");
    std::fflush(stdout);
    try {
        connection->enterEventLoop();
    } catch (const sdbus::Error& error) {
        // The bus went away: that ends the player, as it ends a real one.
        std::fprintf(stderr, "mpris-peer: %s\n", error.getMessage().c_str());
        return 1;
    }
}
