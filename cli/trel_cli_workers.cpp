#include "cli/trel_cli_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <trel/platform/sysutils.h>
#include "cli/trel_cli_signals.h"

namespace trel::cli {

namespace {

// A worker process takes one job after another: the jobs come through one pipe, the
// results go back through another, so that a batch of small files does not pay for a
// new process each. Messages are length-prefixed, since names may hold any byte.
struct TWorker {
  pid_t Pid = -1;
  int Jobs = -1;     // write end: the next job
  int Results = -1;  // read end: the result of the job; its end means the worker's
  std::optional<TJob> Job;
  std::string Received;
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

bool ReadAll(int descriptor, char* data, size_t size) {
  while (size > 0) {
    ssize_t got = read(descriptor, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

std::string Framed(const std::string& text) {
  auto size = static_cast<uint32_t>(text.size());
  return std::string(reinterpret_cast<const char*>(&size), sizeof size) + text;
}

bool ReadFramed(int descriptor, std::string& text) {
  uint32_t size = 0;
  if (!ReadAll(descriptor, reinterpret_cast<char*>(&size), sizeof size)) return false;
  text.resize(size);
  return ReadAll(descriptor, text.data(), size);
}

// The result of a job: a byte for failed or not, then the JSON line (empty without --json).
std::string ResultMessage(const TRecord& record, const TResults& results) {
  return std::string(1, record.Status == "error" ? '1' : '0') +
         Framed(results.Json() ? RecordJson(record) : "");
}

// A complete result at the front of received: taken off, into failed and json.
bool TakeResult(std::string& received, bool& failed, std::string& json) {
  uint32_t size = 0;
  if (received.size() < 1 + sizeof size) return false;
  std::memcpy(&size, received.data() + 1, sizeof size);
  if (received.size() < 1 + sizeof size + size) return false;
  failed = received[0] == '1';
  json = received.substr(1 + sizeof size, size);
  received.erase(0, 1 + sizeof size + size);
  return true;
}

[[noreturn]] void RunAsWorker(int jobs, int replies, const std::vector<TWorker>& others,
                              const TJobSettings& settings, const TResults& results, pid_t parent,
                              bool barShown) {
  ForgetWorkers();
  EndWithParent(parent);
  for (const TWorker& other : others) {
    close(other.Jobs);
    close(other.Results);
  }
  SetCurrentBar(nullptr);
  SetClearLineBeforeErrors(barShown);
  TProgressBar silent(false);
  for (TJob job; ReadFramed(jobs, job.Input) && ReadFramed(jobs, job.Output);) {
    TRecord record = RunJob(job, settings, silent);
    results.AddVerbose(record);
    if (!WriteAll(replies, ResultMessage(record, results))) break;
  }
  _exit(0);
}

// A new worker, known to the signal handler from its first instant: a signal that
// arrives meanwhile waits until the worker is on the list. false when no process or
// pipe could be made.
bool StartWorker(std::vector<TWorker>& workers, const TJobSettings& settings,
                 const TResults& results, bool barShown) {
  int jobs[2], replies[2];
  if (pipe2(jobs, O_CLOEXEC) != 0) return false;
  if (pipe2(replies, O_CLOEXEC) != 0) {
    close(jobs[0]);
    close(jobs[1]);
    return false;
  }
  std::fflush(nullptr);
  pid_t parent = getpid();
  TWorker worker;
  {
    TSignalsBlocked blocked;
    worker.Pid = fork();
    if (worker.Pid > 0) AddWorker(worker.Pid);
  }
  if (worker.Pid == 0) {
    close(jobs[1]);
    close(replies[0]);
    RunAsWorker(jobs[0], replies[1], workers, settings, results, parent, barShown);
  }
  close(jobs[0]);
  close(replies[1]);
  if (worker.Pid < 0) {
    close(jobs[1]);
    close(replies[0]);
    return false;
  }
  worker.Jobs = jobs[1];
  worker.Results = replies[0];
  workers.push_back(std::move(worker));
  return true;
}

// Collects an ended worker and takes it off the list together, so that the signal
// handler never signals a process id that is no longer a worker's. A job it held failed.
bool FinishWorker(TWorker& worker, TResults& results) {
  close(worker.Jobs);
  close(worker.Results);
  int status = 0;
  {
    TSignalsBlocked blocked;
    while (waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    RemoveWorker(worker.Pid);
  }
  if (!worker.Job) return true;
  TRecord record;
  record.Input = worker.Job->Input;
  record.Output = worker.Job->Output;
  record.Status = "error";
  record.Message = WIFSIGNALED(status)
                       ? "the worker died of signal " + std::to_string(WTERMSIG(status))
                       : "the worker ended without a result";
  PrintFailure(worker.Job->Input, record.Message);
  results.Add(record);
  return false;
}

// Hands job to the worker; false when the worker is gone. A worker that is gone must not
// end this process with SIGPIPE: the signal is held back and taken away unhandled.
bool Assign(TWorker& worker, const TJob& job) {
  worker.Job = job;
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool sent = WriteAll(worker.Jobs, Framed(job.Input) + Framed(job.Output));
  timespec now{};
  if (!sent) sigtimedwait(&pipeSignal, nullptr, &now);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return sent;
}

// Waits up to a second for results. Finished jobs are recorded, their workers become
// idle; workers that ended are collected. The number of jobs finished either way; failed
// is set when one failed.
int64_t CollectResults(std::vector<TWorker>& workers, TResults& results, bool& failed) {
  std::vector<pollfd> watched;
  for (const TWorker& worker : workers) watched.push_back({worker.Results, POLLIN, 0});
  if (poll(watched.data(), watched.size(), 1000) <= 0) return 0;
  int64_t finished = 0;
  std::vector<TWorker> still;
  for (size_t i = 0; i < workers.size(); ++i) {
    TWorker& worker = workers[i];
    bool open = true;
    if (watched[i].revents != 0) {
      char buffer[4096];
      ssize_t got = read(worker.Results, buffer, sizeof buffer);
      if (got > 0) worker.Received.append(buffer, static_cast<size_t>(got));
      open = got > 0 || (got < 0 && errno == EINTR);
    }
    bool jobFailed = false;
    std::string json;
    if (worker.Job && TakeResult(worker.Received, jobFailed, json)) {
      if (!json.empty()) results.WriteOut(json);
      failed |= jobFailed;
      worker.Job.reset();
      ++finished;
    }
    if (open) {
      still.push_back(std::move(worker));
    } else {
      finished += worker.Job ? 1 : 0;
      failed |= !FinishWorker(worker, results);
    }
  }
  workers = std::move(still);
  return finished;
}

TWorker* IdleWorker(std::vector<TWorker>& workers) {
  for (TWorker& worker : workers)
    if (!worker.Job) return &worker;
  return nullptr;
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

bool RunInWorkers(const TNextJob& next, const TJobSettings& settings, int32_t count,
                  TResults& results, TProgressBar& bar) {
  std::vector<TWorker> workers;
  bool failed = false;
  int64_t done = 0;
  TBatchJob batchJob;
  bool more = next(batchJob);
  for (;;) {
    while (more) {
      TWorker* idle = IdleWorker(workers);
      if (!idle && workers.size() < static_cast<size_t>(count) &&
          StartWorker(workers, settings, results, bar.Active()))
        idle = &workers.back();
      if (!idle && !batchJob.Skip && !workers.empty()) break;  // all busy: wait for one
      bar.SetLabel(ExtractFileName(batchJob.Job.Input));
      if (batchJob.Skip) {
        results.Add(SkippedJob(batchJob.Job));
        bar.SetDone(++done);
      } else if (!idle) {
        // No process to spare: this one runs here.
        TProgressBar silent(false);
        TRecord record = RunJob(batchJob.Job, settings, silent);
        failed |= record.Status == "error";
        results.Add(record);
        bar.SetDone(++done);
      } else {
        Assign(*idle, batchJob.Job);  // a worker gone meanwhile reports the job below
      }
      more = next(batchJob);
    }
    bool busy = false;
    for (const TWorker& worker : workers) busy |= worker.Job.has_value();
    if (!busy) break;
    int64_t finished = CollectResults(workers, results, failed);
    if (finished > 0)
      bar.SetDone(done += finished);
    else
      bar.Tick();
  }
  // No more jobs: each worker sees its job pipe end and exits.
  for (TWorker& worker : workers) failed |= !FinishWorker(worker, results);
  return !failed;
}

}  // namespace trel::cli
