/*
 * Builds the oddly named songs under a given folder, making a song's own subfolder before the song
 * and stopping at the first failure, whose text it returns.
 */
#include "support/url_songs.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "support/tone_song.h"

std::string FileNameOf(const std::string& song) {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
    return song.substr(song.rfind('/') + 1);
}

std::string MakeUrlSongs(const std::string& sox, const std::string& metaflac,
                         const std::string& folder) {
    for (const std::string song : UrlSongs) {
        const std::size_t slash = song.rfind('/');
        if (slash != std::string::npos) {
            const std::string inner = folder + "/" + song.substr(0, slash);
            // A folder that already exists is accepted, so a second run passes here. mkdir makes
            // one level only.
            if (mkdir(inner.c_str(), 0755) != 0 && errno != EEXIST)
                return "mkdir " + inner + ": " + std::strerror(errno);
        }
        if (std::string failure = MakeToneSong(sox, metaflac, folder + "/" + song, {});
            !failure.empty())
            return failure;
    }
    return "";
}
