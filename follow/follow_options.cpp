#include "follow/follow_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/stderr_lines.h"
#include "follow/shown_text.h"
#include "query/line_texts.h"

namespace {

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

// The options that take a value, as "--name VALUE" or "--name=VALUE".
enum class Valued {
    Idle,
    Format,
    Json,
    Escape,
    Width,
    ScrollStep,
    Playing,
    Paused,
    Stopped,
    PlayingColor,
    PausedColor,
    StoppedColor,
};

struct ValuedOption {
    const char* name;
    Valued which;
};

constexpr ValuedOption ValuedOptions[] = {
    {"--idle", Valued::Idle},
    {"--format", Valued::Format},
    {"--json", Valued::Json},
    {"--escape", Valued::Escape},
    {"--width", Valued::Width},
    {"--scroll-step", Valued::ScrollStep},
    {"--playing", Valued::Playing},
    {"--paused", Valued::Paused},
    {"--stopped", Valued::Stopped},
    {"--playing-color", Valued::PlayingColor},
    {"--paused-color", Valued::PausedColor},
    {"--stopped-color", Valued::StoppedColor},
};
constexpr std::size_t ValuedCount = sizeof ValuedOptions / sizeof ValuedOptions[0];

struct Reading {
    FollowOptions& options;
    bool given[ValuedCount] = {};
    bool escapeGiven = false;
    bool scrollGiven = false;
};

bool TakeFormat(FollowOptions& options, const char* text) {
    TemplateFault fault;
    if (ReadSongTemplate(text, options.format, fault)) {
        options.form.format = &options.format;
        return true;
    }
    char line[512];
    std::snprintf(line, sizeof line, "--format: at byte %zu: %s", fault.at, fault.what);
    WriteStderrLine(line);
    return false;
}

bool TakeNumber(const char* name, const char* text, long least, long most, long& number) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '+' || text[0] == '-' ||
        value < least || value > most) {
        char what[128];
        std::snprintf(what, sizeof what, "%s takes a whole number from %ld to %ld, not", name,
                      least, most);
        return BadUsage(what, text);
    }
    number = value;
    return true;
}

bool TakeShowable(const char* name, const char* text, std::string_view& taken) {
    if (!IsShowable(text)) {
        char what[128];
        std::snprintf(what, sizeof what, "%s takes UTF-8 text without control characters:", name);
        return BadUsage(what, name);
    }
    taken = text;
    return true;
}

// A color as i3bar reads it: #RRGGBB.
bool TakeColor(const char* name, const char* text, std::string_view& taken) {
    const std::string_view color = text;
    if (color.size() != 7 || color[0] != '#' ||
        color.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos) {
        char what[128];
        std::snprintf(what, sizeof what, "%s takes a color as #RRGGBB, not", name);
        return BadUsage(what, text);
    }
    taken = color;
    return true;
}

bool TakeJson(SongLineForm& form, const char* text) {
    if (std::strcmp(text, "waybar") == 0)
        form.shape = LineShape::Waybar;
    else if (std::strcmp(text, "i3blocks") == 0)
        form.shape = LineShape::I3blocks;
    else
        return BadUsage("--json takes waybar or i3blocks, not", text);
    return true;
}

bool TakeEscape(SongLineForm& form, const char* text) {
    if (std::strcmp(text, "none") == 0)
        form.escape = Escape::None;
    else if (std::strcmp(text, "pango") == 0)
        form.escape = Escape::Pango;
    else if (std::strcmp(text, "json") == 0)
        form.escape = Escape::Json;
    else
        return BadUsage("--escape takes none, pango or json, not", text);
    return true;
}

bool TakeValue(Reading& reading, const ValuedOption& option, const char* value) {
    FollowOptions& options = reading.options;
    SongLineForm& form = options.form;
    long width = 0;
    switch (option.which) {
    case Valued::Idle:
        options.idleText = value;
        return true;
    case Valued::Format:
        return TakeFormat(options, value);
    case Valued::Json:
        return TakeJson(form, value);
    case Valued::Escape:
        reading.escapeGiven = true;
        return TakeEscape(form, value);
    case Valued::Width:
        if (!TakeNumber(option.name, value, 1, static_cast<long>(MostWidthColumns), width))
            return false;
        form.width = static_cast<std::size_t>(width);
        return true;
    case Valued::ScrollStep:
        return TakeNumber(option.name, value, 100, 60000, options.scrollStepMs);
    case Valued::Playing:
        return TakeShowable(option.name, value, form.icons.playing);
    case Valued::Paused:
        return TakeShowable(option.name, value, form.icons.paused);
    case Valued::Stopped:
        return TakeShowable(option.name, value, form.icons.stopped);
    case Valued::PlayingColor:
        return TakeColor(option.name, value, form.playingColor);
    case Valued::PausedColor:
        return TakeColor(option.name, value, form.pausedColor);
    case Valued::StoppedColor:
        return TakeColor(option.name, value, form.stoppedColor);
    }
    return false;
}

