// A cap on the process's address space, for tests that a reader or a player never takes
// more memory than its picture needs, whatever the input claims.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace trel::testing {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Limits the address space to what the process uses plus extraMiB. The sanitizer's own
// allocator ignores the limit, so its builds run unlimited. Meant for a child process.
inline void LimitAddressSpace(uint64_t extraMiB) {
  if (kAddressSanitizer) return;
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  rlimit space;
  space.rlim_cur = space.rlim_max =
      static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (extraMiB << 20);
  if (pages > 0) setrlimit(RLIMIT_AS, &space);
}

}  // namespace trel::testing
