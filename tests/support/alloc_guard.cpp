#include "support/alloc_guard.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ORVTEST_WRAP_ALLOCATOR 0
#else
#define ORVTEST_WRAP_ALLOCATOR 1
#endif

namespace {
thread_local size_t tAllocs = 0;
thread_local size_t tFrees = 0;
thread_local int tDepth = 0;

inline void countAlloc() {
    if (tDepth > 0) ++tAllocs;
}
inline void countFree(void* p) {
    if (tDepth > 0 && p != nullptr) ++tFrees;
}
}  // namespace

namespace orvtest {

bool allocGuardAvailable() { return ORVTEST_WRAP_ALLOCATOR != 0; }

AllocGuard::AllocGuard() : startAllocs(tAllocs), startFrees(tFrees) { ++tDepth; }
AllocGuard::~AllocGuard() { --tDepth; }
size_t AllocGuard::allocations() const { return tAllocs - startAllocs; }
size_t AllocGuard::frees() const { return tFrees - startFrees; }

}  // namespace orvtest

#if ORVTEST_WRAP_ALLOCATOR
// glibc's own entry points, wrapped so that every C and C++ allocation of the
// process passes through the counters.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    countAlloc();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    countAlloc();
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    countAlloc();
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    countAlloc();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    countAlloc();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    countAlloc();
    void* p = __libc_memalign(a, n);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    countFree(p);
    __libc_free(p);
}
}
#endif
