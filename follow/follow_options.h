// The follower's command line.
#pragma once

struct FollowOptions {
    const char* idleText = nullptr; // --idle: printed instead of the idle line; null: the tool's
    bool help = false;
    bool version = false;
};

// Parses argv; on bad usage says why in one line on stderr and gives false.
bool ParseFollowOptions(int argc, char** argv, FollowOptions& options);
// The --help text and the --version line.
const char* FollowUsageText();
const char* FollowVersionText();
