/*
 * Decides what is written when a line keeps coming, with the state held in the caller's
 * RepeatedLines. The repeats field counts only what has not been told yet, so it goes back to zero
 * whenever a count is handed out.
 */
#include "base/repeated_lines.h"

#include "base/stderr_limits.h"

namespace {

std::string AgainText(const std::string& line, long repeats) {
    return line + " (again " + std::to_string(repeats) + (repeats == 1 ? " time)" : " times)");
}

} // namespace

std::vector<std::string> LinesToSay(RepeatedLines& lines, const std::string& line, SteadyTime now) {
    std::vector<std::string> said;
    // last starts out empty, so without anySaid an empty first line would be counted instead of
    // said.
    if (lines.anySaid && line == lines.last) {
        ++lines.repeats;
        if (now - lines.lastSaid >= RepeatCountInterval) {
            said.push_back(AgainText(line, lines.repeats));
            lines.repeats = 0;
            lines.lastSaid = now;
        }
        return said;
    }
    // Must come before last is overwritten, since the count's text quotes the old line.
    said = LinesLeft(lines);
    said.push_back(line);
    lines.anySaid = true;
    lines.last = line;
    lines.repeats = 0;
    lines.lastSaid = now;
    return said;
}

std::vector<std::string> LinesLeft(RepeatedLines& lines) {
    if (lines.repeats == 0)
        return {};
    const long repeats = lines.repeats;
    lines.repeats = 0;
    return {AgainText(lines.last, repeats)};
}
