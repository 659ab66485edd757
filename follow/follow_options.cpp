#include "follow/follow_options.h"

#include <cstdio>
#include <cstring>

#include "base/stderr_lines.h"

namespace {

constexpr char IdleOption[] = "--idle";

bool BadUsage(const char* what, const char* argument) {
    char line[512];
    std::snprintf(line, sizeof line, "%s %s (see --help)", what, argument);
    WriteStderrLine(line);
    return false;
}

bool TakeFlag(bool& flag, const char* argument) {
    if (flag)
        return BadUsage("given twice:", argument);
    flag = true;
    return true;
}

bool TakeIdle(FollowOptions& options, const char* text) {
    if (options.idleText)
        return BadUsage("given twice:", IdleOption);
    options.idleText = text;
    return true;
}

} // namespace

bool ParseFollowOptions(int argc, char** argv, FollowOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const size_t idleLength = sizeof IdleOption - 1;
        bool taken = true;
        if (std::strcmp(argument, "--help") == 0)
            taken = TakeFlag(options.help, argument);
        else if (std::strcmp(argument, "--version") == 0)
            taken = TakeFlag(options.version, argument);
        else if (std::strcmp(argument, IdleOption) == 0) {
            if (i + 1 == argc)
                return BadUsage("a text must follow", IdleOption);
            taken = TakeIdle(options, argv[++i]);
        } else if (std::strncmp(argument, IdleOption, idleLength) == 0 &&
                   argument[idleLength] == '=')
            taken = TakeIdle(options, argument + idleLength + 1);
        else if (argument[0] == '-' && argument[1] != '\0')
            return BadUsage("unknown option", argument);
        else
            return BadUsage("unexpected argument", argument);
        if (!taken)
            return false;
    }
    return true;
}

const char* FollowUsageText() {
    return "usage: nowplaying-follow [--idle TEXT]\n"
           "       nowplaying-follow --help\n"
           "       nowplaying-follow --version\n"
           "\n"
           "Prints the line that nowplaying would print now, ended by LF alone, and again\n"
           "each time that line changes, told by the player on the pipe /pipe/wavo (the\n"
           "socket <base>/os2pipe-<uid>/wavo); nothing while nothing changes. With no\n"
           "player serving, it prints the idle line and waits for one to serve, again and\n"
           "again, until SIGINT, SIGTERM or SIGHUP.\n"
           "\n"
           "  --idle TEXT    print TEXT in place of \"i'm not playing anything..\" (an\n"
           "                 empty TEXT prints an empty line)\n"
           "  --help         show this text\n"
           "  --version      show the version\n"
           "\n"
           "Exit status: 0 stopped by a signal, or --help or --version; 1 no descriptor\n"
           "for signals or inotify; 2 a bad option; 3 the help or the version cannot be\n"
           "written. When standard output fails it\n"
           "says \"Runtime error N at XXXXXXXX TID=1.\" and exits with status N, as\n"
           "nowplaying does: 6 closed, 29 I/O error, 31 other, 39 file-size limit, 109 no\n"
           "reader, 112 device full.\n";
}

const char* FollowVersionText() {
    return "nowplaying-follow " FOLLOW_VERSION "\n";
}
