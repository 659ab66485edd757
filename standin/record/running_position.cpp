#include "standin/record/running_position.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

std::chrono::microseconds RunningPosition(const HeardPosition& heard, SteadyTime now) {
    using std::chrono::microseconds;
    // In doubles, which hold every microsecond of a position below 285 years exactly.
    double position = static_cast<double>(heard.position.count());
    if (heard.playing && now > heard.heardAt)
        position += static_cast<double>(
                        std::chrono::duration_cast<microseconds>(now - heard.heardAt).count()) *
                    heard.rate;
    double most = 9.0e18; // within the range of a 64-bit count
    if (heard.length.count() > 0)
        most = static_cast<double>(std::max(heard.length, heard.position).count());
    return microseconds(static_cast<microseconds::rep>(std::clamp(position, 0.0, most)));
}

std::optional<SteadyTime> NextWholeSecond(const HeardPosition& heard, SteadyTime now) {
    using std::chrono::microseconds;
    if (!heard.playing || !(heard.rate > 0))
        return std::nullopt;
    constexpr std::int64_t second = 1000000;
    const std::int64_t shown = RunningPosition(heard, now).count() / second;
    const std::int64_t next = (shown + 1) * second;
    if (heard.length.count() > 0 && next > std::max(heard.length, heard.position).count())
        return std::nullopt; // the position stops at the length, within this second
    const double wanted = static_cast<double>(next - heard.position.count());
    // The running position counts whole microseconds since it was heard, times the rate: the
    // first count that reaches the next second, found from its estimate by stepping.
    auto elapsed = static_cast<std::int64_t>(std::ceil(wanted / heard.rate));
    const auto reaches = [&](std::int64_t micros) {
        return static_cast<double>(heard.position.count()) +
                   static_cast<double>(micros) * heard.rate >=
               static_cast<double>(next);
    };
    while (elapsed > 0 && reaches(elapsed - 1))
        --elapsed;
    while (!reaches(elapsed))
        ++elapsed;
    const SteadyTime at = heard.heardAt + microseconds(std::max<std::int64_t>(elapsed, 0));
    return std::max(at, now + microseconds(1));
}
