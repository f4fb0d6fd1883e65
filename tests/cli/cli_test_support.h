// Helpers of the command-line tool's tests: the build tree, running programs without a
// shell, generated images and pixel comparison.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <trel/formats/trel_files.h>
#include <trel/platform/graphics.h>

namespace trel::testing {

// The build tree: the test program is <build>/tests/test_cli. Read once, before any test
// moves into a mount namespace of its own: inside a chroot, /proc/self/exe there can name
// the program by its path outside the chroot.
inline std::string BuildDir() {
  static const std::string dir = [] {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().parent_path().string();
  }();
  return dir;
}

inline std::string ToolPath() {
  return BuildDir() + "/cli/trel";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct TRunResult {
  int ExitCode = -1;  // -1 when the program died of a signal
  int Signal = 0;
  std::string Out;
  std::string Err;
};

struct TRunOptions {
  std::string WorkDir;                     // empty: the current folder
  std::map<std::string, std::string> Env;  // added to the environment
  int64_t FileSizeLimit = -1;              // bytes, -1 for none
  int64_t ProcessLimit = -1;               // processes and threads of the user, -1 for none
  bool IgnoreFileSizeSignal = false;
};

// Runs argv[0] with the arguments (never through a shell) and collects its exit status
// and both outputs.
inline TRunResult RunProgram(const std::vector<std::string>& argv,
                             const TRunOptions& options = {}) {
  TRunResult result;
  char outName[] = "/tmp/trel-cli-out-XXXXXX";
  char errName[] = "/tmp/trel-cli-err-XXXXXX";
  int outFd = mkstemp(outName), errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    if (!options.WorkDir.empty() && chdir(options.WorkDir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : options.Env) setenv(name.c_str(), value.c_str(), 1);
    if (options.FileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.FileSizeLimit),
                   static_cast<rlim_t>(options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.IgnoreFileSizeSignal) std::signal(SIGXFSZ, SIG_IGN);
    if (options.ProcessLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.ProcessLimit),
                   static_cast<rlim_t>(options.ProcessLimit)};
      setrlimit(RLIMIT_NPROC, &limit);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  close(outFd);
  close(errFd);
  result.Out = ReadFile(outName);
  result.Err = ReadFile(errName);
  unlink(outName);
  unlink(errName);
  if (pid > 0 && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (pid > 0 && WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

// Runs the built tool.
inline TRunResult RunTool(std::vector<std::string> args, const TRunOptions& options = {}) {
  args.insert(args.begin(), ToolPath());
  return RunProgram(args, options);
}

// A 24-bit image with smooth gradients and some detail, different for every seed.
inline void MakeImage(TBitmap& bitmap, int32_t width, int32_t height, int32_t seed = 0) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
      row[3 * x + 2] = static_cast<uint8_t>((x * 7 + y * 13 + seed * 31) ^ (x * y));
    }
  }
}

inline void SaveImage(TBitmap& bitmap, const std::string& path) {
  SaveBMPToAnyFile(bitmap, path, 0, 0);
}

inline void LoadImageFile(const std::string& path, TBitmap& bitmap) {
  LoadAnyImageToBMP(bitmap, path, false, 0, 0);
}

// pfDevice is stored as 24 bits and comes back from a file as pf24bit.
inline TPixelFormat StoredFormat(TPixelFormat format) {
  return format == pfDevice ? pf24bit : format;
}

// Same size, pixel format (as stored) and colour of every pixel.
inline ::testing::AssertionResult SamePixels(const TBitmap& expected, const TBitmap& actual) {
  if (expected.Width() != actual.Width() || expected.Height() != actual.Height())
    return ::testing::AssertionFailure()
           << "size " << actual.Width() << "x" << actual.Height() << ", expected "
           << expected.Width() << "x" << expected.Height();
  if (StoredFormat(expected.PixelFormat()) != StoredFormat(actual.PixelFormat()))
    return ::testing::AssertionFailure()
           << "pixel format " << actual.PixelFormat() << ", expected " << expected.PixelFormat();
  for (int32_t y = 0; y < expected.Height(); ++y)
    for (int32_t x = 0; x < expected.Width(); ++x)
      if (expected.GetPixelColor(x, y) != actual.GetPixelColor(x, y))
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << actual.GetPixelColor(x, y)
               << ", expected " << expected.GetPixelColor(x, y);
  return ::testing::AssertionSuccess();
}

// Names in a folder, hidden ones included (left-over temporary files show up).
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace trel::testing
