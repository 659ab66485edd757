/*
 * Turns the command line into StandinOptions. ParseOptions splits an argument at its '=', finds
 * its row in OptionRules, settles the value by the row's ValueUse and has the row's apply function
 * store it; CheckCombination then judges the options together. The checks refuse by throwing a
 * Refusal with ExitBadUsage, so no half-filled options reach the caller. The usage text is written
 * out apart from the table, so a change to an option has to be made in both.
 */
#include "standin/options.h"

#include <array>

#include "standin/refusal.h"

namespace {

// Keeps the sums far from overflow: the largest time, 999999:59:59, is 3599999999 seconds, too
// much for a signed 32-bit integer but little for an int64.
constexpr std::size_t MostLeadingDigits = 6;

Refusal BadUsage(const std::string& message) {
    return Refusal{ExitBadUsage, message};
}

// Compares the characters directly, so the locale plays no part and a negative char, as in UTF-8
// text, is simply no digit.
bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

// Two digits, 00 to 59.
std::optional<std::int64_t> SixtiethPart(std::string_view text) {
    // The size is tested first, so that the indexing stays inside the text. A first digit above 5
    // is enough to refuse 60 to 99.
    if (text.size() != 2 || !IsDigit(text[0]) || !IsDigit(text[1]) || text[0] > '5')
        return std::nullopt;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

std::optional<std::int64_t> LeadingNumber(std::string_view text) {
    // Leading zeros count towards the limit: 0000001 is refused although its value is 1.
    if (text.empty() || text.size() > MostLeadingDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (char character : text) {
        if (!IsDigit(character))
            return std::nullopt;
        value = value * 10 + (character - '0');
    }
    return value;
}

// Turns ParseClockTime's nullopt into a refusal that names the option and quotes the value as it
// was given.
std::int64_t ClockTimeValue(const std::string& option, const std::string& value) {
    const std::optional<std::int64_t> seconds = ParseClockTime(value);
    if (!seconds)
        throw BadUsage(option + ": \"" + value + "\" is not a time as M:SS or H:MM:SS");
    return *seconds;
}

// NAME[,NAME...]; none: any player.
std::vector<std::string> PlayerNames(const std::string& option, const std::string& list) {
    std::vector<std::string> names;
    if (list.empty())
        return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // At the last name comma is npos, and npos - start is still at least the length that
        // remains, so substr runs to the end of the list.
        std::string name = list.substr(start, comma - start);
        // Catches a trailing comma too: "a," goes round once more with start at the end of the
        // list, where substr gives an empty text.
        if (name.empty())
            throw BadUsage(option + ": \"" + list + "\" holds an empty player name");
        names.push_back(std::move(name));
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

// --mpd's value is optional: joined by '=', or the next argument when that is no option.
enum class ValueUse { None, Required, Optional };

struct OptionRule {
    const char* name;
    ValueUse value;
    // CheckCombination refuses such an option beside --mpris as well.
    bool describesSong; // cannot go with --record or --mpd
    // A plain function pointer, so the table can be constexpr; the lambdas in it convert to one
    // because they capture nothing. The option's name is passed for use in messages, and the value
    // is empty when none was given.
    void (*apply)(StandinOptions& options, const std::string& option, const std::string& value);
};

// The size has to be raised with each new row. One row too many does not compile, but a size too
// large leaves a row with a null name, which RuleNamed cannot compare.
constexpr std::array<OptionRule, 12> OptionRules{{
    {"--path", ValueUse::Required, true,
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.path = v; }},
    {"--title", ValueUse::Required, true,
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.title = v; }},
    {"--artist", ValueUse::Required, true,
     [](StandinOptions& o, const std::string&, const std::string& v) { o.song.artist = v; }},
    {"--length", ValueUse::Required, true,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.song.lengthSeconds = ClockTimeValue(n, v);
     }},
    {"--position", ValueUse::Required, true,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         o.song.positionSeconds = ClockTimeValue(n, v);
     }},
    {"--paused", ValueUse::None, true,
     [](StandinOptions& o, const std::string&, const std::string&) { o.song.paused = true; }},
    {"--record", ValueUse::Required, false,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         // Needed because ParseOptions only sees to it that a value was given, and "--record="
         // gives an empty one.
         if (v.empty())
             throw BadUsage(n + " needs a file name");
         o.recordFile = v;
     }},
    {"--mpd", ValueUse::Optional, false,
     [](StandinOptions& o, const std::string&, const std::string& v) {
         o.mpd = v.empty() ? MpdAddress{} : MpdAddressFrom(v);
     }},
    {"--mpd-password-file", ValueUse::Required, false,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         if (v.empty())
             throw BadUsage(n + " needs a file name");
         o.mpdPasswordFile = v;
     }},
    {"--mpris", ValueUse::Optional, false,
     [](StandinOptions& o, const std::string& n, const std::string& v) {
         // Set even when no name was given: an empty list means any player, while an unset option
         // means that --mpris was not asked for.
         o.mpris = PlayerNames(n, v);
     }},
    {"--version", ValueUse::None, false,
     [](StandinOptions& o, const std::string&, const std::string&) { o.version = true; }},
    {"--help", ValueUse::None, false,
     [](StandinOptions& o, const std::string&, const std::string&) { o.help = true; }},
}};

