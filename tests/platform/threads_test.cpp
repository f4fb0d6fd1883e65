// The thread count and the banded runs: bands cover every item once, reports come on
// the calling thread in item order, and failures reach the caller.
#include <trel/platform/threads.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/bounded_run.h"
#include "support/thread_counts.h"
#include "support/unprivileged.h"

namespace trel {
namespace {

using testing::ThreadCountScope;

TEST(ThreadCount, ZeroMeansOnePerCoreAndNegativeCountsAsZero) {
  ThreadCountScope scope;
  SetThreadCount(3);
  EXPECT_EQ(ThreadCount(), 3);
  EXPECT_EQ(ActiveThreadCount(), 3);
  SetThreadCount(-4);
  EXPECT_EQ(ThreadCount(), 0);
  EXPECT_GE(ActiveThreadCount(), 1);
  EXPECT_EQ(BandCount(0, 8), 0);
  EXPECT_EQ(BandCount(17, 8), 3);
  EXPECT_EQ(BandFor(1 << 30, 8), 8);
  EXPECT_EQ(BandFor(1, 8) % 8, 0);
  EXPECT_GE(BandFor(1, 8), 1 << 16);
}

TEST(ThreadCount, OnlyPlainCountsAreRead) {
  for (const auto& [text, value] :
       {std::pair{"0", 0}, std::pair{"8", 8}, std::pair{"0016", 16}, std::pair{"4096", 4096}}) {
    int32_t count = -1;
    EXPECT_TRUE(ParseThreadCount(text, count)) << text;
    EXPECT_EQ(count, value) << text;
  }
  for (const char* text : {"", "-1", "abc", "2.5", "4097", " 5", "+5", "5 ", "99999999999"}) {
    int32_t count = -1;
    EXPECT_FALSE(ParseThreadCount(text, count)) << '"' << text << '"';
    EXPECT_EQ(count, -1) << text;
  }
}

TEST(ParallelBands, EveryItemOnceAndReportsInOrderOnTheCaller) {
  ThreadCountScope scope;
  for (int32_t threads : {1, 2, 7, 32}) {
    SetThreadCount(threads);
    // With bands of 7, counts 1 and 5 give one short band, and 1000 gives 142 full bands and a
    // last one of 6 items.
    for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{5}, int64_t{1000}}) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      std::set<std::thread::id> workers;
      std::mutex lock;
      std::vector<int64_t> reports;
      const std::thread::id caller = std::this_thread::get_id();
      bool otherThread = false;
      ParallelBands(
          count, 7,
          [&](int64_t begin, int64_t end) {
            // The first band is slow, so that later bands finish before it.
            if (begin == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (int64_t i = begin; i < end; ++i) ++seen[static_cast<size_t>(i)];
            std::lock_guard<std::mutex> guard(lock);
            workers.insert(std::this_thread::get_id());
          },
          [&](int64_t item) {
            if (std::this_thread::get_id() != caller) otherThread = true;
            reports.push_back(item);
          });
      // Exactly 1 rules out both a skipped item and one covered by two bands.
      for (int64_t i = 0; i < count; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], 1) << i;
      ASSERT_EQ(static_cast<int64_t>(reports.size()), count);
      for (int64_t i = 0; i < count; ++i) EXPECT_EQ(reports[static_cast<size_t>(i)], i);
      EXPECT_FALSE(otherThread);
      if (threads == 1) {
        // An empty run must not call the work at all. With more threads the number of workers
        // depends on scheduling, so it isn't checked.
        EXPECT_EQ(workers.size(), count > 0 ? 1u : 0u);
      }
    }
  }
}

