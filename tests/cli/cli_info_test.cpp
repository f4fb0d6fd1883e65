// info from the header alone: a damaged picture with a sound header still has its facts,
// the checksum is the file's whatever its name, and a large file costs a read, not a
// decode.
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "support/address_space.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::ReadFile;
using testing::RunTool;

// The standard CRC-32 bit by bit, independent of the library's.
std::string Crc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char byte : bytes) {
    crc ^= static_cast<uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08x", ~crc);
  return text;
}

std::string LastField(const std::string& line) {
  return line.substr(line.rfind('\t') + 1, 8);
}

// Every name a codec answers to gets the checksum of the file's bytes, also after a file
// of another name was read.
TEST(ToolInfoHeader, ChecksumIsTheFilesForEveryName) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 40, 30);
  std::vector<std::string> args = {"info"};
  for (const char* name : {"a.png", "b.tiff", "c.jpeg", "d.tif", "e.jpg", "f.bmp"}) {
    testing::SaveImage(image, dir.File(name));
    args.push_back(dir.File(name));
  }
  auto run = RunTool(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::istringstream lines(run.Out);
  for (size_t i = 1; i < args.size(); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.substr(0, args[i].size() + 7), args[i] + "\t40\t30\t") << line;
    EXPECT_EQ(LastField(line), Crc(ReadFile(args[i]))) << line;
  }
}

// Pixels that would not decode do not matter to info: the header has the facts.
TEST(ToolInfoHeader, DamagedPixelsBehindASoundHeader) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 64, 32);
  testing::SaveImage(image, dir.File("whole.png"));
  std::string bytes = ReadFile(dir.File("whole.png"));
  size_t data = bytes.find("IDAT");
  ASSERT_NE(data, std::string::npos);
  for (size_t i = data + 6; i < data + 40; ++i) bytes[i] = static_cast<char>(0xA5);
  testing::WriteFile(dir.File("damaged.png"), bytes);
  ASSERT_EQ(RunTool({"convert", dir.File("damaged.png"), dir.File("out.bmp")}).ExitCode, 1);
  auto run = RunTool({"info", dir.File("damaged.png")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, dir.File("damaged.png") + "\t64\t32\t24 bit\t" + Crc(bytes) + "\n");
}

// Peak resident memory of a run of the tool, in bytes. The child starts as a copy of this
// process and the system counts that copy's resident memory too, so the caller keeps
// little resident when it asks.
int64_t PeakMemoryOfTool(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    std::vector<char*> argv;
    std::string tool = testing::ToolPath();
    argv.push_back(tool.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

// A 6000 x 4000 picture (72 MB of pixels) is reported in far less memory than its pixels.
TEST(ToolInfoHeader, LargePictureCostsNoDecode) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's memory says nothing here";
  testing::TempDir dir;
  {
    TBitmap image;
    image.SetPixelFormat(pf24bit);
    image.SetSize(6000, 4000);
    testing::SaveImage(image, dir.File("big.tif"));
  }
  int64_t peak = PeakMemoryOfTool({"info", dir.File("big.tif")});
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 40 << 20);
}

}  // namespace
}  // namespace trel
