/*
 * Runs a real mpd process for a test and steers it through libmpdclient. MakeMusicFolder lays out
 * a scratch folder and makes the songs in it; the Start functions write a configuration, spawn mpd
 * and wait until its database holds those songs; ControlOf then opens the connection that the
 * playing, seeking and pausing functions take. Except for StartPlayingOnly, these send their
 * commands and then poll MPD's status until the wanted state shows or a bound passes. The starting
 * and steering functions return the reason for a failure as text, and an empty string for success.
 */
#include "private_mpd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mpd/client.h>

#include "base/steady_time.h"
#include "support/pipe_cleanup.h"
#include "support/tone_song.h"
#include "support/url_songs.h"

namespace {

// These bounds are ceilings, not delays: a wait ends as soon as what it looks for is seen.
constexpr auto StartBound = 10s; // MPD up, its database made
constexpr auto StateBound = 5s;  // MPD in the state asked for
constexpr auto StopBound = 5s;   // MPD gone after SIGTERM
// The control's wait for each of MPD's answers, which a loaded machine can make take seconds while
// MPD reads its songs: only a failure takes this long.
constexpr unsigned ControlTimeoutMs = 10000;
// Between two looks at MPD: at 20 ms, the 5 s of StateBound leave room for at most 250 polls.
constexpr auto PollPause = 20ms;

// A 30 s sine tone, with exactly the tags given.
std::string MakeSong(const std::string& path, const std::vector<std::string>& tags) {
    return MakeToneSong(SOX_PROGRAM, METAFLAC_PROGRAM, path, tags);
}

// `music` is the folder above "music", and `folder` is where this MPD keeps its own files; they
// differ for the radio MPD. `output` ends the text and may carry further settings before the audio
// output, as StartLoopbackMpd's does. The paths go between quotes unescaped, so they must not hold
// a double quote or a backslash.
std::string MpdConfiguration(const std::string& music, const std::string& folder,
                             const std::string& socket, const std::string& output) {
    return "music_directory \"" + music +
           "/music\"\n"
           "playlist_directory \"" +
           folder +
           "/playlists\"\n"
           "db_file \"" +
           folder +
           "/database\"\n"
           "state_file \"" +
           folder +
           "/state\"\n"
           "pid_file \"" +
           folder +
           "/pid\"\n"
           "log_file \"" +
           folder +
           "/log\"\n"
           "bind_to_address \"" +
           socket +
           "\"\n"
           "zeroconf_enabled \"no\"\n"
           "auto_update \"no\"\n"
           // Short, so that a test sees MPD close a connection left idle.
           "connection_timeout \"" +
           std::to_string(MpdIdleCloseSeconds) +
           "\"\n"
           // Without the password a client may do nothing, so a source that sends none is seen.
           "password \"" +
           std::string(MpdPassword) +
           "@read,add,control,admin\"\n"
           "default_permissions \"\"\n" +
           output;
}

// The null plugin drops the sound but by default still takes real time over it, so MPD's elapsed
// time moves on as with a sound card.
const std::string SilentOutput = "audio_output {\n"
                                 "  type \"null\"\n"
                                 "  name \"silence\"\n"
                                 "}\n";

// The format is 8000 Hz, 16 bits, one channel. The port here is the one the stream is fetched
// from, not one that takes MPD commands.
std::string RadioOutput(int port) {
    return "audio_output {\n"
           "  type \"httpd\"\n"
           "  name \"" +
           std::string(RadioName) +
           "\"\n"
           "  bind_to_address \"127.0.0.1\"\n"
           "  port \"" +
           std::to_string(port) +
           "\"\n"
           "  encoder \"flac\"\n"
           "  format \"8000:16:1\"\n"
           "}\n";
}

// A failed open leaves the stream in a failed state, and flushing brings out errors that buffering
// would hide until the destructor, so the one test at the end covers open, write and flush.
bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

// Copies the text, because libmpdclient owns it and drops it when the error is cleared.
std::string ErrorOf(mpd_connection& connection) {
    const char* message = mpd_connection_get_error_message(&connection);
    return message ? message : "unknown error";
}

// libmpdclient gives null only when out of memory; a refused connection comes back as an object
// with its error set, so both are checked. A host that is a path means a Unix socket, for which
// the port 0 has no meaning. On failure the unique_ptr frees the connection.
Control Connect(const std::string& socket) {
    Control control(mpd_connection_new(socket.c_str(), 0, ControlTimeoutMs));
    if (!control || mpd_connection_get_error(control.get()) != MPD_ERROR_SUCCESS ||
        !mpd_run_password(control.get(), MpdPassword))
        return nullptr;
    return control;
}

// True once MPD's status says no database update runs; nothing when it cannot be asked.
std::optional<bool> UpdateDone(mpd_connection& control) {
    // An update id of 0 means that no job runs. A null status leaves the error on the connection,
    // where WaitForDatabase reads it with ErrorOf.
    mpd_status* status = mpd_run_status(&control);
    if (!status)
        return std::nullopt;
    const bool done = mpd_status_get_update_id(status) == 0;
    mpd_status_free(status);
    return done;
}

// True when the database knows the song; an unknown one is a server error, cleared here.
bool HasSong(mpd_connection& control, const std::string& uri) {
    bool found = false;
    if (mpd_send_list_meta(&control, uri.c_str())) {
        while (mpd_entity* entity = mpd_recv_entity(&control)) {
            found = found || mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG;
            mpd_entity_free(entity);
        }
        // The answer has to be read to its end before this connection can take another command.
        mpd_response_finish(&control);
    }
    // Without this the next command would fail on the old error. A lost connection cannot be
    // cleared this way, so it comes out as a status failure at WaitForDatabase's next poll.
    mpd_connection_clear_error(&control);
    return found;
}

// UrlSongs holds bare file names, while the database knows a song by its path below the music
// folder, "urls/" and the name.
bool HasUrlSongs(mpd_connection& control) {
    for (const char* song : UrlSongs)
        if (!HasSong(control, std::string(UrlSongsFolder) + "/" + song))
            return false;
    return true;
}

std::string WaitForDatabase(mpd_connection& control) {
    // The bound starts anew here, after StartMpdWith has spent up to its own 10 s on connecting,
    // so a slow start can take about 20 s in all.
    const SteadyTime deadline = SteadyClock::now() + StartBound;
    // The songs are looked for without their tags, which libmpdclient cannot read when long.
    if (!mpd_run_clear_tag_types(&control))
        return "tagtypes clear: " + ErrorOf(control);
    // A null path updates the whole music folder. The call returns the job's id, and 0 stands for
    // failure.
    if (mpd_run_update(&control, nullptr) == 0)
        return "update: " + ErrorOf(control);
    while (SteadyClock::now() < deadline) {
        const std::optional<bool> done = UpdateDone(control);
        if (!done)
            return "status: " + ErrorOf(control);
        // The songs are asked for only once no update runs, so a poll during the update costs a
        // single status command. A song still missing afterwards is looked for again until the
        // bound, but no second update is started.
        if (*done && HasSong(control, TaggedSong) && HasSong(control, UntaggedSong) &&
            HasSong(control, TitleOnlySong) && HasSong(control, AlbumSong) &&
            HasSong(control, CarriageReturnSong) && HasSong(control, EscapeSong) &&
            HasSong(control, BackslashSong) && HasSong(control, LongFoldersSong) &&
            HasSong(control, JapaneseTitleSong) && HasSong(control, LongTitleSong) &&
            HasSong(control, LongerTitleSong) && HasUrlSongs(control))
            return "";
        std::this_thread::sleep_for(PollPause);
    }
    return "the database was not made within the bound";
}

using PlayerState = MpdNow;

std::optional<PlayerState> StateOf(mpd_connection& control) {
    return MpdNowOf(control);
}

// Waits until `wanted` holds for MPD's state.
template <typename Wanted>
std::string WaitForState(mpd_connection& control, Wanted wanted, const char* what) {
    // `wanted` is given one snapshot per poll, so a state that comes and goes between two polls
    // can be missed. `what` completes the failure's sentence, as in "MPD did not come to play
    // within the bound".
    const SteadyTime deadline = SteadyClock::now() + StateBound;
    while (SteadyClock::now() < deadline) {
        const std::optional<PlayerState> state = StateOf(control);
        if (!state)
            return std::string("status: ") + ErrorOf(control);
        if (wanted(*state))
            return "";
        std::this_thread::sleep_for(PollPause);
    }
    return std::string("MPD did not come to ") + what + " within the bound";
}

// MPD plays a song before its decoder has said whether it can seek in it, and refuses a seek
// until then ("Not seekable"); it refuses one that comes as its decoder ends too ("Decoder is
// dead"), and starts the decoder anew for the next. A loaded machine shows both. The seek is tried
// again until the bound.
bool IsPassingSeekRefusal(const std::string& error) {
    return error.find("seekable") != std::string::npos ||
           error.find("Decoder is dead") != std::string::npos;
}

bool SeekWhenSeekable(mpd_connection& control, float at) {
    const SteadyTime deadline = SteadyClock::now() + StateBound;
    // The `false` makes `at` a place in the song, not a step from the present one.
    while (!mpd_run_seek_current(&control, at, false)) {
        // Only an error that MPD itself answered leaves the connection fit for another try; a
        // timeout or a closed socket ends the loop at once. When this returns false the error is
        // left uncleared, for the caller's ErrorOf.
        if (mpd_connection_get_error(&control) != MPD_ERROR_SERVER ||
            !IsPassingSeekRefusal(ErrorOf(control)) || SteadyClock::now() >= deadline)
            return false;
        mpd_connection_clear_error(&control);
        std::this_thread::sleep_for(PollPause);
    }
    return true;
}

} // namespace

