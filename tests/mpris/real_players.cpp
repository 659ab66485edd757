/*
 * Runs real media players as child processes and polls them through playerctl. The start functions
 * share one path: make a home, build an argument list that opens with a cleared environment, spawn
 * it, then wait until the song shows on the bus. The RealPlayer passed in carries the state
 * between calls: its name is what playerctl is asked for, and its home and process are what
 * StopPlayer later clears away. Failures come back as text, and an empty string means success.
 */
#include "real_players.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "private_bus.h"
#include "support/scratch_folder.h"
#include "support/wait_until.h"

namespace {

constexpr auto StopBound = 5s;
constexpr auto StateBound = 15s; // VLC's first start reads its plugins
constexpr auto PollPause = 20ms;

// An empty path counts as not installed, so a program macro may be left empty.
bool Found(const char* program) {
    return program[0] != '\0' && access(program, X_OK) == 0;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
    // Flushing before the test brings out write errors still held in the buffer; a file that did
    // not open gives false here too.
    return static_cast<bool>(file.flush());
}

// The environment a player gets, and nothing else: its own home and XDG folders, the bus.
std::vector<std::string> PlayerEnvironment(const std::string& home) {
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    // Callers append to this list. Further NAME=VALUE entries must come before the program, since
    // env takes the first word without "=" as the command to run. A missing bus address becomes
    // "", because a std::string cannot be built from null.
    return {ENV_PROGRAM,
            "-i",
            "HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_RUNTIME_DIR=" + home + "/runtime",
            "DBUS_SESSION_BUS_ADDRESS=" + std::string(bus ? bus : "")};
}

// A home for the player, with its XDG folders.
std::string MakeHome(RealPlayer& player, const std::string& name) {
    player.name = name;
    // The home is stored in the player before the inner folders are made, so StopPlayer can still
    // remove it when a later step fails.
    player.home = MakeScratchFolder("player-" + name);
    if (player.home.empty())
        return std::string("mkdtemp: ") + std::strerror(errno);
    for (const char* inner : {"/config", "/data", "/cache", "/runtime"})
        if (mkdir((player.home + inner).c_str(), 0700) != 0)
            return std::string("mkdir: ") + std::strerror(errno);
    return "";
}

// Waits until playerctl sees the player with its song loaded; else says why not.
std::string Started(RealPlayer& player) {
    if (WaitForTitle(player.name, ""))
        return "";
    std::string why = player.name + " did not come on the bus with its song";
    // The player's error output is added only when it has ended; one that still runs but never
    // showed its song gives the first sentence alone.
    if (HasEnded(player.process))
        why += "; it ended, saying: " + Finish(player.process, StopBound).err;
    return why;
}

struct User {
    uid_t uid;
    gid_t gid;
};

// The user VLC runs as: "nobody", when the tests run as root.
User Unprivileged() {
    // The ids are copied out at once, as getpwnam returns storage that a later call may overwrite.
    if (const passwd* entry = getpwnam("nobody"))
        return {entry->pw_uid, entry->pw_gid};
    return {65534, 65534};
}

// Hands the folder and all in it to the user.
bool GiveTo(const std::string& folder, User user) {
    // "" stands for the home itself. The list must match the folders MakeHome creates: one missing
    // here would stay root's, and the player could not write in it.
    for (const char* inner : {"", "/config", "/data", "/cache", "/runtime"})
        if (chown((folder + inner).c_str(), user.uid, user.gid) != 0)
            return false;
    return true;
}

// Audacious keeps which plugins are on in its plugin registry: the SDL output (on SDL's dummy
// driver) and the MPRIS server. A plugin whose stamp is its file's time is taken as it stands.
std::string PluginEntry(const std::string& kind, const std::string& file, const std::string& name,
                        int priority) {
    // Zeroed first, so a plugin file that cannot be read gives stamp 0 rather than a random
    // number.
    struct stat status {};
    const std::string path = std::string(AUDACIOUS_PLUGIN_FOLDER) + "/" + file;
    stat(path.c_str(), &status);
    return kind + " " + path + "\nstamp " + std::to_string(status.st_mtime) +
           "\nversion 48\nflags 0\nname " + name + "\ndomain audacious-plugins\npriority " +
           std::to_string(priority) + "\nabout 0\nconfig 0\nenabled 1\n";
}

} // namespace

bool HasMpv() {
    // The script is loaded by mpv, not executed, so being readable is enough.
    return Found(MPV_PROGRAM) && access(MPRIS_SCRIPT, R_OK) == 0;
}
bool HasVlc() {
    return Found(VLC_PROGRAM);
}
bool HasAudacious() {
    return Found(AUDACIOUS_PROGRAM) && AUDACIOUS_PLUGIN_FOLDER[0] != '\0';
}
bool HasMpdris2() {
    return Found(MPDRIS2_PROGRAM);
}

