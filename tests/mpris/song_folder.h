// Temporary songs for the MPRIS tests' players, made with sox and metaflac.
#pragma once

#include <string>

#include "support/scratch_folder.h"

// Each 30 s long.
struct SongFolder {
    std::string folder;
    std::string failure; // empty when made
};
constexpr const char* TaggedSong = "tagged.flac";     // TITLE "Sine Wave", ARTIST "Tester"
constexpr const char* OtherSong = "other.flac";       // TITLE "Second Song", ARTIST "Other One"
constexpr const char* AlbumSong = "on an album.flac"; // "Sine Wave", "Tester", ALBUM "Test Tones"
constexpr const char* UntaggedSong = "untagged tone.flac"; // no tags
constexpr const char* BackslashSong = "AC\\DC live.flac";  // no tags
// And the songs of support/url_songs.h, each at its name. The folder is readable by every user.
// Removed with RemoveScratchFolder.
SongFolder MakeSongFolder();
