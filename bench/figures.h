// What the bench's measuring programs report alike: the figures of a set of timed samples, the
// time between two instants, and a process's processor time.
#pragma once

#include <vector>

#include "base/steady_time.h"

struct SampleFigures {
    double median;
    double p99;
    double max;
};

// Sorts the samples (at least one) and gives their median, 99th percentile and maximum.
SampleFigures SummarizeSamples(std::vector<double>& samples);

// The time from `from` to `to`, in microseconds.
double ElapsedUs(SteadyTime from, SteadyTime to);

// Every thread's time on a processor of process `pid` so far, in ns (from
// /proc/PID/task/*/schedstat); -1 when it cannot be read.
long long ProcessorNs(long pid);
