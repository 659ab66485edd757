#include "support/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};

} // namespace

long AllocationsSoFar() {
    return allocations;
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* made = std::malloc(size ? size : 1))
        return made;
    throw std::bad_alloc();
}
void operator delete(void* made) noexcept {
    std::free(made);
}
void operator delete(void* made, std::size_t) noexcept {
    std::free(made);
}
