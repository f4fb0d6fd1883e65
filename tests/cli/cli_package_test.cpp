// The installed tree: cmake --install of this build into a temporary prefix, then what a
// user of the package meets: the installed headers compiled alone, the examples built and
// run against the prefix with the README's own commands (find_package and pkg-config), the
// run paths of everything installed, and the symbols the libraries export.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>

#include <trel/effects/trel_effects.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/version.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::TRunOptions;
using testing::TRunResult;
using testing::WriteFile;

// Where the README's commands install the library; the tests put their prefix there.
const char* kReadmePrefix = "/opt/trel";

const char* kExamples[] = {"resample", "effect_progress", "preview_window", "thumbnailer"};

// Headers that stay in the source tree, and one name declared in each, which the shared
// libraries must not export.
const char* kInternalHeaders[] = {"platform/bmp_format.h", "platform/buffers.h",
                                  "formats/trel_tiff_lzw.h", "formats/trel_bufferedinput.h"};
const char* kInternalNames[] = {
    "trel::ReserveImageBuffer", "trel::AllocateScratch", "trel::DecodeTIFFLZW",
    "trel::TBufferedInput",     "trel::bmp::",           "trel::HueRow",
    "trel::ForRowBands",        "trel::CopyFileAt",      "trel::ChunkCRC",
    "trel::FilterRowGroupAvx2"};

std::string Describe(const TRunResult& run) {
  return run.Out + run.Err;
}

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The first ```sh block after the README's heading, as a shell script.
std::string ReadmeBlock(const std::string& heading) {
  std::string block;
  bool inSection = false, inBlock = false;
  for (const auto& line : Lines(testing::ReadFile(TREL_SOURCE_DIR "/README.md"))) {
    if (line.rfind(heading, 0) == 0) inSection = true;
    if (!inSection) continue;
    if (inBlock && line == "```") return block;
    if (inBlock) block += line + "\n";
    if (line == "```sh") inBlock = true;
  }
  return "";
}

bool IsElf(const fs::path& path) {
  const std::string magic = "\177ELF";
  return fs::is_regular_file(path) && testing::ReadFile(path.string()).compare(0, 4, magic) == 0;
}

