// Several application threads using the library at once, on pictures of their own: the
// same file bytes as one thread, progress on each caller's thread, and the module state
// that a call leaves behind (error switch and list, facts about the last load, JPEG
// settings) kept apart per thread.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_files.h>
#include <trel/geometry/trel_RotResize.h>
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::NoisyPhoto;
using testing::TempDir;
using testing::ThreadCountScope;

constexpr std::array<const char*, 6> kFormats = {"png", "bmp", "jpg", "tif", "tga", "pcx"};
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int kApplicationThreads = 8, kRounds = 4;

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Writes the same noisy photo in every format into folder.
void WriteInputs(const TempDir& folder) {
  TBitmap photo;
  NoisyPhoto(photo, kWidth, kHeight, 3);
  for (const char* format : kFormats)
    SaveBMPToAnyFile(photo, folder.File(std::string("input.") + format), 0, 0);
}

// What went wrong in one run of the pipeline, or "" when nothing did.
struct TJob {
  std::string failure;
  std::vector<uint8_t> bytes;
};

// load -> resample -> rotate -> flip -> save, with progress checked on the calling thread.
TJob RunPipeline(const TempDir& folder, const std::string& format, const std::string& output) {
  TJob job;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  const TProgressProc progress = [&](int32_t, int32_t, int32_t) {
    if (std::this_thread::get_id() != caller) elsewhere = true;
  };
  TBitmap picture, small, turned, flipped;
  LoadAnyImageToBMP(picture, folder.File("input." + format), false, 0, 0);
  if (GetProcessedWidth() != kWidth || GetProcessedHeight() != kHeight)
    job.failure = "the processed size is another thread's";
  Resample(picture, small, 500, 370, Lanczos3Filter, 3.0f, progress);
  RotateBitmap(small, turned, 33, small.Width() / 2, small.Height() / 2, true, clBlack, progress);
  FlipBitmap(turned, flipped, progress);
  SaveBMPToAnyFile(flipped, output, 0, 0);
  if (elsewhere) job.failure = "progress reported on another thread";
  job.bytes = FileBytes(output);
  return job;
}

class ApplicationThreads : public ::testing::TestWithParam<int32_t> {};

TEST_P(ApplicationThreads, GiveTheBytesOfOneThread) {
  ThreadCountScope scope;
  SetThreadCount(GetParam());
  TempDir folder;
  ASSERT_FALSE(folder.Path().empty());
  WriteInputs(folder);
  std::map<std::string, std::vector<uint8_t>> expected;
  for (const char* format : kFormats) {
    TJob alone = RunPipeline(folder, format, folder.File(std::string("alone.") + format));
    ASSERT_EQ(alone.failure, "") << format;
    ASSERT_FALSE(alone.bytes.empty()) << format;
    expected[format] = alone.bytes;
  }

  std::vector<std::vector<std::string>> failures(kApplicationThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kApplicationThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Every format on several threads in every round, each thread on its own files.
        const std::string format = kFormats[(t + round) % kFormats.size()];
        const std::string output =
            folder.File("out" + std::to_string(t) + "-" + std::to_string(round) + "." + format);
        try {
          TJob job = RunPipeline(folder, format, output);
          if (!job.failure.empty()) failures[t].push_back(format + ": " + job.failure);
          if (job.bytes != expected[format]) failures[t].push_back(format + ": bytes differ");
        } catch (const std::exception& error) {
          failures[t].push_back(format + ": " + error.what());
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kApplicationThreads; ++t)
    for (const std::string& failure : failures[t])
      ADD_FAILURE() << "thread " << t << ", " << failure;
}

// The library's default (one thread per core) and the sequential path.
INSTANTIATE_TEST_SUITE_P(ThreadCounts, ApplicationThreads, ::testing::Values(0, 1),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("AllCores")
                                                  : std::string("OneThread");
                         });

TEST(ApplicationThreadsState, ErrorSwitchLoadFactsAndJPEGSettingsArePerThread) {
  TempDir folder;
  ASSERT_FALSE(folder.Path().empty());
  TBitmap photo;
  NoisyPhoto(photo, 40, 30, 1);
  SaveBMPToAnyFile(photo, folder.File("small.png"), 0, 0);
  std::ofstream(folder.File("broken.tga"), std::ios::binary) << "not a targa file at all";

  const int32_t errorsBefore = TRELFileErrorList.Count();
  TBitmap mine;
  LoadAnyImageToBMP(mine, folder.File("small.png"), false, 0, 0);

  int32_t otherErrors = 0, otherWidth = 0;
  bool otherStartedWithDefaults = false;
  std::thread other([&] {
    otherStartedWithDefaults =
        TRELRaiseErrors && TRELFileErrorList.Count() == 0 && defJPEGQualityRange == 90;
    TRELRaiseErrors = false;
    defJPEGQualityRange = 10;
    TBitmap broken;
    LoadAnyImageToBMP(broken, folder.File("broken.tga"), false, 0, 0);
    otherErrors = TRELFileErrorList.Count();
    otherWidth = GetProcessedWidth();
  });
  other.join();

  EXPECT_TRUE(otherStartedWithDefaults);
  EXPECT_EQ(otherErrors, 1);
  EXPECT_NE(otherWidth, 40);
  // This thread still raises, has collected nothing and keeps its own load and settings.
  EXPECT_TRUE(TRELRaiseErrors);
  EXPECT_EQ(TRELFileErrorList.Count(), errorsBefore);
  EXPECT_EQ(GetProcessedWidth(), 40);
  EXPECT_EQ(defJPEGQualityRange, 90);
}

}  // namespace
}  // namespace trel
