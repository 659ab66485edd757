#include "standin/record/running_position.h"

#include <algorithm>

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
