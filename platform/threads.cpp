#include <trel/platform/threads.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

// What the threads of one ParallelBands call share. The calling thread and each helper
// take the next band not yet begun; the calling thread reports between its bands.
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

// How long an idle helper keeps looking for work before it sleeps: the next run of a
// series (the second pass of a resampling) finds it awake, and a program that has
// finished an operation uses no processor time a moment later. A user's OMP_WAIT_POLICY
// means what it means to OpenMP programs: passive sleeps at once, active keeps looking
// for much longer.
std::chrono::microseconds IdleSpin() {
  static const std::chrono::microseconds spin = [] {
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    std::string text = policy ? policy : "";
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "passive") return std::chrono::microseconds(0);
    if (text == "active") return std::chrono::microseconds(200000);
    return std::chrono::microseconds(100);
  }();
  return spin;
}

// True on a helper thread, and on a calling thread while its run lasts: a run begun
// inside a band or a report stays on the thread that asked for it.
thread_local bool tInRun = false;

// A run open to helpers: the seats it still offers and the helpers working in it.
struct TOpenRun {
  TBandRun* run = nullptr;
  int32_t seats = 0;
  int32_t inside = 0;
  std::condition_variable allLeft;
};

// The helper threads of the process, shared by the runs of every calling thread, so that
// two callers that each ask for every core get the cores between them. A run reserves
// helpers, opens as many seats and works on its calling thread too; once no band is left
// to begin it closes the seats still open and waits only for the helpers inside, never
// for one that the system has not run yet. Threads are made as runs first need them and
// kept; where the system refuses one, the runs go on with those there are.
class THelperPool {
 public:
  // Up to wanted helpers that no other run holds, within the thread count; 0 where none
  // is free.
  int32_t Reserve(int32_t wanted) {
    std::lock_guard<std::mutex> lock(FLock);
    const int32_t share = std::clamp(ActiveThreadCount() - 1 - FReserved, 0, wanted);
    while (FThreads < FReserved + share && StartHelper()) ++FThreads;
    const int32_t given = std::min(share, FThreads - FReserved);
    FReserved += given;
    return given;
  }

  // Runs the bands of run on the calling thread and on helpers reserved before, and
  // gives them back; returns once every band begun has returned.
  void Run(TBandRun& run, int32_t helpers) {
    TOpenRun open;
    open.run = &run;
    open.seats = helpers;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FOpen.push_back(&open);
      FOpenSeats += helpers;
    }
    for (int32_t i = 0; i < helpers; ++i) FWake.notify_one();
    tInRun = true;
    run.Work(true);
    tInRun = false;
    std::unique_lock<std::mutex> lock(FLock);
    FOpenSeats -= open.seats;
    FOpen.erase(std::find(FOpen.begin(), FOpen.end(), &open));
    open.allLeft.wait(lock, [&] { return open.inside == 0; });
    FReserved -= helpers;
  }

 private:
  bool StartHelper() {
    try {
      std::thread(&THelperPool::Serve, this).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void Serve() {
    tInRun = true;
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      TOpenRun* open = OpenWithSeat();
      if (!open) {
        lock.unlock();
        LookForSeat();
        lock.lock();
        FWake.wait(lock, [&] { return (open = OpenWithSeat()) != nullptr; });
      }
      --open->seats;
      --FOpenSeats;
      ++open->inside;
      lock.unlock();
      open->run->Work(false);
      lock.lock();
      // Under the lock, so that the run's caller cannot end it before the signal.
      if (--open->inside == 0) open->allLeft.notify_one();
    }
  }

  TOpenRun* OpenWithSeat() const {
    for (TOpenRun* open : FOpen)
      if (open->seats > 0) return open;
    return nullptr;
  }

  // Waits without the lock for a seat to open, for the idle spin at most.
  void LookForSeat() const {
    const auto until = std::chrono::steady_clock::now() + IdleSpin();
    while (FOpenSeats.load(std::memory_order_relaxed) == 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::vector<TOpenRun*> FOpen;
  // Seats open over every run; read without the lock by helpers that look for work.
  std::atomic<int32_t> FOpenSeats{0};
  int32_t FThreads = 0;
  int32_t FReserved = 0;
};

// Never destroyed: its helpers wait in it until the process ends.
THelperPool*& PoolPointer() {
  static THelperPool* pool = new THelperPool;
  return pool;
}

// A child made by fork() has none of its parent's threads, and the parent's pool may be
// locked by one of them: the child starts a pool of its own. The parent's stays as the
// child found it, never used and, like every pool, never destroyed.
void InChild() {
  static auto* parentPools = new std::vector<THelperPool*>;
  parentPools->push_back(PoolPointer());
  PoolPointer() = new THelperPool;
}

[[maybe_unused]] const bool gForkHandled = pthread_atfork(nullptr, nullptr, InChild) == 0;

// Cores this process may run on (its affinity, as taskset sets it), read once.
int32_t CoreCount() {
  static const int32_t cores = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(static_cast<int32_t>(std::thread::hardware_concurrency()), 1);
  }();
  return cores;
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
  return count > 0 ? count : CoreCount();
}

int64_t BandFor(int64_t itemWork, int64_t multiple) {
  // Some 25 microseconds of work: taking a band costs a helper well under one, and bands
  // this small let a picture of a megapixel feed every core of a large machine.
  constexpr int64_t kBandWork = int64_t{1} << 16;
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
  THelperPool& pool = *PoolPointer();
  const int32_t helpers = wanted > 0 && !tInRun ? pool.Reserve(static_cast<int32_t>(wanted)) : 0;
  if (helpers == 0) {
    RunSequential(count, band, body, report);
    return;
  }
  TBandRun run(count, band, body, report);
  pool.Run(run, helpers);
  run.Finish();
}

}  // namespace trel