// The valued option `argument` names, with its value from itself or the next argument; -1 when
// it names none, 0 on bad usage, 1 when taken.
int TakeValued(Reading& reading, int argc, char** argv, int& i) {
    const char* argument = argv[i];
    for (std::size_t at = 0; at < ValuedCount; ++at) {
        const ValuedOption& option = ValuedOptions[at];
        const std::size_t length = std::strlen(option.name);
        const char* value = nullptr;
        if (std::strcmp(argument, option.name) == 0) {
            if (i + 1 == argc)
                return BadUsage("a value must follow", option.name) ? 1 : 0;
            value = argv[++i];
        } else if (std::strncmp(argument, option.name, length) == 0 && argument[length] == '=') {
            value = argument + length + 1;
        } else {
            continue;
        }
        if (reading.given[at])
            return BadUsage("given twice:", option.name) ? 1 : 0;
        reading.given[at] = true;
        if (option.which != Valued::Idle)
            reading.options.songLine = true;
        return TakeValue(reading, option, value) ? 1 : 0;
    }
    return -1;
}

// What the options mean together: the escape each shape implies, and what needs what.
bool CheckTogether(Reading& reading) {
    SongLineForm& form = reading.options.form;
    if (reading.scrollGiven && form.width == 0)
        return BadUsage("--scroll needs", "--width");
    if (form.shape != LineShape::Text && form.escape == Escape::Json)
        return BadUsage("--json writes JSON itself: leave out", "--escape json");
    if (form.shape == LineShape::Waybar && !reading.escapeGiven)
        form.escape = Escape::Pango; // waybar reads its texts as Pango markup
    return true;
}

} // namespace

bool ParseFollowOptions(int argc, char** argv, FollowOptions& options) {
    options.form.icons = {"\xE2\x96\xB6", "\xE2\x8F\xB8", "\xE2\x8F\xB9"}; // ▶ ⏸ ⏹
    Reading reading{options};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        bool taken = true;
        if (std::strcmp(argument, "--help") == 0) {
            taken = TakeFlag(options.help, argument);
        } else if (std::strcmp(argument, "--version") == 0) {
            taken = TakeFlag(options.version, argument);
        } else if (std::strcmp(argument, "--scroll") == 0) {
            taken = TakeFlag(reading.scrollGiven, argument);
            options.form.scroll = true;
            options.songLine = true;
        } else {
            const int valued = TakeValued(reading, argc, argv, i);
            if (valued == 0)
                return false;
            if (valued < 0 && argument[0] == '-' && argument[1] != '\0')
                return BadUsage("unknown option", argument);
            if (valued < 0)
                return BadUsage("unexpected argument", argument);
        }
        if (!taken)
            return false;
    }
    options.form.idleText = options.idleText ? options.idleText : IdleLineText;
    return CheckTogether(reading);
}

const char* FollowUsageText() {
    return "usage: nowplaying-follow [--idle TEXT]\n"
           "       nowplaying-follow [--format TEMPLATE] [--json waybar|i3blocks]\n"
           "                         [--escape none|pango|json] [--width N [--scroll]]\n"
           "                         [--scroll-step MS] [--playing|--paused|--stopped TEXT]\n"
           "                         [--playing-color|--paused-color|--stopped-color #RRGGBB]\n"
           "                         [--idle TEXT]\n"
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
           "With any of the options below it prints the song as the player knows it,\n"
           "whole, in place of the tool's line:\n"
           "  --format TEMPLATE  the text: {name} writes a field, [ ... ] only when every\n"
           "                 field in it has a text, \\{ \\} \\[ \\] \\\\ the character;\n"
           "                 fields: state icon title artist album station file song\n"
           "                 position length player (default: the tool's line, uncut:\n"
           "                 -\\[ playing \"{song}\" ({position}[/{length}]))\n"
           "  --json waybar|i3blocks  one JSON object a line, in that bar's keys\n"
           "  --escape none|pango|json  the text escaped for Pango markup or a JSON\n"
           "                 string (with --json waybar: pango; else none)\n"
           "  --width N      cut to N columns, ending in \"\xE2\x80\xA6\"\n"
           "  --scroll       with --width: a longer text scrolls while playing\n"
           "  --scroll-step MS  one character each MS milliseconds (500)\n"
           "  --playing, --paused, --stopped TEXT  what {icon} writes (\xE2\x96\xB6 \xE2\x8F\xB8 "
           "\xE2\x8F\xB9)\n"
           "  --playing-color, --paused-color, --stopped-color #RRGGBB  i3blocks' color\n"
           "\n"
           "Exit status: 0 stopped by a signal, or --help or --version; 1 no descriptor\n"
           "for signals or inotify; 2 a bad option, or a template that cannot be read; 3\n"
           "the help or the version cannot be written. When standard output fails it\n"
           "says \"Runtime error N at XXXXXXXX TID=1.\" and exits with status N, as\n"
           "nowplaying does: 6 closed, 29 I/O error, 31 other, 39 file-size limit, 109 no\n"
           "reader, 112 device full.\n";
}

const char* FollowVersionText() {
    return "nowplaying-follow " FOLLOW_VERSION "\n";
}
