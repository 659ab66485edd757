#include "follow/follow_options.h"

#include <array>
#include <string>

#include "base/option_table.h"
#include "base/stderr_lines.h"

namespace {

// The one table of the follower's options: it reads the command line and writes their help.
enum Row : std::size_t { Idle, Help, Version };
const std::array<OptionSpec, 3> OptionRows{{
    {"--idle", "TEXT", ValueUse::Required,
     "print TEXT in place of \"i'm not playing anything..\" (an empty TEXT prints an empty "
     "line)"},
    {"--help", "", ValueUse::None, "show this text"},
    {"--version", "", ValueUse::None, "show the version"},
}};

// The synopsis from the table: the options that go with following, then --help and --version
// each alone.
std::string Synopsis() {
    std::string text = "usage: nowplaying-follow";
    for (const OptionSpec& spec : OptionRows)
        if (&spec != &OptionRows[Help] && &spec != &OptionRows[Version]) {
            text += " [";
            text += spec.name;
            if (!spec.argument.empty()) {
                text += ' ';
                text += spec.argument;
            }
            text += ']';
        }
    text += "\n";
    for (std::size_t row : {Help, Version}) {
        text += "       nowplaying-follow ";
        text += OptionRows[row].name;
        text += "\n";
    }
    return text;
}

// --idle's text, kept for as long as the follower runs.
std::string idleText;

} // namespace

bool ParseFollowOptions(int argc, char** argv, FollowOptions& options) {
    const ReadOptions read = ReadCommandLine(OptionRows, argc, argv);
    if (!read.mistake.empty()) {
        WriteStderrLine(read.mistake);
        return false;
    }
    for (const TakenOption& taken : read.taken) {
        if (taken.row == Idle) {
            idleText = taken.value.value_or("");
            options.idleText = idleText.c_str();
        } else if (taken.row == Help)
            options.help = true;
        else if (taken.row == Version)
            options.version = true;
    }
    return true;
}

std::string FollowUsageText(const std::string& pipeFolder) {
    constexpr std::size_t Columns = 80;
    return Synopsis() + "\n" +
           WrapWords("Prints the line that nowplaying would print now, ended by LF alone, and "
                     "again each time that line changes, told by the player on the pipe "
                     "/pipe/wavo (the socket " +
                         pipeFolder +
                         "/wavo); nothing while nothing changes. With no player serving, it "
                         "prints the idle line and waits for one to serve, again and again, "
                         "until SIGINT, SIGTERM or SIGHUP.",
                     Columns) +
           "\n" + OptionList(OptionRows) + "\n" +
           WrapWords("Exit status: 0 stopped by a signal, or --help or --version; 1 no "
                     "descriptor for signals or inotify; 2 a bad option or value; 3 the help or "
                     "the version cannot be written (standard output full, failing or closed). "
                     "When standard output fails while it follows, it says \"Runtime error N at "
                     "XXXXXXXX TID=1.\" and exits with status N, as nowplaying does: 6 closed, "
                     "29 I/O error, 31 other, 39 file-size limit, 109 no reader, 112 device "
                     "full.",
                     Columns);
}

const char* FollowVersionText() {
    return "nowplaying-follow " FOLLOW_VERSION "\n";
}
