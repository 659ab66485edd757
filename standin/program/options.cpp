/*
 * Turns the command line into StandinOptions and writes the help, both from the one table
 * OptionRows. ParseOptions has the words read against the table's entries, runs the apply function
 * of the row for each option taken, and checks at the end which options stand together. Synopsis
 * and the option list walk the same rows, so a new option needs a row and, for a new form of the
 * command, a higher UsageLines. Mistakes leave as a StandinFailure, which the caller prints and
 * turns into the exit status.
 */
#include "standin/program/options.h"

#include <array>
#include <cstddef>

#include "base/option_table.h"
#include "base/standin_failure.h"
#include "player_wire.h"
#include "standin/limits.h"
#include "standin/record/clock_text.h"

namespace {

// The option's name is passed along only for the message, so that a mistake names the option it
// was made in.
std::int64_t ClockTimeValue(const std::string& option, const std::string& value) {
    const std::optional<std::int64_t> seconds = ParseClockTime(value);
    if (!seconds)
        throw BadUsage(option + ": \"" + value + "\" is not a time as M:SS or H:MM:SS");
    return *seconds;
}

// Refuses only the empty name; the file is not opened here, so a missing one is not noticed while
// the options are read.
std::string FileName(const std::string& option, const std::string& value) {
    if (value.empty())
        throw BadUsage(option + " needs a file name");
    return value;
}

// Splits at commas and keeps the order, which is the order of preference for --mpris. An empty
// value gives an empty list, but an empty name between or after commas is a mistake: "a,b" gives a
// and b, while "a,,b" and "a," are refused.
std::vector<std::string> PlayerNames(const std::string& option, const std::string& value) {
    std::vector<std::string> names;
    if (value.empty())
        return names;
    for (std::size_t start = 0;;) {
        const std::size_t comma = value.find(',', start);
        // At the last name `comma` is npos, and the huge count that results is cut by substr to
        // the end of the text.
        names.push_back(value.substr(start, comma - start));
        if (names.back().empty())
            throw BadUsage(option + ": a player's name is empty");
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

// The source an option picks: one source at most, and --mpd-password-file only with MPD.
enum class Picks { Song, FixedReply, Mpd, Mpris, Nothing };

// The synopsis' lines that serve the pipe (the song, --record, --mpd, --mpris), where an option
// for serving stands on each.
constexpr int ServingLines = 4;
// Negative, so it can never equal a real line of the synopsis, which count from 0.
constexpr int EveryServingLine = -1;

// --mpd's and --mpris's value is optional (ValueUse::Optional).
struct OptionRow {
    OptionEntry entry; // its name, its value and its help
    // Nothing for an option that chooses no source; such a row is left out of the check for two
    // sources.
    Picks picks;
    int usageLine; // the line of the synopsis that shows it
    bool optional; // shown in brackets there
    // Stores the value in the options. The rows' lambdas capture nothing, which lets them be plain
    // function pointers; `option` is the name for messages, and `value` is empty when none was
    // given.
    void (*apply)(StandinOptions& options, const std::string& option, const std::string& value);
};

std::string Number(std::size_t number) {
    return std::to_string(number);
}

// The texts of the song's tags are cut to their fields of the record, NUL aside.
const std::array<OptionRow, 14> OptionRows{{
    {{"--path", "P", ValueUse::Required, "the file's path; '/' and '\\' separate its parts"},
     Picks::Song,
     0,
     true,
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.path = v; }},
    {{"--title", "T", ValueUse::Required,
      "the title tag (at most " + Number(FirstTagRoom - 1) + " bytes beside an artist)"},
     Picks::Song,
     0,
     true,
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.title = v; }},
    {{"--artist", "A", ValueUse::Required,
      "the artist tag (at most " + Number(SecondTagRoom - 1) + " bytes beside a title)"},
     Picks::Song,
     0,
     true,
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.artist = v; }},
    {{"--length", "M:SS", ValueUse::Required,
      "the song's length, or H:MM:SS; 0:00 or none: no length known"},
     Picks::Song,
     0,
     true,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.song.lengthSeconds = ClockTimeValue(n, v);
     }},
    {{"--position", "M:SS", ValueUse::Required,
      "where the song is, or H:MM:SS; it advances with the clock, "
      "up to the length when one is known"},
     Picks::Song,
     0,
     true,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.song.positionSeconds = ClockTimeValue(n, v);
     }},
    {{"--paused", "", ValueUse::None, "keep the position still"},
     Picks::Song,
     0,
     true,
     [](StandinOptions& o, const std::string&, const std::string&) { o.song.paused = true; }},
    {{"--record", "FILE", ValueUse::Required,
      "send the file's bytes exactly as they are, at most " + Number(MostFixedReplyBytes) +
          " "
          "bytes, in place of a record; goes with no other option"},
     Picks::FixedReply,
     1,
     false,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.fixedReplyFile = FileName(n, v);
     }},
    {{"--mpd", "[HOST[:PORT]|SOCKET-PATH]", ValueUse::Optional,
      "serve what MPD plays, followed through MPD's news, found "
      "where MPD's clients find it (MPD_HOST, MPD_PORT), or at "
      "HOST[:PORT], [IPV6]:PORT or /path/to/socket (or joined by "
      "'='). Stopped, or MPD unreachable (a line on stderr): the "
      "idle record"},
     Picks::Mpd,
     2,
     false,
     [](StandinOptions& o, const std::string&, const std::string& v) {
         // Set even without a value, because a set `mpd` is what tells that the option was given;
         // the default address leaves the place to be found.
         o.mpd = v.empty() ? MpdAddress{} : MpdAddressFrom(v);
     }},
    {{"--mpd-password-file", "FILE", ValueUse::Required,
      "send FILE's first line as MPD's password; without it, "
      "MPD_HOST=password@host gives one (with --mpd alone)"},
     Picks::Nothing,
     2,
     true,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.mpdPasswordFile = FileName(n, v);
     }},
    {{"--mpris", "[NAME[,NAME...]]", ValueUse::Optional,
      "serve what an MPRIS player on the session bus plays: any "
      "org.mpris.MediaPlayer2.*, or only those NAMEs, in that order "
      "of preference; the most recently active that plays, else "
      "that is paused. None, or no bus (a line on stderr): the "
      "idle record"},
     Picks::Mpris,
     3,
     false,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         // A bare --mpris stores an empty list, which stands for any player and still counts as
         // given.
         o.mpris = PlayerNames(n, v);
     }},
    {{"--mpris-ignore", "NAME[,NAME...]", ValueUse::Required,
      "never show these players, a browser say (with --mpris)"},
     Picks::Nothing,
     3,
     true,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.mprisIgnore = PlayerNames(n, v);
         // PlayerNames lets an empty value through for --mpris. Here it must be refused: the check
         // of combinations knows this option only by its list not being empty.
         if (o.mprisIgnore.empty())
             throw BadUsage(n + " needs a player's name");
     }},
    {{"--background", "", ValueUse::None,
      "return once the pipe is served, the player going on in the "
      "background: its process id on stdout and status 0, or why "
      "not on stderr and its status; a shell's next command finds "
      "the song"},
     Picks::Nothing,
     EveryServingLine,
     true,
     [](StandinOptions& o, const std::string&, const std::string&) { o.background = true; }},
    {{"--help", "", ValueUse::None, "show this text"},
     Picks::Nothing,
     4,
     false,
     [](StandinOptions& o, const std::string&, const std::string&) { o.help = true; }},
    {{"--version", "", ValueUse::None, "show the version"},
     Picks::Nothing,
     5,
     false,
     [](StandinOptions& o, const std::string&, const std::string&) { o.version = true; }},
}};

