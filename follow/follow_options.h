// The follower's command line, read against one table of its options, as the stand-in's is.
#pragma once

#include <string>

#include "follow/song_line.h"
#include "follow/song_template.h"

struct FollowOptions {
    const char* idleText = nullptr; // --idle: printed instead of the idle line; null: the tool's
    bool help = false;
    bool version = false;
    // The song's own line: asked for by --format, --json, --escape or --width (and their
    // companions); else the tool's line, exactly.
    bool songLine = false;
    SongTemplate format;     // --format's, read before anything runs
    SongLineForm form;       // its format points at `format`, or is null for the tool's line
    long scrollStepMs = 500; // --scroll-step
};

// Parses argv; on bad usage says why in one line on stderr and gives false.
bool ParseFollowOptions(int argc, char** argv, FollowOptions& options);
// The --help text, from the options' one table, and the --version line.
// `pipeFolder` as PipeFolderShown gives it.
std::string FollowUsageText(const std::string& pipeFolder);
const char* FollowVersionText();
