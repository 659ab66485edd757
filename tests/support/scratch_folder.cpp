/*
 * Makes and removes uniquely named folders for tests, reporting failure by an empty path rather
 * than by throwing.
 */
#include "support/scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

std::string MakeScratchFolder(const std::string& prefix) {
    const std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, NUL-ended copy.
    std::vector<char> made(pattern.begin(), pattern.end());
    made.push_back('\0');
    return mkdtemp(made.data()) ? std::string(made.data()) : std::string();
}

void RemoveScratchFolder(const std::string& folder) {
    if (folder.empty())
        return;
    std::error_code ignored; // what cannot be removed stays, and the test goes on
    std::filesystem::remove_all(folder, ignored);
}
