#include "standin/record/url_scheme.h"

#include <algorithm>
#include <cstddef>

bool HasUrlScheme(std::string_view path) {
    const std::size_t colon = path.find("://");
    // Rejecting a colon at 0 also ensures path[0] exists below.
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(path[0]))
        return false;
    return std::all_of(
        path.begin(), path.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
            return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        });
}
