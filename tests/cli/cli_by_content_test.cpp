// The tool reads pictures by their content where the extension is wrong or missing, and
// its lists of formats come from the library's table.
#include <gtest/gtest.h>

#include <trel/formats/trel_files.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::ReadFile;
using testing::RunTool;

TEST(ToolByContent, MisnamedPicturesConvertAsTheirContentSays) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 21, 13);
  testing::SaveImage(image, dir.File("in.png"));
  ASSERT_EQ(RunTool({"convert", dir.File("in.png"), dir.File("ref.bmp")}).ExitCode, 0);
  for (const char* name : {"png-named.jpg", "png-named.tiff", "png-unnamed"}) {
    SCOPED_TRACE(name);
    testing::WriteFile(dir.File(name), ReadFile(dir.File("in.png")));
    const std::string out = dir.File(std::string(name) + ".bmp");
    auto run = RunTool({"convert", dir.File(name), out});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadFile(out), ReadFile(dir.File("ref.bmp")));
  }
}

TEST(ToolByContent, ContentNoFormatReadsNamesTheFile) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("notes.txt"), "shopping list");
  auto run = RunTool({"convert", dir.File("notes.txt"), dir.File("out.bmp")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find(dir.File("notes.txt") + " is not a picture this library reads"),
            std::string::npos)
      << run.Err;
}

// "png jpg jpeg ...": the extensions of the formats that can do it, from the table.
std::string Extensions(bool (TImageFormat::*can)() const) {
  std::string list;
  for (const TImageFormat& format : ImageFormats())
    if ((format.*can)())
      for (const std::string& ext : format.Extensions)
        list += (list.empty() ? "" : " ") + ext.substr(1);
  return list;
}

// The help and the refusal of an output type list the formats of the table.
TEST(ToolByContent, HelpListsTheFormatsOfTheTable) {
  const std::string readable = Extensions(&TImageFormat::CanRead);
  const std::string writable = Extensions(&TImageFormat::CanWrite);
  ASSERT_NE(readable.find("wmf"), std::string::npos);
  ASSERT_EQ(writable.find("wmf"), std::string::npos);
  auto run = RunTool({"--help"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("(" + readable + ","), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("(" + writable + ")"), std::string::npos) << run.Out;
  auto refused = RunTool({"convert", "a.png", "out.wmf"});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_NE(refused.Err.find("(" + writable + ")"), std::string::npos) << refused.Err;
}

}  // namespace
}  // namespace trel