std::optional<MpdNow> MpdNowOf(mpd_connection& control) {
    mpd_status* status = mpd_run_status(&control);
    if (!status)
        return std::nullopt;
    // State and elapsed time come from the same answer, so a predicate that tests both never mixes
    // two moments.
    const MpdNow now{mpd_status_get_state(status), mpd_status_get_elapsed_ms(status)};
    mpd_status_free(status);
    return now;
}

// Each folder name stays below the 255 bytes that common Linux file systems allow, while the whole
// path comes to 200 + 1 + 200 + 17 = 418 bytes. MakeMusicFolder makes the same two folders by
// letter and length, so a change here needs one there.
const std::string LongFoldersSong =
    std::string(200, 'a') + "/" + std::string(200, 'b') + "/04 long way.flac";
const std::string JapaneseTitle = [] {
    std::string title;
    for (int character = 0; character < 14; ++character)
        title += "\xE6\x97\xA5";
    return title;
}();

// Words, so that a cut shows where it fell.
std::string TitleOfBytes(std::size_t size) {
    // The loop overshoots by at most part of a word and the cut brings the title to exactly `size`
    // bytes: TitleOfBytes(5000) begins "A title of 5000 bytes: word0 word1". A size below the
    // opening's length just cuts the opening.
    std::string title = "A title of " + std::to_string(size) + " bytes:";
    for (int word = 0; title.size() < size; ++word)
        title += " word" + std::to_string(word);
    return title.substr(0, size);
}
// Built at start-up, like the other std::string constants here, so a static initialiser in another
// source file must not read it.
const std::string LongTitle = TitleOfBytes(5000);
const std::string LongerTitle = TitleOfBytes(40000);

