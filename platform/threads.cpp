#include <trel/platform/threads.h>

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace trel {
namespace {

int32_t ThreadCountFromEnvironment() {
  const char* text = std::getenv("TREL_THREADS");
  if (!text || !*text) return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Anything but a plain count keeps the default.
  if (*end != '\0' || value < 0 || value > 4096) return 0;
  return static_cast<int32_t>(value);
}

int32_t gThreadCount = ThreadCountFromEnvironment();

// What the threads of one ParallelBands call share. The calling thread takes bands as
// well and waits for the last band only, never for the other threads to arrive, so a
// thread that the system is slow to schedule delays nobody.
class TBandRun {
 public:
  TBandRun(int64_t count, int64_t band, const TBandBody& body, const TItemReport& report)
      : FCount(count),
        FBand(band),
        FBands(BandCount(count, band)),
        FBody(body),
        FReport(report),
        FState(std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(FBands))) {}

  // Takes bands until none is left. The calling thread reports between its bands, then
  // until every band has run or been skipped.
  void Work(bool caller) {
    for (;;) {
      const int64_t b = FNext.fetch_add(1, std::memory_order_relaxed);
      if (b >= FBands) break;
      RunBand(b);
      if (caller) ReportFinished();
    }
    if (caller) ReportUntilDone();
  }

  void Rethrow() const {
    if (FReportError) std::rethrow_exception(FReportError);
    if (FError) std::rethrow_exception(FError);
  }

 private:
  enum : uint8_t { kPending, kRan, kSkipped };

  // Runs band b, or skips it once the run has stopped.
  void RunBand(int64_t b) {
    uint8_t state = kSkipped;
    if (!FStop.load(std::memory_order_acquire)) {
      state = kRan;
      try {
        FBody(b * FBand, std::min(FCount, (b + 1) * FBand));
      } catch (...) {
        std::lock_guard<std::mutex> lock(FErrorLock);
        if (b < FErrorBand.load(std::memory_order_relaxed)) {
          FError = std::current_exception();
          FErrorBand.store(b, std::memory_order_relaxed);
        }
        FStop.store(true, std::memory_order_release);
      }
    }
    FState[b].store(state, std::memory_order_release);
    FFinished.fetch_add(1, std::memory_order_release);
    FFinished.notify_one();
  }

  // Reports the items of the bands that ran, in an unbroken run from the first, up to a
  // band that failed, as the sequential order does.
  void ReportFinished() {
    while (FReported < FBands && FState[FReported].load(std::memory_order_acquire) == kRan &&
           FReported <= FErrorBand.load(std::memory_order_relaxed)) {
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

  // Returns once every band has run or been skipped: no thread uses the body any more.
  void ReportUntilDone() {
    for (;;) {
      const int64_t finished = FFinished.load(std::memory_order_acquire);
      ReportFinished();
      if (finished >= FBands) return;
      FFinished.wait(finished, std::memory_order_acquire);
    }
  }

  const int64_t FCount, FBand, FBands;
  const TBandBody& FBody;
  const TItemReport& FReport;
  std::unique_ptr<std::atomic<uint8_t>[]> FState;
  std::atomic<int64_t> FNext{0};
  std::atomic<int64_t> FFinished{0};
  std::atomic<bool> FStop{false};
  std::mutex FErrorLock;
  std::exception_ptr FError;
  std::atomic<int64_t> FErrorBand{INT64_MAX};
  // Only the calling thread touches these.
  int64_t FReported = 0;
  std::exception_ptr FReportError;
};

// One thread that owns the OpenMP team: it opens a parallel region for each run it is
// given, whose threads join the caller on the bands. A run given while the team is still
// leaving the previous region waits for it; its caller works on it meanwhile.
class TLauncher {
 public:
  TLauncher() : FThread([this] { Loop(); }) {}
  ~TLauncher() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FQuit = true;
    }
    FWake.notify_one();
    FThread.join();
  }

  void Post(std::shared_ptr<TBandRun> run, int threads) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FRun = std::move(run);
      FThreads = threads;
    }
    FWake.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::shared_ptr<TBandRun> run;
      int threads = 0;
      {
        std::unique_lock<std::mutex> lock(FLock);
        FWake.wait(lock, [this] { return FQuit || FRun; });
        if (FQuit) return;
        run = std::move(FRun);
        threads = FThreads;
      }
#pragma omp parallel num_threads(threads)
      run->Work(false);
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::shared_ptr<TBandRun> FRun;
  int FThreads = 0;
  bool FQuit = false;
  std::thread FThread;
};

// A child made by fork() has none of its parent's threads: the launcher it inherited
// would take runs that nobody opens a region for, and its lock may have been held at the
// fork. The child starts a launcher of its own instead; the inherited one is left alone,
// since its thread cannot be joined there (and kept reachable, so it is no leak).
std::unique_ptr<TLauncher> gLauncher;
TLauncher* gInheritedLauncher = nullptr;

TLauncher& Launcher() {
  static const bool forkHandled = [] {
    pthread_atfork(nullptr, nullptr, [] { gInheritedLauncher = gLauncher.release(); });
    return true;
  }();
  (void)forkHandled;
  if (!gLauncher) gLauncher = std::make_unique<TLauncher>();
  return *gLauncher;
}

void RunSequential(int64_t count, int64_t band, const TBandBody& body, const TItemReport& report) {
  for (int64_t begin = 0; begin < count; begin += band) {
    const int64_t end = std::min(count, begin + band);
    if (report)
      for (int64_t item = begin; item < end; ++item) report(item);
    body(begin, end);
  }
}

}  // namespace

void SetThreadCount(int32_t count) {
  gThreadCount = std::max(count, 0);
}

int32_t ThreadCount() {
  return gThreadCount;
}

int32_t ActiveThreadCount() {
  return gThreadCount > 0 ? gThreadCount : std::max(omp_get_num_procs(), 1);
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
  const int64_t bands = BandCount(count, band);
  const int64_t threads = std::min<int64_t>(ActiveThreadCount(), bands);
  // Inside another parallel region the work stays on the thread that asked for it.
  if (threads <= 1 || omp_in_parallel()) {
    RunSequential(count, band, body, report);
    return;
  }
  // The team's threads keep the run alive until they leave their region.
  auto run = std::make_shared<TBandRun>(count, band, body, report);
  Launcher().Post(run, static_cast<int>(threads - 1));
  run->Work(true);
  run->Rethrow();
}

}  // namespace trel
