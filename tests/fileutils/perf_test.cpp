// Throughput floors of the checksum and of the tree scan. Timings mean nothing under the
// sanitizers, so the checks only run in optimised builds without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "fileutils/io_files.h"
#include "fileutils_testdir.h"

namespace trel {
namespace {

#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

// Measures wall time on the monotonic clock, so a change of the system time during a run can't
// distort the result.
double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Performance, CRC32FileAtLeastOneGigabytePerSecond) {
  // Leaves the test body at once, so a skipped run creates neither the directory nor the big file.
  if (!kTimed) GTEST_SKIP() << "timing needs an optimised build without sanitizers";
  TempDir dir;
  const size_t size = 256u << 20;
  std::vector<char> block(1 << 20);
  // Keeps bits 24 to 31 of the product, a cheap way to vary the bytes: i = 1 gives 0x9E, i = 2
  // gives 0x3C.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
  std::string name = dir.Path("big.bin");
  {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (size_t done = 0; done < size; done += block.size())
      ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    close(fd);
  }
  uint32_t first = CRC32File(name);  // also brings the file into the cache
  double best = 1e9;
  // The fastest of three runs counts, which discards runs slowed by other load. The start value of
  // 1e9 seconds loses to the first real timing.
  for (int run = 0; run < 3; ++run) {
    uint32_t crc = 0;
    best = std::min(best, Seconds([&] { crc = CRC32File(name); }));
    EXPECT_EQ(crc, first);
  }
  // A gigabyte is 1e9 bytes here, so the 268435456 bytes must be done within about 0.268 s to
  // pass.
  double gbPerSecond = static_cast<double>(size) / best / 1e9;
  RecordProperty("GBps", std::to_string(gbPerSecond));
  EXPECT_GE(gbPerSecond, 1.0) << best << " s for " << size << " bytes";
}

TEST(Performance, TreeScanOfHundredThousandFilesUnderTwoSeconds) {
  if (!kTimed) GTEST_SKIP() << "timing needs an optimised build without sanitizers";
  TempDir dir;
  // Spreads 100 leaf directories over ten parents, d = 37 giving d3/s37. With 1000 files in each,
  // both scans must find 100000.
  for (int d = 0; d < 100; ++d) {
    std::string sub = dir.Path("d" + std::to_string(d / 10) + "/s" + std::to_string(d));
    std::filesystem::create_directories(sub);
    for (int f = 0; f < 1000; ++f) {
      int fd = open((sub + "/file" + std::to_string(f) + ".dat").c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      close(fd);
    }
  }
  TStringList files;
  double strings = Seconds([&] { ScanTreeForFiles(files, dir.Root(), "*.*"); });
  EXPECT_EQ(files.Count(), 100000);
  RecordProperty("StringScanSeconds", std::to_string(strings));
  EXPECT_LT(strings, 2.0);
  TFileRecList records;
  double recs = Seconds([&] { records.ScanTreeForFiles(dir.Root(), "*.dat", srtName); });
  EXPECT_EQ(records.Count(), 100000);
  RecordProperty("RecordScanSeconds", std::to_string(recs));
  EXPECT_LT(recs, 2.0);
  ClearStringListWObjects(files);
}

}  // namespace
}  // namespace trel
