// Any heard position, rate, length and times through the running position's rules: no overflow
// (the sanitizers end the run at one), the position within its bounds, and each next whole second
// after now, exact to the microsecond, found at once (a slow search shows as libFuzzer's time-out).
// Without a next second, no second turns within the clock's range.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "standin/record/running_position.h"

namespace {

using std::chrono::microseconds;

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "running position: %s\n", what);
    std::abort();
}

SteadyTime TimeOf(std::int64_t ticks) {
    return SteadyTime(SteadyClock::duration(ticks));
}

std::int64_t ShownSecond(const HeardPosition& heard, SteadyTime at) {
    const std::int64_t position = RunningPosition(heard, at).count();
    if (position < 0)
        Violation("a position below zero");
    return position / 1000000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    HeardPosition heard;
    heard.position = microseconds(input.ConsumeIntegral<std::int64_t>());
    heard.heardAt = TimeOf(input.ConsumeIntegral<std::int64_t>());
    heard.playing = input.ConsumeBool();
    // Any bit pattern: denormals, infinities and NaNs among them.
    heard.rate = std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
    heard.length = microseconds(input.ConsumeIntegral<std::int64_t>());
    const SteadyTime now = TimeOf(input.ConsumeIntegral<std::int64_t>());

    const std::int64_t shown = ShownSecond(heard, now);
    if (heard.length.count() > 0 && heard.position < heard.length &&
        RunningPosition(heard, now) > heard.length)
        Violation("past the length");
    const std::optional<SteadyTime> next = NextWholeSecond(heard, now);
    if (!next) {
        if (ShownSecond(heard, SteadyTime::max()) != shown)
            Violation("a second turns, but no next second was given");
        return 0;
    }
    if (*next <= now)
        Violation("the next second is not after now");
    if (ShownSecond(heard, *next) != shown + 1)
        Violation("the next second does not show the next second");
    if (ShownSecond(heard, *next - microseconds(1)) != shown)
        Violation("the second turns before the next second");
    return 0;
}
