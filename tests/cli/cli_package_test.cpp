// The installed tree: cmake --install of this build into a temporary prefix, then a small
// consumer project built against it with find_package and with pkg-config, and the
// installed tool.
#include <gtest/gtest.h>

#include <sstream>

#include <trel/effects/trel_effects.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::RunProgram;
using testing::TRunResult;
using testing::WriteFile;

// A program that uses both libraries: a negative of a small image, saved and loaded again.
const char* kConsumerSource = R"(#include <cstdio>
#include <string>

#include <trel/effects/trel_effects.h>
#include <trel/formats/trel_files.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  trel::TBitmap image, negative, loaded;
  image.SetPixelFormat(trel::pf24bit);
  image.SetSize(7, 5);
  image.Canvas().Brush.Color = trel::RGB(10, 20, 30);
  image.Canvas().FillRect(image.Canvas().ClipRect());
  trel::NegativeBitmap(image, negative, {});
  std::string path = std::string(argv[1]) + "/consumer.png";
  trel::SaveBMPToAnyFile(negative, path, 0, 0);
  trel::LoadAnyImageToBMP(loaded, path, false, 0, 0);
  std::printf("%d %d %06x\n", loaded.Width(), loaded.Height(), loaded.GetPixelColor(3, 2));
  return 0;
}
)";

const char* kConsumerCMake = R"(cmake_minimum_required(VERSION 3.25)
project(trel_consumer LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(trel 1.2 REQUIRED COMPONENTS trel_effects)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE trel::trel trel::trel_effects)
# The widgets library brings Qt along through the package's dependency.
if(TARGET trel::trel_widgets)
  add_executable(widgets_consumer widgets.cpp)
  target_link_libraries(widgets_consumer PRIVATE trel::trel_widgets)
endif()
)";

const char* kWidgetsSource = R"(#include <QWidget>
int main() { return sizeof(QWidget) > 0 ? 0 : 1; }
)";

// "B G R": the negative of (10, 20, 30) is (245, 235, 225), a TColor of 0xe1ebf5.
const char* kExpectedOutput = "7 5 e1ebf5\n";

// Flags the consumer needs to link with a library built with sanitizers.
std::vector<std::string> SanitizerFlags() {
#if defined(__SANITIZE_ADDRESS__)
  return {"-fsanitize=address,undefined"};
#else
  return {};
#endif
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Where under prefix a file was installed ("" when nowhere).
std::string FindInstalled(const std::string& prefix, const std::string& name) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
    if (entry.path().filename() == name) return entry.path().string();
  return "";
}

std::string Describe(const TRunResult& run) {
  return run.Out + run.Err;
}

class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FDir = new testing::TempDir;
    FPrefix = FDir->File("prefix");
    FInstall = RunProgram({"cmake", "--install", testing::BuildDir(), "--prefix", FPrefix});
  }
  static void TearDownTestSuite() {
    delete FDir;
    FDir = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(FInstall.ExitCode, 0) << Describe(FInstall);
    FLibDir = std::filesystem::path(FindInstalled(FPrefix, "libtrel.so")).parent_path().string();
    ASSERT_FALSE(FLibDir.empty());
  }

  static testing::TempDir* FDir;
  static std::string FPrefix;
  static TRunResult FInstall;
  std::string FLibDir;
};

testing::TempDir* InstalledTree::FDir = nullptr;
std::string InstalledTree::FPrefix;
TRunResult InstalledTree::FInstall;

