// Where the memory of a run's exchanges comes from.
#pragma once

#include <cstddef>  // defines __GLIBC__ with the GNU C library

// Defined where PrepareHeapForExchanges does its work: Linux with the GNU C library's allocator,
// which sanitizers replace.
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define TERVIO_HUGE_PAGE_HEAP 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#undef TERVIO_HUGE_PAGE_HEAP
#endif
#endif

namespace client {

// Sets the C library's heap up so that what the exchanges allocate next (libcurl, OpenSSL and the
// resolver allocate some 700 KiB in a run) lands on a transparent huge page instead of some 170
// pages of 4 KiB, each of which costs a page fault when first written. The static program calls
// it before libcurl starts (http_loader_linked.cc); later calls do nothing.
//
// Only on Linux with the GNU C library and 4 KiB pages. Where the system gives no huge pages
// (transparent huge pages "never", a sanitizer's or valgrind's allocator, a heap that cannot
// grow), the heap works as before: the set-up only ever reserves address space, and it checks
// each step before the next.
void PrepareHeapForExchanges();

}  // namespace client
