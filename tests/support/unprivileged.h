// Permission checks mean nothing to root, and CI runs the suite as root: there such a check
// runs in a child process that has become the unprivileged user "nobody" first.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace trel::testing {

constexpr uid_t kNobody = 65534;

// Returns what `check` returns; as root, what it returns as "nobody" in a forked child. A
// child that cannot drop its privileges, or whose check throws, counts as a failed check.
inline bool RunUnprivileged(const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    bool dropped = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
    bool passed = false;
    try {
      passed = dropped && check();
    } catch (...) {
    }
    _exit(passed ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace trel::testing
