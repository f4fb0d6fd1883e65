// Subcommands that report on files: info, stats and histogram.
#include <cstdio>

#include <trel/colors/trel_colors.h>
#include "cli/trel_cli_commands.h"
#include "cli/trel_cli_io.h"
#include "cli/trel_cli_text.h"
#include "operations/trel_operations.h"
#include "operations/trel_plane_names.h"

namespace trel::cli {

namespace {

// Fills the record fields shared by the reports and leaves Text and Extra to the caller. The path
// is stored unescaped, because RecordJson does its own escaping.
TReportOutput MakeOutput(const std::string& path, int32_t width, int32_t height,
                         TPixelFormat format) {
  TReportOutput output;
  output.Record.Input = path;
  output.Record.Width = width;
  output.Record.Height = height;
  output.Record.PixelFormat = GetPixelformatString(format);
  return output;
}

// Size and format are those the bitmap has at the time of the call, after any conversion the
// caller made.
TReportOutput MakeOutput(const std::string& path, const TBitmap& bitmap) {
  return MakeOutput(path, bitmap.Width(), bitmap.Height(), bitmap.PixelFormat());
}

// Takes no options, so the arguments go unused; the returned function does the work for one path
// each time it is called.
TReport MakeInfo(const TArgs&) {
  return [](const std::string& path) {
    uint32_t checksum = 0;
    TImageMetadata blocks;
    TImageInfo info = ReadHeaderAndChecksum(path, checksum, &blocks);
    char crc[16];
    // Padded to eight digits, so 0x1a2b is printed as "00001a2b". In JSON it is a quoted string,
    // since a JSON number can hold neither hexadecimal letters nor leading zeros.
    std::snprintf(crc, sizeof crc, "%08x", checksum);
    TReportOutput output = MakeOutput(path, info.Width, info.Height, info.PixelFormat);
    const auto json = [](bool present) { return present ? "true" : "false"; };
    // The same keys, in the same order, stand in RecordKeys in AddReportCommands; a change to one
    // list belongs in the other too.
    output.Record.Extra = {{"crc32", JsonString(crc)},
                           {"profile", json(!blocks.ICCProfile.empty())},
                           {"exif", json(!blocks.Exif.empty())},
                           {"xmp", json(!blocks.XMP.empty())}};
    // Escaping the name keeps a tab or newline in it from breaking the columns. PixelFormat can be
    // dereferenced because MakeOutput has set it.
    output.Text = EscapeField(path) + "\t" + std::to_string(info.Width) + "\t" +
                  std::to_string(info.Height) + "\t" + *output.Record.PixelFormat + "\t" + crc +
                  "\n";
    return output;
  };
}

// The library's mark of an undefined mean or deviation is printed as a word.
std::string Number(double value) {
  // An exact comparison fits here, as the mark is a fixed constant and not a calculated figure.
  if (value == kUndefinedStatistic) return "undefined";
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Undefined figures are null in JSON.
std::string JsonFigure(double value) {
  return value == kUndefinedStatistic ? "null" : JsonNumber(value);
}

TReport MakeStats(const TArgs& args) {
  // The name is resolved when the report is made, so an unknown plane is refused before any file
  // is loaded. The lambda keeps its own copy of the result and does not depend on args afterwards.
  TColorPlane plane = ops::PlaneByName(args.Get("plane", "intensity"), false, "--plane");
  return [plane](const std::string& path) {
    TBitmap bitmap;
    LoadImage(path, bitmap);
    // Comes before the statistics because colour planes are taken from 24-bit pixels.
    Ensure24Bit(bitmap);
    TDescriptiveStatistics statistics;
    GetBitmapStatistics(bitmap, plane, statistics);
    TReportOutput output = MakeOutput(path, bitmap);
    // The count is a plain integer; the other figures go through JsonFigure, so an undefined
    // deviation is null here but the word "undefined" in the text line below.
    output.Record.Extra = {{"count", std::to_string(statistics.Count())},
                           {"mean", JsonFigure(statistics.MeanValue())},
                           {"deviation", JsonFigure(statistics.StandardDeviation())},
                           {"minimum", JsonFigure(statistics.Minimum())},
                           {"maximum", JsonFigure(statistics.Maximum())}};
    output.Text = EscapeField(path) + "\t" + std::to_string(statistics.Count()) + "\t" +
                  Number(statistics.MeanValue()) + "\t" + Number(statistics.StandardDeviation()) +
                  "\t" + Number(statistics.Minimum()) + "\t" + Number(statistics.Maximum()) + "\n";
    return output;
  };
}

constexpr int32_t kChartHeight = 200;

// The chart of DrawHistogram: 300 pixels wide (44 of labels, 256 bars), grey grid and
// black text on white.
void DrawChart(TColorPlane plane, const THistogram& histogram, const std::string& path) {
  TBitmap chart;
  chart.SetPixelFormat(pf24bit);
  chart.SetSize(300, kChartHeight);
  // The background is painted before DrawHistogram adds the chart on top; the other order would
  // cover it.
  chart.Canvas().Brush.Color = clWhite;
  chart.Canvas().FillRect(chart.Canvas().ClipRect());
  DrawHistogram(plane, histogram, chart.Canvas(), clGray, clBlack);
  SaveImageAtomic(chart, path);
}

// Checks both options first and returns a function that loads one image, counts its plane, draws
// the chart if wanted and returns the counts as text.
TReport MakeHistogram(const TArgs& args) {
  TColorPlane plane = ops::PlaneByName(args.Get("plane", "intensity"), true, "--plane");
  std::string drawTo = args.Get("draw");
  // Tested here so that a chart type that cannot be written is reported before an image is loaded
  // and counted.
  if (args.Has("draw") && !IsWritableExtension(LowerExtension(drawTo)))
    throw EUsage("--draw: cannot write images of type '" + LowerExtension(drawTo) + "'");
  return [plane, drawTo](const std::string& path) {
    TBitmap bitmap;
    LoadImage(path, bitmap);
    // Palette indices are counted in the image's own 8-bit form, planes in 24 bits.
    if (plane == cp8bit) {
      // The image is not converted to fit, since the indices of another format's conversion would
      // not be the file's own. The error concerns this file, not the command line, hence
      // EFileFailed instead of EUsage.
      if (bitmap.PixelFormat() != pf8bit) throw EFileFailed("the index plane needs an 8-bit image");
    } else {
      Ensure24Bit(bitmap);
    }
    // The braces set all counts to zero before GetHistogram runs.
    THistogram histogram{};
    GetHistogram(bitmap, plane, histogram);
    std::string text;
    // Values that do not occur are printed too, with count 0, so line n + 1 holds value n.
    for (int i = 0; i < 256; ++i)
      text += std::to_string(i) + "\t" + std::to_string(histogram[i]) + "\n";
    // An empty name stands for no chart.
    if (!drawTo.empty()) DrawChart(plane, histogram, drawTo);
    TReportOutput output = MakeOutput(path, bitmap);
    output.Text = text;
    return output;
  };
}

TOptionSpec PlaneOption(bool withIndex) {
  std::string names;
  // Joins the names with bars for the help text, as in "red|green|blue". The flag must agree with
  // the one the report passes to PlaneByName, false for stats and true for histogram, or the help
  // would offer a name that is then refused.
  for (const auto& name : ops::PlaneNames(withIndex)) names += (names.empty() ? "" : "|") + name;
  return {"plane", 0, true, names, "the plane (default intensity)"};
}

std::string ListFilters() {
  std::string text;
  for (const auto& name : ops::PresetFilterNames()) text += name + "\n";
  return text;
}

}  // namespace

// Describes each command and gives it its hook: Report for those that read files, Listing for
// filters, which needs no input. The push_back calls copy the command, so its fields must be set
// before that; later changes to the local variable would be lost.
void AddReportCommands(std::vector<TCommand>& commands) {
  TCommand info{"info", "FILE...",
                "name, width, height, pixel format, CRC-32 and metadata of each file",
                "One line per file, the fields separated by tabs; the CRC-32 is the whole\n"
                "file's, in hexadecimal; --json adds whether the file holds a colour profile,\n"
                "EXIF and XMP. The facts come from the header, without decoding the pixels\n"
                "(JPEG XL and GIF files are decoded for their blocks); tabs, newlines and\n"
                "backslashes in names are written \\t, \\n, \\\\."};
  info.Report = MakeInfo;
  info.RecordKeys = {"crc32", "profile", "exif", "xmp"};
  commands.push_back(info);

  TCommand stats{"stats", "IN... [--plane NAME]",
                 "count, mean, standard deviation, minimum and maximum of a colour plane",
                 "One line per file: name, count, mean, standard deviation, minimum, maximum,\n"
                 "separated by tabs. Hue is in degrees 0..359. A deviation of fewer than two\n"
                 "pixels is printed as \"undefined\"."};
  stats.Options = {PlaneOption(false)};
  stats.Report = MakeStats;
  stats.RecordKeys = {"count", "mean", "deviation", "minimum", "maximum"};
  commands.push_back(stats);

  TCommand histogram{"histogram", "IN [--plane NAME] [--draw OUT]",
                     "the 256 counts of a colour plane",
                     "Prints 256 lines \"value<TAB>count\"; the hue is scaled to 0..255.\n"
                     "--plane index counts the palette indices of an 8-bit image."};
  histogram.Options = {PlaneOption(true),
                       {"draw", 0, true, "OUT", "also draw the chart (300 x 200) into OUT"}};
  histogram.Report = MakeHistogram;
  // The printed lines carry no file name and --draw names one chart, so the results of several
  // inputs could not be told apart.
  histogram.SingleInput = true;
  commands.push_back(histogram);

  TCommand filters{"filters", "", "list the preset filter names"};
  filters.Listing = ListFilters;
  commands.push_back(filters);
}

}  // namespace trel::cli
