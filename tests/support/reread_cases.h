// The re-read table the sources share: whom a reply is for sets how old a playing picture may
// grow before the player is asked again, a request's bound or the followers' longer interval.
#pragma once

#include <array>
#include <chrono>
#include <ostream>

#include "standin/limits.h"
#include "standin/sources/source.h"

struct RereadCase {
    const char* name;
    Asker asker;
    std::chrono::milliseconds young; // not asked again at this age
    std::chrono::milliseconds old;   // asked again at this age
};

inline void PrintTo(const RereadCase& reread, std::ostream* out) {
    *out << reread.name;
}

// The cases of a source whose requests re-read after `requestBound`.
inline std::array<RereadCase, 2> RereadCasesFor(std::chrono::milliseconds requestBound) {
    return {{{"Request", Asker::Request, std::chrono::milliseconds{0}, requestBound},
             {"Followers", Asker::Followers, requestBound, FollowersRereadInterval}}};
}
