#include <trel/platform/threads.h>

#include <omp.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trel {
namespace {

int32_t ThreadCountFromEnvironment() {
  int32_t count = 0;
  const char* text = std::getenv("TREL_THREADS");
  // Anything but a plain count keeps the default; the tool refuses such a value itself.
  if (text && !ParseThreadCount(text, count)) return 0;
  return count;
}

std::atomic<int32_t> gThreadCount{ThreadCountFromEnvironment()};

// Helper threads lent to runs at this moment, over every calling thread: concurrent runs
// share the cores instead of each starting a team of its own size.
std::atomic<int32_t> gHelpersBusy{0};

// Helpers in the OpenMP team that the calling thread opened last. GCC's runtime keeps
// that many threads for the thread's next region and creates only the ones beyond them.
thread_local int32_t tTeamHelpers = 0;

// A share of the helpers, given back when the run ends.
class THelperShare {
 public:
  explicit THelperShare(int32_t wanted) {
    const int32_t limit = ActiveThreadCount() - 1;
    int32_t busy = gHelpersBusy.load(std::memory_order_relaxed);
    do {
      FCount = std::clamp(limit - busy, 0, wanted);
    } while (FCount > 0 && !gHelpersBusy.compare_exchange_weak(busy, busy + FCount));
  }
  ~THelperShare() { gHelpersBusy.fetch_sub(FCount); }
  THelperShare(const THelperShare&) = delete;
  THelperShare& operator=(const THelperShare&) = delete;

  int32_t Count() const { return FCount; }
  // Gives back the helpers beyond count.
  void Keep(int32_t count) {
    gHelpersBusy.fetch_sub(FCount - count);
    FCount = count;
  }

 private:
  int32_t FCount = 0;
};

// A thread of the probe: it exists until the probe has made all of them.
struct TProbeThread {
  std::mutex* hold = nullptr;
  std::atomic<pid_t> tid{0};
  pthread_t handle{};
};

void* HoldUntilReleased(void* arg) {
  auto* probe = static_cast<TProbeThread*>(arg);
  probe->tid = gettid();
  std::lock_guard<std::mutex> wait(*probe->hold);
  return nullptr;
}

// A joined thread still counts against the user's process limit until the system has
// released it, which is when its entry leaves /proc (briefly, bounded).
void WaitUntilReleased(pid_t tid) {
  const std::string entry = "/proc/self/task/" + std::to_string(tid);
  for (int i = 0; i < 2000 && access(entry.c_str(), F_OK) == 0; ++i) usleep(5);
}

// How many of wanted new threads the system lets this process have at once now. OpenMP
// runtimes end the process when they cannot create a thread, so a team grows only by
// threads that the system has just been seen to give.
int32_t CreatableThreads(int32_t wanted) {
  std::mutex hold;
  std::vector<TProbeThread> probes(static_cast<size_t>(wanted));
  int32_t made = 0;
  {
    std::lock_guard<std::mutex> held(hold);
    for (TProbeThread& probe : probes) {
      probe.hold = &hold;
      if (pthread_create(&probe.handle, nullptr, HoldUntilReleased, &probe) != 0) break;
      ++made;
    }
  }
  for (int32_t i = 0; i < made; ++i) pthread_join(probes[static_cast<size_t>(i)].handle, nullptr);
  for (int32_t i = 0; i < made; ++i) WaitUntilReleased(probes[static_cast<size_t>(i)].tid);
  return made;
}

// A child made by fork() has none of its parent's threads: nothing of the parent's runs
// is busy there, and no team exists yet. GCC's runtime would wait in the child for the
// team threads of the thread that forked, so that thread lets its team go first (the
// next region makes a new one); LLVM's runtime starts afresh in the child by itself.
void BeforeFork() {
#if defined(__GNUC__) && !defined(__clang__)
  if (!omp_in_parallel() && omp_pause_resource_all(omp_pause_hard) == 0) tTeamHelpers = 0;
#endif
}

void InChild() {
  gHelpersBusy = 0;
  tTeamHelpers = 0;
}

[[maybe_unused]] const bool gForkHandled = pthread_atfork(BeforeFork, nullptr, InChild) == 0;

// What the threads of one ParallelBands call share. Every thread of the team takes the
// next band not yet begun; the calling thread reports between its bands.
class TBandRun {
 public:
  TBandRun(int64_t count, int64_t band, const TBandBody& body, const TItemReport& report)
      : FCount(count),
        FBand(band),
        FBands(BandCount(count, band)),
        FBody(body),
        FReport(report),
        FRan(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(FBands))) {}

