// Runs a piece of a test in a child process with a time limit, so that an operation
// that would hang (a read from a pipe, say) fails the test instead of stopping it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace trel::testing {

// What body returns (a description of what happened), or "timed out" when it does not
// end within the limit, or "raised: <what>" for an exception it lets out.
inline std::string RunWithin(int seconds, const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("raised: ") + e.what();
    }
    ssize_t ignored = write(channel[1], result.data(), result.size());
    (void)ignored;
    _exit(0);
  }
  close(channel[1]);
  std::string result;
  pollfd ready{channel[0], POLLIN, 0};
  bool timedOut = false;
  for (;;) {
    if (poll(&ready, 1, seconds * 1000) <= 0) {
      timedOut = true;
      break;
    }
    char buffer[512];
    ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.append(buffer, static_cast<size_t>(n));
  }
  close(channel[0]);
  if (timedOut) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return timedOut ? "timed out" : result;
}

}  // namespace trel::testing
