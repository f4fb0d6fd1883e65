// What users of a command-line tool expect besides its work: --version, -v, the man page,
// shell completion, and pipes in and out.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::RunTool;

// The man page and the completion script come from the source tree through TREL_SOURCE_DIR, so the
// tests check the files being edited and not installed copies.
std::string SourceFile(const std::string& name) {
  return std::string(TREL_SOURCE_DIR) + "/cli/" + name;
}

// Each line of the output must be a name, one space and a version; the name is cut at the first
// space, so "trel 1.2.0" gives "trel".
TEST(ToolVersion, NamesTheToolAndItsLibraries) {
  auto run = RunTool({"--version"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::istringstream lines(run.Out);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    // isdigit is undefined for negative values, hence the cast. If the space ends the line,
    // line[space + 1] is the string's terminating null, which is no digit, so the check fails
    // without reading past the end.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[space + 1]))) << line;
    names.push_back(line.substr(0, space));
  }
  // Names and order must both match, so a library added to the output has to be added here at the
  // same place.
  EXPECT_EQ(names, (std::vector<std::string>{"trel", "zlib", "libjpeg-turbo", "libtiff", "libwmf",
                                             "libwebp", "giflib", "libjxl", "lcms2", "exiv2",
                                             "libheif", "libavif"}));
  // rfind from position 0 can only match at the start. The last part of the version is left open.
  EXPECT_EQ(run.Out.rfind("trel 1.2.", 0), 0u) << run.Out;
}

// -v reports each file's time and threads on standard error, nothing on standard output.
TEST(ToolVerbose, ReportsEachFile) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 20, 10);
  testing::SaveImage(image, dir.File("a.bmp"));
  auto run = RunTool({"flip", "-v", "--threads", "2", dir.File("a.bmp"), dir.File("b.png")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  // The time differs from run to run, so only the text on either side of it is compared.
  EXPECT_NE(run.Err.find("a.bmp -> " + dir.File("b.png") + ": ok, "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(" ms, 2 threads\n"), std::string::npos) << run.Err;
}

// The man page renders without a warning from the formatter.
TEST(ToolManPage, RendersWithoutWarnings) {
  testing::TRunOptions options;
  // A fixed width keeps the line breaking, and with it any warning about lines, independent of the
  // terminal.
  options.Env["MANWIDTH"] = "80";
  auto run = RunProgram({"man", "--warnings", "-l", SourceFile("trel.1")}, options);
  // 127 is the customary exit status for a command that was not found.
  if (run.ExitCode == 127) GTEST_SKIP() << "man is not installed";
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  for (const char* part :
       {"SYNOPSIS", "--files-from", "--keep-tree", "--skip-existing", "--json", "EXIT STATUS"})
    EXPECT_NE(run.Out.find(part), std::string::npos) << part;
}

// What the completion offers after the words typed so far, the last one unfinished.
std::vector<std::string> Complete(const std::vector<std::string>& words) {
  // Plays the part of bash: the words go into COMP_WORDS, COMP_CWORD points at the last one, and
  // _trel fills COMPREPLY, which is printed one entry a line. For {"flip", "--sk"} there are three
  // arguments with the tool's path, so COMP_CWORD is 2.
  std::string script = "source " + SourceFile("trel.bash") +
                       "; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _trel; "
                       "printf '%s\\n' \"${COMPREPLY[@]}\"";
  // After -c and the script, the second "bash" becomes $0, which "$@" leaves out. The tool's path
  // is then $1 and lands in COMP_WORDS[0], where the command name belongs.
  std::vector<std::string> args = {"bash", "-c", script, "bash", testing::ToolPath()};
  args.insert(args.end(), words.begin(), words.end());
  auto run = RunProgram(args);
  std::vector<std::string> offered;
  std::istringstream lines(run.Out);
  // With nothing to offer, printf still prints one empty line; dropping empty lines makes that an
  // empty result.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.push_back(line);
  std::sort(offered.begin(), offered.end());
  return offered;
}

TEST(ToolCompletion, OffersCommandsOptionsPresetsAndKernels) {
  if (RunProgram({"bash", "-c", "true"}).ExitCode != 0) GTEST_SKIP() << "bash is not installed";
  EXPECT_EQ(Complete({"re"}), (std::vector<std::string>{"resample"}));
  EXPECT_EQ(Complete({"flip", "--sk"}), (std::vector<std::string>{"--skip-existing"}));
  EXPECT_EQ(Complete({"info", "--files"}), (std::vector<std::string>{"--files-from"}));
  // A preset name holding a space must come back as one entry.
  EXPECT_EQ(Complete({"filter", "a", "b", "--preset", "sharpen m"}),
            (std::vector<std::string>{"sharpen more"}));
  // Every kernel the tool takes, and no other.
  std::vector<std::string> kernels = Complete({"resample", "a", "b", "9x9", "--kernel", ""});
  // The count catches a kernel missing from the completion, and the runs below catch one the tool
  // refuses. A new kernel changes this number.
  ASSERT_EQ(kernels.size(), 7u);
  for (const std::string& kernel : kernels) {
    SCOPED_TRACE(kernel);
    testing::TempDir dir;
    TBitmap image;
    testing::MakeImage(image, 4, 4);
    testing::SaveImage(image, dir.File("a.bmp"));
    EXPECT_EQ(RunTool({"resample", dir.File("a.bmp"), dir.File("b.bmp"), "2x2", "--kernel", kernel})
                  .ExitCode,
              0);
  }
}

// Standard input and output give the bytes of files.
TEST(ToolPipes, StandardInputAndOutputGiveTheBytesOfFiles) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 64, 48);
  testing::SaveImage(image, dir.File("a.png"));
  auto files = RunTool({"resample", dir.File("a.png"), dir.File("b.jpg"), "32x24"});
  ASSERT_EQ(files.ExitCode, 0) << files.Err;
  testing::TRunOptions fromStdin;
  fromStdin.StdinFile = dir.File("a.png");
  // "-" has no extension to tell the output type, so --format gives it.
  auto piped = RunTool({"resample", "-", "-", "32x24", "--format", "jpg"}, fromStdin);
  ASSERT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_EQ(piped.Out, ReadFile(dir.File("b.jpg")));

  auto info = RunTool({"info", "-"}, fromStdin);
  auto named = RunTool({"info", dir.File("a.png")});
  // Only the name field may differ: everything from the first tab on must be the same.
  EXPECT_EQ(info.Out, "-" + named.Out.substr(named.Out.find('\t')));

  // Refused in turn: no type for standard output, a type that cannot be written, JSON records
  // sharing standard output with the picture, and "-" as one of several inputs.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"flip", dir.File("a.png"), "-"},
           {"flip", dir.File("a.png"), "-", "--format", "wmf"},
           {"flip", dir.File("a.png"), "-", "--format", "png", "--json"},
           {"flip", "-o", dir.Path(), "-", dir.File("a.png")}}) {
    auto run = RunTool(args);
    EXPECT_EQ(run.ExitCode, 2) << args.back();
    EXPECT_EQ(run.Out, "");
  }
  testing::WriteFile(dir.File("text"), "not a picture");
  testing::TRunOptions badStdin;
  badStdin.StdinFile = dir.File("text");
  auto bad = RunTool({"flip", "-", dir.File("c.png")}, badStdin);
  EXPECT_EQ(bad.ExitCode, 1);
  EXPECT_NE(bad.Err.find("trel: -: "), std::string::npos) << bad.Err;
}

}  // namespace
}  // namespace trel
