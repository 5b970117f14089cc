#pragma once

// ThreadSanitizer does not see the synchronisation inside libraries built
// without it, such as Qt's: a QThread that has already finished when wait()
// is called is joined through Qt's own futex, invisible to it. Where our code
// relies on such an edge, these mark it: Release on the thread that hands the
// memory over, Acquire on the one that takes it. Empty in other builds.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define TSAN_SYNC_RELEASE(addr) __tsan_release(const_cast<void*>(static_cast<const volatile void*>(addr)))
#define TSAN_SYNC_ACQUIRE(addr) __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(addr)))
#else
#define TSAN_SYNC_RELEASE(addr) static_cast<void>(addr)
#define TSAN_SYNC_ACQUIRE(addr) static_cast<void>(addr)
#endif
