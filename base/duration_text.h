// How the stand-in's lines and help show a duration: "2 s" when it is whole seconds, else "500 ms".
#pragma once

#include <chrono>
#include <string>

template <class Rep, class Period>
std::string DurationText(std::chrono::duration<Rep, Period> duration) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}
