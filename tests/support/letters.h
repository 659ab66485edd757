// Filler texts that show where they were cut.
#pragma once

#include <cstddef>
#include <string>

// `count` letters from `first` (a letter) on, round the alphabet of its case: a cut one place
// off shows in the result, and runs of either case tell apart where each one ends.
inline std::string Letters(std::size_t count, char first = 'A') {
    const char base = first >= 'a' && first <= 'z' ? 'a' : 'A';
    const std::size_t start = static_cast<std::size_t>(first - base);
    std::string letters;
    for (std::size_t i = 0; i < count; ++i)
        letters += static_cast<char>(base + static_cast<char>((start + i) % 26));
    return letters;
}
