// The follower's command line, read against one table of its options, as the stand-in's is.
#pragma once

#include <string>

struct FollowOptions {
    const char* idleText = nullptr; // --idle: printed instead of the idle line; null: the tool's
    bool help = false;
    bool version = false;
};

// Parses argv; on bad usage says why in one line on stderr and gives false.
bool ParseFollowOptions(int argc, char** argv, FollowOptions& options);
// The --help text, from the options' one table, and the --version line.
// `pipeFolder` as PipeFolderShown gives it.
std::string FollowUsageText(const std::string& pipeFolder);
const char* FollowVersionText();