// A unique_ptr calls its deleter only for a non-null pointer, so the nullptr of a failed Connect
// does not get here.
void ControlFree::operator()(mpd_connection* connection) const {
    mpd_connection_free(connection);
}

MusicFolder MakeMusicFolder() {
    // Checked before any folder is made, so this failure leaves nothing to remove.
    for (const std::string program : {MPD_PROGRAM, SOX_PROGRAM, METAFLAC_PROGRAM})
        if (program.find("NOTFOUND") != std::string::npos)
            return {"", "mpd, sox or metaflac is missing: install the Debian packages mpd, sox and "
                        "flac (see .ci/packages)"};
    MusicFolder made{MakeScratchFolder("mpd-test"), ""};
    if (made.folder.empty())
        return {"", std::string("mkdtemp: ") + std::strerror(errno)};
    // mkdir makes one level at a time, so in the list below a parent has to stand before its
    // children: "/music" before "/music/plain", and the folder of a's before the one of b's.
    const std::string longFolder = "/music/" + std::string(200, 'a');
    for (const std::string& inner :
         {std::string("/music"), std::string("/music/plain"), std::string("/music/odd"),
          std::string("/music/") + UrlSongsFolder, std::string("/playlists"), std::string("/radio"),
          std::string("/radio/playlists"), longFolder, longFolder + "/" + std::string(200, 'b')}) {
        if (mkdir((made.folder + inner).c_str(), 0700) != 0) {
            // The folder's name is kept beside the failure, so that the caller can still remove
            // what was made.
            made.failure = std::string("mkdir: ") + std::strerror(errno);
            return made;
        }
    }
    // The song names are relative to this folder, so the same constants serve as file paths here
    // and as MPD's URIs in HasSong and PlayOnly.
    const std::string music = made.folder + "/music/";
    // From here on a step runs only while `failure` is empty, so the first failure is the one
    // returned and no later song hides it.
    made.failure = MakeSong(music + TaggedSong, {"TITLE=Sine Wave", "ARTIST=Tester"});
    if (made.failure.empty())
        made.failure = MakeSong(music + UntaggedSong, {});
    if (made.failure.empty())
        made.failure = MakeSong(music + TitleOnlySong, {"TITLE=Only A Title"});
    for (const std::string& untagged : {std::string(CarriageReturnSong), std::string(EscapeSong),
                                        std::string(BackslashSong), LongFoldersSong})
        if (made.failure.empty())
            made.failure = MakeSong(music + untagged, {});
    if (made.failure.empty())
        made.failure =
            MakeSong(music + JapaneseTitleSong, {"TITLE=" + JapaneseTitle, "ARTIST=Tester"});
    if (made.failure.empty())
        made.failure =
            MakeSong(music + AlbumSong, {"TITLE=Sine Wave", "ARTIST=Tester", "ALBUM=Test Tones"});
    // The pairs hold pointers, so that the 5,000 and 40,000 bytes of title are not copied into the
    // list.
    for (const auto& [song, title] :
         {std::pair{LongTitleSong, &LongTitle}, std::pair{LongerTitleSong, &LongerTitle}})
        if (made.failure.empty())
            made.failure = MakeSong(music + song, {"TITLE=" + *title, "ARTIST=Tester"});
    if (made.failure.empty())
        made.failure = MakeUrlSongs(SOX_PROGRAM, METAFLAC_PROGRAM, music + UrlSongsFolder);
    return made;
}

