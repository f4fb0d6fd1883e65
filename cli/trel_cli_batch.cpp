#include "cli/trel_cli_batch.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include <trel/formats/trel_files.h>
#include <trel/formats/trel_tiff.h>
#include <trel/platform/sysutils.h>
#include <trel/platform/threads.h>
#include "cli/trel_cli_io.h"
#include "cli/trel_cli_progress.h"
#include "cli/trel_cli_signals.h"

namespace trel::cli {

namespace {

std::string StemOf(const std::string& path) {
  std::string name = ExtractFileName(path);
  std::string ext = ExtractFileExt(name);
  return name.substr(0, name.size() - ext.size());
}

void CheckWritable(const std::string& output) {
  std::string ext = LowerExtension(output);
  if (!IsWritableExtension(ext))
    throw EUsage("cannot write images of type '" + (ext.empty() ? output : ext) + "' (" +
                 WritableExtensionList() + ")");
}

// Runs one job; prints the failure and returns false when it fails.
bool RunJob(const TJob& job, const TTransform& transform, TProgressBar& bar) {
  const std::string* failing = &job.Input;
  try {
    // Spray and sand draw from the shared generator: every file starts from the same
    // state, however many files came before it in this process.
    RandSeed = 0;
    TBitmap source, destination;
    LoadImage(job.Input, source);
    bar.SetLabel(ExtractFileName(job.Input));
    transform(source, destination, bar.Callback());
    bar.Finish();
    failing = &job.Output;
    SaveImageAtomic(destination, job.Output);
    return true;
  } catch (const Exception& e) {
    PrintError(*failing + ": " + e.Message());
  } catch (const EFileFailed& e) {
    PrintError(*failing + ": " + e.what());
  } catch (const std::bad_alloc&) {
    PrintError(*failing + ": out of memory");
  } catch (const std::exception& e) {
    PrintError(*failing + ": " + e.what());
  }
  return false;
}

// Threads of each file's operation: --threads, else TREL_THREADS, else all cores for one
// process at a time and one thread for each of several (the two multiply).
// A TREL_THREADS that the library cannot read is refused like a bad --threads, rather than
// silently replaced by the default.
void ApplyThreadCount(const TArgs& args, int32_t workers) {
  const char* environment = std::getenv("TREL_THREADS");
  if (args.Has("threads"))
    SetThreadCount(ParseIntRange(args.Get("threads"), 0, kMaxThreadCount, "--threads"));
  else if (environment && *environment)
    SetThreadCount(ParseIntRange(environment, 0, kMaxThreadCount, "TREL_THREADS"));
  else
    SetThreadCount(workers > 1 ? 1 : 0);
}

int32_t WorkerCount(const TArgs& args, size_t jobs) {
  int32_t count = args.Has("jobs") ? ParseIntRange(args.Get("jobs"), 0, 1024, "--jobs") : 1;
  if (count == 0) count = static_cast<int32_t>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  return static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), jobs));
}

// A worker process, known to the signal handler from its first instant: a signal that
// arrives meanwhile waits until the worker is on the list.
pid_t StartWorker() {
  TSignalsBlocked blocked;
  pid_t pid = fork();
  if (pid == 0) ForgetWorkers();
  if (pid > 0) AddWorker(pid);
  return pid;
}

// Waits for a worker to end, then collects it and takes it off the list together, so that
// the signal handler never signals a process id that is no longer a worker's.
pid_t ReapWorker(int& status) {
  siginfo_t info{};
  if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) return -1;
  TSignalsBlocked blocked;
  pid_t pid = waitpid(info.si_pid, &status, 0);
  if (pid > 0) RemoveWorker(pid);
  return pid;
}

// Forks up to workers processes at a time, one per job; a job's process exits 0 or 1.
// Failures are printed by the workers; a worker that dies is reported here.
int RunInWorkers(const std::vector<TJob>& jobs, const TTransform& transform, int32_t workers,
                 bool quiet) {
  TProgressBar overall(!quiet);
  SetCurrentBar(&overall);
  overall.SetLabel(std::to_string(jobs.size()) + " files");
  std::map<pid_t, size_t> running;
  size_t next = 0, done = 0;
  bool failed = false;
  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && running.size() < static_cast<size_t>(workers)) {
      std::fflush(nullptr);
      pid_t pid = StartWorker();
      if (pid == 0) {
        SetCurrentBar(nullptr);
        SetClearLineBeforeErrors(!quiet);
        TProgressBar silent(false);
        bool ok = RunJob(jobs[next], transform, silent);
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
      }
      if (pid < 0) {
        // No process to spare: run this one here.
        TProgressBar silent(false);
        failed |= !RunJob(jobs[next], transform, silent);
        ++next;
        ++done;
        continue;
      }
      running[pid] = next++;
    }
    if (running.empty()) continue;
    int status = 0;
    pid_t pid = ReapWorker(status);
    if (pid < 0) {
      if (errno == EINTR) continue;
      PrintError(std::string("lost track of the worker processes: ") + std::strerror(errno));
      return 1;
    }
    auto it = running.find(pid);
    if (it == running.end()) continue;
    if (WIFSIGNALED(status)) {
      PrintError(jobs[it->second].Input + ": the worker died of signal " +
                 std::to_string(WTERMSIG(status)));
      failed = true;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failed = true;
    }
    running.erase(it);
    overall.Update(0, static_cast<int32_t>(jobs.size()), static_cast<int32_t>(++done));
  }
  overall.Finish();
  SetCurrentBar(nullptr);
  return failed ? 1 : 0;
}

}  // namespace

