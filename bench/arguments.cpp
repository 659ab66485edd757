/*
 * Reads a decimal number strictly with strtol.
 */
#include "arguments.h"

#include <cerrno>
#include <cstdlib>

std::optional<long> NumberIn(const char* text, long least, long most) {
    char* end = nullptr;
    // strtol never clears errno, so an older error would refuse good text.
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || number < least || number > most)
        return std::nullopt;
    return number;
}
