// The thread count and the banded runs: bands cover every item once, reports come on
// the calling thread in item order, and failures reach the caller.
#include <trel/platform/threads.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/thread_counts.h"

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
  EXPECT_GE(BandFor(1, 8), 1 << 18);
}

TEST(ParallelBands, EveryItemOnceAndReportsInOrderOnTheCaller) {
  ThreadCountScope scope;
  for (int32_t threads : {1, 2, 7, 32}) {
    SetThreadCount(threads);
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
      for (int64_t i = 0; i < count; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], 1) << i;
      ASSERT_EQ(static_cast<int64_t>(reports.size()), count);
      for (int64_t i = 0; i < count; ++i) EXPECT_EQ(reports[static_cast<size_t>(i)], i);
      EXPECT_FALSE(otherThread);
      if (threads == 1) {
        EXPECT_EQ(workers.size(), count > 0 ? 1u : 0u);
      }
    }
  }
}

// A child made by fork() after parallel work has none of the parent's threads; its runs
// must still finish, on threads of its own.
TEST(ParallelBands, AForkedChildRunsOnThreadsOfItsOwn) {
  SetThreadCount(4);
  std::atomic<int64_t> sum{0};
  ParallelBands(64, 1, [&](int64_t begin, int64_t end) { sum += end - begin; }, {});
  ASSERT_EQ(sum, 64);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    std::mutex lock;
    std::set<std::thread::id> workers;
    std::atomic<int64_t> items{0};
    ParallelBands(64, 1,
                  [&](int64_t begin, int64_t end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    items += end - begin;
                    std::lock_guard<std::mutex> guard(lock);
                    workers.insert(std::this_thread::get_id());
                  },
                  {});
    _exit(items == 64 && workers.size() > 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  SetThreadCount(0);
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
    EXPECT_EQ(last, 55);
  }
}

}  // namespace
}  // namespace trel
