/*
 * Takes a snapshot of a process from /proc by counting its open descriptors and picking two memory
 * figures out of its status text. A process that is gone gives an empty text and no folder, so
 * each figure becomes -1.
 */
#include "support/process_usage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The number after `key` on its line of /proc/<pid>/status, in KiB.
long StatusField(const std::string& status, const std::string& key) {
    // The newline and colon make the key match a whole field name; for VmRSS the number is sought
    // 5 + 2 characters on, and strtol skips the blanks.
    const std::size_t at = status.find("\n" + key + ":");
    if (at == std::string::npos)
        return -1;
    return std::strtol(status.c_str() + at + key.size() + 2, nullptr, 10);
}

int EntriesOf(const std::string& folder) {
    std::error_code failed;
    int entries = 0;
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed))
        ++entries;
    return failed ? -1 : entries;
}

} // namespace

ProcessUsage UsageOf(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    std::ifstream file(process + "/status");
    const std::string status((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    return ProcessUsage{EntriesOf(process + "/fd"), StatusField(status, "VmRSS"),
                        StatusField(status, "VmSize")};
}
