#include "standin/program/options.h"

#include <array>
#include <cstddef>

#include "base/standin_failure.h"
#include "player_wire.h"
#include "standin/limits.h"
#include "standin/record/clock_text.h"

namespace {

std::int64_t ClockTimeValue(const std::string& option, const std::string& value) {
    const std::optional<std::int64_t> seconds = ParseClockTime(value);
    if (!seconds)
        throw BadUsage(option + ": \"" + value + "\" is not a time as M:SS or H:MM:SS");
    return *seconds;
}

std::string FileName(const std::string& option, const std::string& value) {
    if (value.empty())
        throw BadUsage(option + " needs a file name");
    return value;
}

std::vector<std::string> PlayerNames(const std::string& option, const std::string& value) {
    std::vector<std::string> names;
    if (value.empty())
        return names;
    for (std::size_t start = 0;;) {
        const std::size_t comma = value.find(',', start);
        names.push_back(value.substr(start, comma - start));
        if (names.back().empty())
            throw BadUsage(option + ": a player's name is empty");
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

// --mpd's and --mpris's value is optional: joined by '=', or the next argument when that is no
// option.
enum class ValueUse { None, Required, Optional };

// The source an option picks: one source at most, and --mpd-password-file only with MPD.
enum class Picks { Song, FixedReply, Mpd, Mpris, Nothing };

// The synopsis' lines that serve the pipe (the song, --record, --mpd, --mpris), where an option
// for serving stands on each.
constexpr int ServingLines = 4;
constexpr int EveryServingLine = -1;

struct OptionRow {
    const char* name;
    const char* argument; // as --help shows it; "" for none
    ValueUse value;
    Picks picks;
    int usageLine;    // the line of the synopsis that shows it
    bool optional;    // shown in brackets there
    std::string help; // lines of at most 62 characters, apart by '\n'
    void (*apply)(StandinOptions& options, const std::string& option, const std::string& value);
};

std::string Number(std::size_t number) {
    return std::to_string(number);
}

// The texts of the song's tags are cut to their fields of the record, NUL aside.
const std::array<OptionRow, 14> OptionRows{{
    {"--path", "P", ValueUse::Required, Picks::Song, 0, true,
     "the file's path; '/' and '\\' separate its parts",
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.path = v; }},
    {"--title", "T", ValueUse::Required, Picks::Song, 0, true,
     "the title tag (at most " + Number(FirstTagRoom - 1) + " bytes beside an artist)",
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.title = v; }},
    {"--artist", "A", ValueUse::Required, Picks::Song, 0, true,
     "the artist tag (at most " + Number(SecondTagRoom - 1) + " bytes beside a title)",
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.artist = v; }},
    {"--length", "M:SS", ValueUse::Required, Picks::Song, 0, true,
     "the song's length, or H:MM:SS; 0:00 or none: no length known",
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.song.lengthSeconds = ClockTimeValue(n, v);
     }},
    {"--position", "M:SS", ValueUse::Required, Picks::Song, 0, true,
     "where the song is, or H:MM:SS; it advances with the clock,\n"
     "up to the length when one is known",
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.song.positionSeconds = ClockTimeValue(n, v);
     }},
    {"--paused", "", ValueUse::None, Picks::Song, 0, true, "keep the position still",
     [](StandinOptions& o, const std::string&, const std::string&) { o.song.paused = true; }},
    {"--record", "FILE", ValueUse::Required, Picks::FixedReply, 1, false,
     "send the file's bytes exactly as they are, at most " + Number(MostFixedReplyBytes) +
         "\n"
         "bytes, in place of a record; goes with no other option",
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.fixedReplyFile = FileName(n, v);
     }},
    {"--mpd", "[HOST[:PORT]|SOCKET-PATH]", ValueUse::Optional, Picks::Mpd, 2, false,
     "serve what MPD plays, followed through MPD's news, found\n"
     "where MPD's clients find it (MPD_HOST, MPD_PORT), or at\n"
     "HOST[:PORT], [IPV6]:PORT or /path/to/socket (or joined by\n"
     "'='). Stopped, or MPD unreachable (a line on stderr): the\n"
     "idle record",
     [](StandinOptions& o, const std::string&, const std::string& v) {
         o.mpd = v.empty() ? MpdAddress{} : MpdAddressFrom(v);
     }},
    {"--mpd-password-file", "FILE", ValueUse::Required, Picks::Nothing, 2, true,
     "send FILE's first line as MPD's password; without it,\n"
     "MPD_HOST=password@host gives one (with --mpd alone)",
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.mpdPasswordFile = FileName(n, v);
     }},
    {"--mpris", "[NAME[,NAME...]]", ValueUse::Optional, Picks::Mpris, 3, false,
     "serve what an MPRIS player on the session bus plays: any\n"
     "org.mpris.MediaPlayer2.*, or only those NAMEs, in that order\n"
     "of preference; the most recently active that plays, else\n"
     "that is paused. None, or no bus (a line on stderr): the\n"
     "idle record",
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.mpris = PlayerNames(n, v);
     }},
    {"--mpris-ignore", "NAME[,NAME...]", ValueUse::Required, Picks::Nothing, 3, true,
     "never show these players, a browser say (with --mpris)",
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.mprisIgnore = PlayerNames(n, v);
         if (o.mprisIgnore.empty())
             throw BadUsage(n + " needs a player's name");
     }},
    {"--background", "", ValueUse::None, Picks::Nothing, EveryServingLine, true,
     "return once the pipe is served, the player going on in the\n"
     "background: its process id on stdout and status 0, or why\n"
     "not on stderr and its status; a shell's next command finds\n"
     "the song",
     [](StandinOptions& o, const std::string&, const std::string&) { o.background = true; }},
    {"--help", "", ValueUse::None, Picks::Nothing, 4, false, "show this text",
     [](StandinOptions& o, const std::string&, const std::string&) { o.help = true; }},
    {"--version", "", ValueUse::None, Picks::Nothing, 5, false, "show the version",
     [](StandinOptions& o, const std::string&, const std::string&) { o.version = true; }},
}};

