#include "private_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "support/output_reading.h"
#include "support/wait_until.h"

namespace {

constexpr auto StartBound = 5s;
constexpr auto PlayerBound = 10s;
constexpr auto ToolBound = 10s;
constexpr auto PollPause = 20ms;

// The first line the daemon prints: its address.
std::string ReadAddress(const Spawned& daemon) {
    std::string text;
    if (!ReadLinesUntil(daemon.out.get(), text, 1, SteadyClock::now() + StartBound))
        return "";
    return text.substr(0, text.find('\n'));
}

// A session bus as the system's own session.conf makes it, less its service folders (nothing is
// started on demand) and with every user let in, not only the daemon's own; with its limits on a
// connection's names and pending replies, not the daemon's built-in ones (128 replies awaited).
constexpr const char* BusConfiguration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
)";

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

} // namespace

std::string StartBus(PrivateBus& bus) {
    if (bus.folder.empty()) {
        bus.folder = MakeScratchFolder("mpris-bus");
        if (bus.folder.empty())
            return std::string("mkdtemp: ") + std::strerror(errno);
        // A player run as another user (VLC, when the tests run as root) reaches the socket.
        if (chmod(bus.folder.c_str(), 0755) != 0 ||
            !WriteText(bus.folder + "/bus.conf", BusConfiguration))
            return "cannot make the bus's folder " + bus.folder;
    }
    unlink((bus.folder + "/bus").c_str());
    // The address the clients take has no guid, so that a daemon started anew at the same
    // place is the same bus to them.
    const std::string address = "unix:path=" + bus.folder + "/bus";
    bus.process = Spawn({DBUS_DAEMON_PROGRAM, "--config-file=" + bus.folder + "/bus.conf",
                         "--nofork", "--print-address=1", "--address=" + address});
    if (ReadAddress(bus.process).empty())
        return "dbus-daemon gave no address within the bound";
    bus.address = address;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    return "";
}

void StopBus(PrivateBus& bus) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus.process.pid > 0)
        Stop(bus.process, SIGTERM, 5s);
    RemoveScratchFolder(bus.folder);
    bus.folder.clear();
}

std::vector<std::string> PlayerctlPlayers() {
    const RunResult listed = RunProgram({PLAYERCTL_PROGRAM, "--list-all"}, ToolBound);
    std::vector<std::string> players;
    std::size_t start = 0;
    while (start < listed.out.size()) {
        const std::size_t end = listed.out.find('\n', start);
        players.push_back(listed.out.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return players;
}

bool WaitForPlayers(const std::string& start, std::size_t count) {
    return WaitUntil(
        [&] {
            std::size_t seen = 0;
            for (const std::string& player : PlayerctlPlayers())
                seen += player.rfind(start, 0) == 0;
            return seen >= count;
        },
        PlayerBound, PollPause);
}

std::string Playerctl(const std::string& player, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{PLAYERCTL_PROGRAM, "--player=" + player};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string out = RunProgram(argv, ToolBound).out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string PlayerIdentity(const std::string& busName) {
    sd_bus* connection = nullptr;
    if (sd_bus_open_user(&connection) < 0)
        return "";
    char* identity = nullptr;
    std::string told;
    if (sd_bus_get_property_string(connection, busName.c_str(), "/org/mpris/MediaPlayer2",
                                   "org.mpris.MediaPlayer2", "Identity", nullptr, &identity) >= 0)
        told = identity;
    std::free(identity);
    sd_bus_close_unref(connection);
    return told;
}
