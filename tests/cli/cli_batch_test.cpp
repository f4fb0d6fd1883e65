// Batch mode, worker processes, and outputs that are replaced only by complete files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <trel/geometry/trel_RotResize.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::FolderNames;
using testing::MakeImage;
using testing::ReadFile;
using testing::RunTool;
using testing::SamePixels;

class ToolBatch : public ::testing::TestWithParam<std::string> {};

// One damaged file among good ones: the good ones are written, the bad one is named on
// standard error and gives exit status 1, and no temporary file is left.
TEST_P(ToolBatch, BadInputAmongGoodOnes) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.File("out"));
  std::vector<std::string> args = {"flip", "-o", dir.File("out"), "--format", "tga"};
  for (int i = 0; i < 4; ++i) {
    TBitmap image;
    MakeImage(image, 20 + i, 10 + i, i);
    testing::SaveImage(image, dir.File("good" + std::to_string(i) + ".bmp"));
  }
  testing::WriteFile(dir.File("broken.bmp"), "BM this is not a bitmap at all");
  for (const char* name : {"good0.bmp", "good1.bmp", "broken.bmp", "good2.bmp", "good3.bmp"})
    args.push_back(dir.File(name));
  if (!GetParam().empty()) args.insert(args.end(), {"-j", GetParam()});

  auto run = RunTool(args);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("broken.bmp"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("good"), std::string::npos) << run.Err;
  EXPECT_EQ(FolderNames(dir.File("out")),
            (std::vector<std::string>{"good0.tga", "good1.tga", "good2.tga", "good3.tga"}));
  for (int i = 0; i < 4; ++i) {
    TBitmap source, expected, actual;
    testing::LoadImageFile(dir.File("good" + std::to_string(i) + ".bmp"), source);
    FlipBitmap(source, expected, {});
    testing::LoadImageFile(dir.File("out/good" + std::to_string(i) + ".tga"), actual);
    EXPECT_TRUE(SamePixels(expected, actual)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, ToolBatch, ::testing::Values("", "1", "3", "0"),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("default") : "j" + info.param;
                         });

// Without --format the outputs keep their input's type; spray gives every file the
// result of a fresh start, whichever worker and whatever order runs it.
TEST(ToolBatchNaming, OutputsKeepInputTypeAndResultsDoNotDependOnWorkers) {
  testing::TempDir dir;
  for (const char* folder : {"one", "many"}) std::filesystem::create_directory(dir.File(folder));
  TBitmap image;
  MakeImage(image, 24, 16);
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) testing::SaveImage(image, dir.File(name));
  for (const auto& [folder, jobs] : {std::pair{"one", "1"}, std::pair{"many", "3"}}) {
    auto run = RunTool({"effect", dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.bmp"), "spray",
                        "--amount", "5", "-o", dir.File(folder), "-j", jobs});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
  }
  std::string first = ReadFile(dir.File("one/a.bmp"));
  for (const char* path : {"one/b.bmp", "one/c.bmp", "many/a.bmp", "many/b.bmp", "many/c.bmp"})
    EXPECT_EQ(ReadFile(dir.File(path)), first) << path;
}

// Two inputs that would write one output are refused before anything runs.
TEST(ToolBatchNaming, CollidingOutputsAreBadUsage) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.File("x"));
  std::filesystem::create_directories(dir.File("y"));
  std::filesystem::create_directories(dir.File("out"));
  TBitmap image;
  MakeImage(image, 5, 5);
  testing::SaveImage(image, dir.File("x/p.bmp"));
  testing::SaveImage(image, dir.File("y/p.bmp"));
  auto run = RunTool({"convert", "-o", dir.File("out"), dir.File("x/p.bmp"), dir.File("y/p.bmp")});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("would both write"), std::string::npos) << run.Err;
  EXPECT_TRUE(FolderNames(dir.File("out")).empty());
}

struct TSaveFailure {
  std::string Name;
  bool IgnoreSignal;  // ignored by the caller, or left for the tool to deal with
};

void PrintTo(const TSaveFailure& failure, std::ostream* out) {
  *out << failure.Name;
}

class ToolFailedSave : public ::testing::TestWithParam<std::tuple<std::string, TSaveFailure>> {};

// A save that runs into a file size limit fails with a write error of that file, whether
// or not the caller ignores SIGXFSZ, and leaves the existing output as it was and no
// temporary file.
TEST_P(ToolFailedSave, ExistingOutputIsUntouched) {
  const auto& [ext, failure] = GetParam();
  testing::TempDir dir;
  TBitmap small, big;
  MakeImage(small, 8, 8);
  MakeImage(big, 300, 300);
  testing::SaveImage(big, dir.File("big.bmp"));
  testing::SaveImage(small, dir.File("out" + ext));
  chmod(dir.File("out" + ext).c_str(), 0640);
  std::string before = ReadFile(dir.File("out" + ext));
  ASSERT_FALSE(before.empty());

  testing::TRunOptions options;
  options.FileSizeLimit = 4096;
  options.IgnoreFileSizeSignal = failure.IgnoreSignal;
  auto run = RunTool({"mirror", dir.File("big.bmp"), dir.File("out" + ext)}, options);
  EXPECT_EQ(run.ExitCode, 1) << "signal " << run.Signal;
  EXPECT_NE(run.Err.find("out" + ext), std::string::npos) << run.Err;
  EXPECT_EQ(ReadFile(dir.File("out" + ext)), before);
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"big.bmp", "out" + ext}));

  // Without the limit the output is replaced and keeps its permission bits.
  ASSERT_EQ(RunTool({"mirror", dir.File("big.bmp"), dir.File("out" + ext)}).ExitCode, 0);
  EXPECT_NE(ReadFile(dir.File("out" + ext)), before);
  struct stat info {};
  ASSERT_EQ(stat(dir.File("out" + ext).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ToolFailedSave,
    ::testing::Combine(::testing::Values(".bmp", ".jpg", ".png", ".tif", ".tga", ".pcx"),
                       ::testing::Values(TSaveFailure{"SignalIgnored", true},
                                         TSaveFailure{"SignalDefault", false})),
    [](const auto& info) {
      return std::get<0>(info.param).substr(1) + "_" + std::get<1>(info.param).Name;
    });

// A failed load leaves an existing output alone; an output folder that does not exist
// is a failure of that file.
TEST(ToolFailedSaveCases, FailedLoadAndMissingFolder) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("old.bmp"), "previous contents");
  testing::WriteFile(dir.File("bad.png"), "\x89PNG\r\n\x1a\n broken");
  auto run = RunTool({"convert", dir.File("bad.png"), dir.File("old.bmp")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("bad.png"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadFile(dir.File("old.bmp")), "previous contents");

  TBitmap image;
  MakeImage(image, 4, 4);
  testing::SaveImage(image, dir.File("in.bmp"));
  run = RunTool({"convert", dir.File("in.bmp"), dir.File("missing/out.bmp")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("missing/out.bmp"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace trel
