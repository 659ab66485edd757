// A real MPD of the test's own: a private configuration, music files made for it, a Unix socket
// in a temporary folder, null audio output, and a password. Nothing of it outlives the test.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/process_runner.h"
#include "support/scratch_folder.h"

#include <mpd/client.h>

// The music folder and the files in it, made once with sox and metaflac.
struct MusicFolder {
    std::string folder;  // the temporary folder that holds the music and every MPD file
    std::string failure; // empty when it was made
};

constexpr const char* MpdPassword = "letmein";
// MPD closes a client's connection after this long without a word from it.
constexpr int MpdIdleCloseSeconds = 2;
// Each 30 s long.
constexpr const char* TaggedSong = "tagged.flac"; // TITLE "Sine Wave", ARTIST "Tester"
constexpr const char* UntaggedSong = "plain/untagged tone.flac"; // no tags
constexpr const char* TitleOnlySong = "plain/title only.flac";   // TITLE only
constexpr const char* AlbumSong = "plain/on an album.flac"; // "Sine Wave", "Tester", "Test Tones"
// Names and tags as real collections hold them; all without tags unless said.
constexpr const char* CarriageReturnSong = "odd/cr\rQUIT :bye.flac";
constexpr const char* EscapeSong = "odd/esc\033[2J.flac";
constexpr const char* BackslashSong = "odd/AC\\DC live.flac";
extern const std::string LongFoldersSong; // two folders of 200 bytes, then "04 long way.flac"
constexpr const char* JapaneseTitleSong = "odd/japanese.flac"; // ARTIST "Tester", a 42-byte TITLE
extern const std::string JapaneseTitle;                        // 14 three-byte characters
// ARTIST "Tester" and a TITLE longer than a line libmpdclient reads (4 KiB): 5,000 bytes; and one
// longer than the source takes of a line (MostMpdLineBytes).
constexpr const char* LongTitleSong = "odd/long title.flac";
extern const std::string LongTitle;
constexpr const char* LongerTitleSong = "odd/longer title.flac";
extern const std::string LongerTitle;
// The folder that holds support/url_songs.h's songs, each as UrlSongsFolder "/" its name.
constexpr const char* UrlSongsFolder = "urls";

// Removed with RemoveScratchFolder. Its failure names what is missing when mpd, sox or metaflac
// is not installed.
MusicFolder MakeMusicFolder();

struct PrivateMpd {
    std::string folder;
    std::string socket; // the path MPD listens on, and nothing else
    Spawned process;
};

// Starts MPD on the folder and waits (bounded) until it answers and its database holds the songs.
// Gives the reason when it cannot.
std::string StartMpd(PrivateMpd& mpd, const std::string& folder);
// A second MPD that plays into an httpd output on 127.0.0.1:`port` named "Test Radio": a stream
// for the first. Its files lie in a folder of its own inside `folder`.
constexpr const char* RadioName = "Test Radio";
std::string StartRadioMpd(PrivateMpd& mpd, const std::string& folder, int port);
// An MPD that listens on 127.0.0.1:`port` too.
std::string StartLoopbackMpd(PrivateMpd& mpd, const std::string& folder, int port);
// A port on 127.0.0.1 that was free a moment ago; 0 when none could be found.
int FreeLoopbackPort();
// Readies a test that runs the test copies of the programs against an MPD of its own on `music`
// (made once for the test's suite): what the developer's shell says of MPD reaches none of them,
// no pipe is left of a run before (ClearPlayerPipe), and MPD runs. Gives the reason when it
// cannot.
std::string StartMpdForTest(PrivateMpd& mpd, const MusicFolder& music);
// MPD_HOST as libmpdclient reads it, to reach the MPD with its password: "password@socket".
std::string HostWithPassword(const PrivateMpd& mpd);
// SIGTERM and a bounded wait; SIGKILL after it. Safe when not started or already stopped.
void StopMpd(PrivateMpd& mpd);

// A control connection of the test's own, with the password sent; nullptr on failure.
struct ControlFree {
    void operator()(mpd_connection* connection) const;
};
using Control = std::unique_ptr<mpd_connection, ControlFree>;
Control ControlOf(const PrivateMpd& mpd);

// Puts the one song in the queue and plays it; with `pauseAt` >= 0 it is paused there. Waits
// (bounded) until MPD reports that state. Gives the reason when it cannot.
std::string PlayOnly(mpd_connection& control, const std::string& uri, float pauseAt);
std::string StopPlaying(mpd_connection& control);
// The same without waiting for MPD to play: for a stream, which MPD may drop at first.
std::string StartPlayingOnly(mpd_connection& control, const std::string& uri);
// Seeks in the song MPD plays or pauses in, and waits (bounded) until MPD reports the place.
std::string SeekTo(mpd_connection& control, float at);
// Pauses (or plays on), and waits (bounded) until MPD reports that state.
std::string PauseOrPlay(mpd_connection& control, bool pause);

struct MpdNow {
    mpd_state state;
    unsigned elapsedMs;
};
// What MPD's status says now; nothing when it cannot be asked.
std::optional<MpdNow> MpdNowOf(mpd_connection& control);
