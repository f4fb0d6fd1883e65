// Batches that are cut short: a tree of ten thousand pictures killed half-way and run
// again, a parent killed under its workers, a file size limit smaller than one output.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <trel/platform/classes.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::ReadFile;
using testing::RunTool;

// Every regular file below folder with its contents, by relative path.
std::map<std::string, std::string> TreeContents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  return files;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Writes count small, different bitmaps in three levels of folders; the bytes are made
// once in memory and written plainly, which is much faster than a save each.
void MakeTree(const std::string& root, int count) {
  for (int i = 0; i < count; ++i) {
    std::string folder = root + "/d" + std::to_string(i % 10) + "/e" + std::to_string(i / 10 % 10) +
                         "/f" + std::to_string(i / 100 % 10);
    std::filesystem::create_directories(folder);
    TBitmap image;
    testing::MakeImage(image, 3 + i % 4, 2 + i % 3, i);
    TMemoryStream bytes;
    image.SaveToStream(bytes);
    testing::WriteFile(folder + "/p" + std::to_string(i) + ".bmp",
                       std::string(bytes.Bytes().begin(), bytes.Bytes().end()));
  }
}

// The tool started in workDir in its own process group, with standard input and output on files,
// standard error on output + ".err", so that the whole group can be killed at once.
pid_t StartTool(const std::vector<std::string>& args, const std::string& input,
                const std::string& output, const std::string& workDir = "/") {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    int in = open(input.c_str(), O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errors = open((output == "/dev/null" ? output : output + ".err").c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    std::vector<char*> argv;
    std::string tool = testing::ToolPath();
    argv.push_back(tool.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

// Waits for the tool to end within the limit; SIGKILL to its group after it.
int WaitBounded(pid_t pid, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

size_t CountOutputs(const std::string& folder) {
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file() && it->path().filename().string()[0] != '.') ++count;
  return count;
}

// Ten thousand pictures through `find -print0 | trel ... --files-from - -0 -o out
// --keep-tree --json -j 0`: the whole group is killed half-way, a second run with
// --skip-existing processes exactly the missing files, and the tree equals that of one
// uninterrupted run byte for byte.
TEST(ToolResume, KilledBatchFinishesAsOneUninterruptedRun) {
  constexpr int kCount = 10000;
  testing::TempDir dir;
  MakeTree(dir.File("in"), kCount);
  std::string list = dir.File("list");
  auto found = testing::RunProgram(
      {"sh", "-c", "cd \"$1\" && find in -name '*.bmp' -print0 > list", "sh", dir.Path()});
  ASSERT_EQ(found.ExitCode, 0) << found.Err;
  auto args = [&](const std::string& out) {
    return std::vector<std::string>{"flip", "--files-from", "-",      "-0", "-o",
                                    out,    "--keep-tree",  "--json", "-j", "0",
                                    "-q",   "--format",     "png"};
  };
  for (const char* folder : {"whole", "cut"}) std::filesystem::create_directory(dir.File(folder));

  pid_t whole = StartTool(args(dir.File("whole")), list, dir.File("whole.json"), dir.Path());
  ASSERT_EQ(WaitBounded(whole, 600), 0) << ReadFile(dir.File("whole.json.err"));
  std::string records = ReadFile(dir.File("whole.json"));
  EXPECT_EQ(CountOf(records, "\n"), static_cast<size_t>(kCount));
  EXPECT_EQ(CountOf(records, "\"status\":\"ok\""), static_cast<size_t>(kCount));
  auto expected = TreeContents(dir.File("whole"));
  ASSERT_EQ(expected.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(expected.count("d3/e2/f1/p123.png"), 1u);

  pid_t cut = StartTool(args(dir.File("cut")), list, dir.File("cut.json"), dir.Path());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  while (CountOutputs(dir.File("cut")) < kCount / 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(-cut, SIGKILL);
  int status = 0;
  waitpid(cut, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The rest of the group (workers killed in the middle of a save) is gone as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  size_t before = CountOutputs(dir.File("cut"));
  ASSERT_LT(before, static_cast<size_t>(kCount)) << "the batch ended before it was killed";

  std::vector<std::string> resume = args(dir.File("cut"));
  resume.push_back("--skip-existing");
  pid_t again = StartTool(resume, list, dir.File("again.json"), dir.Path());
  ASSERT_EQ(WaitBounded(again, 600), 0) << ReadFile(dir.File("again.json.err"));
  records = ReadFile(dir.File("again.json"));
  EXPECT_EQ(CountOf(records, "\n"), static_cast<size_t>(kCount));
  EXPECT_EQ(CountOf(records, "\"status\":\"skipped\""), before);
  EXPECT_EQ(CountOf(records, "\"status\":\"ok\""), kCount - before);
  EXPECT_TRUE(TreeContents(dir.File("cut")) == expected) << "the trees differ";
}

// Tool processes that outlive the tool become children of this process while it lives.
class AdoptOrphans {
 public:
  AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptOrphans() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
};

// SIGKILL to the parent alone: its workers end within a second and rename nothing into
// place afterwards.
TEST(ToolResume, WorkersEndWithTheirParent) {
  testing::TempDir dir;
  std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  TBitmap image;
  testing::MakeImage(image, 300, 300);
  std::vector<std::string> args = {"resample", "-q", "-j", "4", "-o", out};
  for (int i = 0; i < 24; ++i) {
    std::string input = dir.File("in" + std::to_string(i) + ".bmp");
    testing::SaveImage(image, input);
    args.push_back(input);
  }
  args.push_back("2400x2400");
  AdoptOrphans adopt;
  pid_t tool = StartTool(args, "/dev/null", "/dev/null");
  ASSERT_GT(tool, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testing::FolderNames(out).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(kill(tool, SIGKILL), 0);
  ASSERT_EQ(waitpid(tool, nullptr, 0), tool);

  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The workers were adopted by this process: the ones still running have not exited.
  int alive = 0;
  for (pid_t pid; (pid = waitpid(-1, nullptr, WNOHANG)) > 0;) {
  }
  if (kill(-tool, 0) == 0) ++alive;
  kill(-tool, SIGKILL);
  EXPECT_EQ(alive, 0) << "a worker outlived its parent by a second";
  auto names = testing::FolderNames(out);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(testing::FolderNames(out), names) << "something still writes";
  for (const std::string& name : names) EXPECT_NE(name[0], '.') << "a temporary is left: " << name;
}

// A file size limit smaller than one output: that file fails, the two others are
// written, exit status 1 — in one process and with workers.
TEST(ToolResume, FileSizeLimitFailsOnlyTheLargeOutput) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    testing::TempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    TBitmap small, large;
    testing::MakeImage(small, 10, 10);
    testing::MakeImage(large, 200, 200);
    testing::SaveImage(small, dir.File("a.bmp"));
    testing::SaveImage(large, dir.File("b.bmp"));
    testing::SaveImage(small, dir.File("c.bmp"));
    testing::TRunOptions options;
    options.FileSizeLimit = 20000;
    auto run = RunTool({"flip", "-o", dir.File("out"), "-j", jobs, dir.File("a.bmp"),
                        dir.File("b.bmp"), dir.File("c.bmp")},
                       options);
    EXPECT_EQ(run.ExitCode, 1) << "signal " << run.Signal;
    EXPECT_NE(run.Err.find("b.bmp"), std::string::npos) << run.Err;
    EXPECT_EQ(testing::FolderNames(dir.File("out")), (std::vector<std::string>{"a.bmp", "c.bmp"}));
  }
}

// The process ids of pid's children, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::istringstream list(
      ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// A worker killed in the middle of a file: that file fails, a new worker takes the rest,
// every other output is written and complete.
TEST(ToolResume, AKilledWorkerFailsItsFileOnly) {
  testing::TempDir dir;
  std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  TBitmap image;
  testing::MakeImage(image, 300, 300);
  std::vector<std::string> args = {"resample", "-q", "--json", "-j", "2", "-o", out};
  for (int i = 0; i < 8; ++i) {
    std::string input = dir.File("in" + std::to_string(i) + ".bmp");
    testing::SaveImage(image, input);
    args.push_back(input);
  }
  args.push_back("2000x2000");
  pid_t tool = StartTool(args, "/dev/null", dir.File("records"));
  ASSERT_GT(tool, 0);
  std::vector<pid_t> workers;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (workers.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    workers = ChildrenOf(tool);
  }
  ASSERT_FALSE(workers.empty()) << "no worker started";
  kill(workers[0], SIGKILL);
  int status = WaitBounded(tool, 120);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string records = ReadFile(dir.File("records"));
  EXPECT_EQ(CountOf(records, "\n"), 8u) << records;
  EXPECT_EQ(CountOf(records, "\"status\":\"error\",\"message\":\"the worker died of signal 9\""),
            1u)
      << records;
  EXPECT_EQ(CountOf(records, "\"status\":\"ok\""), 7u) << records;
  // A temporary of the killed worker may stay (--skip-existing removes it later).
  EXPECT_EQ(CountOutputs(out), 7u);
  EXPECT_NE(ReadFile(dir.File("records.err")).find("the worker died of signal 9"),
            std::string::npos);
}

}  // namespace
}  // namespace trel