namespace {

// Shared by the three Start functions. A failure after the spawn can leave the process running in
// mpd.process, so StopMpd is to be called then too.
std::string StartMpdWith(PrivateMpd& mpd, const std::string& music, const std::string& folder,
                         const std::string& output) {
    mpd.folder = folder;
    mpd.socket = folder + "/socket";
    // A state left by an earlier start would bring its queue back.
    unlink((folder + "/state").c_str());
    const std::string configuration = folder + "/mpd.conf";
    if (!WriteFile(configuration, MpdConfiguration(music, folder, mpd.socket, output)))
        return "cannot write " + configuration;
    // --no-daemon keeps mpd in the foreground as the spawned process itself. Were it to fork away,
    // the pid held here would end at once, HasEnded would report a failure, and StopMpd would
    // signal the wrong process.
    mpd.process = Spawn({MPD_PROGRAM, "--no-daemon", configuration});
    const SteadyTime deadline = SteadyClock::now() + StartBound;
    Control control;
    // The first tries are expected to fail, as the socket is not there until mpd has read its
    // configuration.
    while (!(control = Connect(mpd.socket))) {
        // Looked at before the deadline, so that a bad configuration is reported at once with
        // mpd's own error text and not as a timeout 10 s later.
        if (HasEnded(mpd.process)) {
            const RunResult ended = Finish(mpd.process, StopBound);
            return "mpd ended at once (status " + std::to_string(ended.exitStatus) +
                   "): " + ended.err;
        }
        if (SteadyClock::now() >= deadline)
            return "mpd did not answer on " + mpd.socket + " within the bound";
        std::this_thread::sleep_for(PollPause);
    }
    // This connection closes on return. The tag types cleared on it go with it, since MPD keeps
    // them per client, and a later ControlOf gets songs with their tags.
    return WaitForDatabase(*control);
}

} // namespace

