// Untagged songs whose names a player's URL must carry exactly: characters a URL reserves, a '%'
// that reads as an escape, a folder whose name starts as a fragment would.
#pragma once

#include <string>

inline constexpr const char* UrlSongs[] = {"Who? Me.flac", "a#b.flac", "Track %41.flac",
                                           "Track%41.flac", "#1 Hits/01 Intro.flac"};

// The name the tool shows for the song: its file name.
std::string FileNameOf(const std::string& song);

// Makes the songs (see MakeToneSong) in `folder`, an existing folder, and the folders they lie in
// (mode 0755, files as the umask leaves them: readable by a player of another user). Empty when
// made, else what went wrong.
std::string MakeUrlSongs(const std::string& sox, const std::string& metaflac,
                         const std::string& folder);
