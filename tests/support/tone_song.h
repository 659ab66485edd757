// Songs for the real players the tests run: tones made with sox, tagged with metaflac.
#pragma once

#include <string>
#include <vector>

// A 30 s sine tone at `path` (a .flac), with exactly the tags given ("TITLE=...", their UTF-8
// bytes stored as they are, whatever the locale); empty when made, else what went wrong.
std::string MakeToneSong(const std::string& sox, const std::string& metaflac,
                         const std::string& path, const std::vector<std::string>& tags);
