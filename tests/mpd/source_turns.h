// Turning one source alone, with the serving loop's own turn: poll its descriptor, hand it its
// events, wake it when its time comes.
#pragma once

#include <chrono>
#include <functional>

#include "standin/sources/source.h"

// Turns until `done` holds (checked before each turn) or `bound` passes; true when it held.
bool TurnSourceUntil(Source& source, const std::function<bool()>& done,
                     std::chrono::milliseconds bound);
// Turns for `span`, as the loop does while no request comes.
void TurnSourceFor(Source& source, std::chrono::milliseconds span);
