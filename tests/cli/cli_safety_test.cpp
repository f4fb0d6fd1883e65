// What the tool leaves behind when things go wrong: a full disk, an empty result, a
// hostile folder, a signal, a pipe given as input.
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "cli_test_support.h"
#include "support/bounded_run.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::FolderNames;
using testing::MakeImage;
using testing::ReadFile;
using testing::RunTool;

const std::vector<std::string> kOutputTypes = {".bmp", ".jpg", ".png", ".tif", ".tga", ".pcx"};

bool WriteText(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// A private mount namespace (a user namespace too when not root) with a small tmpfs on
// folder; "" when it worked, else why not.
std::string MountSmallDisk(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) {
    std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no private mount namespace: ") + std::strerror(errno);
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !WriteText("/proc/self/gid_map", gid + " " + gid + " 1"))
      return "cannot map the user into a new user namespace";
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0)
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  return "";
}

// Writes a file until the disk is full, to the last byte.
void FillDisk(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string block(65536, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

// Runs scenario (which returns what went wrong, "" for nothing) in a child process that
// sees a small tmpfs on folder; skips the test when no such mount can be made.
void OnSmallDisk(const std::string& folder, const std::function<std::string()>& scenario) {
  testing::ToolPath();  // found while the mounts are still the caller's
  std::string result = testing::RunWithin(120, [&]() -> std::string {
    std::string why = MountSmallDisk(folder);
    return why.empty() ? scenario() : "skip: " + why;
  });
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "");
}

// What a failed run must show: exit 1 with the system's reason, the old file byte for
// byte, and nothing new in the folder.
std::string CheckFailedRun(const testing::TRunResult& run, const std::string& output,
                           const std::string& before, const std::vector<std::string>& namesBefore) {
  std::string problems;
  if (run.ExitCode != 1) problems += "exit status " + std::to_string(run.ExitCode) + "; ";
  if (run.Err.find(std::strerror(ENOSPC)) == std::string::npos)
    problems += "no reason given: " + run.Err + "; ";
  if (ReadFile(output) != before) problems += "the old file changed; ";
  std::string folder = output.substr(0, output.find_last_of('/'));
  if (FolderNames(folder) != namesBefore) problems += "the folder holds other files; ";
  return problems;
}

class ToolFullDisk : public ::testing::TestWithParam<std::string> {};

// A small output fails at its last flush, a large one during the writes; either way the
// tool fails and the old output is untouched.
TEST_P(ToolFullDisk, FailsAndKeepsTheOldOutput) {
  const std::string ext = GetParam();
  testing::TempDir dir;
  std::string disk = dir.File("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  TBitmap small, large, old;
  MakeImage(small, 8, 8, 1);
  MakeImage(large, 300, 300, 2);
  MakeImage(old, 8, 8, 3);
  testing::SaveImage(small, dir.File("small.bmp"));
  testing::SaveImage(large, dir.File("large.bmp"));
  OnSmallDisk(disk, [&] {
    std::string output = disk + "/out" + ext;
    testing::SaveImage(old, output);
    std::string before = ReadFile(output);
    FillDisk(disk + "/filler");
    std::vector<std::string> names = FolderNames(disk);
    std::string problems;
    for (const char* input : {"small.bmp", "large.bmp"}) {
      std::string found =
          CheckFailedRun(RunTool({"convert", dir.File(input), output}), output, before, names);
      if (!found.empty()) problems += std::string(input) + ": " + found;
    }
    return problems;
  });
}

INSTANTIATE_TEST_SUITE_P(Types, ToolFullDisk, ::testing::ValuesIn(kOutputTypes),
                         [](const auto& info) { return info.param.substr(1); });

// The input given as the output survives a full disk.
TEST(ToolFullDiskInPlace, InputStaysWhole) {
  testing::TempDir dir;
  std::string disk = dir.File("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  OnSmallDisk(disk, [&] {
    TBitmap image;
    MakeImage(image, 200, 150);
    std::string file = disk + "/a.bmp";
    testing::SaveImage(image, file);
    std::string before = ReadFile(file);
    FillDisk(disk + "/filler");
    return CheckFailedRun(RunTool({"flip", file, file}), file, before, FolderNames(disk));
  });
}

// Results without pixels are refused with one message, whatever the output type, and
// the old output stays.
TEST(ToolEmptyResult, IsRefusedAndTheOldOutputStays) {
  testing::TempDir dir;
  TBitmap image;
  MakeImage(image, 20, 10);
  testing::SaveImage(image, dir.File("in.bmp"));
  const std::vector<std::vector<std::string>> commands = {
      {"resample", "0x0"},
      {"canvas", "0x5"},
      {"fit", "0x0", "--mode", "1"},
      {"stretch", "0x0"},
      {"crop", "--amount", "10", "--mode", "all"},
      {"crop", "--rect", "4,4,4,4"}};
  for (const std::string& ext : kOutputTypes) {
    std::string output = dir.File("keep" + ext);
    testing::SaveImage(image, output);
    std::string before = ReadFile(output);
    for (const auto& command : commands) {
      std::vector<std::string> args = {command[0], dir.File("in.bmp"), output};
      args.insert(args.end(), command.begin() + 1, command.end());
      SCOPED_TRACE(command[0] + " " + command[1] + " into " + ext);
      auto run = RunTool(args);
      EXPECT_EQ(run.ExitCode, 1);
      EXPECT_NE(run.Err.find("Cannot save an empty bitmap"), std::string::npos) << run.Err;
      EXPECT_EQ(ReadFile(output), before);
    }
  }
  std::vector<std::string> expected = {"in.bmp"};
  for (const std::string& ext : kOutputTypes) expected.push_back("keep" + ext);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames(dir.Path()), expected);
}

