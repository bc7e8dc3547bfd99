// Counts heap allocations made by the current thread while a guard is active,
// so tests can show that audio-thread code allocates nothing.
#pragma once

#include <cstddef>

namespace orvtest {

// False in builds where the allocator cannot be wrapped (ThreadSanitizer).
bool allocGuardAvailable();

class AllocGuard {
public:
    AllocGuard();
    ~AllocGuard();
    AllocGuard(const AllocGuard&) = delete;
    AllocGuard& operator=(const AllocGuard&) = delete;

    // Allocations (malloc, calloc, realloc, aligned forms, operator new) and
    // frees made on this thread since the guard was made.
    size_t allocations() const;
    size_t frees() const;

private:
    size_t startAllocs;
    size_t startFrees;
};

}  // namespace orvtest
