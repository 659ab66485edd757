/*
 * Fills a new scratch folder with tone songs, one after another, and opens it to other users as
 * the last step. The steps share one failure text: the first step that fails sets it, and each
 * later one runs only while it is empty, so the caller reads the first reason.
 */
#include "song_folder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "support/tone_song.h"
#include "support/url_songs.h"

namespace {

// A 30 s sine tone, with exactly the tags given.
std::string MakeSong(const std::string& path, const std::vector<std::string>& tags) {
    return MakeToneSong(SOX_PROGRAM, METAFLAC_PROGRAM, path, tags);
}

} // namespace

SongFolder MakeSongFolder() {
    SongFolder made{MakeScratchFolder("mpris-test"), ""};
    if (made.folder.empty())
        return {"", std::string("mkdtemp: ") + std::strerror(errno)};
    const std::string folder = made.folder + "/";
    made.failure = MakeSong(folder + TaggedSong, {"TITLE=Sine Wave", "ARTIST=Tester"});
    if (made.failure.empty())
        made.failure = MakeSong(folder + OtherSong, {"TITLE=Second Song", "ARTIST=Other One"});
    if (made.failure.empty())
        made.failure =
            MakeSong(folder + AlbumSong, {"TITLE=Sine Wave", "ARTIST=Tester", "ALBUM=Test Tones"});
    if (made.failure.empty())
        made.failure = MakeSong(folder + UntaggedSong, {});
    if (made.failure.empty())
        made.failure = MakeSong(folder + BackslashSong, {});
    if (made.failure.empty())
        made.failure = MakeUrlSongs(SOX_PROGRAM, METAFLAC_PROGRAM, made.folder);
    // Readable by a player of another user.
    if (made.failure.empty() && chmod(made.folder.c_str(), 0755) != 0)
        made.failure = std::string("chmod: ") + std::strerror(errno);
    // After a failed song or chmod the folder's path is still given beside the reason, so that the
    // caller can remove what was made.
    return made;
}