std::string StartMpv(RealPlayer& player, const std::vector<std::string>& songs) {
    if (std::string failure = MakeHome(player, "mpv"); !failure.empty())
        return failure;
    std::vector<std::string> argv = PlayerEnvironment(player.home);
    // MPRIS_SCRIPT joins the option as a string literal, so it must stay a macro. With --idle=yes
    // mpv stays alive when it has nothing to play, instead of ending under the test.
    argv.insert(argv.end(), {MPV_PROGRAM, "--no-config", "--really-quiet", "--ao=null", "--vo=null",
                             "--idle=yes", "--script=" MPRIS_SCRIPT});
    argv.insert(argv.end(), songs.begin(), songs.end());
    player.process = Spawn(argv);
    return Started(player);
}

std::string StartVlc(RealPlayer& player, const std::vector<std::string>& songs) {
    if (std::string failure = MakeHome(player, "vlc"); !failure.empty())
        return failure;
    const bool asRoot = geteuid() == 0;
    const User user = Unprivileged();
    // Must come before the spawn: once the child has given up root it can no longer take over
    // folders that root owns.
    if (asRoot && !GiveTo(player.home, user))
        return std::string("chown: ") + std::strerror(errno);
    std::vector<std::string> argv = PlayerEnvironment(player.home);
    argv.insert(argv.end(),
                {VLC_PROGRAM, "--intf", "dummy", "--extraintf", "dbus", "--aout", "dummy", "--vout",
                 "dummy", "--no-video", "--no-metadata-network-access"});
    argv.insert(argv.end(), songs.begin(), songs.end());
    player.process = Spawn(argv, [asRoot, user] {
        // The order matters: groups and gid go first, since after setuid the process may no longer
        // change them. On failure the child leaves by _exit, which skips the parent's exit
        // handlers, and Started then reports a player that ended.
        if (asRoot &&
            (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0))
            _exit(126);
    });
    return Started(player);
}

std::string StartAudacious(RealPlayer& player, const std::vector<std::string>& songs) {
    if (std::string failure = MakeHome(player, "audacious"); !failure.empty())
        return failure;
    const std::string config = player.home + "/config/audacious";
    // The folder comes first, as WriteText creates none, and the registry must be in place before
    // Audacious starts and reads it.
    if (mkdir(config.c_str(), 0700) != 0 ||
        !WriteText(config + "/plugin-registry",
                   "format 11\n" + PluginEntry("output", "Output/sdlout.so", "SDL Output", 9) +
                       PluginEntry("general", "General/mpris2.so", "MPRIS 2 Server", 0)))
        return "cannot write Audacious's configuration in " + config;
    std::vector<std::string> argv = PlayerEnvironment(player.home);
    // The SDL driver stands before the program so that env sets it as a variable; after it,
    // Audacious would get it as an argument.
    argv.insert(argv.end(), {"SDL_AUDIODRIVER=dummy", AUDACIOUS_PROGRAM, "--headless"});
    argv.insert(argv.end(), songs.begin(), songs.end());
    player.process = Spawn(argv);
    return Started(player);
}

std::string StartMpdris2(RealPlayer& player, const std::string& socket, const std::string& password,
                         const std::string& musicFolder) {
    if (std::string failure = MakeHome(player, "mpd"); !failure.empty())
        return failure;
    // No notices or media keys: they would ask for services the private bus does not have.
    const std::string config = player.home + "/mpDris2.conf";
    if (!WriteText(config, "[Bling]\nnotify = False\nmmkeys = False\n"))
        return "cannot write " + config;
    // The password goes in its environment, where no process listing shows it.
    std::vector<std::string> argv = PlayerEnvironment(player.home);
    // MPD_HOST takes the form password@host, and here the host part is the socket's path.
    argv.insert(argv.end(),
                {"MPD_HOST=" + password + "@" + socket, MPDRIS2_PROGRAM, "--config=" + config});
    if (!musicFolder.empty())
        argv.push_back("--music-dir=" + musicFolder);
    player.process = Spawn(argv);
    return Started(player);
}

void StopPlayer(RealPlayer& player) {
    // A pid of 0 would make kill signal the tests' whole process group.
    if (player.process.pid > 0) {
        // SIGTERM stays pending in a stopped process until it is continued, so without this the
        // stop would run into its bound.
        kill(player.process.pid, SIGCONT); // a test may have stopped it
        Stop(player.process, SIGTERM, StopBound);
    }
    // Removed only after the process has been stopped, since a live player could still write into
    // it.
    RemoveScratchFolder(player.home);
    player.home.clear();
}

bool WaitUntil(const std::function<bool()>& wanted) {
    // Hands over to the overload with bound and pause. At 20 ms a pause, 15 s allow at most about
    // 750 checks, fewer as each check takes time itself.
    return WaitUntil(wanted, StateBound, PollPause);
}

bool WaitForStatus(const std::string& player, const std::string& status) {
    return WaitUntil([&] { return Playerctl(player, {"status"}) == status; });
}

bool WaitForTitle(const std::string& player, const std::string& title) {
    // Each round asks playerctl afresh. A length that is empty or "0" means the song is not loaded
    // yet; MPRIS counts in microseconds, so a 30 s song gives about 30000000. The position must be
    // answered as well, and the title is asked for only when one is wanted.
    return WaitUntil([&] {
        const std::string length = Playerctl(player, {"metadata", "mpris:length"});
        return !length.empty() && length != "0" && !Playerctl(player, {"position"}).empty() &&
               (title.empty() || Playerctl(player, {"metadata", "title"}) == title);
    });
}
