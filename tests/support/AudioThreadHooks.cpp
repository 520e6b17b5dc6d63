// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the test binary only: global operator new/delete and the
// blocking pthread/semaphore calls, reported to AudioThreadGuard while the
// calling thread is inside the audio callback.
#include "support/AudioThreadGuard.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace at = brenvik::test::audiothread;

namespace
{
// Records before allocating, so the event counts even if malloc then fails. A zero size becomes 1
// so that `new` of zero bytes still gets a distinct block. A null return is left to the caller:
// the throwing forms turn it into bad_alloc, and the nothrow forms pass it on.
void* allocate (std::size_t n, const char* what)
{
    at::record (at::Kind::allocation, what);
    return std::malloc (n == 0 ? 1 : n);
}

void* allocateAligned (std::size_t n, std::align_val_t al, const char* what)
{
    at::record (at::Kind::allocation, what);
    void* p = nullptr;
    // posix_memalign rejects alignments smaller than a pointer. For example, align_val_t 4 on a
    // 64-bit build is raised to 8.
    const auto a = std::max (sizeof (void*), static_cast<std::size_t> (al));
    // On failure it returns nullptr rather than throwing, so that both the throwing and nothrow
    // aligned forms can share it.
    return posix_memalign (&p, a, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

void release (void* p, const char* what) noexcept
{
    // Deleting a null pointer records nothing, so it never counts as a deallocation.
    if (p == nullptr)
        return;
    at::record (at::Kind::deallocation, what);
    // Every allocation path here comes from malloc or posix_memalign, so free releases the result
    // of any `new` form, aligned or not.
    std::free (p);
}

// Resolved without locks or static guards: dlsym may itself lock.
template <typename Fn>
Fn next (const char* name, const char* version = nullptr)
{
    // RTLD_NEXT finds the next definition after this object, which is the real library function
    // rather than these hooks. A named version is tried first, and the default version is used
    // when that lookup fails.
    void* f = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : nullptr;
    if (f == nullptr)
        f = dlsym (RTLD_NEXT, name);
    return reinterpret_cast<Fn> (f);
}

// A namespace-scope object whose constructor runs during static initialisation of this file. A
// binary without these hooks therefore never sets hooksActive.
struct Announce
{
    Announce() { at::setHooksActive(); }
} announce;
} // namespace

// record does nothing unless the calling thread is marked inside the callback, so allocations
// elsewhere go straight to malloc.
void* operator new (std::size_t n)
{
    if (void* p = allocate (n, "operator new"))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n)
{
    if (void* p = allocate (n, "operator new[]"))
        return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, "operator new"); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, "operator new[]"); }
void* operator new (std::size_t n, std::align_val_t a)
{
    if (void* p = allocateAligned (n, a, "aligned operator new"))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n, std::align_val_t a)
{
    if (void* p = allocateAligned (n, a, "aligned operator new[]"))
        return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (n, a, "aligned operator new"); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (n, a, "aligned operator new[]"); }

// Every delete form, sized and aligned ones too, ends in release. The size and alignment are
// ignored because free needs neither.
void operator delete (void* p) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::size_t) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p, std::size_t) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p, "operator delete"); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p, "operator delete[]"); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, "aligned operator delete"); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, "aligned operator delete[]"); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p, "aligned operator delete"); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p, "aligned operator delete[]"); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, "aligned operator delete"); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, "aligned operator delete[]"); }

// Try-locks are not hooked: they never block.
extern "C"
{
// The real function is looked up once, on the first call. The lock is recorded before forwarding,
// so it counts whether or not it would have been contended. The real call's result is returned
// unchanged.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    static auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    at::record (at::Kind::blockingLock, "pthread_mutex_lock");
    return real (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    static auto real = next<int (*) (pthread_mutex_t*, const struct timespec*)> ("pthread_mutex_timedlock");
    at::record (at::Kind::blockingLock, "pthread_mutex_timedlock");
    return real (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    at::record (at::Kind::blockingLock, "pthread_rwlock_rdlock");
    return real (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    at::record (at::Kind::blockingLock, "pthread_rwlock_wrlock");
    return real (l);
}

// Recorded like a lock because sem_wait can block; sem_trywait is not hooked.
int sem_wait (sem_t* s)
{
    static auto real = next<int (*) (sem_t*)> ("sem_wait");
    at::record (at::Kind::blockingLock, "sem_wait");
    return real (s);
}

// The unversioned symbol would be glibc's old compatibility condvar.
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    // Asks for the GLIBC_2.3.2 version explicitly and falls back to the default symbol only if
    // that lookup fails.
    static auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait", "GLIBC_2.3.2");
    at::record (at::Kind::blockingLock, "pthread_cond_wait");
    return real (c, m);
}

// Uses the same versioned lookup as pthread_cond_wait, so both calls reach the same condvar
// implementation.
int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    static auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> ("pthread_cond_timedwait", "GLIBC_2.3.2");
    at::record (at::Kind::blockingLock, "pthread_cond_timedwait");
    return real (c, m, t);
}
}
