#include "standin/record/running_position.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "standin/limits.h"

namespace {

using std::chrono::microseconds;

constexpr std::int64_t Second = 1000000;
// Every microsecond below 2^53 (285 years) is exact in a double; a position or length told beyond
// it stays there.
constexpr double MostExactMicroseconds = 9007199254740992.0;

using Ticks = std::uint64_t;
using UnsignedMicroseconds = std::chrono::duration<Ticks, std::micro>;

// The whole microseconds from `from` to `to`, 0 when `to` is not after it. The two may lie
// anywhere in the clock's range, so their distance is taken unsigned; it fits a signed count
// of the clock's own ticks once cut to what the clock can add to `from`.
std::int64_t MicrosecondsBetween(SteadyTime from, SteadyTime to) {
    if (to <= from)
        return 0;
    const Ticks span = static_cast<Ticks>(to.time_since_epoch().count()) -
                       static_cast<Ticks>(from.time_since_epoch().count());
    const auto micros = std::chrono::duration_cast<UnsignedMicroseconds>(
        std::chrono::duration<Ticks, SteadyClock::period>(span));
    constexpr auto most = std::chrono::duration_cast<microseconds>(SteadyClock::duration::max());
    return static_cast<std::int64_t>(
        std::min<Ticks>(micros.count(), static_cast<Ticks>(most.count())));
}

// The rate the position runs at: none while paused or stopped, or below the least that moves; at
// most the fastest taken. NaN and negative rates do not move.
double MovingRate(const HeardPosition& heard) {
    if (!heard.playing || !(heard.rate >= LeastMovingRate))
        return 0;
    return std::min(heard.rate, MostMovingRate);
}

double StartOf(const HeardPosition& heard) {
    return std::clamp(static_cast<double>(heard.position.count()), 0.0, MostExactMicroseconds);
}

// Where the position stops: the length, or where it was heard when past it; with no length known,
// the most a double holds exactly.
double EndOf(const HeardPosition& heard) {
    if (heard.length.count() <= 0)
        return MostExactMicroseconds;
    return std::max(std::min(static_cast<double>(heard.length.count()), MostExactMicroseconds),
                    StartOf(heard));
}

// The position `elapsed` microseconds after it was heard, before it is held at the end: every
// term is below 2^53 or a product of a rate at most MostMovingRate, so nothing overflows.
double RunOn(const HeardPosition& heard, std::int64_t elapsed) {
    return StartOf(heard) + static_cast<double>(elapsed) * MovingRate(heard);
}

} // namespace

std::chrono::microseconds RunningPosition(const HeardPosition& heard, SteadyTime now) {
    const double position =
        std::min(RunOn(heard, MicrosecondsBetween(heard.heardAt, now)), EndOf(heard));
    return microseconds(static_cast<microseconds::rep>(position));
}

std::optional<SteadyTime> NextWholeSecond(const HeardPosition& heard, SteadyTime now) {
    if (MovingRate(heard) == 0)
        return std::nullopt;
    const std::int64_t next = (RunningPosition(heard, now).count() / Second + 1) * Second;
    if (static_cast<double>(next) > EndOf(heard))
        return std::nullopt; // the position stops at its end, within this second
    // The running position grows with the microseconds elapsed (a double's rounding keeps that
    // order): the first count that reaches the next second lies after the one now, and within
    // what the clock can add to the time it was heard. A halving search finds it in at most 64
    // steps, however slow the rate.
    const auto reaches = [&](std::int64_t elapsed) {
        return RunOn(heard, elapsed) >= static_cast<double>(next);
    };
    std::int64_t below = MicrosecondsBetween(heard.heardAt, now);
    std::int64_t above = MicrosecondsBetween(heard.heardAt, SteadyTime::max());
    if (!reaches(above))
        return std::nullopt; // not within the clock's range
    while (above - below > 1) {
        const std::int64_t middle = below + (above - below) / 2;
        (reaches(middle) ? above : below) = middle;
    }
    return heard.heardAt + microseconds(above);
}

std::chrono::microseconds RereadPosition(std::chrono::microseconds told,
                                         std::chrono::microseconds estimate) {
    if (told >= estimate || estimate - told >= std::chrono::seconds(1))
        return told;
    return std::max<std::chrono::microseconds>(told,
                                               std::chrono::floor<std::chrono::seconds>(estimate));
}