class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FDir = new testing::TempDir;
    FPrefix = FDir->File("prefix");
    FInstall = RunProgram({"cmake", "--install", testing::BuildDir(), "--prefix", FPrefix});
    if (FInstall.ExitCode == 0) MakePictures();
  }
  static void TearDownTestSuite() {
    delete FDir;
    FDir = nullptr;
  }
  void SetUp() override { ASSERT_EQ(FInstall.ExitCode, 0) << Describe(FInstall); }

  static bool HasWidgets() { return fs::exists(FPrefix + "/lib/libtrel_widgets.so"); }

  // Six pictures in the formats the library writes, and a file that is no picture.
  static void MakePictures() {
    fs::create_directories(Pictures());
    int seed = 0;
    for (const char* ext : {"png", "bmp", "tga", "pcx", "jpg", "tif"}) {
      TBitmap picture;
      testing::MakeImage(picture, 40 + seed, 30 - seed, seed);
      testing::SaveImage(picture, Pictures() + "/picture" + std::to_string(seed++) + "." + ext);
    }
    WriteFile(Pictures() + "/notes.txt", "not a picture\n");
  }
  static std::string Pictures() { return FDir->File("pictures"); }

  // A folder with the project's examples/ in it, where the README's commands run as they
  // would in the source tree.
  static std::string WorkFolder(const std::string& name) {
    std::string folder = FDir->File(name);
    fs::create_directories(folder);
    fs::create_symlink(TREL_SOURCE_DIR "/examples", folder + "/examples");
    return folder;
  }

  // Options for commands that build against the prefix. A library built with sanitizers
  // needs them in its users too: a compiler wrapper adds them to every compile and link.
  static TRunOptions BuildOptions(const std::string& workFolder) {
    TRunOptions options;
    options.WorkDir = workFolder;
#if defined(__SANITIZE_ADDRESS__)
    std::string wrappers = FDir->File("wrappers");
    fs::create_directories(wrappers);
    WriteFile(wrappers + "/c++",
              "#!/bin/sh\nexec /usr/bin/c++ \"$@\" -fsanitize=address,undefined\n");
    fs::permissions(wrappers + "/c++", fs::perms::owner_all);
    options.Env["PATH"] = wrappers + ":" + std::getenv("PATH");
    options.Env["CXX"] = wrappers + "/c++";
#endif
    return options;
  }

  static TRunResult RunShell(const std::string& script, const TRunOptions& options) {
    return RunProgram({"bash", "-euo", "pipefail", "-c", script}, options);
  }

  // Runs each built example (programs named after their example, in bin(name)) on the
  // pictures, writing into the folder out, and checks what it wrote against the library
  // of this process.
  template <typename BinFolder>
  void CheckExamples(BinFolder bin, const std::string& out) {
    fs::create_directories(out);
    TBitmap source, expected, actual;
    testing::LoadImageFile(Pictures() + "/picture0.png", source);

    auto run = RunProgram({bin("resample") + "/resample", Pictures() + "/picture0.png",
                           out + "/small.png", "20", "15"});
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(Lines(run.Out).at(0),
              std::string("trel ") + TREL_VERSION_STRING + " (headers " TREL_VERSION_STRING ")");
    TBitmap copy;
    copy.Assign(source);
    Resample(copy, expected, 20, 15, Lanczos3Filter, 3.0f, {});
    testing::LoadImageFile(out + "/small.png", actual);
    EXPECT_TRUE(testing::SamePixels(expected, actual)) << "resample";

    run = RunProgram({bin("effect_progress") + "/effect_progress", Pictures() + "/picture0.png",
                      out + "/blurred.png", "Blur more"});
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_NE(run.Err.find("100%\n"), std::string::npos) << run.Err;
    const TLinearFilter* blurMore = nullptr;
    for (const auto& filter : DefaultFilters)
      if (FilterName(filter) == "Blur more (Blur linear)") blurMore = &filter;
    ASSERT_NE(blurMore, nullptr);
    copy.Assign(source);
    copy.SetPixelFormat(pf24bit);
    ApplyFilter(copy, expected, *blurMore, 0, csRGB, true, true, true, {});
    testing::LoadImageFile(out + "/blurred.png", actual);
    EXPECT_TRUE(testing::SamePixels(expected, actual)) << "effect_progress";

    run = RunProgram({bin("thumbnailer") + "/thumbnailer", Pictures(), out + "/thumbs", "16"});
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(Lines(run.Out).back(), "6 thumbnails of 7 files") << run.Out;
    EXPECT_NE(run.Out.find("notes.txt: " + Pictures() + "/notes.txt is not a picture"),
              std::string::npos)
        << run.Out;
    copy.Assign(source);
    Resample(copy, expected, 16, 12, Lanczos3Filter, 3.0f, {});
    testing::LoadImageFile(out + "/thumbs/picture0.png.png", actual);
    EXPECT_TRUE(testing::SamePixels(expected, actual)) << "thumbnailer";
    for (const auto& entry : fs::directory_iterator(Pictures()))
      if (entry.path().extension() != ".txt") {
        EXPECT_TRUE(fs::exists(out + "/thumbs/" + entry.path().filename().string() + ".png"))
            << entry.path();
      }

    TRunOptions offscreen;
    offscreen.Env["QT_QPA_PLATFORM"] = "offscreen";
    run = RunProgram({"timeout", "60", bin("preview_window") + "/preview_window",
                      Pictures() + "/picture1.bmp", "--quit-after", "200"},
                     offscreen);
    EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  }

  static testing::TempDir* FDir;
  static std::string FPrefix;
  static TRunResult FInstall;
};

testing::TempDir* InstalledTree::FDir = nullptr;
std::string InstalledTree::FPrefix;
TRunResult InstalledTree::FInstall;

TEST_F(InstalledTree, HoldsTheLibrariesPackageFilesAndPublicHeadersOnly) {
  for (const char* file :
       {"lib/libtrel.so.1", "lib/libtrel_effects.so.1", "lib/cmake/trel/trelConfig.cmake",
        "lib/cmake/trel/trelConfigVersion.cmake", "lib/pkgconfig/trel.pc",
        "lib/pkgconfig/trel_effects.pc", "include/trel/trel.h", "include/trel/version.h",
        "include/trel/export.h", "include/trel/formats/trel_files.h"})
    EXPECT_TRUE(fs::exists(FPrefix + "/" + file)) << file;
  if (HasWidgets()) {
    for (const char* file : {"lib/pkgconfig/trel_widgets.pc", "include/trel/widgets.h",
                             "include/trel/components/PreviewPanel.h",
                             "include/trel/platform/qt/image.h", "bin/trellib_DEMO"})
      EXPECT_TRUE(fs::exists(FPrefix + "/" + file)) << file;
  }
  for (const char* header : kInternalHeaders)
    EXPECT_FALSE(fs::exists(FPrefix + "/include/trel/" + header)) << header;
  for (const auto& entry : fs::recursive_directory_iterator(FPrefix + "/include"))
    EXPECT_EQ(entry.path().string().find("_internal.h"), std::string::npos) << entry.path();
}