std::vector<TJob> PlanJobs(const TCommand& command, const TArgs& args,
                           std::vector<std::string>& extras) {
  const auto& words = args.Positional;
  size_t extraCount = command.Extras.size();
  std::vector<TJob> jobs;
  if (!args.Has("output-dir")) {
    if (args.Has("format") || args.Has("jobs")) throw EUsage("--format and -j need -o DIR");
    if (words.size() != 2 + extraCount)
      throw EUsage("expected IN OUT" + std::string(extraCount ? " and more" : ""));
    extras.assign(words.begin() + 2, words.end());
    CheckWritable(words[1]);
    jobs.push_back({words[0], words[1]});
    return jobs;
  }
  if (words.size() < 1 + extraCount) throw EUsage("no input files");
  extras.assign(words.end() - static_cast<long>(extraCount), words.end());
  std::string folder = args.Get("output-dir");
  struct stat info {};
  if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw EUsage("-o: '" + folder + "' is not a folder");
  if (folder.back() != '/') folder += '/';
  std::string format = args.Get("format");
  if (!format.empty() && format[0] == '.') format.erase(0, 1);
  std::map<std::string, std::string> seen;
  for (auto it = words.begin(); it != words.end() - static_cast<long>(extraCount); ++it) {
    std::string ext = format.empty() ? ExtractFileExt(ExtractFileName(*it)) : "." + format;
    std::string output = folder + StemOf(*it) + ext;
    CheckWritable(output);
    auto [previous, fresh] = seen.emplace(output, *it);
    if (!fresh)
      throw EUsage("'" + previous->second + "' and '" + *it + "' would both write '" + output +
                   "'");
    jobs.push_back({*it, output});
  }
  return jobs;
}

namespace {

TTiffCompression ParseTIFFCompression(const std::string& name) {
  static const std::map<std::string, TTiffCompression> kNames = {
      {"none", tcNone}, {"packbits", tcPackBits}, {"lzw", tcLZW}, {"deflate", tcDeflate}};
  auto found = kNames.find(name);
  if (found == kNames.end())
    throw EUsage("--compression: '" + name + "' is not one of none, packbits, lzw, deflate");
  return found->second;
}

}  // namespace

int RunTransformCommand(const TCommand& command, const TArgs& args) {
  std::vector<std::string> extras;
  std::vector<TJob> jobs = PlanJobs(command, args, extras);
  TTransform transform = command.Transform(args, extras);
  if (args.Has("auto-orient")) {
    // The job has just loaded the source, so the processed orientation is its own.
    transform = [operation = std::move(transform)](TBitmap& source, TBitmap& destination,
                                                   const TProgressProc& progress) {
      ApplyImgOrientation(source, LoadedOrientation());
      operation(source, destination, progress);
    };
  }
  if (args.Has("quality"))
    defJPEGQualityRange =
        static_cast<TJPEGQualityRange>(ParseIntRange(args.Get("quality"), 1, 100, "--quality"));
  if (args.Has("compression")) defTIFFCompression = ParseTIFFCompression(args.Get("compression"));
  int32_t workers = WorkerCount(args, jobs.size());
  ApplyThreadCount(args, workers);
  bool quiet = args.Has("quiet");
  if (workers > 1) return RunInWorkers(jobs, transform, workers, quiet);
  TProgressBar bar(!quiet);
  SetCurrentBar(&bar);
  bool failed = false;
  for (const TJob& job : jobs) failed |= !RunJob(job, transform, bar);
  SetCurrentBar(nullptr);
  return failed ? 1 : 0;
}

int RunReportCommand(const TCommand& command, const TArgs& args) {
  if (args.Positional.empty()) throw EUsage("no input files");
  if (command.SingleInput && args.Positional.size() != 1) throw EUsage("expected one input");
  ApplyThreadCount(args, 1);
  TReport report = command.Report(args);
  bool failed = false;
  for (const std::string& path : args.Positional) {
    try {
      std::string text = report(path);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    } catch (const Exception& e) {
      PrintError(path + ": " + e.Message());
      failed = true;
    } catch (const EFileFailed& e) {
      PrintError(path + ": " + e.what());
      failed = true;
    } catch (const std::bad_alloc&) {
      PrintError(path + ": out of memory");
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace trel::cli
