#include "support/tone_song.h"

#include "support/process_runner.h"

namespace {

constexpr auto MakeBound = 10s; // sox and metaflac on a short file

// Runs the program to its end; empty when it ended with status 0, else what went wrong.
std::string FailureOfRun(const std::vector<std::string>& argv, std::chrono::milliseconds bound) {
    const RunResult result = RunProgram(argv, bound);
    if (result.exitStatus == 0)
        return "";
    return argv[0] + " failed (status " + std::to_string(result.exitStatus) + "): " + result.err;
}

} // namespace

std::string MakeToneSong(const std::string& sox, const std::string& metaflac,
                         const std::string& path, const std::vector<std::string>& tags) {
    if (std::string failure = FailureOfRun(
            {sox, "-n", "-r", "8000", "-c", "1", path, "synth", "30", "sine", "440"}, MakeBound);
        !failure.empty())
        return failure;
    // Tags go in as the bytes given: without the flag metaflac converts them from the locale's
    // character set, which under env -i (no UTF-8 locale) makes each non-ASCII byte a '#'.
    std::vector<std::string> tagging{metaflac, "--no-utf8-convert", "--remove-all-tags"};
    for (const std::string& tag : tags)
        tagging.push_back("--set-tag=" + tag);
    tagging.push_back(path);
    return FailureOfRun(tagging, MakeBound);
}
