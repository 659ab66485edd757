// A line that is said once for what it tells, not once for each time it holds: a failure seen at
// every try is said at the first, and again only once it was mended in between.
#pragma once

#include <functional>
#include <string>

struct SaidOnce {
    bool said = false;

    // Says `line` through `say` unless it was said since the last Mended().
    void Say(const std::string& line, const std::function<void(const std::string&)>& say) {
        if (!said && say)
            say(line);
        said = true;
    }
    void Mended() { said = false; }
};