constexpr int UsageLines = 6;

const OptionRow* RowNamed(std::string_view name) {
    for (const OptionRow& row : OptionRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

std::size_t IndexOf(const OptionRow& row) {
    return static_cast<std::size_t>(&row - OptionRows.data());
}

StandinFailure StrayArgument(const char* argument) {
    return BadUsage("unexpected argument \"" + std::string(argument) + "\" (see --help)");
}

// The first option seen of each source, by the source's place in Picks.
using SourceOptions = std::array<const char*, 4>;

void CheckCombination(const StandinOptions& options, const SourceOptions& sources) {
    for (std::size_t later = 1; later < sources.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (sources[later] && sources[earlier])
                throw BadUsage(std::string(sources[later]) + " cannot be combined with " +
                               sources[earlier]);
    if (options.mpdPasswordFile && !options.mpd)
        throw BadUsage("--mpd-password-file goes only with --mpd");
    if (!options.mprisIgnore.empty() && !options.mpris)
        throw BadUsage("--mpris-ignore goes only with --mpris");
}

std::string Shown(const OptionRow& row) {
    return *row.argument ? std::string(row.name) + " " + row.argument : row.name;
}

// The synopsis: one line for each way to run it, wrapped within 80 columns.
std::string Synopsis() {
    constexpr std::size_t Columns = 80;
    std::string text;
    for (int line = 0; line < UsageLines; ++line) {
        const std::string head = line == 0 ? "usage: wavo-standin" : "       wavo-standin";
        std::string current = head;
        for (const OptionRow& row : OptionRows) {
            if (row.usageLine != line &&
                !(row.usageLine == EveryServingLine && line < ServingLines))
                continue;
            std::string item = Shown(row);
            if (row.optional)
                item = "[" + item + "]";
            if (current.size() + 1 + item.size() > Columns) {
                text += current + "\n";
                current = std::string(head.size(), ' ');
            }
            current += " " + item;
        }
        text += current + "\n";
    }
    return text;
}

// Each option and its help, the help starting at column 18 (on a line of its own below a longer
// option).
std::string OptionList() {
    constexpr std::size_t HelpColumn = 17;
    const std::string indent(HelpColumn, ' ');
    std::string text;
    for (const OptionRow& row : OptionRows) {
        std::string line = "  " + Shown(row);
        if (line.size() + 1 > HelpColumn) {
            text += line + "\n";
            line = indent;
        } else {
            line.resize(HelpColumn, ' ');
        }
        const std::string_view help = row.help;
        for (std::size_t start = 0;;) {
            const std::size_t end = help.find('\n', start);
            text +=
                (start == 0 ? line : indent) + std::string(help.substr(start, end - start)) + "\n";
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }
    return text;
}

} // namespace

StandinOptions ParseOptions(int argc, const char* const* argv) {
    StandinOptions options;
    std::array<bool, OptionRows.size()> seen{};
    SourceOptions sources{};
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        std::optional<std::string> value;
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
        }
        const OptionRow* row = RowNamed(argument);
        if (!row) {
            if (argument.rfind("-", 0) == 0)
                throw BadUsage("unknown option " + argument + " (see --help)");
            throw StrayArgument(argv[index]);
        }
        if (row->value == ValueUse::None && value)
            throw BadUsage(argument + " takes no value");
        if (row->value == ValueUse::Optional && value && value->empty())
            throw BadUsage(argument + "= needs a value after '='; give " + argument +
                           " alone for the defaults");
        if (row->value == ValueUse::Required && !value) {
            if (index + 1 >= argc)
                throw BadUsage(argument + " needs a value");
            value = argv[++index];
        }
        if (row->value == ValueUse::Optional && !value && index + 1 < argc &&
            argv[index + 1][0] != '-') {
            value = argv[++index];
            // Given apart, an empty value would read as none at all.
            if (value->empty())
                throw BadUsage(argument + ": the value is empty; give " + argument +
                               " alone for the defaults");
        }
        if (seen[IndexOf(*row)])
            throw BadUsage(argument + " given twice");
        seen[IndexOf(*row)] = true;
        if (row->picks != Picks::Nothing && !sources[static_cast<std::size_t>(row->picks)])
            sources[static_cast<std::size_t>(row->picks)] = row->name;
        row->apply(options, argument, value.value_or(""));
    }
    CheckCombination(options, sources);
    return options;
}

std::string UsageText() {
    return Synopsis() +
           "\n"
           "A stand-in audio player: serves the player's control pipe /pipe/wavo (the\n"
           "socket <base>/os2pipe-<uid>/wavo) and answers each status request with a\n" +
           Number(PlayerRecordSize) +
           "-byte record of the song given, until SIGINT, SIGTERM or SIGHUP, when it\n"
           "removes its socket. It serves up to " +
           std::to_string(MostClients) +
           " clients at once (past that, the one\n"
           "silent longest goes), one player per pipe (a lock beside the socket); a warning\n"
           "said again and again is said once, then counted.\n"
           "\n" +
           OptionList() +
           "The song is shown as its player knows it: a title with an artist (or a stream's\n"
           "station) as the two tags; else the title, the station, the stream's address or\n"
           "the file name, whole where the line has room. Texts are cut at a UTF-8\n"
           "character to fit (the song options' cuts with a warning on stderr), control\n"
           "characters are sent as their pictures (U+2400-U+2421), and a backslash inside\n"
           "a Linux file name as U+29F5.\n"
           "\n"
           "Exit status: 0 stopped by a signal, or --help or --version; " +
           Number(ExitCannotServe) +
           " cannot serve\n"
           "(the pipe folder is not this user's alone, another player is live on the pipe,\n"
           "a socket error); " +
           Number(ExitBadUsage) + " a bad option or value;\n" + Number(ExitHelpUnwritten) +
           " the help or the version cannot be written.\n";
}

std::string VersionText() {
    return std::string("wavo-standin ") + STANDIN_VERSION + "\n";
}
