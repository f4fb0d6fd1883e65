// The tool converts to and from WebP, GIF and JPEG XL; --quality and --lossless reach
// their writers.
#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::RunTool;

// All three formats must keep the size, and the pixels too where the format can hold them.
TEST(ToolLibraryCodecs, ConvertsToAndFromEachFormat) {
  testing::TempDir dir;
  TBitmap source;
  testing::MakeImage(source, 33, 21);
  testing::SaveImage(source, dir.File("in.bmp"));
  for (const char* ext : {".webp", ".jxl", ".gif"}) {
    SCOPED_TRACE(ext);
    const std::string coded = dir.File(std::string("out") + ext);
    auto run = RunTool({"convert", dir.File("in.bmp"), coded, "--lossless"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_EQ(RunTool({"convert", coded, dir.File("back.bmp")}).ExitCode, 0);
    TBitmap back;
    testing::LoadImageFile(dir.File("back.bmp"), back);
    ASSERT_EQ(back.Width(), 33);
    ASSERT_EQ(back.Height(), 21);
    // A GIF frame has at most 256 colours, while 33 x 21 is 693 pixels, so exact pixels cannot be
    // asked of it. The others are brought to 24 bits per pixel before comparing, whatever depth
    // they were loaded with.
    if (std::string(ext) != ".gif") {
      back.SetPixelFormat(pf24bit);
      EXPECT_TRUE(testing::SamePixels(source, back));  // lossless: every pixel
    }
  }
}

TEST(ToolLibraryCodecs, QualityAndLosslessChooseTheFile) {
  testing::TempDir dir;
  TBitmap source;
  testing::MakeImage(source, 64, 48);
  testing::SaveImage(source, dir.File("in.bmp"));
  for (const char* ext : {".webp", ".jxl"}) {
    SCOPED_TRACE(ext);
    // Takes whole options, so that the same helper serves --quality with its value and --lossless
    // without one. Each call overwrites the same file and measures it before returning.
    auto size = [&](std::vector<std::string> extra) {
      const std::string out = dir.File(std::string("q") + ext);
      std::vector<std::string> args = {"convert", dir.File("in.bmp"), out};
      args.insert(args.end(), extra.begin(), extra.end());
      EXPECT_EQ(RunTool(args).ExitCode, 0);
      return testing::ReadFile(out).size();
    };
    const size_t poor = size({"--quality", "5"}), good = size({"--quality", "95"});
    EXPECT_LT(poor, good);
    // Together the two checks ask for the order quality 5, quality 95, lossless, from small to
    // large, without fixing any size.
    EXPECT_GT(size({"--lossless"}), good);
  }
}

}  // namespace
}  // namespace trel
