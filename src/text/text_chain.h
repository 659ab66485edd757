// A chain of parts: the first 255 characters of all of them, assigned when the chain is complete,
// so a chain may read its own destination among its parts.
#pragma once

#include "text/short_text.h"

template <typename... Rest>
void AssignChain(ShortText& destination, const ShortText& first, const Rest&... rest) {
    ShortText working = first;
    ((working = Concatenate(working, rest)), ...);
    AssignBounded(working, destination, ShortTextCapacity);
}
