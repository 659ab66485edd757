#include "standin/sources/mpd/mpd_password.h"

#include <sys/stat.h>

#include "base/small_file.h"
#include "base/standin_failure.h"
#include "standin/limits.h"

namespace {

constexpr const char* PasswordOption = "--mpd-password-file";

std::string FirstLine(const std::string& bytes) {
    // Without a newline find gives npos, and the whole text is the line.
    std::string line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

MpdPassword ReadMpdPassword(const std::string& file) {
    const SmallFile read = ReadSmallFile(PasswordOption, file, MostPasswordFileBytes);
    MpdPassword password;
    password.text = FirstLine(read.bytes);
    if (password.text.empty())
        throw BadUsage(std::string(PasswordOption) + " " + file + ": its first line is empty");
    // Mode 0640 leaves 040 here and warns; 0600 leaves 0.
    if ((read.mode & (S_IRWXG | S_IRWXO)) != 0)
        password.warnings.push_back(std::string(PasswordOption) + " " + file +
                                    ": others than its owner may read it (chmod 600 it)");
    return password;
}
