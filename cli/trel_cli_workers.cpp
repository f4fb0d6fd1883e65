#include "cli/trel_cli_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <trel/platform/sysutils.h>
#include "cli/trel_cli_signals.h"

namespace trel::cli {

namespace {

struct TWorker {
  pid_t Pid = -1;
  int Pipe = -1;  // the worker's JSON line comes through it; its end means the exit
  TJob Job;
  std::string Text;  // what came so far
};

bool WriteAll(int descriptor, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(descriptor, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

[[noreturn]] void RunAsWorker(const TWorker& self, const std::vector<TWorker>& others,
                              const TJobSettings& settings, const TResults& results, pid_t parent,
                              bool barShown) {
  ForgetWorkers();
  EndWithParent(parent);
  for (const TWorker& other : others) close(other.Pipe);
  SetCurrentBar(nullptr);
  SetClearLineBeforeErrors(barShown);
  TProgressBar silent(false);
  TRecord record = RunJob(self.Job, settings, silent);
  results.AddVerbose(record);
  if (results.Json()) WriteAll(self.Pipe, RecordJson(record));
  _exit(record.Status == "error" ? 1 : 0);
}

// A worker process for job, known to the signal handler from its first instant: a
// signal that arrives meanwhile waits until the worker is on the list. false when no
// process or pipe could be made.
bool StartWorker(const TJob& job, std::vector<TWorker>& running, const TJobSettings& settings,
                 const TResults& results, bool barShown) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return false;
  std::fflush(nullptr);
  pid_t parent = getpid();
  TWorker worker;
  worker.Job = job;
  {
    TSignalsBlocked blocked;
    worker.Pid = fork();
    if (worker.Pid > 0) AddWorker(worker.Pid);
  }
  if (worker.Pid == 0) {
    close(channel[0]);
    worker.Pipe = channel[1];
    RunAsWorker(worker, running, settings, results, parent, barShown);
  }
  close(channel[1]);
  if (worker.Pid < 0) {
    close(channel[0]);
    return false;
  }
  worker.Pipe = channel[0];
  running.push_back(std::move(worker));
  return true;
}

// Collects an ended worker and takes it off the list together, so that the signal
// handler never signals a process id that is no longer a worker's. Whether it succeeded.
bool FinishWorker(TWorker& worker, TResults& results) {
  close(worker.Pipe);
  int status = 0;
  {
    TSignalsBlocked blocked;
    while (waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    RemoveWorker(worker.Pid);
  }
  if (WIFSIGNALED(status)) {
    TRecord record;
    record.Input = worker.Job.Input;
    record.Output = worker.Job.Output;
    record.Status = "error";
    record.Message = "the worker died of signal " + std::to_string(WTERMSIG(status));
    PrintFailure(worker.Job.Input, record.Message);
    results.Add(record);
    return false;
  }
  if (!worker.Text.empty()) results.WriteOut(worker.Text);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits up to a second for what the workers send; moves those that ended to ended.
void WaitForWorkers(std::vector<TWorker>& running, std::vector<TWorker>& ended) {
  std::vector<pollfd> watched;
  for (const TWorker& worker : running) watched.push_back({worker.Pipe, POLLIN, 0});
  if (poll(watched.data(), watched.size(), 1000) <= 0) return;
  std::vector<TWorker> still;
  for (size_t i = 0; i < running.size(); ++i) {
    bool open = true;
    if (watched[i].revents != 0) {
      char buffer[4096];
      ssize_t got = read(running[i].Pipe, buffer, sizeof buffer);
      if (got > 0) running[i].Text.append(buffer, static_cast<size_t>(got));
      open = got > 0 || (got < 0 && errno == EINTR);
    }
    (open ? still : ended).push_back(std::move(running[i]));
  }
  running = std::move(still);
}

}  // namespace

bool RunInProcess(const TNextJob& next, const TJobSettings& settings, TResults& results,
                  TProgressBar& bar) {
  bool failed = false;
  int64_t done = 0;
  for (TBatchJob batchJob; next(batchJob);) {
    bar.SetLabel(ExtractFileName(batchJob.Job.Input));
    TRecord record = batchJob.Skip ? SkippedJob(batchJob.Job) : RunJob(batchJob.Job, settings, bar);
    failed |= record.Status == "error";
    results.Add(record);
    bar.SetDone(++done);
  }
  return !failed;
}

bool RunInWorkers(const TNextJob& next, const TJobSettings& settings, int32_t workers,
                  TResults& results, TProgressBar& bar) {
  std::vector<TWorker> running;
  bool failed = false;
  int64_t done = 0;
  TBatchJob batchJob;
  bool more = next(batchJob);
  while (more || !running.empty()) {
    while (more && running.size() < static_cast<size_t>(workers)) {
      bar.SetLabel(ExtractFileName(batchJob.Job.Input));
      if (batchJob.Skip) {
        results.Add(SkippedJob(batchJob.Job));
        bar.SetDone(++done);
      } else if (!StartWorker(batchJob.Job, running, settings, results, bar.Active())) {
        // No process to spare: this one runs here.
        TProgressBar silent(false);
        TRecord record = RunJob(batchJob.Job, settings, silent);
        failed |= record.Status == "error";
        results.Add(record);
        bar.SetDone(++done);
      }
      more = next(batchJob);
    }
    if (running.empty()) continue;
    std::vector<TWorker> ended;
    WaitForWorkers(running, ended);
    for (TWorker& worker : ended) {
      failed |= !FinishWorker(worker, results);
      bar.SetDone(++done);
    }
    bar.Tick();
  }
  return !failed;
}

}  // namespace trel::cli
