/*
 * Reads a command line against a table of options and lays out the same table as help text.
 * ReadCommandLine finds each argument's row by name, settles its value by the row's ValueUse and
 * reports the row by its index, stopping at the first mistake. OptionList passes each help text
 * through WrapWords, which indents every line, and writes the option's name over the first line's
 * indent when it fits there.
 */
#include "base/option_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t Columns = 80;
constexpr std::size_t HelpColumn = 17;

const OptionEntry* Named(std::span<const OptionEntry> table, std::string_view name) {
    for (const OptionEntry& entry : table)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

std::string Shown(const OptionEntry& entry) {
    std::string shown(entry.name);
    if (!entry.argument.empty()) {
        shown += ' ';
        shown += entry.argument;
    }
    return shown;
}

} // namespace

std::string UsageMistake(std::string_view what) {
    return std::string(what) + " (see --help)";
}

ReadOptions ReadCommandLine(std::span<const OptionEntry> table, int argc, const char* const* argv) {
    ReadOptions read;
    std::vector<bool> seen(table.size());
    for (int index = 1; index < argc; ++index) {
        std::string name = argv[index];
        std::optional<std::string> value;
        // Only an option is split at '=': a stray argument is shown as it was given.
        if (const std::size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            // The value is copied before resize drops it from name. The first '=' splits, so
            // "--x=a=b" gives the value "a=b".
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const OptionEntry* entry = Named(table, name);
        if (!entry) {
            // A lone "-" is too short to be an option and gets the stray argument's line.
            read.mistake =
                name.size() > 1 && name[0] == '-'
                    ? UsageMistake("unknown option " + name)
                    : UsageMistake("unexpected argument \"" + std::string(argv[index]) + "\"");
            return read;
        }
        if (entry->value == ValueUse::None && value) {
            read.mistake = UsageMistake(name + " takes no value");
            return read;
        }
        if (entry->value == ValueUse::Optional && value && value->empty()) {
            read.mistake = UsageMistake(name + "= needs a value after '='; give " + name +
                                        " alone for the defaults");
            return read;
        }
        if (entry->value == ValueUse::Required && !value) {
            if (index + 1 >= argc) {
                read.mistake = UsageMistake(name + " needs a value");
                return read;
            }
            // Takes the next argument whatever it looks like, so a required value may start with
            // '-'. Moving index on keeps the loop from reading the value as an option.
            value = argv[++index];
        }
        // An argument that starts with '-' is left for the next round as an option. An empty one
        // passes this test, since its first character is the closing null, and is refused below.
        if (entry->value == ValueUse::Optional && !value && index + 1 < argc &&
            argv[index + 1][0] != '-') {
            value = argv[++index];
            // Given apart, an empty value would read as none at all.
            if (value->empty()) {
                read.mistake = UsageMistake(name + ": the value is empty; give " + name +
                                            " alone for the defaults");
                return read;
            }
        }
        // entry points into the table, so its distance from the start is the row's index.
        const auto row = static_cast<std::size_t>(entry - table.data());
        if (seen[row]) {
            read.mistake = UsageMistake(name + " given twice");
            return read;
        }
        seen[row] = true;
        read.taken.push_back({row, value});
    }
    return read;
}

std::string WrapWords(std::string_view text, std::size_t width, std::string_view indent) {
    std::string wrapped;
    std::string line(indent);
    // True while line holds only its indent: the first word then gets no space before it, and a
    // word wider than the width is put there whole instead of leaving a blank line above it.
    bool empty = true;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = text.find_first_of(" \n", start);
        // For the last word end is npos, and substr shortens the huge length to what is left.
        const std::string_view word = text.substr(start, end - start);
        if (!word.empty()) {
            // The 1 is the joining space: at width 10, a line of 6 takes a word of 3 but not one
            // of 4.
            if (!empty && line.size() + 1 + word.size() > width) {
                wrapped += line + "\n";
                line = indent;
                empty = true;
            }
            if (!empty)
                line += ' ';
            line += word;
            empty = false;
        }
        if (end == std::string_view::npos)
            break;
        // An LF ends the line even when it holds no word, so two in a row leave a line with only
        // the indent.
        if (text[end] == '\n') {
            wrapped += line + "\n";
            line = indent;
            empty = true;
        }
        start = end + 1;
    }
    if (!empty)
        wrapped += line + "\n";
    return wrapped;
}

std::string OptionList(std::span<const OptionEntry> table) {
    const std::string indent(HelpColumn, ' ');
    std::string text;
    for (const OptionEntry& entry : table) {
        std::string head = "  " + Shown(entry);
        std::string help = WrapWords(entry.help, Columns, indent);
        // At least one space must part the head from the help: a head of 16 characters still
        // shares the line, one of 17 does not.
        if (head.size() + 1 > HelpColumn) {
            text += head + "\n" + help;
        } else {
            head.resize(HelpColumn, ' ');
            // Drops the first line's indent, whose place the padded head takes. The help must hold
            // at least one word, as substr throws on a start past the end.
            text += head + help.substr(HelpColumn);
        }
    }
    return text;
}

std::string WriteHelp(std::string_view text, std::string_view what, bool outputClosed) {
    const std::string failed = "cannot write the " + std::string(what) + ": ";
    if (outputClosed)
        return failed + "standard output is closed";
    // fwrite may only fill the buffer, so a failed write can first show at fflush.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return failed + (errno == EBADF ? "standard output is closed" : std::strerror(errno));
    return "";
}

std::string PipeFolderShown(const char* folder) {
    if (!folder)
        return "<base>/os2pipe-<uid>";
    const std::string path = folder;
    // Cuts after the last '-': "/tmp/os2pipe-1000" becomes "/tmp/os2pipe-<uid>". Without a '-',
    // npos + 1 wraps to 0 and only "<uid>" is left.
    return path.substr(0, path.rfind('-') + 1) + "<uid>";
}
