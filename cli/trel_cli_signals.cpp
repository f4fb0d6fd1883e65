/*
 * On a terminating signal the handler deletes the pending temporary, passes the signal to the
 * listed workers, reaps them and lets the default action end the process. It reads static storage
 * that the other functions fill, so worker list changes belong inside a TSignalsBlocked scope. A
 * worker also tracks its parent's death through gParent.
 */
#include "cli/trel_cli_signals.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trel::cli {

namespace {

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kMaxWorkers = 1024;  // the largest -j

// What the handler works on: fixed storage, since it may not allocate.
char gPendingTemp[4096] = {};
volatile pid_t gWorkers[kMaxWorkers] = {};
pid_t gParent = 0;

void StopWorkers(int signal) {
  // Every worker is signalled before the first wait, so they shut down side by side.
  for (pid_t pid : gWorkers)
    if (pid > 0) kill(pid, signal);
  for (pid_t pid : gWorkers)
    if (pid > 0)
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
}

void OnSignal(int signal) {
  if (gPendingTemp[0] != '\0') unlink(gPendingTemp);
  StopWorkers(signal);
  // Without the default action back in place, the raise would run this handler again.
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered when the handler returns
}

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kHandled) sigaddset(&set, signal);
  return set;
}

}  // namespace

void InstallCleanupHandlers() {
  std::signal(SIGXFSZ, SIG_IGN);
  for (int signal : kHandled) {
    // A signal the caller ignores stays ignored (nohup).
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    std::signal(signal, OnSignal);
  }
}

TSignalsBlocked::TSignalsBlocked() {
  sigset_t set = HandledSet();
  sigprocmask(SIG_BLOCK, &set, &FPrevious);
}

TSignalsBlocked::~TSignalsBlocked() {
  sigprocmask(SIG_SETMASK, &FPrevious, nullptr);
}

void TPendingTemporary::Set(const std::string& path) {
  TSignalsBlocked blocked;
  // The longest path that fits has 4095 bytes.
  if (path.size() >= sizeof gPendingTemp) return;
  std::memcpy(gPendingTemp, path.c_str(), path.size() + 1);
}

void TPendingTemporary::Clear() {
  gPendingTemp[0] = '\0';
}

void AddWorker(pid_t pid) {
  for (volatile pid_t& slot : gWorkers)
    if (slot == 0) {
      slot = pid;
      return;
    }
}

void RemoveWorker(pid_t pid) {
  for (volatile pid_t& slot : gWorkers)
    if (slot == pid) slot = 0;
}

// A forked worker inherits the list; uncleared, its handler would signal its siblings.
void ForgetWorkers() {
  for (volatile pid_t& slot : gWorkers) slot = 0;
}

void EndWithParent(pid_t parent) {
  gParent = parent;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died before the request was made.
  if (getppid() != parent) raise(SIGTERM);
}

bool ParentGone() {
  // Zero means EndWithParent never ran, so the main process gets false.
  return gParent != 0 && getppid() != gParent;
}

}  // namespace trel::cli
