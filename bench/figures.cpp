/*
 * Reduces timings and the kernel's per-thread counters to the benches' figures.
 */
#include "figures.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

SampleFigures SummarizeSamples(std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double fraction) {
        // The index is cut down, not interpolated: of 10 samples, 0.5 takes index 4 and 0.99 index
        // 8.
        return samples[static_cast<std::size_t>(fraction *
                                                static_cast<double>(samples.size() - 1))];
    };
    return {at(0.5), at(0.99), samples.back()};
}

double ElapsedUs(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

long long ProcessorNs(long pid) {
    if (pid <= 0)
        return -1;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = 0;
        // The first field is the time on a processor; a thread that has ended fails here and is
        // skipped.
        if (schedstat >> ns) {
            total += ns;
            any = true;
        }
    }
    // For a process that is gone the loop runs zero times, giving -1, not 0.
    return any && !error ? total : -1;
}