std::string StartMpd(PrivateMpd& mpd, const std::string& folder) {
    return StartMpdWith(mpd, folder, folder, SilentOutput);
}

// Both MPDs read the same music, but this one's socket, database, state, pid and log lie in
// "/radio", so the two can run at once. MakeMusicFolder has already made that folder and its
// playlists.
std::string StartRadioMpd(PrivateMpd& mpd, const std::string& folder, int port) {
    return StartMpdWith(mpd, folder, folder + "/radio", RadioOutput(port));
}

// MPD accepts more than one bind_to_address, so the Unix socket stays open beside the TCP port,
// and ControlOf still goes through the socket.
std::string StartLoopbackMpd(PrivateMpd& mpd, const std::string& folder, int port) {
    const std::string listener =
        "bind_to_address \"127.0.0.1\"\nport \"" + std::to_string(port) + "\"\n";
    return StartMpdWith(mpd, folder, folder, listener + SilentOutput);
}

// Binding to port 0, which the zeroed address holds, lets the kernel choose a free port, and
// getsockname tells which. The probe is closed so that MPD can bind the port next; until then
// another process may take it. If no socket could be made, bind fails on -1 and the result is 0.
int FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(probe);
    return port;
}

std::string StartMpdForTest(PrivateMpd& mpd, const MusicFolder& music) {
    // libmpdclient takes its defaults from these variables and child processes inherit them, so
    // they go before any program under test is started.
    for (const char* variable : {"MPD_HOST", "MPD_PORT", "MPD_TIMEOUT"})
        unsetenv(variable);
    // Comes before the folder is used, since a failed MakeMusicFolder may have left its name
    // empty.
    if (!music.failure.empty())
        return music.failure;
    ClearPlayerPipe();
    return StartMpd(mpd, music.folder);
}

std::string HostWithPassword(const PrivateMpd& mpd) {
    return std::string(MpdPassword) + "@" + mpd.socket;
}

void StopMpd(PrivateMpd& mpd) {
    // Also keeps kill from getting a pid of 0 or -1, which would signal the test's own process
    // group or every process it may signal.
    if (mpd.process.pid <= 0)
        return;
    // A stopped process does not act on SIGTERM until it is continued, so without this the whole
    // StopBound would pass.
    kill(mpd.process.pid, SIGCONT); // a test may have stopped it
    Stop(mpd.process, SIGTERM, StopBound);
}

// Tries once and does not wait, so it belongs after a Start function that succeeded. MPD closes
// the connection after MpdIdleCloseSeconds of silence; a test that waits longer needs a new one.
Control ControlOf(const PrivateMpd& mpd) {
    return Connect(mpd.socket);
}

