// A session bus of the test's own: a dbus-daemon started for the test, whose address the test
// process and every program it starts take from DBUS_SESSION_BUS_ADDRESS. The developer's own
// session bus is never touched.
#pragma once

#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/scratch_folder.h"

struct PrivateBus {
    std::string folder; // a temporary folder that holds the bus's socket
    std::string address;
    Spawned process;
};

// Starts dbus-daemon on a socket in the bus's folder (made at the first start; a later start
// takes the same address) and sets DBUS_SESSION_BUS_ADDRESS to it; gives the reason when it
// cannot. Every user may use it, so that a player or a stand-in run as another user reaches it.
std::string StartBus(PrivateBus& bus);
// Ends the daemon, removes its folder and unsets DBUS_SESSION_BUS_ADDRESS.
void StopBus(PrivateBus& bus);

// The players playerctl sees on the bus, by the names it gives them ("mpv", "mpv.instance42").
std::vector<std::string> PlayerctlPlayers();
// Waits (bounded) until playerctl sees `count` players whose names start with `start`.
bool WaitForPlayers(const std::string& start, std::size_t count);
// playerctl's answer for the player, its line end dropped: "metadata artist", "status", ...
std::string Playerctl(const std::string& player, const std::vector<std::string>& arguments);
// The player's own Identity (its root interface's), asked of it over the bus by its bus name
// ("org.mpris.MediaPlayer2.mpv"); empty when it tells none.
std::string PlayerIdentity(const std::string& busName);
