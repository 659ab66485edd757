// A line that is said once for what it tells, not once for each time it holds: a failure seen at
// every try is said at the first, and again only once it was mended in between.
#pragma once

#include <functional>
#include <string>

struct SaidOnce {
    bool said = false;

    // True when the line is to be said now: the first time since the last Mended().
    bool Due() {
        const bool due = !said;
        said = true;
        return due;
    }
    // Says `line` through `say` when it is due (a source's warnings go where its settings say).
    void Say(const std::string& line, const std::function<void(const std::string&)>& say) {
        if (Due() && say)
            say(line);
    }
    void Mended() { said = false; }
};