namespace {

std::string PlayOnlyOnce(mpd_connection& control, const std::string& uri, float pauseAt) {
    // The queue is emptied first, so that position 0 is sure to be this song.
    if (!mpd_run_clear(&control) || !mpd_run_add(&control, uri.c_str()) ||
        !mpd_run_play_pos(&control, 0))
        return "cannot play " + uri + ": " + ErrorOf(control);
    // Returns here on a failure, and also with the empty string of success when a negative
    // `pauseAt` asks for no pause.
    if (std::string failure = WaitForState(
            control, [](const PlayerState& s) { return s.state == MPD_STATE_PLAY; }, "play");
        !failure.empty() || pauseAt < 0)
        return failure;
    // Paused before the seek, so that the place does not run on while the status is polled.
    if (!mpd_run_pause(&control, true) || !SeekWhenSeekable(control, pauseAt))
        return "cannot pause at " + std::to_string(pauseAt) + ": " + ErrorOf(control);
    const auto wantedMs = static_cast<unsigned>(pauseAt * 1000);
    return WaitForState(
        control,
        [wantedMs](const PlayerState& s) {
            // The margin is added on both sides instead of subtracted, because the values are
            // unsigned and 0 - 100 would wrap round. A pauseAt of 12.5 gives 12500, and 12400 to
            // 12600 ms are accepted.
            return s.state == MPD_STATE_PAUSE && s.elapsedMs + 100 >= wantedMs &&
                   s.elapsedMs <= wantedMs + 100;
        },
        "the pause at the place asked for");
}

} // namespace

// A loaded machine can make MPD stop a song it has just begun, and the pause or seek then finds it
// "Not playing": the song is played again, until the bound.
std::string PlayOnly(mpd_connection& control, const std::string& uri, float pauseAt) {
    // Only decides whether another try begins: one begun just before it still has its own waits,
    // so a call can last longer than StateBound.
    const SteadyTime deadline = SteadyClock::now() + StateBound;
    for (;;) {
        std::string failure = PlayOnlyOnce(control, uri, pauseAt);
        // Success leaves here too, as an empty string does not hold the words.
        if (failure.find("Not playing") == std::string::npos || SteadyClock::now() >= deadline)
            return failure;
        // libmpdclient refuses further commands while an error is set, so the next try needs it
        // cleared.
        mpd_connection_clear_error(&control);
    }
}

std::string StopPlaying(mpd_connection& control) {
    if (!mpd_run_stop(&control))
        return "cannot stop: " + ErrorOf(control);
    return WaitForState(
        control, [](const PlayerState& s) { return s.state == MPD_STATE_STOP; }, "stop");
}

std::string StartPlayingOnly(mpd_connection& control, const std::string& uri) {
    if (!mpd_run_clear(&control) || !mpd_run_add(&control, uri.c_str()) ||
        !mpd_run_play_pos(&control, 0))
        return "cannot play " + uri + ": " + ErrorOf(control);
    return "";
}

std::string SeekTo(mpd_connection& control, float at) {
    if (!SeekWhenSeekable(control, at))
        return "cannot seek to " + std::to_string(at) + ": " + ErrorOf(control);
    const auto wantedMs = static_cast<unsigned>(at * 1000);
    return WaitForState(
        control,
        [wantedMs](const PlayerState& s) {
            // The upper margin is wider than in PlayOnlyOnce because the song may be playing on
            // between the seek and the poll: a seek to 10 s accepts 9900 to 11000 ms. The state
            // itself is not tested, so a paused song passes as well.
            return s.elapsedMs + 100 >= wantedMs && s.elapsedMs <= wantedMs + 1000;
        },
        "the place asked for");
}

// The wanted state is sent outright and not as a toggle, so asking for the state MPD is already in
// changes nothing.
std::string PauseOrPlay(mpd_connection& control, bool pause) {
    if (!mpd_run_pause(&control, pause))
        return "cannot pause: " + ErrorOf(control);
    const mpd_state wanted = pause ? MPD_STATE_PAUSE : MPD_STATE_PLAY;
    return WaitForState(
        control, [wanted](const PlayerState& s) { return s.state == wanted; },
        "the state asked for");
}
