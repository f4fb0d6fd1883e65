// Runs an operation with several thread counts and compares what it gives with the
// sequential run: the pixels, the progress reports and the thread that received them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/platform/threads.h>

namespace trel::testing {

// Restores the thread count of the process when a test ends.
class ThreadCountScope {
 public:
  ThreadCountScope() : FSaved(ThreadCount()) {}
  ~ThreadCountScope() { SetThreadCount(FSaved); }
  ThreadCountScope(const ThreadCountScope&) = delete;
  ThreadCountScope& operator=(const ThreadCountScope&) = delete;

 private:
  int32_t FSaved;
};

// A 24-bit bitmap of smooth gradients with noise: every value and hue occurs.
inline void NoisyPhoto(TBitmap& bitmap, int32_t width, int32_t height, uint32_t seed) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t noise = random();
      row[3 * x] = static_cast<uint8_t>(x * 255 / width + (noise & 31));
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height + (noise >> 8 & 31));
      row[3 * x + 2] = static_cast<uint8_t>((x + y) + (noise >> 16 & 63));
    }
  }
}

// The bytes of every pixel of every row (padding left out).
inline std::vector<uint8_t> PixelBytes(TBitmap& bitmap) {
  std::vector<uint8_t> bytes;
  const int64_t row = (int64_t{bitmap.Width()} * BitsPerPixel(bitmap.PixelFormat()) + 7) / 8;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + row);
  return bytes;
}

using TReport = std::tuple<int32_t, int32_t, int32_t>;

// What one run of an operation gave.
struct TRunResult {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<TReport> reports;
  bool otherThreadReported = false;
};

// run(progress) returns the bitmap to compare (the destination); it must start from the
// same input every time.
using TRunOperation = std::function<TBitmap&(const TProgressProc&)>;

inline TRunResult RunWithThreads(int32_t threads, const TRunOperation& run) {
  SetThreadCount(threads);
  TRunResult result;
  const std::thread::id caller = std::this_thread::get_id();
  TProgressProc progress = [&](int32_t low, int32_t high, int32_t value) {
    if (std::this_thread::get_id() != caller) result.otherThreadReported = true;
    result.reports.emplace_back(low, high, value);
  };
  TBitmap& out = run(progress);
  result.width = out.Width();
  result.height = out.Height();
  result.pixels = PixelBytes(out);
  return result;
}

// The same pixels and the same reports, on the calling thread, for 2, 3, 8 and 16 threads
// as for 1.
inline void ExpectSameForEveryThreadCount(const std::string& name, const TRunOperation& run) {
  SCOPED_TRACE(name);
  ThreadCountScope scope;
  const TRunResult sequential = RunWithThreads(1, run);
  for (int32_t threads : {2, 3, 8, 16}) {
    const TRunResult parallel = RunWithThreads(threads, run);
    EXPECT_EQ(parallel.width, sequential.width) << threads << " threads";
    EXPECT_EQ(parallel.height, sequential.height) << threads << " threads";
    EXPECT_TRUE(parallel.pixels == sequential.pixels) << threads << " threads: pixels differ";
    EXPECT_TRUE(parallel.reports == sequential.reports)
        << threads << " threads: " << parallel.reports.size() << " reports against "
        << sequential.reports.size();
    EXPECT_FALSE(parallel.otherThreadReported) << threads << " threads";
  }
}

}  // namespace trel::testing
