// nowplaying-follow: prints the line that nowplaying would print now, and again each time it
// changes, for a status bar that reads lines. The player tells each change; nothing is polled.
#include <cstdio>

#include "base/exit_status.h"
#include "base/stderr_lines.h"
#include "follow/follow_loop.h"
#include "follow/follow_options.h"
#include "platform/os2.h"

namespace {

int Print(const char* text) {
    return std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 ? ExitHelpUnwritten : 0;
}

} // namespace

int main(int argc, char** argv) {
    NameStderrLines("nowplaying-follow");
    // The tool's own start: a write to a bar that went away comes back as a failed write.
    StartProcess();
    FollowOptions options;
    if (!ParseFollowOptions(argc, argv, options))
        return ExitBadUsage;
    if (options.help)
        return Print(FollowUsageText());
    if (options.version)
        return Print(FollowVersionText());
    return FollowPlayer(options);
}