// Threads that must all be inside their bands at once meet here; a time-out instead of a
// hang when the scheduler does not run them side by side.
class TMeeting {
 public:
  explicit TMeeting(int expected) : FExpected(expected) {}
  // True once expected threads have arrived, false after the time-out.
  bool Meet() {
    std::unique_lock<std::mutex> lock(FLock);
    if (++FArrived >= FExpected) FAllHere.notify_all();
    return FAllHere.wait_for(lock, std::chrono::seconds(20),
                             [this] { return FArrived >= FExpected; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FAllHere;
  int FExpected;
  int FArrived = 0;
};

// Runs check in a child process (as "nobody" when the suite runs as root) that may
// create at most maxProcesses processes and threads of that user.
bool RunWithProcessLimit(rlim_t maxProcesses, const std::function<bool()>& check) {
  const std::string result = testing::RunWithin(60, [&] {
    const bool passed = testing::RunUnprivileged([&] {
      const rlimit limit{maxProcesses, maxProcesses};
      return setrlimit(RLIMIT_NPROC, &limit) == 0 && check();
    });
    return std::string(passed ? "passed" : "failed");
  });
  return result == "passed";
}

// Every item once and the reports in order, also where no thread can be made.
bool RunsEveryItemInOrder(int32_t threads) {
  SetThreadCount(threads);
  std::vector<std::atomic<int>> seen(1000);
  std::vector<int64_t> reports;
  ParallelBands(
      1000, 7,
      [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) ++seen[static_cast<size_t>(i)];
      },
      [&](int64_t item) { reports.push_back(item); });
  bool passed = reports.size() == seen.size();
  for (size_t i = 0; i < seen.size(); ++i)
    passed = passed && seen[i] == 1 && reports[i] == int64_t(i);
  return passed;
}

// A child made by fork() after parallel work has none of the parent's threads; its runs
// must still finish, on threads of its own: both bands wait for each other.
TEST(ParallelBandsInAChild, AForkedChildRunsOnThreadsOfItsOwn) {
  ThreadCountScope scope;
  SetThreadCount(4);
  std::atomic<int64_t> sum{0};
  ParallelBands(64, 1, [&](int64_t begin, int64_t end) { sum += end - begin; }, {});
  ASSERT_EQ(sum, 64);
  // A helper of the parent still starting when fork() copies the process can leave the
  // sanitizers' allocator locked in the child (their runtimes do not take it around a
  // fork, as glibc does its malloc): the parent's helpers settle first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string result = testing::RunWithin(60, [] {
    SetThreadCount(2);
    TMeeting meeting(2);
    std::atomic<bool> met{true};
    ParallelBands(2, 1, [&](int64_t, int64_t) { met = meeting.Meet() && met; }, {});
    return std::string(met ? "met" : "alone");
  });
  EXPECT_EQ(result, "met");
}

// Where the system gives no thread at all, or fewer than asked for, the runs finish on
// the threads there are.
TEST(ParallelBandsInAChild, FinishWhereNoThreadOrTooFewCanBeMade) {
  EXPECT_TRUE(
      RunWithProcessLimit(0, [] { return RunsEveryItemInOrder(0) && RunsEveryItemInOrder(8); }));
  EXPECT_TRUE(RunWithProcessLimit(40, [] { return RunsEveryItemInOrder(100); }));
}

// Two callers that each ask for every helper share them: while the first holds all three
// of a count of 4, the second runs on its own thread, and both get their reports.
TEST(ParallelBands, ConcurrentCallersShareTheThreads) {
  ThreadCountScope scope;
  SetThreadCount(4);
  // The four threads of the first run and the second caller.
  TMeeting firstTeam(5);
  std::mutex secondDoneLock;
  std::condition_variable secondDoneSignal;
  bool secondDone = false;
  std::atomic<bool> teamMet{true};
  std::vector<int64_t> firstReports, secondReports;
  std::set<std::thread::id> secondWorkers;
  std::thread::id secondCaller;

  std::thread first([&] {
    ParallelBands(
        4, 1,
        [&](int64_t, int64_t) {
          if (!firstTeam.Meet()) teamMet = false;
          std::unique_lock<std::mutex> lock(secondDoneLock);
          secondDoneSignal.wait_for(lock, std::chrono::seconds(20), [&] { return secondDone; });
        },
        [&](int64_t item) { firstReports.push_back(item); });
  });
  std::thread second([&] {
    secondCaller = std::this_thread::get_id();
    firstTeam.Meet();  // the first caller's team is complete and busy
    std::mutex lock;
    ParallelBands(
        64, 1,
        [&](int64_t, int64_t) {
          std::lock_guard<std::mutex> guard(lock);
          secondWorkers.insert(std::this_thread::get_id());
        },
        [&](int64_t item) { secondReports.push_back(item); });
    std::lock_guard<std::mutex> guard(secondDoneLock);
    secondDone = true;
    secondDoneSignal.notify_all();
  });
  first.join();
  second.join();
  EXPECT_TRUE(teamMet);
  EXPECT_EQ(secondWorkers, std::set<std::thread::id>{secondCaller});
  EXPECT_EQ(firstReports, (std::vector<int64_t>{0, 1, 2, 3}));
  ASSERT_EQ(secondReports.size(), 64u);
  for (int64_t i = 0; i < 64; ++i) EXPECT_EQ(secondReports[static_cast<size_t>(i)], i);
}

