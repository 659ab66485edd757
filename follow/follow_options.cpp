/*
 * Turns the command line into FollowOptions and writes the help from the same table.
 * ParseFollowOptions has ReadCommandLine match argv against OptionRows, stores each value in the
 * static array `values`, and passes the song's options one by one to TakeSongOption, whose helpers
 * check a value before they store it. Rules that span several options wait for CheckTogether,
 * after the last one, so their order on the command line does not matter. A refused value writes
 * its line on stderr and ends the parse at once. The form keeps views into `values` and a pointer
 * into the FollowOptions itself.
 */
#include "follow/follow_options.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/option_table.h"
#include "base/stderr_lines.h"
#include "follow/shown_text.h"
#include "query/line_texts.h"

namespace {

// The one table of the follower's options: it reads the command line and writes their help.
enum Row : std::size_t {
    // The names must stand in the order of OptionRows: they index it and `values`, and
    // ParseFollowOptions casts the reader's row number straight to Row. A new option goes at the
    // same place in both lists.
    Idle,
    Format,
    Json,
    Escaped,
    Width,
    Scroll,
    ScrollStep,
    Playing,
    Paused,
    Stopped,
    PlayingColor,
    PausedColor,
    StoppedColor,
    Help,
    Version,
};
// The count is written out: one entry too many does not compile, but one too few leaves an empty
// last row without a word.
const std::array<OptionEntry, 15> OptionRows{{
    {"--idle", "TEXT", ValueUse::Required,
     "print TEXT in place of \"i'm not playing anything..\" (an empty TEXT prints an empty "
     "line)"},
    {"--format", "TEMPLATE", ValueUse::Required,
     "print the song as the player knows it, whole, by TEMPLATE, in place of the tool's line: "
     "{name} writes a field, [ ... ] only when every field in it has a text, \\{ \\} \\[ \\] "
     "\\\\ the character; fields: state icon title artist album station file song position "
     "length player (by default, with the options below: the tool's line, uncut: -\\[ playing "
     "\"{song}\" ({position}[/{length}]))"},
    {"--json", "waybar|i3blocks", ValueUse::Required, "one JSON object a line, in that bar's keys"},
    {"--escape", "none|pango|json", ValueUse::Required,
     "the text escaped for Pango markup or a JSON string (with --json waybar: pango; else "
     "none)"},
    {"--width", "N", ValueUse::Required,
     "cut to N columns (1 to 1000), ending in \"\xE2\x80\xA6\""},
    {"--scroll", "", ValueUse::None, "with --width: a wider text scrolls while playing"},
    {"--scroll-step", "MS", ValueUse::Required,
     "one character each MS milliseconds, 100 to 60000 (500)"},
    {"--playing", "TEXT", ValueUse::Required, "what {icon} writes while playing (\xE2\x96\xB6)"},
    {"--paused", "TEXT", ValueUse::Required, "what {icon} writes while paused (\xE2\x8F\xB8)"},
    {"--stopped", "TEXT", ValueUse::Required, "what {icon} writes while stopped (\xE2\x8F\xB9)"},
    {"--playing-color", "#RRGGBB", ValueUse::Required, "i3blocks' color while playing"},
    {"--paused-color", "#RRGGBB", ValueUse::Required, "i3blocks' color while paused"},
    {"--stopped-color", "#RRGGBB", ValueUse::Required, "i3blocks' color while stopped"},
    {"--help", "", ValueUse::None, "show this text"},
    {"--version", "", ValueUse::None, "show the version"},
}};

// An option as the synopsis shows it: "[--name ARGUMENT]".
std::string InBrackets(const OptionEntry& entry) {
    // The leading space belongs to the option, so that Synopsis can append options directly and
    // count the space when it measures a line.
    std::string text = " [";
    text += entry.name;
    if (!entry.argument.empty()) {
        text += ' ';
        text += entry.argument;
    }
    return text + ']';
}

// The synopsis from the table: the tool's line with --idle; the song's own line with its
// options, wrapped within 80 columns; then --help and --version each alone.
std::string Synopsis() {
    std::string text = "usage: nowplaying-follow" + InBrackets(OptionRows[Idle]) + "\n";
    std::string line = "       nowplaying-follow";
    for (const std::size_t row : {Format, Json, Escaped, Width, Scroll, ScrollStep, Playing, Paused,
                                  Stopped, PlayingColor, PausedColor, StoppedColor, Idle}) {
        const std::string option = InBrackets(OptionRows[row]);
        // Measured before appending, so an option is never split and a line of exactly 80 columns
        // stays whole. The first line starts at 24 columns; --format makes it 44 and --json 69,
        // and --escape's 27 more would make 96, so it opens the next line.
        if (line.size() + option.size() > 80) {
            text += line + "\n";
            // As wide as the line's start above, 24 columns, so that the options of wrapped lines
            // begin under those of the first.
            line = "                        ";
        }
        line += option;
    }
    text += line + "\n";
    for (std::size_t row : {Help, Version}) {
        text += "       nowplaying-follow ";
        text += OptionRows[row].name;
        text += "\n";
    }
    return text;
}

// The options' values, kept for as long as the follower runs: the song's form points into them.
std::array<std::string, OptionRows.size()> values;

// Gives false in every case, so that a check can report and fail in one return statement.
bool BadValue(const std::string& what) {
    WriteStderrLine(UsageMistake(what));
    return false;
}

bool TakeFormat(FollowOptions& options, const std::string& text) {
    TemplateFault fault;
    if (ReadSongTemplate(text, options.format, fault)) {
        // Points into the same `options`, so a copy of the struct would still refer to the
        // original's template: pass it by reference after the parse, as main does.
        options.form.format = &options.format;
        return true;
    }
    WriteStderrLine("--format: at byte " + std::to_string(fault.at) + ": " + fault.what);
    return false;
}

// `number` is written only when the whole text passes, so a refused value leaves the caller's
// default as it was.
bool TakeNumber(Row row, long least, long most, long& number) {
    const std::string& text = values[row];
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a number out of range.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // An `end` still at the start means no digits, as with an empty text; a character left at
    // `end` means a tail, as in "80x". The range comes last: for --width, "0" is read well and
    // then refused as below 1.
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '+' || text[0] == '-' ||
        value < least || value > most)
        return BadValue(std::string(OptionRows[row].name) + " takes a whole number from " +
                        std::to_string(least) + " to " + std::to_string(most) + ", not " + text);
    number = value;
    return true;
}