// One more than the highest usageLine in the table; a row with a line beyond it would be missing
// from the synopsis.
constexpr int UsageLines = 6;

// The table's names, values and helps, in its order, as the shared reading and help take them.
const std::vector<OptionEntry>& Entries() {
    // Built once, at the first call. The order must stay that of OptionRows, since ParseOptions
    // uses the place of a taken option as its index there.
    static const std::vector<OptionEntry> entries = [] {
        std::vector<OptionEntry> all;
        for (const OptionRow& row : OptionRows)
            all.push_back(row.entry);
        return all;
    }();
    return entries;
}

// The first option seen of each source, by the source's place in Picks.
using SourceOptions = std::array<const char*, 4>;

// Compares each pair of sources once. Options of one source share a place, so --title and --artist
// go together, while --title (place 0) with --mpd (place 2) gives "--mpd cannot be combined with
// --title", whichever came first on the command line.
void CheckCombination(const StandinOptions& options, const SourceOptions& sources) {
    for (std::size_t later = 1; later < sources.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (sources[later] && sources[earlier])
                throw BadUsage(std::string(sources[later]) + " cannot be combined with " +
                               sources[earlier]);
    // These two pick no source, so the pairs above do not catch them standing without theirs.
    if (options.mpdPasswordFile && !options.mpd)
        throw BadUsage("--mpd-password-file goes only with --mpd");
    if (!options.mprisIgnore.empty() && !options.mpris)
        throw BadUsage("--mpris-ignore goes only with --mpris");
}

std::string Shown(const OptionRow& row) {
    std::string shown(row.entry.name);
    if (!row.entry.argument.empty()) {
        shown += ' ';
        shown += row.entry.argument;
    }
    return shown;
}

// The synopsis: one line for each way to run it, wrapped within 80 columns.
std::string Synopsis() {
    constexpr std::size_t Columns = 80;
    std::string text;
    for (int line = 0; line < UsageLines; ++line) {
        // Both heads are 19 characters long, so the options start in the same column on each line.
        const std::string head = line == 0 ? "usage: wavo-standin" : "       wavo-standin";
        std::string current = head;
        for (const OptionRow& row : OptionRows) {
            if (row.usageLine != line &&
                !(row.usageLine == EveryServingLine && line < ServingLines))
                continue;
            std::string item = Shown(row);
            if (row.optional)
                item = "[" + item + "]";
            // The 1 is the space before the item. On the first line the items up to --length bring
            // the text to 71 columns; "[--position M:SS]" would make it 89, so it starts a new
            // line, indented to 37 columns with it. An item is never split.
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

} // namespace

// Options are applied one after another, so where one that takes a single value is given twice,
// the later value replaces the earlier.
StandinOptions ParseOptions(int argc, const char* const* argv) {
    const ReadOptions read = ReadCommandLine(Entries(), argc, argv);
    // Thrown outside the try below, so its text does not go through UsageMistake here.
    if (!read.mistake.empty())
        throw BadUsage(read.mistake);
    StandinOptions options;
    // All null at first: a null place means that no option of that source was seen.
    SourceOptions sources{};
    // A value the option cannot take, or options that do not go together, are mistakes on the
    // command line too.
    try {
        for (const TakenOption& taken : read.taken) {
            const OptionRow& row = OptionRows[taken.row];
            // Nothing must be ruled out before the index is used, as its place lies past the end
            // of the array. The first option of a source keeps its place, so messages name that
            // one.
            if (row.picks != Picks::Nothing && !sources[static_cast<std::size_t>(row.picks)])
                sources[static_cast<std::size_t>(row.picks)] = row.entry.name.data();
            // An option without a value and one with an empty value look the same to apply.
            row.apply(options, std::string(row.entry.name), taken.value.value_or(""));
        }
        // Only after the last option, so that --mpd-password-file may stand before --mpd.
        CheckCombination(options, sources);
    } catch (const StandinFailure& failure) {
        // The status is kept and only the message is put into the form for usage mistakes.
        throw StandinFailure{failure.status, UsageMistake(failure.message)};
    }
    return options;
}

// Joins the synopsis, what the player does, the option list, how the song is shown and the exit
// statuses, with an empty line between them. Sizes, limits and statuses come from the constants
// the program uses, so the help follows when one changes; the folder is passed in because it is
// found at run time.
std::string UsageText(const std::string& pipeFolder) {
    constexpr std::size_t Columns = 80;
    return Synopsis() + "\n" +
           WrapWords("A stand-in audio player: serves the player's control pipe /pipe/wavo (the "
                     "socket " +
                         pipeFolder + "/wavo) and answers each status request with a " +
                         Number(PlayerRecordSize) +
                         "-byte record of the song given, until SIGINT, SIGTERM or SIGHUP, when "
                         "it removes its socket. It serves up to " +
                         Number(MostClients) +
                         " clients at once (past that, the one silent longest goes), one "
                         "player per pipe (a lock beside the socket); a warning said again and "
                         "again is said once, then counted.",
                     Columns) +
           "\n" + OptionList(Entries()) + "\n" +
           WrapWords("The song is shown as its player knows it: a title with an artist (or a "
                     "stream's station) as the two tags; else the title, the station, the "
                     "stream's address or the file name, whole where the line has room. Texts "
                     "are cut at a UTF-8 character to fit (the song options' cuts with a "
                     "warning on stderr), control characters are sent as their pictures "
                     "(U+2400-U+2421), and a backslash inside a Linux file name as U+29F5.",
                     Columns) +
           "\n" +
           WrapWords("Exit status: 0 stopped by a signal, or --help or --version; " +
                         Number(ExitCannotServe) +
                         " cannot serve (the pipe folder is not this user's alone, another "
                         "player is live on the pipe, a socket error); " +
                         Number(ExitBadUsage) + " a bad option or value; " +
                         Number(ExitHelpUnwritten) +
                         " the help or the version cannot be written (standard output full, "
                         "failing or closed).",
                     Columns);
}

std::string VersionText() {
    return std::string("wavo-standin ") + STANDIN_VERSION + "\n";
}
