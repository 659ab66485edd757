// Real MPRIS players on the test's private bus, all headless: mpv with mpv-mpris, VLC, Audacious,
// and mpDris2 in front of an MPD. Each runs with a home and XDG folders of its own and nothing of
// the test's environment but the bus's address; VLC, which refuses root, runs as an unprivileged
// user when the tests run as root.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/process_runner.h"

struct RealPlayer {
    std::string name; // playerctl's name for it: "mpv", "vlc", "audacious", "mpd"
    std::string home; // its own home folder, removed with it
    Spawned process;
};

// The player's program is installed (CI installs them all: see .ci/packages).
bool HasMpv();
bool HasVlc();
bool HasAudacious();
bool HasMpdris2();

// Each starts the player on the songs (paths), in a playlist, playing the first, and waits
// (bounded) until playerctl sees it with the song loaded. Empty when started, else why not.
std::string StartMpv(RealPlayer& player, const std::vector<std::string>& songs);
std::string StartVlc(RealPlayer& player, const std::vector<std::string>& songs);
std::string StartAudacious(RealPlayer& player, const std::vector<std::string>& songs);
// mpDris2 before the MPD at `socket` (with MPD's password), which already plays; with
// `musicFolder` "" it is not told where MPD's music lies, and sends MPD's own names as URLs.
std::string StartMpdris2(RealPlayer& player, const std::string& socket, const std::string& password,
                         const std::string& musicFolder);
// Ends the player and removes its home. Safe when not started or already stopped.
void StopPlayer(RealPlayer& player);

// Waits (bounded, long enough for a player's first start) until `wanted` holds.
bool WaitUntil(const std::function<bool()>& wanted);
// Waits (bounded) until playerctl sees the player in the state, or with the song loaded (it
// tells its length and position) and titled `title` ("" for any).
bool WaitForStatus(const std::string& player, const std::string& status);
bool WaitForTitle(const std::string& player, const std::string& title);
