// The password the stand-in sends to MPD, read from a file so that it never stands on the command
// line.
#pragma once

#include <string>
#include <vector>

struct MpdPassword {
    std::string text;
    std::vector<std::string> warnings; // for stderr; they never hold the password
};

// The file's first line, without its line end. Throws a StandinFailure with ExitBadUsage when the
// file cannot be read, is not a regular file, is larger than MostPasswordFileBytes or its first
// line is empty. Warns when others than its owner may read it.
MpdPassword ReadMpdPassword(const std::string& file);
