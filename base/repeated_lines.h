// Counting a line said again and again, so that it is written once and then as a count.
#pragma once

#include <string>
#include <vector>

#include "base/steady_time.h"

struct RepeatedLines {
    std::string last;
    bool anySaid = false;
    long repeats = 0; // since `last` or its count was said
    SteadyTime lastSaid{};
};

// The lines to write for `line`, coming at `now`: the count of the last line when another comes,
// the line itself when it is new, the count when RepeatCountInterval has passed, else nothing.
std::vector<std::string> LinesToSay(RepeatedLines& lines, const std::string& line, SteadyTime now);
// The count of the last line, when it came again since it was said.
std::vector<std::string> LinesLeft(RepeatedLines& lines);