TEST_F(InstalledTree, ToolRunsFromThePrefix) {
  auto run = RunProgram({FPrefix + "/bin/trel", "filters"});
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(run.Out.rfind("Average (Blur linear)\n", 0), 0u) << run.Out;

  TBitmap image, expected, actual;
  testing::LoadImageFile(Pictures() + "/picture1.bmp", image);
  run = RunProgram({FPrefix + "/bin/trel", "effect", Pictures() + "/picture1.bmp",
                    FDir->File("neg.png"), "negative"});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  NegativeBitmap(image, expected, {});
  testing::LoadImageFile(FDir->File("neg.png"), actual);
  EXPECT_TRUE(testing::SamePixels(expected, actual));
}

TEST_F(InstalledTree, ToolAndLibraryAgreeOnTheVersion) {
  EXPECT_EQ(VersionString(), TREL_VERSION_STRING);
  auto run = RunProgram({FPrefix + "/bin/trel", "--version"});
  if (run.ExitCode == 2) GTEST_SKIP() << "this tool has no --version: " << run.Err;
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  EXPECT_EQ(Lines(run.Out).at(0), "trel " + VersionString()) << run.Out;
}

// Each installed header, included alone by a file of its own, as C++17 and as C++20.
// The headers are given with -I, not as system headers, so that their warnings count.
TEST_F(InstalledTree, EveryHeaderCompilesAloneAsCxx17AndCxx20) {
  std::string project = FDir->File("header-check");
  fs::create_directories(project + "/src");
  std::string include = FPrefix + "/include";
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(include)) {
    if (entry.path().extension() != ".h") continue;
    std::string header = fs::relative(entry.path(), include).string();
    WriteFile(project + "/src/" + Replaced(header, "/", "__") + ".cpp",
              "#include <" + header + ">\n");
    ++count;
  }
  EXPECT_GT(count, 30);
  WriteFile(project + "/CMakeLists.txt", R"cmake(cmake_minimum_required(VERSION 3.25)
project(header_check LANGUAGES CXX)
find_package(Qt6 COMPONENTS Widgets QUIET)
file(GLOB sources ${CMAKE_SOURCE_DIR}/src/*.cpp)
foreach(standard 17 20)
  add_library(headers_cxx${standard} OBJECT ${sources})
  set_target_properties(headers_cxx${standard} PROPERTIES CXX_STANDARD ${standard}
    CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_include_directories(headers_cxx${standard} PRIVATE ${TREL_INCLUDE_DIR})
  target_compile_options(headers_cxx${standard} PRIVATE -Wall -Wextra -pedantic -Werror)
  if(Qt6_FOUND)
    target_link_libraries(headers_cxx${standard} PRIVATE Qt6::Widgets)
  endif()
endforeach()
)cmake");
  auto run = RunProgram({"cmake", "-S", project, "-B", project + "/build", "-G", "Ninja",
                         "-DTREL_INCLUDE_DIR=" + include});
  ASSERT_EQ(run.ExitCode, 0) << Describe(run);
  run = RunProgram({"cmake", "--build", project + "/build", "--parallel", "4", "--", "-k", "0"});
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
  std::cout << count << " installed headers compiled alone as C++17 and C++20\n";
}

TEST_F(InstalledTree, ExamplesBuildWithFindPackageAsTheReadmeSays) {
  if (!HasWidgets()) GTEST_SKIP() << "the examples include a Qt program; Qt was not built";
  std::string script = ReadmeBlock("### 3a.");
  ASSERT_NE(script.find("cmake --build"), std::string::npos) << "README block not found";
  std::string work = WorkFolder("find-package");
  auto run = RunShell(Replaced(script, kReadmePrefix, FPrefix), BuildOptions(work));
  ASSERT_EQ(run.ExitCode, 0) << script << Describe(run);
  CheckExamples([&](const std::string& name) { return work + "/build-examples/" + name; },
                work + "/out");
  // Without the widgets component the package does not look for Qt at all.
  run = RunProgram(
      {"cmake", "-S", TREL_SOURCE_DIR "/examples/resample", "-B", work + "/build-without-qt",
       "-DCMAKE_PREFIX_PATH=" + FPrefix, "-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON"},
      BuildOptions(work));
  EXPECT_EQ(run.ExitCode, 0) << Describe(run);
}

TEST_F(InstalledTree, ExamplesBuildWithPkgConfigAsTheReadmeSays) {
  if (!HasWidgets()) GTEST_SKIP() << "the examples include a Qt program; Qt was not built";
  std::string script = ReadmeBlock("### 3b.");
  ASSERT_NE(script.find("pkg-config"), std::string::npos) << "README block not found";
  std::string work = WorkFolder("pkg-config");
  auto run = RunShell(Replaced(script, kReadmePrefix, FPrefix), BuildOptions(work));
  if (run.ExitCode == 127) GTEST_SKIP() << "pkg-config is not installed";
  ASSERT_EQ(run.ExitCode, 0) << script << Describe(run);
  CheckExamples([&](const std::string&) { return work; }, work + "/out");
  for (const char* example : kExamples) {
    run = RunProgram({"ldd", work + "/" + example});
    EXPECT_EQ(run.Out.find("not found"), std::string::npos) << example << "\n" << run.Out;
  }
}

TEST_F(InstalledTree, EveryInstalledProgramAndLibraryFindsItsLibraries) {
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(FPrefix)) {
    if (entry.is_symlink() || !IsElf(entry.path())) continue;
    auto run = RunProgram({"ldd", entry.path().string()});
    EXPECT_EQ(run.ExitCode, 0) << entry.path() << "\n" << Describe(run);
    EXPECT_EQ(run.Out.find("not found"), std::string::npos) << entry.path() << "\n" << run.Out;
    ++checked;
  }
  // The tool and the two libraries at least; the widgets, the demo and the plugin with Qt.
  EXPECT_GE(checked, HasWidgets() ? 5 : 3);
}

// Whether an exported name is one a library of trel may export: a name of the trel
// namespace (also as AddressSanitizer's marker of a global, with the name mangled), the
// standard library's templates instantiated in the library, the linker's own symbols, and
// for the widgets the run-time type information of the Qt classes they derive from.
bool MayBeExported(const std::string& name, bool widgets) {
  static const std::set<std::string> linkerSymbols = {"_edata", "_end", "__bss_start", "_init",
                                                      "_fini"};
  if (name.find("trel::") != std::string::npos || linkerSymbols.count(name) == 1) return true;
  if (name.rfind("__odr_asan.", 0) == 0) return name.find("4trel") != std::string::npos;
  if (name.find("std::") != std::string::npos || name.find("__gnu_cxx::") != std::string::npos)
    return true;
  return widgets &&
         (name.rfind("typeinfo for Q", 0) == 0 || name.rfind("typeinfo name for Q", 0) == 0);
}

// The shared libraries export their public API only: never an internal function, a
// callback given to a C library, or a name of a library they use.
TEST_F(InstalledTree, LibrariesExportOnlyThePublicApi) {
  for (const char* library : {"libtrel.so.1", "libtrel_effects.so.1", "libtrel_widgets.so.1"}) {
    std::string path = FPrefix + "/lib/" + library;
    if (!fs::exists(path)) continue;
    auto run = RunProgram({"nm", "-D", "--defined-only", "-C", path});
    if (run.ExitCode == 127) GTEST_SKIP() << "nm is not installed";
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    const bool widgets = std::string(library) == "libtrel_widgets.so.1";
    int exported = 0;
    for (const auto& line : Lines(run.Out)) {
      // "ADDRESS TYPE NAME"
      std::string name = line.substr(std::min(line.size(), line.find(' ', line.find(' ') + 1) + 1));
      ++exported;
      EXPECT_TRUE(MayBeExported(name, widgets)) << library << " exports " << name;
      for (const char* internal : kInternalNames)
        EXPECT_EQ(name.find(internal), std::string::npos) << library << " exports " << name;
    }
    std::cout << library << ": " << exported << " exported symbols\n";
    EXPECT_GT(exported, 0);
  }
}

}  // namespace
}  // namespace trel
