// The command line of a program with options, read against one table that also writes the
// options' part of its --help: the stand-in's and the follower's, so that both take
// "--opt=value" and "--opt value" alike and say the same of the same mistake.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Whether an option takes a value: an optional one only joined by '=', or as the next argument
// when that is no option.
enum class ValueUse { None, Required, Optional };

struct OptionEntry {
    std::string_view name;     // "--idle"
    std::string_view argument; // as --help shows it; "" for none
    ValueUse value;
    std::string help; // one paragraph, wrapped at whole words by OptionList
};

struct TakenOption {
    std::size_t row; // its place in the table
    std::optional<std::string> value;
};

struct ReadOptions {
    std::vector<TakenOption> taken; // in the order given
    std::string mistake;            // the first mistake's line, "" for none
};

// Reads argv[1..] against the table: each option once, its value as the table says. A mistake
// (an unknown option, a stray argument, a value missing, given to an option that takes none, or
// empty where it is optional, an option given twice) ends the reading with its line.
ReadOptions ReadCommandLine(std::span<const OptionEntry> table, int argc, const char* const* argv);
// A bad usage's line: `what`, then "(see --help)". Every mistake on the command line says it.
std::string UsageMistake(std::string_view what);

// Each option and its help, the help from column 18 (on a line of its own below a longer option),
// wrapped at whole words within 80 columns.
std::string OptionList(std::span<const OptionEntry> table);
// `text` wrapped at whole words within `width` columns, each line after `indent`; an LF in it
// starts a new line.
std::string WrapWords(std::string_view text, std::size_t width, std::string_view indent = "");

// Writes the help or the version (`what`) to standard output: "" when it is written, else the line
// that says why not, which ExitHelpUnwritten goes with. `outputClosed`: standard output was
// closed at the start (and reopened on /dev/null since).
std::string WriteHelp(std::string_view text, std::string_view what, bool outputClosed);

// The pipes' folder as --help shows it: `folder` (this user's, "<base>/os2pipe-<uid>") with its
// user's number as "<uid>"; "<base>/os2pipe-<uid>" when the folder is unknown (null).
std::string PipeFolderShown(const char* folder);