// A replaced output keeps its permission bits but not its set-user-id and set-group-id
// bits; a link at the output's name is replaced, and the file it named is left alone.
TEST(ToolTemporary, NoSetIdBitsAndLinksAreNotFollowed) {
  testing::TempDir dir;
  TBitmap image;
  MakeImage(image, 6, 6);
  testing::SaveImage(image, dir.File("in.bmp"));
  testing::SaveImage(image, dir.File("out.bmp"));
  ASSERT_EQ(chmod(dir.File("out.bmp").c_str(), 06750), 0);
  ASSERT_EQ(RunTool({"mirror", dir.File("in.bmp"), dir.File("out.bmp")}).ExitCode, 0);
  struct stat info {};
  ASSERT_EQ(stat(dir.File("out.bmp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);

  testing::WriteFile(dir.File("victim.txt"), "precious");
  ASSERT_EQ(symlink("victim.txt", dir.File("link.bmp").c_str()), 0);
  ASSERT_EQ(RunTool({"mirror", dir.File("in.bmp"), dir.File("link.bmp")}).ExitCode, 0);
  EXPECT_EQ(ReadFile(dir.File("victim.txt")), "precious");
  ASSERT_EQ(lstat(dir.File("link.bmp").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

bool HaveStrace() {
  return testing::RunProgram({"strace", "-qq", "-o", "/dev/null", "true"}).ExitCode == 0;
}

// The temporary is named in exactly two calls: its exclusive creation (never through a
// link, readable by the owner only) and the rename into place. Every write and the sync
// go through the descriptor, so nobody can swap the name for a link in between.
TEST(ToolTemporary, IsCreatedOnceAndNeverOpenedAgainByName) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed or may not trace";
  testing::TempDir dir;
  TBitmap image;
  MakeImage(image, 50, 40);
  testing::SaveImage(image, dir.File("in.bmp"));
  for (const std::string& ext : kOutputTypes) {
    SCOPED_TRACE(ext);
    std::string output = dir.File("out" + ext);
    testing::SaveImage(image, output);
    std::string trace = dir.File("trace.txt");
    testing::TRunOptions options;
    options.Env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak checker cannot run traced
    auto run = testing::RunProgram({"strace", "-f", "-qq", "-e", "trace=%file", "-o", trace,
                                    testing::ToolPath(), "flip", dir.File("in.bmp"), output},
                                   options);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::istringstream lines(ReadFile(trace));
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);)
      if (line.find("/.out" + ext + ".") != std::string::npos) calls.push_back(line);
    ASSERT_EQ(calls.size(), 2u) << ReadFile(trace);
    EXPECT_NE(calls[0].find("O_CREAT|O_EXCL|O_NOFOLLOW"), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find(", 0600)"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("rename"), std::string::npos) << calls[1];
    unlink(trace.c_str());
  }
}

// Tool processes that outlive the tool become children of this process while it lives.
class AdoptOrphans {
 public:
  AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

pid_t StartTool(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    std::vector<char*> argv;
    std::string tool = testing::ToolPath();
    argv.push_back(tool.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

class ToolSignals : public ::testing::TestWithParam<int> {};

// A signal sent to the tool alone (not its group) while four workers write: the workers
// are stopped and waited for, their temporaries go, the tool dies of the signal, and
// afterwards nothing writes any more.
TEST_P(ToolSignals, StopTheWorkersAndLeaveNoTemporaries) {
  const int signal = GetParam();
  testing::TempDir dir;
  std::string out = dir.File("out");
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  TBitmap image;
  MakeImage(image, 300, 300);
  std::vector<std::string> args = {"resample", "-q", "-j", "4", "-o", out};
  for (int i = 0; i < 24; ++i) {
    std::string input = dir.File("in" + std::to_string(i) + ".bmp");
    testing::SaveImage(image, input);
    args.push_back(input);
  }
  args.push_back("1800x1800");

  AdoptOrphans adopt;
  pid_t tool = StartTool(args);
  ASSERT_GT(tool, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FolderNames(out).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(FolderNames(out).empty()) << "no worker began to write";
  ASSERT_EQ(kill(tool, signal), 0);
  int status = 0;
  ASSERT_EQ(waitpid(tool, &status, 0), tool);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;

  // A worker that outlived the tool would now be a child of this process.
  errno = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a worker outlived the tool";
  EXPECT_EQ(errno, ECHILD);

  std::vector<std::string> names = FolderNames(out);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(FolderNames(out), names) << "something still writes";
  EXPECT_LT(names.size(), 24u) << "the signal came too late to test anything";
  for (const std::string& name : names) {
    EXPECT_NE(name[0], '.') << "a temporary is left: " << name;
    TBitmap result;
    testing::LoadImageFile(out + "/" + name, result);
    EXPECT_EQ(result.Width(), 1800) << name << " is incomplete";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolSignals, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "INT" : "TERM"; });

// A pipe given as an image or a filter file is an error at once, not a wait for data.
TEST(ToolPipes, AreRefusedWithoutWaiting) {
  testing::TempDir dir;
  TBitmap image;
  MakeImage(image, 6, 6);
  testing::SaveImage(image, dir.File("in.bmp"));
  for (const char* name : {"pipe.bmp", "pipe.flf"})
    ASSERT_EQ(mkfifo(dir.File(name).c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"filter", dir.File("in.bmp"), dir.File("o.png"), "--file", dir.File("pipe.flf")},
      {"convert", dir.File("pipe.bmp"), dir.File("o.png")},
      {"info", dir.File("pipe.bmp")},
      {"stats", dir.File("pipe.bmp")}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::string result = testing::RunWithin(20, [&] {
      auto run = RunTool(command);
      return std::to_string(run.ExitCode) + " " + run.Err;
    });
    EXPECT_NE(result.find("not a regular file"), std::string::npos) << result;
    EXPECT_NE(result.substr(0, 2), "0 ") << result;
  }
}

}  // namespace
}  // namespace trel
