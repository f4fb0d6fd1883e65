// The tool converts to and from AVIF and HEIC; --quality reaches their writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::RunTool;

// Both sides are odd, so a codec that hands back its picture padded to even sides would show up as
// 34 x 22. Pixels are not compared, as no lossless coding is asked for.
TEST(ToolHEIFAndAVIF, ConvertsToAndFromEachFormat) {
  testing::TempDir dir;
  TBitmap source;
  testing::MakeImage(source, 33, 21);
  testing::SaveImage(source, dir.File("in.bmp"));
  for (const char* ext : {".avif", ".heic"}) {
    SCOPED_TRACE(ext);
    const std::string coded = dir.File(std::string("out") + ext);
    auto run = RunTool({"convert", dir.File("in.bmp"), coded});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // back.bmp is reused by both passes. Stopping at a failure here keeps the second pass from
    // measuring the picture the first one left.
    ASSERT_EQ(RunTool({"convert", coded, dir.File("back.bmp")}).ExitCode, 0);
    TBitmap back;
    testing::LoadImageFile(dir.File("back.bmp"), back);
    EXPECT_EQ(back.Width(), 33);
    EXPECT_EQ(back.Height(), 21);
  }
}

TEST(ToolHEIFAndAVIF, QualityChoosesTheFile) {
  testing::TempDir dir;
  TBitmap source;
  testing::MakeImage(source, 64, 48);
  testing::SaveImage(source, dir.File("in.bmp"));
  for (const char* ext : {".avif", ".heic"}) {
    SCOPED_TRACE(ext);
    // The check inside is an EXPECT because ASSERT returns without a value, which a lambda
    // returning a size cannot do. Both qualities write the same file, so its size is taken before
    // the next run replaces it.
    auto size = [&](const std::string& quality) {
      const std::string out = dir.File(std::string("q") + ext);
      EXPECT_EQ(RunTool({"convert", dir.File("in.bmp"), out, "--quality", quality}).ExitCode, 0);
      return testing::ReadFile(out).size();
    };
    EXPECT_LT(size("5"), size("95"));
  }
}

}  // namespace
}  // namespace trel