TEST_F(InstalledTree, HoldsLibrariesHeadersPackageFilesAndTool) {
  for (const char* name : {"libtrel.so", "libtrel_effects.so", "trelConfig.cmake",
                           "trelConfigVersion.cmake", "trelTargets.cmake", "trel.pc"})
    EXPECT_NE(FindInstalled(FPrefix, name), "") << name;
  for (const char* header :
       {"core/trel_basedef.h", "formats/trel_files.h", "geometry/trel_RotResize.h",
        "colors/trel_colors.h", "effects/trel_effects.h", "platform/graphics.h"})
    EXPECT_TRUE(std::filesystem::exists(FPrefix + "/include/trel/" + header)) << header;
  if (FindInstalled(FPrefix, "libtrel_widgets.so") != "") {
    EXPECT_TRUE(std::filesystem::exists(FPrefix + "/bin/trellib_DEMO"));
  }
  // The man page and the completion where man and bash-completion look for them.
  EXPECT_TRUE(std::filesystem::exists(FPrefix + "/share/man/man1/trel.1"));
  EXPECT_TRUE(std::filesystem::exists(FPrefix + "/share/bash-completion/completions/trel"));
  // The installed tool runs from the temporary prefix without help from the environment.
  auto run = RunProgram({FPrefix + "/bin/trel", "filters"});
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Out.rfind("Average (Blur linear)\n", 0), 0u) << run.Out;

  TBitmap image, expected, actual;
  testing::MakeImage(image, 19, 11);
  testing::SaveImage(image, FDir->File("in.bmp"));
  run = RunProgram(
      {FPrefix + "/bin/trel", "effect", FDir->File("in.bmp"), FDir->File("neg.png"), "negative"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  testing::LoadImageFile(FDir->File("in.bmp"), image);
  NegativeBitmap(image, expected, {});
  testing::LoadImageFile(FDir->File("neg.png"), actual);
  EXPECT_TRUE(testing::SamePixels(expected, actual));
}

TEST_F(InstalledTree, ConsumerBuildsWithFindPackage) {
  std::string source = FDir->File("cmake-consumer"), build = source + "/build";
  std::filesystem::create_directories(source);
  WriteFile(source + "/CMakeLists.txt", kConsumerCMake);
  WriteFile(source + "/main.cpp", kConsumerSource);
  WriteFile(source + "/widgets.cpp", kWidgetsSource);
  std::vector<std::string> configure = {"cmake",
                                        "-S",
                                        source,
                                        "-B",
                                        build,
                                        "-DCMAKE_PREFIX_PATH=" + FPrefix,
                                        "-DCMAKE_BUILD_TYPE=Release"};
  if (!SanitizerFlags().empty())
    configure.push_back("-DCMAKE_CXX_FLAGS=" + Joined(SanitizerFlags()));
  auto run = RunProgram(configure);
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  run = RunProgram({"cmake", "--build", build});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  run = RunProgram({build + "/consumer", FDir->Path()});
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Out, kExpectedOutput);
  if (FindInstalled(FPrefix, "libtrel_widgets.so") != "") {
    EXPECT_TRUE(std::filesystem::exists(build + "/widgets_consumer"));
  }
}

TEST_F(InstalledTree, ConsumerBuildsWithPkgConfig) {
  std::string pcFile = FindInstalled(FPrefix, "trel.pc");
  ASSERT_NE(pcFile, "");
  testing::TRunOptions options;
  options.Env["PKG_CONFIG_PATH"] = std::filesystem::path(pcFile).parent_path().string();
  auto flags = RunProgram(
      {"pkg-config", "--define-variable=prefix=" + FPrefix, "--cflags", "--libs", "trel"}, options);
  if (flags.ExitCode == 127) GTEST_SKIP() << "pkg-config is not installed";
  ASSERT_EQ(flags.ExitCode, 0) << Describe(flags);
  EXPECT_NE(flags.Out.find("-I" + FPrefix + "/include "), std::string::npos) << flags.Out;

  auto version = RunProgram({"pkg-config", "--modversion", "trel"}, options);
  EXPECT_EQ(version.Out, "1.2.0\n");

  std::string source = FDir->File("pc-consumer.cpp"), program = FDir->File("pc-consumer");
  WriteFile(source, kConsumerSource);
  std::vector<std::string> compile = {"c++", "-std=c++20", source, "-o", program};
  for (const auto& flag : Words(flags.Out)) compile.push_back(flag);
  compile.insert(compile.end(), {"-ltrel_effects", "-Wl,-rpath," + FLibDir});
  for (const auto& flag : SanitizerFlags()) compile.push_back(flag);
  auto run = RunProgram(compile);
  ASSERT_EQ(run.ExitCode, 0) << Joined(compile) << "\n" << Describe(run);
  run = RunProgram({program, FDir->Path()});
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Out, kExpectedOutput);
}

}  // namespace
}  // namespace trel
