// The tool names why a JPEG file could not be read, in the library's words.
#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::RunTool;

// Leaves good.jpg in the folder and returns its bytes, from which the caller makes a damaged copy.
std::string SavedJPEG(const testing::TempDir& dir) {
  TBitmap image;
  testing::MakeImage(image, 64, 48);
  testing::SaveImage(image, dir.File("good.jpg"));
  return testing::ReadFile(dir.File("good.jpg"));
}

TEST(ToolJPEGMessages, LoadFailuresSayWhy) {
  testing::TempDir dir;
  const std::string good = SavedJPEG(dir);
  // Half a file still starts as a JPEG, so reading begins and then runs out of data. The other row
  // fails at its first two bytes: "no" is 0x6e 0x6f, the values its message must quote.
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"cut.jpg", good.substr(0, good.size() / 2),
       "JPEG loading error: Premature end of JPEG file"},
      {"words.jpg", "no format reads these words",
       "JPEG loading error: Not a JPEG file: starts with 0x6e 0x6f"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    testing::WriteFile(dir.File(row.name), row.bytes);
    auto run = RunTool({"convert", dir.File(row.name), dir.File("out.png")});
    EXPECT_EQ(run.ExitCode, 1);
    // The reason must come straight after the file's name and a colon; the folder before the name
    // is left open.
    EXPECT_NE(run.Err.find(row.name + std::string(": ") + row.reason), std::string::npos)
        << run.Err;
  }
}

}  // namespace
}  // namespace trel