// An empty text passes, and the icon then writes nothing. `taken` is a view of the slot in
// `values`, not a copy.
bool TakeShowable(Row row, std::string_view& taken) {
    if (!IsShowable(values[row]))
        return BadValue(std::string(OptionRows[row].name) +
                        " takes UTF-8 text without control characters");
    taken = values[row];
    return true;
}

// A color as i3bar reads it: #RRGGBB.
bool TakeColor(Row row, std::string_view& taken) {
    // The length test comes first, so color[0] exists when it is read. The search starts at 1,
    // past the '#': "#12ab3" fails by its length and "#12ab3g" by its last character.
    const std::string_view color = values[row];
    if (color.size() != 7 || color[0] != '#' ||
        color.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos)
        return BadValue(std::string(OptionRows[row].name) + " takes a color as #RRGGBB, not " +
                        values[row]);
    taken = color;
    return true;
}

// Sets the shape alone; the escape that waybar implies is left to CheckTogether, since an --escape
// may still follow.
bool TakeJson(SongLineForm& form, const std::string& text) {
    if (text == "waybar")
        form.shape = LineShape::Waybar;
    else if (text == "i3blocks")
        form.shape = LineShape::I3blocks;
    else
        return BadValue("--json takes waybar or i3blocks, not " + text);
    return true;
}

bool TakeEscape(SongLineForm& form, const std::string& text) {
    if (text == "none")
        form.escape = Escape::None;
    else if (text == "pango")
        form.escape = Escape::Pango;
    else if (text == "json")
        form.escape = Escape::Json;
    else
        return BadValue("--escape takes none, pango or json, not " + text);
    return true;
}

