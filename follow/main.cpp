// nowplaying-follow: prints the line that nowplaying would print now, and again each time it
// changes, for a status bar that reads lines. The player tells each change; nothing is polled.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/exit_status.h"
#include "base/option_table.h"
#include "base/stderr_lines.h"
#include "follow/follow_loop.h"
#include "follow/follow_options.h"
#include "platform/os2.h"
#include "platform/pipe_names.h"

namespace {

std::string PipeFolder() {
    char folder[PipeSocketPathSize];
    return PipeFolderShown(PipeFolderPath(folder) ? folder : nullptr);
}

// As the stand-in does: the help or the version it cannot write is said in one line, status 3.
int Print(std::string_view text, const char* what) {
    const std::string failed = WriteHelp(text, what, false);
    if (failed.empty())
        return 0;
    WriteStderrLine(failed);
    return ExitHelpUnwritten;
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
        return Print(FollowUsageText(PipeFolder()), "help");
    if (options.version)
        return Print(FollowVersionText(), "version");
    return FollowPlayer(options);
}
