// Interrupting signals: the temporary file being written goes, the worker processes
// get the signal as well and are waited for, then the tool dies of the signal as usual.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

namespace trel::cli {

// Handles SIGINT, SIGTERM, SIGHUP and SIGQUIT; signals ignored at start stay so. SIGXFSZ
// is ignored: a file size limit then fails the write, which is that file's error.
void InstallCleanupHandlers();

// Holds the handled signals back while it lives: what the handler reads (the temporary's
// name, the workers) changes together with what it describes.
class TSignalsBlocked {
 public:
  TSignalsBlocked();
  ~TSignalsBlocked();
  TSignalsBlocked(const TSignalsBlocked&) = delete;
  TSignalsBlocked& operator=(const TSignalsBlocked&) = delete;

 private:
  sigset_t FPrevious;
};

// The temporary file the handler removes; cleared when the object goes.
class TPendingTemporary {
 public:
  TPendingTemporary() = default;
  ~TPendingTemporary() { Clear(); }
  TPendingTemporary(const TPendingTemporary&) = delete;
  TPendingTemporary& operator=(const TPendingTemporary&) = delete;

  void Set(const std::string& path);  // a path too long to keep is not removed
  void Clear();
};

// The worker processes the handler passes a signal on to. Change them with the signals
// blocked; a new worker forgets its parent's list.
void AddWorker(pid_t pid);
void RemoveWorker(pid_t pid);
void ForgetWorkers();

// In a worker: SIGTERM when the parent dies (its cleanup runs), and at once when the
// parent is gone already.
void EndWithParent(pid_t parent);
// Whether the parent named to EndWithParent is gone: a worker then renames nothing into
// place.
bool ParentGone();

}  // namespace trel::cli