// Names must match whole, so a shortened "--pos" finds nothing. The pointer leads into the
// constant table and stays good for the program's whole run.
const OptionRule* RuleNamed(std::string_view name) {
    for (const OptionRule& rule : OptionRules)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

Refusal StrayArgument(const char* argument) {
    return BadUsage("unexpected argument \"" + std::string(argument) + "\" (see --help)");
}

// Runs once all arguments are read, so their order on the command line makes no difference. When
// several pairs clash, the first one in the order below is told.
void CheckCombination(const StandinOptions& options, const char* songOption) {
    if (options.recordFile && songOption)
        throw BadUsage(std::string("--record cannot be combined with ") + songOption);
    if (options.mpd && songOption)
        throw BadUsage(std::string("--mpd cannot be combined with ") + songOption);
    if (options.mpris && songOption)
        throw BadUsage(std::string("--mpris cannot be combined with ") + songOption);
    if (options.mpd && options.recordFile)
        throw BadUsage("--mpd cannot be combined with --record");
    if (options.mpris && options.recordFile)
        throw BadUsage("--mpris cannot be combined with --record");
    if (options.mpris && options.mpd)
        throw BadUsage("--mpris cannot be combined with --mpd");
    if (options.mpdPasswordFile && !options.mpd)
        throw BadUsage("--mpd-password-file goes only with --mpd");
}

} // namespace

std::optional<std::int64_t> ParseClockTime(std::string_view text) {
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::int64_t> leading = LeadingNumber(text.substr(0, first));
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = rest.find(':');
    if (!leading)
        return std::nullopt;
    // One colon means minutes and seconds, and the leading part may pass 59: 75:30 is 75 * 60 + 30
    // = 4530 seconds.
    if (second == std::string_view::npos) {
        const std::optional<std::int64_t> seconds = SixtiethPart(rest);
        if (!seconds)
            return std::nullopt;
        return *leading * 60 + *seconds;
    }
    const std::optional<std::int64_t> minutes = SixtiethPart(rest.substr(0, second));
    // A third colon stays in this last part, which is then longer than two digits and refused, as
    // in 1:02:03:04.
    const std::optional<std::int64_t> seconds = SixtiethPart(rest.substr(second + 1));
    if (!minutes || !seconds)
        return std::nullopt;
    // For 1:02:03 this is (1 * 60 + 2) * 60 + 3 = 3723 seconds.
    return (*leading * 60 + *minutes) * 60 + *seconds;
}

StandinOptions ParseOptions(int argc, const char* const* argv) {
    StandinOptions options;
    std::string given; // the options seen, each as " name "
    const char* songOption = nullptr;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        std::optional<std::string> value;
        // Only the first '=' splits, so "--title=a=b" sets the title to "a=b". The value is copied
        // out before resize cuts it off the argument.
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
        }
        const OptionRule* rule = RuleNamed(argument);
        if (!rule) {
            // A lone "-" also counts as an unknown option. A stray argument is shown from argv,
            // since the copy has lost its part from '=' on.
            if (argument.rfind("-", 0) == 0)
                throw BadUsage("unknown option " + argument + " (see --help)");
            throw StrayArgument(argv[index]);
        }
        if (rule->value == ValueUse::None && value)
            throw BadUsage(argument + " takes no value");
        if (rule->value == ValueUse::Optional && value && value->empty())
            throw BadUsage(argument + "= needs a value after '='; give " + argument +
                           " alone for the defaults");
        if (rule->value == ValueUse::Required && !value) {
            if (index + 1 >= argc)
                throw BadUsage(argument + " needs a value");
            // Taken whatever it looks like, so "--title --paused" sets the title to "--paused".
            // Moving index on keeps the value from being read as an option in the next round.
            value = argv[++index];
        }
        // An argument that starts with a dash is left for the next round, so in "--mpd
        // --mpd-password-file F" the first option gets no value. Reading its first character is in
        // bounds even for an empty argument, which still has its closing null.
        if (rule->value == ValueUse::Optional && !value && index + 1 < argc &&
            argv[index + 1][0] != '-')
            value = argv[++index];
        // The spaces on both sides make the name match whole; without them "--mpd" after
        // "--mpd-password-file" would be taken for a repeat.
        if (given.find(" " + argument + " ") != std::string::npos)
            throw BadUsage(argument + " given twice");
        given += " " + argument + " ";
        // Only the first song option is kept, as one name is enough for the message of a clash. It
        // points at the table's literal, not at argument, which ends with this round.
        if (rule->describesSong && !songOption)
            songOption = rule->name;
        rule->apply(options, argument, value.value_or(""));
    }
    // Also reached with --help or --version, so a clash beside them is still refused.
    CheckCombination(options, songOption);
    return options;
}

