// Command lines the tool refuses (exit status 2), the help texts, and the reporting
// subcommands against the library.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <trel/colors/trel_colors.h>
#include <trel/effects/trel_effects.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::MakeImage;
using testing::RunTool;

// One row of the table makes one test. Name ends up in the test's name, where GoogleTest accepts
// letters, digits and underscores and wants no duplicates.
struct TUsageCase {
  std::string Name;
  std::vector<std::string> Args;  // "IN" stands for a good input, "OUT" for an output
  std::string Message;            // part of the error text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TUsageCase. Failed rows are then shown by name instead of as raw bytes.
void PrintTo(const TUsageCase& row, std::ostream* out) {
  *out << row.Name;
}

const std::vector<TUsageCase>& UsageCases() {
  // Message is searched for as a substring, and its length decides how much a row pins down: "not
  // one of spline|" checks only the start of the list of kernels, while "outside 1..4" fixes both
  // ends of the range. The static is built on the first call, so the table is ready whenever the
  // test generator asks for it.
  static const std::vector<TUsageCase> cases = {
      {"no_command", {}, "usage: trel COMMAND"},
      {"unknown_command", {"sharpen", "IN", "OUT"}, "unknown command 'sharpen'"},
      {"unknown_option", {"flip", "IN", "OUT", "--fast"}, "unknown option '--fast'"},
      {"missing_output", {"flip", "IN"}, "expected IN OUT"},
      {"extra_argument", {"flip", "IN", "OUT", "more"}, "expected IN OUT"},
      {"missing_value", {"resample", "IN", "OUT", "10x10", "--kernel"}, "needs a value"},
      {"bad_size", {"resample", "IN", "OUT", "10by10"}, "WIDTHxHEIGHT"},
      {"negative_size", {"canvas", "IN", "OUT", "10x-1"}, "outside 0.."},
      {"bad_kernel", {"resample", "IN", "OUT", "9x9", "--kernel", "cubic"}, "not one of spline|"},
      {"bad_colour",
       {"rotate", "IN", "OUT", "10", "--background", "red"},
       "--background: 'red' is not RRGGBB"},
      {"bad_degrees", {"rotate", "IN", "OUT", "ten"}, "not a 32-bit integer"},
      {"huge_degrees", {"rotate", "IN", "OUT", "99999999999"}, "not a 32-bit integer"},
      {"fit_without_mode", {"fit", "IN", "OUT", "5x5"}, "--mode is required"},
      {"fit_bad_mode", {"fit", "IN", "OUT", "5x5", "--mode", "4"}, "outside 0..3"},
      {"crop_both",
       {"crop", "IN", "OUT", "--amount", "1", "--mode", "all", "--rect", "0,0,1,1"},
       "either"},
      {"crop_short_rect", {"crop", "IN", "OUT", "--rect", "0,0,1"}, "4 comma-separated"},
      {"filter_unknown_preset", {"filter", "IN", "OUT", "--preset", "soften"}, "no preset filter"},
      {"filter_bad_file_type", {"filter", "IN", "OUT", "--file", "x.txt"}, "Illegal filter file"},
      {"filter_missing_file", {"filter", "IN", "OUT", "--file", "/nonexistent/x.flf"}, "x.flf"},
      {"filter_bad_channels",
       {"filter", "IN", "OUT", "--preset", "blur", "--channels", "12"},
       "three digits"},
      {"adjust_nothing", {"adjust", "IN", "OUT"}, "at least one"},
      {"effect_unknown", {"effect", "IN", "OUT", "emboss"}, "not one of negative|"},
      {"fisheye_without_amount", {"effect", "IN", "OUT", "fisheye"}, "needs --amount"},
      {"mono_not_sand", {"effect", "IN", "OUT", "spray", "--mono"}, "sand only"},
      {"wave_not_sinus",
       {"effect", "IN", "OUT", "circle", "--wave", "1,2,3,4,5,6"},
       "--wave goes with sinus only"},
      {"amount_fraction",
       {"effect", "IN", "OUT", "spray", "--amount", "2.5"},
       "--amount: '2.5' is not a 32-bit integer"},
      {"support_zero",
       {"resample", "IN", "OUT", "9x9", "--support", "0"},
       "--support: 0 is not above 0"},
      {"multipass_passes",
       {"filter", "IN", "OUT", "--preset", "church pattern", "--passes", "5"},
       "--passes: 5 is outside 1..4"},
      {"plane_missing", {"plane", "IN", "OUT"}, "--plane is required"},
      {"quantize_bits", {"quantize", "IN", "OUT", "--bits", "9"}, "outside 1..8"},
      {"format_without_dir", {"convert", "IN", "OUT", "--format", "png"}, "needs -o"},
      {"jobs_negative", {"convert", "-o", "DIR", "IN", "-j", "-2"}, "outside 0..1024"},
      {"dir_missing", {"convert", "-o", "/nonexistent/dir", "IN"}, "is not a folder"},
      {"stats_bad_plane", {"stats", "IN", "--plane", "alpha"}, "not one of rgb|"},
      {"histogram_two_files", {"histogram", "IN", "IN"}, "expected one input"},
      {"filters_with_argument", {"filters", "x"}, "takes no arguments"},
  };
  return cases;
}

class ToolUsage : public ::testing::TestWithParam<TUsageCase> {};

// Each row has a good input at hand, so the refusal comes from the command line and not from an
// unreadable image.
TEST_P(ToolUsage, BadCommandLineIsRefused) {
  testing::TempDir dir;
  TBitmap image;
  MakeImage(image, 4, 4);
  testing::SaveImage(image, dir.File("in.bmp"));
  // A copy, because the parameter is const and shared while the placeholders are filled in per
  // run.
  std::vector<std::string> args = GetParam().Args;
  // Only a whole argument is replaced: "IN" becomes the path of in.bmp, but a path such as
  // "/nonexistent/x.flf" passes through as written.
  for (auto& arg : args) {
    if (arg == "IN") arg = dir.File("in.bmp");
    if (arg == "OUT") arg = dir.File("out.bmp");
    if (arg == "DIR") arg = dir.Path();
  }
  auto run = RunTool(args);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find(GetParam().Message), std::string::npos) << run.Err;
  // The usage line has to come with the specific message, both on standard error; standard output
  // stays empty so that a script reading it gets nothing.
  EXPECT_NE(run.Err.find("usage: trel"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
  // The input alone may be left: neither out.bmp nor a temporary file, hidden or not, since
  // FolderNames lists those as well.
  EXPECT_EQ(testing::FolderNames(dir.Path()), std::vector<std::string>{"in.bmp"});
}

// The lambda replaces the default numeric suffix with the row's Name, giving for example
// Table/ToolUsage.BadCommandLineIsRefused/bad_size.
INSTANTIATE_TEST_SUITE_P(Table, ToolUsage, ::testing::ValuesIn(UsageCases()),
                         [](const auto& info) { return info.param.Name; });

// Every subcommand has its help, on standard output with exit status 0, and the tool's
// help lists every subcommand.
TEST(ToolHelp, EverySubcommandHasHelp) {
  auto tool = RunTool({"--help"});
  ASSERT_EQ(tool.ExitCode, 0);
  // The list is kept by hand, so a new subcommand is covered only once it is added here.
  for (const char* name : {"info", "convert", "resample", "stretch", "fit", "rotate", "flip",
                           "mirror", "crop", "canvas", "filter", "adjust", "effect", "scramble",
                           "stats", "histogram", "plane", "quantize", "filters"}) {
    // The line break and two spaces in front tie the name to the start of a list entry, and the
    // space behind it keeps "filters" from passing for "filter".
    EXPECT_NE(tool.Out.find("\n  " + std::string(name) + " "), std::string::npos) << name;
    auto run = RunTool({name, "--help"});
    EXPECT_EQ(run.ExitCode, 0) << name;
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // help begins with the text.
    EXPECT_EQ(run.Out.rfind("usage: trel " + std::string(name), 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("--quiet"), std::string::npos) << name;
  }
}

TEST(ToolFilters, ListsEveryPreset) {
  auto run = RunTool({"filters"});
  ASSERT_EQ(run.ExitCode, 0);
  // Compared as a whole, so order counts: first the linear filters, then the multipass ones with
  // their suffix, and no heading or extra line.
  std::string expected;
  for (const auto& filter : DefaultFilters) expected += FilterName(filter) + "\n";
  for (const auto& filter : DefaultMultipassFilters)
    expected += FilterName(filter) + " (Multipass)\n";
  EXPECT_EQ(run.Out, expected);
}

// A filter file saved by the library is applied as the library applies it.
TEST(ToolFilters, FilterFileMatchesLibrary) {
  testing::TempDir dir;
  // A copy, so the new Bias leaves DefaultFilters as it is for other tests in this process.
  TLinearFilter filter = DefaultFilters[3];
  filter.Bias = 20;
  SaveLinearFilter(dir.File("mine.flf"), filter);
  TBitmap image;
  MakeImage(image, 20, 14);
  testing::SaveImage(image, dir.File("in.bmp"));
  auto run =
      RunTool({"filter", dir.File("in.bmp"), dir.File("out.bmp"), "--file", dir.File("mine.flf")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  TBitmap source, expected, actual;
  testing::LoadImageFile(dir.File("in.bmp"), source);
  // These arguments have to agree with what the tool uses when --file is the only option given; a
  // changed default in the tool shows up here as differing pixels.
  ApplyFilter(source, expected, filter, 0, csRGB, true, true, true, {});
  testing::LoadImageFile(dir.File("out.bmp"), actual);
  EXPECT_TRUE(testing::SamePixels(expected, actual));
}

// Formats a figure as the tool is expected to print it. The undefined marker is compared exactly
// and must therefore arrive unrounded; other values get at most ten significant digits without
// trailing zeros, so 127.5 stays "127.5" and a third becomes "0.3333333333".
std::string Number(double value) {
  if (value == kUndefinedStatistic) return "undefined";
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// stats and histogram print the library's figures.
TEST(ToolReports, StatsAndHistogramMatchLibrary) {
  testing::TempDir dir;
  TBitmap image;
  MakeImage(image, 31, 17, 3);
  testing::SaveImage(image, dir.File("in.bmp"));
  // The one-pixel image is there for the undefined figure: the run for every plane must show that
  // word in a column before the last, hence the tabs on both sides in the search below.
  TBitmap one;
  MakeImage(one, 1, 1);
  testing::SaveImage(one, dir.File("one.bmp"));

  for (const auto& [name, plane] :
       {std::pair{"hue", cpHueHSV}, std::pair{"red", cpRed}, std::pair{"black", cpBlack},
        std::pair{"intensity", cpIntensity}}) {
    // One run takes both files, which also checks that their lines come out in the order of the
    // arguments.
    auto run = RunTool({"stats", dir.File("in.bmp"), dir.File("one.bmp"), "--plane", name});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::string expected;
    for (const char* file : {"in.bmp", "one.bmp"}) {
      TBitmap loaded;
      testing::LoadImageFile(dir.File(file), loaded);
      // Declared inside the loop, so that no figure of the first file can carry over into the
      // second.
      TDescriptiveStatistics statistics;
      GetBitmapStatistics(loaded, plane, statistics);
      expected += dir.File(file) + "\t" + std::to_string(statistics.Count()) + "\t" +
                  Number(statistics.MeanValue()) + "\t" + Number(statistics.StandardDeviation()) +
                  "\t" + Number(statistics.Minimum()) + "\t" + Number(statistics.Maximum()) + "\n";
    }
    EXPECT_EQ(run.Out, expected) << name;
    EXPECT_NE(run.Out.find("\tundefined\t"), std::string::npos);

    // A single run gives both results: the counts on standard output and the chart in the PNG,
    // which is lossless and can be compared pixel by pixel.
    auto histogram = RunTool({"histogram", dir.File("in.bmp"), "--plane", name, "--draw",
                              dir.File(std::string(name) + ".png")});
    ASSERT_EQ(histogram.ExitCode, 0) << histogram.Err;
    TBitmap loaded;
    testing::LoadImageFile(dir.File("in.bmp"), loaded);
    THistogram counts{};
    GetHistogram(loaded, plane, counts);
    std::string lines;
    // All 256 values get a line, those with a count of zero included.
    for (int i = 0; i < 256; ++i)
      lines += std::to_string(i) + "\t" + std::to_string(counts[i]) + "\n";
    EXPECT_EQ(histogram.Out, lines) << name;

    TBitmap chart, expectedChart;
    testing::LoadImageFile(dir.File(std::string(name) + ".png"), chart);
    // The chart is rebuilt with the library. Size, white background and both colours must equal
    // the tool's own, and the fill has to come before the drawing, which it would otherwise cover.
    expectedChart.SetPixelFormat(pf24bit);
    expectedChart.SetSize(300, 200);
    expectedChart.Canvas().Brush.Color = clWhite;
    expectedChart.Canvas().FillRect(expectedChart.Canvas().ClipRect());
    DrawHistogram(plane, counts, expectedChart.Canvas(), clGray, clBlack);
    EXPECT_TRUE(testing::SamePixels(expectedChart, chart)) << name;
  }
}

// The palette-index histogram counts an 8-bit image as it is and refuses a 24-bit one.
TEST(ToolReports, IndexHistogramNeedsAPaletteImage) {
  testing::TempDir dir;
  TBitmap image;
  MakeImage(image, 12, 9);
  testing::SaveImage(image, dir.File("rgb.bmp"));
  // Converts the same bitmap in place, so rgb.bmp has to be saved before this line to stay a
  // 24-bit file.
  image.SetPixelFormat(pf8bit);
  testing::SaveImage(image, dir.File("pal.bmp"));
  auto run = RunTool({"histogram", dir.File("pal.bmp"), "--plane", "index"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  TBitmap loaded;
  testing::LoadImageFile(dir.File("pal.bmp"), loaded);
  THistogram counts{};
  GetHistogram(loaded, cp8bit, counts);
  EXPECT_EQ(run.Out.substr(0, run.Out.find('\n', run.Out.find('\n') + 1) + 1),
            "0\t" + std::to_string(counts[0]) + "\n1\t" + std::to_string(counts[1]) + "\n");
  auto refused = RunTool({"histogram", dir.File("rgb.bmp"), "--plane", "index"});
  // Status 1 and not 2: the command line is well formed, and it is the image that doesn't suit it.
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.Err.find("8-bit"), std::string::npos) << refused.Err;
}

// Runs the tool with standard error on a pseudo-terminal and returns what it showed.
std::string RunOnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  // The child gets the terminal as all three of its standard streams, so the returned text holds
  // standard output as well. RunProgram sends them to files instead, which is the redirected case.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<std::string> all = {testing::ToolPath()};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of all, which must not change between here and execv.
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit leaves the child without running the test program's exit
    // handlers or flushing its copied buffers.
    _exit(127);
  }
  // Everything is read before waiting: a child that fills the terminal's buffer blocks in its
  // write and would never exit. On Linux the read ends with an error, not with 0, once the child's
  // side is closed, so a negative result is the normal end here.
  std::string shown;
  char buffer[4096];
  ssize_t got;
  while ((got = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, got);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return shown;
}

// The bar appears on a terminal, fed by the operation's reports, and --quiet or a
// redirected standard error turn it off.
TEST(ToolProgress, BarOnTerminalOnly) {
  testing::TempDir dir;
  TBitmap image;
  MakeImage(image, 120, 200);
  testing::SaveImage(image, dir.File("in.bmp"));
  std::vector<std::string> args = {"resample", dir.File("in.bmp"), dir.File("out.bmp"), "90x90"};
  std::string shown = RunOnTerminal(args);
  EXPECT_NE(shown.find("in.bmp ["), std::string::npos) << shown;
  // A value in the middle shows that the bar follows the work and isn't just drawn once at the
  // end.
  EXPECT_NE(shown.find("] 50%"), std::string::npos) << shown;
  args.push_back("--quiet");
  EXPECT_EQ(RunOnTerminal(args), "");
  // Without --quiet again, so the silence of the last run can come only from standard error being
  // a file.
  args.pop_back();
  EXPECT_EQ(RunTool(args).Err, "");
}

// A batch shows one line for the whole batch: files done of the total, the file being
// processed, the time taken and an estimate of the time left.
TEST(ToolProgress, BatchShowsTheWholeBatch) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.File("out"));
  std::vector<std::string> args = {"resample", "-o", dir.File("out")};
  for (const char* name : {"first.bmp", "second.bmp", "third.bmp"}) {
    TBitmap image;
    MakeImage(image, 120, 200);
    testing::SaveImage(image, dir.File(name));
    args.push_back(dir.File(name));
  }
  // The size goes after the inputs, so the tool has to tell it from the file names by its place at
  // the end.
  args.push_back("90x90");
  for (const char* jobs : {"1", "2"}) {
    args.insert(args.end(), {"-j", jobs});
    std::string shown = RunOnTerminal(args);
    // The line must be drawn before the first file is done and again while one is still open, with
    // one job as well as with two.
    EXPECT_NE(shown.find("0/3 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("2/3 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("third.bmp ["), std::string::npos) << shown;
    EXPECT_NE(shown.find(" 0:00"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // Drops "-j" and its value, so the next round doesn't pass the option twice.
    args.resize(args.size() - 2);
  }
}

}  // namespace
}  // namespace trel