// The system's numbers of the threads that ran 8 bands at once, each band waiting for
// the others.
std::set<pid_t> ThreadsOfEightBandsAtOnce() {
  TMeeting meeting(8);
  std::mutex lock;
  std::set<pid_t> threads;
  ParallelBands(8, 1, [&](int64_t, int64_t) {
    EXPECT_TRUE(meeting.Meet());
    std::lock_guard<std::mutex> guard(lock);
    threads.insert(gettid());
  });
  return threads;
}

// The system's numbers of the threads of this process now.
std::set<pid_t> ThreadsOfTheProcess() {
  std::set<pid_t> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    threads.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  return threads;
}

// A smaller thread count in between neither ends the helpers nor makes new ones: the
// next run on more threads is served by threads that were there before.
TEST(ParallelBands, HelpersAreKeptAcrossThreadCounts) {
  ThreadCountScope scope;
  SetThreadCount(8);
  EXPECT_EQ(ThreadsOfEightBandsAtOnce().size(), 8u);
  const std::set<pid_t> before = ThreadsOfTheProcess();
  SetThreadCount(2);
  ParallelBands(64, 1, [](int64_t, int64_t) {});
  SetThreadCount(1);
  ParallelBands(64, 1, [](int64_t, int64_t) {});
  SetThreadCount(8);
  for (pid_t thread : ThreadsOfEightBandsAtOnce()) EXPECT_EQ(before.count(thread), 1u) << thread;
}

TEST(ParallelBands, ABandThatFailsStopsTheRunAndReachesTheCaller) {
  ThreadCountScope scope;
  for (int32_t threads : {1, 4}) {
    SetThreadCount(threads);
    std::vector<int64_t> reports;
    std::atomic<int64_t> bandsRun{0};
    EXPECT_THROW(ParallelBands(
                     100, 10,
                     [&](int64_t begin, int64_t) {
                       ++bandsRun;
                       if (begin == 30) throw std::runtime_error("band 3");
                     },
                     [&](int64_t item) { reports.push_back(item); }),
                 std::runtime_error);
    // Never a report past the failing band; on one thread exactly up to its end.
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.back(), 39);
    if (threads == 1) {
      // The bands start at 0, 10, 20 and 30. The fourth one throws after it was counted, and its
      // items are still reported, which makes 4 bands and 40 reports.
      EXPECT_EQ(reports.size(), 40u);
      EXPECT_EQ(bandsRun, 4);
    }
  }
}

TEST(ParallelBands, AReportThatThrowsStopsTheRunOnEveryThreadCount) {
  ThreadCountScope scope;
  for (int32_t threads : {1, 4}) {
    SetThreadCount(threads);
    int64_t last = -1;
    EXPECT_THROW(ParallelBands(
                     1000, 10, [](int64_t, int64_t) {},
                     [&](int64_t item) {
                       last = item;
                       if (item == 55) throw std::logic_error("cancelled");
                     }),
                 std::logic_error);
    // The item is stored before the throw, so any report after 55 would have overwritten it.
    EXPECT_EQ(last, 55);
  }
}

}  // namespace
}  // namespace trel