// The sizes in this text are plain words in the literal and follow no constant, so a changed limit
// has to be changed here by hand.
std::string UsageText() {
    return "usage: wavo-standin [--path P] [--title T] [--artist A] [--length M:SS]\n"
           "                    [--position M:SS] [--paused]\n"
           "       wavo-standin --record FILE\n"
           "       wavo-standin --mpd [HOST[:PORT]|SOCKET-PATH] [--mpd-password-file FILE]\n"
           "       wavo-standin --mpris [NAME[,NAME...]]\n"
           "       wavo-standin --help | --version\n"
           "\n"
           "A stand-in audio player: serves the player's control pipe /pipe/wavo (the\n"
           "socket <base>/os2pipe-<uid>/wavo) and answers each status request with a\n"
           "666-byte record of the song given, until SIGINT, SIGTERM or SIGHUP, when it\n"
           "removes its socket.\n"
           "\n"
           "  --path P       the file's path; '/' and '\\' separate its parts\n"
           "  --title T      the title tag (at most 31 bytes)\n"
           "  --artist A     the artist tag (at most 101 bytes)\n"
           "  --length M:SS  the song's length, or H:MM:SS; 0:00 or none: no length known\n"
           "  --position M:SS  where the song is, or H:MM:SS; it advances with the clock,\n"
           "                 up to the length when one is known\n"
           "  --paused       keep the position still\n"
           "  --record FILE  send the file's bytes exactly as they are, at most 65536 bytes,\n"
           "                 in place of a record; goes with no other option\n"
           "  --mpd          serve what MPD plays at each request, found where MPD's\n"
           "                 clients find it (MPD_HOST, MPD_PORT); --mpd HOST[:PORT],\n"
           "                 --mpd [IPV6]:PORT or --mpd /path/to/socket (or joined by\n"
           "                 '=') names it. Goes with no song option. Stopped, or MPD\n"
           "                 unreachable (a line on stderr): the idle record\n"
           "  --mpd-password-file FILE\n"
           "                 send FILE's first line as MPD's password; without it,\n"
           "                 MPD_HOST=password@host gives one (with --mpd alone)\n"
           "  --mpris [NAME[,NAME...]]\n"
           "                 serve what an MPRIS player on the session bus plays: any\n"
           "                 org.mpris.MediaPlayer2.*, or only those NAMEs, in that order\n"
           "                 of preference; the first playing, else the first paused.\n"
           "                 None, or no bus (a line on stderr): the idle record\n"
           "  --help         show this text\n"
           "  --version      show the version\n"
           "\n"
           "The song is shown as its player knows it: a title with an artist (or a stream's\n"
           "station) as the two tags; else the title, the station, the stream's address or\n"
           "the file name, whole where the line has room. Texts are cut at a UTF-8\n"
           "character to fit (the song options' cuts with a warning on stderr), control\n"
           "characters are sent as their pictures (U+2400-U+2421), and a backslash inside\n"
           "a Linux file name as U+29F5.\n"
           "\n"
           "Exit status: 0 stopped by a signal, --help or --version; 1 cannot serve (the\n"
           "pipe folder is not this user's alone, another player is live on the pipe, a\n"
           "socket error); 2 a bad option or value.\n";
}

std::string VersionText() {
    // NOWPLAYING_VERSION has to be a macro that expands to a string literal, since it is joined
    // with its neighbours at compile time.
    return "wavo-standin " NOWPLAYING_VERSION "\n";
}