  void Work(bool caller) {
    for (;;) {
      const int64_t b = FNext.fetch_add(1, std::memory_order_relaxed);
      if (b >= FBands) return;
      RunBand(b);
      if (caller) ReportFinished();
    }
  }

  // On the calling thread once every band has run or been skipped.
  void Finish() {
    ReportFinished();
    if (FReportError) std::rethrow_exception(FReportError);
    if (FError) std::rethrow_exception(FError);
  }

 private:
  void RunBand(int64_t b) {
    if (FStop.load(std::memory_order_acquire)) return;
    try {
      FBody(b * FBand, std::min(FCount, (b + 1) * FBand));
      FRan[b].store(true, std::memory_order_release);
    } catch (...) {
      std::lock_guard<std::mutex> lock(FErrorLock);
      if (b < FErrorBand) {
        FError = std::current_exception();
        FErrorBand = b;
      }
      FStop.store(true, std::memory_order_release);
    }
  }

  // Reports the items of an unbroken run of finished bands from the first, as the
  // sequential order does; a band that failed or was skipped ends it.
  void ReportFinished() {
    while (FReported < FBands && FRan[FReported].load(std::memory_order_acquire)) {
      if (FReport && !FReportError) {
        try {
          const int64_t end = std::min(FCount, (FReported + 1) * FBand);
          for (int64_t item = FReported * FBand; item < end; ++item) FReport(item);
        } catch (...) {
          FReportError = std::current_exception();
          FStop.store(true, std::memory_order_release);
        }
      }
      ++FReported;
    }
  }

  const int64_t FCount, FBand, FBands;
  const TBandBody& FBody;
  const TItemReport& FReport;
  std::unique_ptr<std::atomic<bool>[]> FRan;
  std::atomic<int64_t> FNext{0};
  std::atomic<bool> FStop{false};
  std::mutex FErrorLock;
  std::exception_ptr FError;
  int64_t FErrorBand = INT64_MAX;
  // Only the calling thread touches these.
  int64_t FReported = 0;
  std::exception_ptr FReportError;
};

void RunSequential(int64_t count, int64_t band, const TBandBody& body, const TItemReport& report) {
  for (int64_t begin = 0; begin < count; begin += band) {
    const int64_t end = std::min(count, begin + band);
    if (report)
      for (int64_t item = begin; item < end; ++item) report(item);
    body(begin, end);
  }
}

}  // namespace

bool ParseThreadCount(const std::string& text, int32_t& count) {
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int32_t value = std::stoi(text);
  if (value > kMaxThreadCount) return false;
  count = value;
  return true;
}

void SetThreadCount(int32_t count) {
  gThreadCount = std::clamp(count, 0, kMaxThreadCount);
}

int32_t ThreadCount() {
  return gThreadCount;
}

int32_t ActiveThreadCount() {
  const int32_t count = gThreadCount;
  return count > 0 ? count : std::max(omp_get_num_procs(), 1);
}

int64_t BandFor(int64_t itemWork, int64_t multiple) {
  // About a tenth of a millisecond of work: below it, handing a band to another thread
  // costs more than it saves.
  constexpr int64_t kBandWork = int64_t{1} << 18;
  multiple = std::max<int64_t>(multiple, 1);
  const int64_t items =
      (kBandWork + std::max<int64_t>(itemWork, 1) - 1) / std::max<int64_t>(itemWork, 1);
  return (items + multiple - 1) / multiple * multiple;
}

int64_t BandCount(int64_t count, int64_t band) {
  return count > 0 ? (count + band - 1) / band : 0;
}

void ParallelBands(int64_t count, int64_t band, const TBandBody& body, const TItemReport& report) {
  band = std::max<int64_t>(band, 1);
  const int64_t wanted = std::min<int64_t>(ActiveThreadCount(), BandCount(count, band)) - 1;
  // Inside another parallel region the work stays on the thread that asked for it.
  THelperShare helpers(omp_in_parallel() ? 0 : static_cast<int32_t>(std::max<int64_t>(wanted, 0)));
  if (helpers.Count() > tTeamHelpers)
    helpers.Keep(tTeamHelpers + CreatableThreads(helpers.Count() - tTeamHelpers));
  if (helpers.Count() == 0) {
    RunSequential(count, band, body, report);
    return;
  }
  TBandRun run(count, band, body, report);
  int32_t teamHelpers = 0;
#pragma omp parallel num_threads(helpers.Count() + 1)
  {
    const bool caller = omp_get_thread_num() == 0;
    if (caller) teamHelpers = omp_get_num_threads() - 1;
    run.Work(caller);
  }
  tTeamHelpers = teamHelpers;
  run.Finish();
}

}  // namespace trel
