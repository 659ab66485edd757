// What a running program holds, as /proc shows it: for tests that hold a long-lived program to
// flat descriptors and memory across a batch of work.
#pragma once

#include <sys/types.h>

struct ProcessUsage {
    int descriptors = -1;  // entries of /proc/<pid>/fd
    long residentKiB = -1; // VmRSS
    long virtualKiB = -1;  // VmSize
};

// -1 in each field /proc does not show.
ProcessUsage UsageOf(pid_t pid);

// The sanitizers' run-time keeps freed memory aside, so resident memory grows there by design.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool MemoryIsKeptAside = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool MemoryIsKeptAside = true;
#else
inline constexpr bool MemoryIsKeptAside = false;
#endif
#else
inline constexpr bool MemoryIsKeptAside = false;
#endif