// The song's own line's options, each already read against the table.
bool TakeSongOption(FollowOptions& options, Row row) {
    SongLineForm& form = options.form;
    long width = 0;
    switch (row) {
    case Format:
        return TakeFormat(options, values[row]);
    case Json:
        return TakeJson(form, values[row]);
    case Escaped:
        return TakeEscape(form, values[row]);
    case Width:
        // The least value is 1, which keeps a width of 0 free to mean that no --width was given,
        // as CheckTogether reads it.
        if (!TakeNumber(row, 1, static_cast<long>(MostWidthColumns), width))
            return false;
        form.width = static_cast<std::size_t>(width);
        return true;
    case Scroll:
        form.scroll = true;
        return true;
    case ScrollStep:
        // Written straight to options.scrollStepMs, beside the form; without this option the
        // header's 500 stands.
        return TakeNumber(row, 100, 60000, options.scrollStepMs);
    case Playing:
        return TakeShowable(row, form.icons.playing);
    case Paused:
        return TakeShowable(row, form.icons.paused);
    case Stopped:
        return TakeShowable(row, form.icons.stopped);
    case PlayingColor:
        return TakeColor(row, form.playingColor);
    case PausedColor:
        return TakeColor(row, form.pausedColor);
    case StoppedColor:
        return TakeColor(row, form.stoppedColor);
    // Idle, Help and Version are handled by the caller and do not come here.
    default:
        return true;
    }
}

// What the options mean together: the escape each shape implies, and what needs what.
bool CheckTogether(FollowOptions& options, bool escapeGiven) {
    SongLineForm& form = options.form;
    if (form.scroll && form.width == 0)
        return BadValue("--scroll needs --width");
    // The text would otherwise be escaped for JSON twice, once by --escape and once by the shape
    // that writes the object.
    if (form.shape != LineShape::Text && form.escape == Escape::Json)
        return BadValue("--json writes JSON itself: leave out --escape json");
    // Only waybar changes the escape; i3blocks keeps what --escape gave or the form's default.
    if (form.shape == LineShape::Waybar && !escapeGiven)
        form.escape = Escape::Pango; // waybar reads its texts as Pango markup
    return true;
}

} // namespace

bool ParseFollowOptions(int argc, char** argv, FollowOptions& options) {
    const ReadOptions read = ReadCommandLine(OptionRows, argc, argv);
    if (!read.mistake.empty()) {
        WriteStderrLine(read.mistake);
        return false;
    }
    // Set before the loop, so that --playing, --paused and --stopped each replace their own icon
    // and leave the other two.
    options.form.icons = {"\xE2\x96\xB6", "\xE2\x8F\xB8", "\xE2\x8F\xB9"}; // ▶ ⏸ ⏹
    // Remembers that --escape came, whatever its value: `--json waybar --escape none` keeps its
    // none, while `--json waybar` alone becomes pango.
    bool escapeGiven = false;
    for (const TakenOption& taken : read.taken) {
        const auto row = static_cast<Row>(taken.row);
        // Stored before anything points at it: the pointer or view below must be taken from the
        // slot's new text.
        values[row] = taken.value.value_or("");
        if (row == Idle) {
            options.idleText = values[row].c_str();
        } else if (row == Help) {
            options.help = true;
        } else if (row == Version) {
            options.version = true;
        } else {
            // Any option but --idle, --help and --version asks for the song's own line, even
            // --playing alone.
            options.songLine = true;
            escapeGiven = escapeGiven || row == Escaped;
            if (!TakeSongOption(options, row))
                return false;
        }
    }
    // Settled after the loop, when an --idle at any place has been seen. The test is on the
    // pointer, so an empty TEXT still counts as given; options.idleText stays null without --idle.
    options.form.idleText = options.idleText ? options.idleText : IdleLineText;
    return CheckTogether(options, escapeGiven);
}

std::string FollowUsageText(const std::string& pipeFolder) {
    constexpr std::size_t Columns = 80;
    // The option list comes from the table, but the paragraphs around it are written by hand: a
    // change in behavior or exit status must be carried into them.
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
                     "descriptor for signals or inotify; 2 a bad option or value, or a template "
                     "that cannot be read; 3 the help or "
                     "the version cannot be written (standard output full, failing or closed). "
                     "When standard output fails while it follows, it says \"Runtime error N at "
                     "XXXXXXXX TID=1.\" and exits with status N, as nowplaying does: 6 closed, "
                     "29 I/O error, 31 other, 39 file-size limit, 109 no reader, 112 device "
                     "full.",
                     Columns);
}

const char* FollowVersionText() {
    // Joined at compile time, so FOLLOW_VERSION must be a string literal, and the pointer stays
    // valid throughout the run.
    return "nowplaying-follow " FOLLOW_VERSION "\n";
}
