#include "platform/threads.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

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

// What the threads of one ParallelBands call share.
class TBandRun {
 public:
  TBandRun(int64_t count, int64_t band, const TBandBody& body, const TItemReport& report)
      : FCount(count),
        FBand(band),
        FBands(BandCount(count, band)),
        FBody(body),
        FReport(report),
        FDone(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(FBands))) {}

  // Takes bands until none is left; the calling thread reports between its bands and
  // then until every band has been reported or the run stops.
  void Work(bool caller) {
    for (;;) {
      if (FStop.load(std::memory_order_acquire)) break;
      int64_t b = FNext.fetch_add(1, std::memory_order_relaxed);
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
  void RunBand(int64_t b) {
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
    FDone[b].store(true, std::memory_order_release);
    FFinished.fetch_add(1, std::memory_order_release);
    FFinished.notify_one();
  }

  // Reports the items of the bands finished in an unbroken run from the first, up to a
  // band that failed, as the sequential order does.
  void ReportFinished() {
    while (FReported < FBands && FDone[FReported].load(std::memory_order_acquire) &&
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

  void ReportUntilDone() {
    for (;;) {
      const int64_t finished = FFinished.load(std::memory_order_acquire);
      ReportFinished();
      if (FReported >= FBands || FStop.load(std::memory_order_acquire)) return;
      FFinished.wait(finished, std::memory_order_acquire);
    }
  }

  const int64_t FCount, FBand, FBands;
  const TBandBody& FBody;
  const TItemReport& FReport;
  std::unique_ptr<std::atomic<bool>[]> FDone;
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
  TBandRun run(count, band, body, report);
#pragma omp parallel num_threads(static_cast <int>(threads))
  run.Work(omp_get_thread_num() == 0);
  run.Rethrow();
}

}  // namespace trel
