// The files the tool writes for load, operation and save, fixed as CRC-32 checksums made
// before the pixels stopped being copied between the file, the codec and the bitmap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <trel/fileutils/io_files.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

struct TGoldenRun {
  std::string Input;   // extension of the input, made from the same image
  std::string Output;  // extension of the output
  std::vector<std::string> Command;
  uint32_t Crc;
};

const std::vector<TGoldenRun>& Runs() {
  static const std::vector<TGoldenRun> runs = {
      {"tif", "bmp", {"convert"}, 0x06D230E8},
      {"tif", "png", {"convert"}, 0x76C0E81D},
      {"tif", "tga", {"convert"}, 0x2D8457B4},
      {"tif", "pcx", {"convert"}, 0x56A5EED7},
      {"tif", "tif", {"convert"}, 0x7176E9CF},
      {"tif", "tif", {"convert", "--compression", "lzw"}, 0xC80012ED},
      {"bmp", "tif", {"convert"}, 0x7176E9CF},
      {"png", "tif", {"convert"}, 0x7176E9CF},
      {"tga", "tif", {"convert"}, 0x7176E9CF},
      {"pcx", "tif", {"convert"}, 0x7176E9CF},
      {"tif", "tif", {"rotate", "45", "--enlarge"}, 0xF9076B54},
      {"tif", "png", {"rotate", "-30"}, 0x0E36F857},
      {"tif", "tif", {"resample", "320x240", "--kernel", "lanczos3"}, 0x914F3EB8},
      {"bmp", "bmp", {"resample", "900x700", "--kernel", "mitchell"}, 0x696CF71A},
  };
  return runs;
}

TEST(ToolGolden, OutputsKeepTheirBytes) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 641, 479, 5);
  std::string missing;
  int index = 0;
  for (const TGoldenRun& run : Runs()) {
    const std::string input = dir.File("in." + run.Input);
    testing::SaveImage(image, input);
    const std::string output = dir.File("out" + std::to_string(index++) + "." + run.Output);
    // The operation's extra arguments follow the files, options last.
    std::vector<std::string> args = {run.Command[0], "-q", input, output};
    args.insert(args.end(), run.Command.begin() + 1, run.Command.end());
    SCOPED_TRACE(run.Command[0] + " " + input + " " + output);
    testing::TRunResult result = testing::RunTool(args);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const uint32_t crc = CRC32File(output);
    if (run.Crc != crc) {
      char line[64];
      std::snprintf(line, sizeof line, "run %d: 0x%08X\n", index - 1, crc);
      missing += line;
    }
  }
  EXPECT_TRUE(missing.empty()) << "outputs whose checksums differ:\n" << missing;
}

}  // namespace
}  // namespace trel
