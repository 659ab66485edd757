// The stand-in player's command line: one table of its options both parses it and writes --help.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/option_table.h"
#include "standin/sources/mpd/mpd_address.h"
#include "standin/sources/song_source.h"

struct StandinOptions {
    StaticSong song;
    std::optional<std::string> fixedReplyFile; // --record: serve this file's bytes as they are
    std::optional<MpdAddress> mpd;             // serve what MPD plays, found there
    std::optional<std::string> mpdPasswordFile;
    std::optional<std::vector<std::string>> mpris; // serve what these players play; empty: any
    std::vector<std::string> mprisIgnore;          // players never shown
    bool background = false;                       // go into the background once the pipe is served
    bool help = false;
    bool version = false;
};

// Throws a StandinFailure with ExitBadUsage for an unknown option, a missing or bad value, an
// option given twice, a stray argument, two sources at once (the song's options, --record, --mpd,
// --mpris), --mpd-password-file without --mpd, or --mpris-ignore without
// --mpris.
StandinOptions ParseOptions(int argc, const char* const* argv);
// The --help text, every line within 80 columns, naming the pipes' folder as PipeFolderShown
// gives it.
std::string UsageText(const std::string& pipeFolder = PipeFolderShown(nullptr));
// "wavo-standin <version>".
std::string VersionText();
