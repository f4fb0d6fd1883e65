// Every IN OUT subcommand against the library called directly on the same input.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <trel/colors/trel_colors.h>
#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include <trel/geometry/trel_RotResize.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::MakeImage;
using testing::RunTool;
using testing::SamePixels;

// One row of the table: the tool runs with Args, and Library computes the picture the tool must
// match. Both bitmaps are passed as mutable because a row may work on its source in place, as
// effect_oldlook does.
struct TOperationCase {
  std::string Name;
  // Slots 1 and 2 are placeholders, written "@", which the test overwrites with real paths. A row
  // holding only the command gets them appended, so a row with options has to spell them out
  // itself.
  std::vector<std::string> Args;  // after "trel CMD IN OUT" (the command comes first)
  std::function<void(TBitmap& source, TBitmap& destination)> Library;
};

// Matches the full name exactly and returns a reference into DefaultFilters, not a copy. The rows
// may give the tool a shorter or lower-case name, such as "median", but must use the complete one
// here, "Median (Static)"; a name not in the table throws and so fails the test.
const TLinearFilter& Preset(const std::string& name) {
  for (const auto& filter : DefaultFilters)
    if (FilterName(filter) == name) return filter;
  throw std::runtime_error("no preset " + name);
}

// The tool's quantizer: an octree palette of the image, then the nearest colour.
void Quantize(TBitmap& source, TBitmap& destination, int32_t colours, int32_t bits) {
  TColorQuantizer quantizer(colours, bits);
  // The image has to be processed first, since the colour table and the leaf count are read from
  // the result.
  quantizer.ProcessImage(&source);
  std::vector<RGBQUAD> table;
  quantizer.GetColorTable(table);
  std::vector<TPaletteEntry> entries;
  // The palette gets one entry per leaf, not one per requested colour. RGBQUAD stores blue first,
  // so the members are picked by name to give red, green, blue.
  for (int32_t i = 0; i < quantizer.LeafCount(); ++i)
    entries.push_back({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
  destination.Assign(source);
  // The palette goes in before the switch to pf8bit, so that the conversion already has these
  // entries to map the pixels to.
  destination.SetPalette(CreatePaletteFromEntries(entries));
  destination.SetPixelFormat(pf8bit);
}

// The table is built once, on the first call, and lives until the program ends, so the returned
// reference stays valid. Preset is called only inside the lambdas, so a missing name fails its own
// row and not the building of the table.
const std::vector<TOperationCase>& Cases() {
  static const std::vector<TOperationCase> cases = {
      {"convert", {"convert"}, [](TBitmap& s, TBitmap& d) { d.Assign(s); }},
      {"resample_default",
       {"resample", "@", "@", "53x31"},
       [](TBitmap& s, TBitmap& d) { Resample(s, d, 53, 31, SplineFilter, 3.0f, {}); }},
      {"resample_lanczos",
       {"resample", "@", "@", "20x70", "--kernel", "lanczos3", "--support", "2.5"},
       [](TBitmap& s, TBitmap& d) { Resample(s, d, 20, 70, Lanczos3Filter, 2.5f, {}); }},
      {"stretch",
       {"stretch", "@", "@", "90x40", "--center", "--background", "102030", "--keep-small"},
       [](TBitmap& s, TBitmap& d) {
         // The option is written red first, "102030", while RGB puts red in the lowest byte,
         // giving 0x302010. Passing the option's digits as one number would swap red and blue.
         StretchResize(s, &d, 90, 40, true, RGB(0x10, 0x20, 0x30), true);
       }},
      {"fit_width",
       {"fit", "@", "@", "25x25", "--mode", "2"},
       [](TBitmap& s, TBitmap& d) { FitResize(s, &d, 25, 25, false, clBlack, 2); }},
      {"rotate_middle",
       {"rotate", "@", "@", "33"},
       [](TBitmap& s, TBitmap& d) {
         // Without --center the tool has to turn about the middle, rounded down: 20,14 for the 41
         // x 29 input.
         RotateBitmap(s, d, 33, s.Width() / 2, s.Height() / 2, false, clBlack, {});
       }},
      {"rotate_enlarge",
       {"rotate", "@", "@", "-120", "--center", "3,4", "--enlarge", "--background", "ff8000"},
       [](TBitmap& s, TBitmap& d) {
         RotateBitmap(s, d, -120, 3, 4, true, RGB(0xff, 0x80, 0), {});
       }},
      {"flip", {"flip"}, [](TBitmap& s, TBitmap& d) { FlipBitmap(s, d, {}); }},
      {"mirror", {"mirror"}, [](TBitmap& s, TBitmap& d) { MirrorBitmap(s, d, {}); }},
      {"crop_amount",
       {"crop", "@", "@", "--amount", "4", "--mode", "leftright"},
       [](TBitmap& s, TBitmap& d) { CropBitmap(s, d, 4, CrLeftRight); }},
      {"crop_rect",
       {"crop", "@", "@", "--rect", "5,2,30,20"},
       [](TBitmap& s, TBitmap& d) { CropBitmapToSelection(s, d, Rect(5, 2, 30, 20)); }},
      {"canvas",
       {"canvas", "@", "@", "50x50", "--center"},
       [](TBitmap& s, TBitmap& d) { EnlargeCanvas(s, d, 50, 50, true); }},
      {"filter_preset",
       {"filter", "@", "@", "--preset", "sharpen more", "--space", "hsv", "--channels", "101"},
       [](TBitmap& s, TBitmap& d) {
         // "--channels 101" becomes true, false, true, and the 0 stands where no --size was given.
         ApplyFilter(s, d, Preset("Sharpen more (Sharpen linear)"), 0, csHSV, true, false, true,
                     {});
       }},
      {"filter_twice_7x7",
       {"filter", "@", "@", "--preset", "Blur (Blur linear)", "--size", "3", "--passes", "2"},
       [](TBitmap& s, TBitmap& d) {
         // Two passes mean that the second filters the result of the first, so a bitmap is needed
         // in between.
         TBitmap once;
         ApplyFilter(s, once, Preset("Blur (Blur linear)"), 3, csRGB, true, true, true, {});
         ApplyFilter(once, d, Preset("Blur (Blur linear)"), 3, csRGB, true, true, true, {});
       }},
      {"filter_median",
       {"filter", "@", "@", "--preset", "median"},
       [](TBitmap& s, TBitmap& d) {
         ApplyFilter(s, d, Preset("Median (Static)"), 0, csRGB, true, true, true, {});
       }},
      {"filter_multipass",
       {"filter", "@", "@", "--preset", "church pattern", "--passes", "2"},
       [](TBitmap& s, TBitmap& d) {
         // The preset is picked by its index, so reordering DefaultMultipassFilters would break
         // this row. The pass count goes to the library in a single call, unlike the chained calls
         // for a plain filter.
         ApplyMultipassFilter(s, d, DefaultMultipassFilters[1], 2, csRGB, true, true, true, {});
       }},
      {"adjust_all",
       {"adjust", "@", "@", "--brightness", "-30", "--contrast", "60", "--hsl", "40,-10,5", "--rgb",
        "1,2,3", "--gamma", "1.7", "--channels", "110"},
       [](TBitmap& s, TBitmap& d) {
         // One command with several adjustments must apply them in this order, whatever their
         // order on the command line; each step reads the previous step's result. "--channels 110"
         // reaches only brightness and contrast, as true, true, false.
         TBitmap a, b, c, e;
         AdjustBrightness(s, a, -30, true, true, false, {});
         AdjustContrast(a, b, 60, true, true, false, {});
         AdjustHSL(b, c, 40, -10, 5, {});
         AdjustRGB(c, e, 1, 2, 3, {});
         AdjustGamma(e, d, 1.7, {});
       }},
      {"effect_negative",
       {"effect", "@", "@", "negative"},
       [](TBitmap& s, TBitmap& d) { NegativeBitmap(s, d, {}); }},
      {"effect_solarize",
       {"effect", "@", "@", "solarize", "--amount", "100"},
       [](TBitmap& s, TBitmap& d) { SolarizeBitmap(s, d, 100, {}); }},
      {"effect_grayscale",
       {"effect", "@", "@", "grayscale"},
       [](TBitmap& s, TBitmap& d) { GrayscaleBitmap(s, d, {}); }},
      {"effect_oldlook",
       {"effect", "@", "@", "oldlook"},
       [](TBitmap& s, TBitmap& d) {
         // Turns the source grey in place and then copies it. That is harmless to other rows,
         // because the test loads a new source for each.
         GrayscaleBitmap(s, s, {});
         d.Assign(s);
       }},
      {"effect_spray",
       {"effect", "@", "@", "spray", "--amount", "6"},
       [](TBitmap& s, TBitmap& d) { SprayBitmap(s, d, 6, {}); }},
      {"effect_sand_mono",
       {"effect", "@", "@", "sand", "--amount", "40", "--mono"},
       [](TBitmap& s, TBitmap& d) { SandBitmap(s, d, 40, true, {}); }},
      {"effect_sinus",
       {"effect", "@", "@", "sinus", "--wave", "4,3,5,2,1,7", "--per-row"},
       [](TBitmap& s, TBitmap& d) { SinusBitmap(s, d, 4, 3, 5, 2, 1, 7, false, {}); }},
      {"effect_circle",
       {"effect", "@", "@", "circle", "--amount", "25"},
       [](TBitmap& s, TBitmap& d) { CircleAround(s, d, 25, {}); }},
      {"effect_fisheye",
       {"effect", "@", "@", "fisheye", "--amount", "0.75"},
       [](TBitmap& s, TBitmap& d) { FishEye(s, d, 0.75L, {}); }},
      {"scramble",
       {"scramble", "@", "@", "-77"},
       [](TBitmap& s, TBitmap& d) { EncryptBitmap(s, d, -77); }},
      {"plane_red_colour",
       {"plane", "@", "@", "--plane", "red", "--color"},
       [](TBitmap& s, TBitmap& d) {
         // The destination gets its format and size before GetImagePlane is called, whereas the
         // lightness row hands GetLigPlane an untouched bitmap.
         d.SetPixelFormat(pf24bit);
         d.SetSize(s.Width(), s.Height());
         GetImagePlane(cpRed, true, s, d);
       }},
      {"plane_hue",
       {"plane", "@", "@", "--plane", "hue"},
       [](TBitmap& s, TBitmap& d) {
         d.SetPixelFormat(pf24bit);
         d.SetSize(s.Width(), s.Height());
         GetImagePlane(cpHueHSV, false, s, d);
       }},
      {"plane_lightness",
       {"plane", "@", "@", "--plane", "lightness"},
       [](TBitmap& s, TBitmap& d) { GetLigPlane(s, d); }},
      {"quantize",
       {"quantize", "@", "@", "--bits", "4", "--colors", "20"},
       [](TBitmap& s, TBitmap& d) { Quantize(s, d, 20, 4); }},
  };
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TOperationCase. Without it, failure messages would show the row as raw bytes.
void PrintTo(const TOperationCase& row, std::ostream* out) {
  *out << row.Name;
}

class ToolOperation : public ::testing::TestWithParam<TOperationCase> {};

// The tool's output, read back, equals the library's result on the same input; spray
// and sand start from the generator's initial state in both.
TEST_P(ToolOperation, MatchesLibrary) {
  const TOperationCase& row = GetParam();
  testing::TempDir dir;
  TBitmap input;
  // The odd width matters for BMP: at 24 bits a row of 41 pixels takes 123 bytes and is padded to
  // 124.
  MakeImage(input, 41, 29, 5);
  testing::SaveImage(input, dir.File("in.bmp"));

  std::vector<std::string> args = row.Args;
  // {"flip"} becomes {"flip", "@", "@"}, so that slots 1 and 2 exist before they are assigned.
  if (args.size() == 1) args.insert(args.end(), {"@", "@"});
  args[1] = dir.File("in.bmp");
  args[2] = dir.File("out.bmp");
  auto run = RunTool(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Even a successful run fails here if it prints a warning.
  EXPECT_EQ(run.Err, "");

  TBitmap source, expected, actual;
  // The library starts from the saved file, not from the bitmap in memory, so both sides see the
  // same pixels after the same loading.
  testing::LoadImageFile(dir.File("in.bmp"), source);
  // RandSeed is shared by all rows run in this process: after spray has drawn its numbers, sand
  // would start from a different state. It is therefore reset directly before the library call.
  RandSeed = 0;
  row.Library(source, expected);
  testing::LoadImageFile(dir.File("out.bmp"), actual);
  EXPECT_TRUE(SamePixels(expected, actual));
}

// The row's name becomes part of the test's name, as in Table/ToolOperation.MatchesLibrary/flip,
// so it must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ToolOperation, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name; });

// Scrambling is undone by the same key, through the tool alone.
TEST(ToolScramble, SameKeyRestoresTheFile) {
  testing::TempDir dir;
  TBitmap input;
  MakeImage(input, 17, 9);
  testing::SaveImage(input, dir.File("in.bmp"));
  ASSERT_EQ(RunTool({"scramble", dir.File("in.bmp"), dir.File("s.bmp"), "99"}).ExitCode, 0);
  ASSERT_EQ(RunTool({"scramble", dir.File("s.bmp"), dir.File("back.bmp"), "99"}).ExitCode, 0);
  // Without this check, a scramble that merely copied its input would pass the comparison below.
  EXPECT_NE(testing::ReadFile(dir.File("s.bmp")), testing::ReadFile(dir.File("in.bmp")));
  EXPECT_EQ(testing::ReadFile(dir.File("back.bmp")), testing::ReadFile(dir.File("in.bmp")));
}

// --threads and TREL_THREADS change the time only; a bad count is a usage error.
TEST(ToolThreads, EveryThreadCountWritesTheSameFile) {
  testing::TempDir dir;
  TBitmap input;
  MakeImage(input, 700, 300, 3);
  testing::SaveImage(input, dir.File("in.bmp"));
  // The empty slot 2 is the output path, filled in by runWith. The target size shrinks the width
  // from 700 to 333 and enlarges the height from 300 to 999, so one run covers both directions.
  const std::vector<std::string> operation = {"resample", dir.File("in.bmp"), "",
                                              "333x999",  "--kernel",         "lanczos3"};
  // Works on a copy of the arguments and returns the bytes of the written file. It uses EXPECT_EQ
  // because ASSERT_EQ returns without a value, which does not compile in a lambda that returns a
  // string.
  auto runWith = [&](const std::string& output, std::vector<std::string> extra,
                     const testing::TRunOptions& options = {}) {
    std::vector<std::string> args = operation;
    args[2] = dir.File(output);
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = RunTool(args, options);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return testing::ReadFile(dir.File(output));
  };
  const std::string one = runWith("one.bmp", {"--threads", "1"});
  // Two empty results would compare equal, so the reference must hold something before the others
  // are measured against it.
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(runWith("seven.bmp", {"--threads", "7"}), one);
  EXPECT_EQ(runWith("all.bmp", {"--threads", "0"}), one);
  testing::TRunOptions env;
  // No --threads is passed in this run, so the count can come only from the environment.
  env.Env["TREL_THREADS"] = "5";
  EXPECT_EQ(runWith("env.bmp", {}, env), one);
  // Worker processes, each on several threads.
  std::filesystem::create_directory(dir.File("batch"));
  // The same picture under a second name, so both outputs of the batch can be compared with the
  // one reference.
  testing::SaveImage(input, dir.File("again.bmp"));
  // With -o both paths are inputs, and each result lands in the directory under its input's name.
  // Two workers with three threads each must still write the same bytes as a single thread.
  auto batch =
      RunTool({"resample", dir.File("in.bmp"), dir.File("again.bmp"), "333x999", "--kernel",
               "lanczos3", "-o", dir.File("batch"), "-j", "2", "--threads", "3"});
  ASSERT_EQ(batch.ExitCode, 0) << batch.Err;
  EXPECT_EQ(testing::ReadFile(dir.File("batch/in.bmp")), one);
  EXPECT_EQ(testing::ReadFile(dir.File("batch/again.bmp")), one);
  auto bad = RunTool({"flip", dir.File("in.bmp"), dir.File("x.bmp"), "--threads", "many"});
  EXPECT_NE(bad.ExitCode, 0);
  EXPECT_NE(bad.Err.find("--threads"), std::string::npos) << bad.Err;
}

// An 8-bit input goes through the 24-bit operations as its 24-bit form.
TEST(ToolOperationInput, PaletteImageIsWidenedFor24BitOperations) {
  testing::TempDir dir;
  TBitmap input;
  MakeImage(input, 30, 20);
  input.SetPixelFormat(pf8bit);
  testing::SaveImage(input, dir.File("in8.bmp"));
  auto run = RunTool({"effect", dir.File("in8.bmp"), dir.File("out.bmp"), "negative"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;

  TBitmap source, expected, actual;
  testing::LoadImageFile(dir.File("in8.bmp"), source);
  // If the file came back as 24-bit, the test would pass without ever touching a palette image.
  ASSERT_EQ(source.PixelFormat(), pf8bit);
  // Repeats on the library's side the widening expected of the tool, before the operation and not
  // after it.
  source.SetPixelFormat(pf24bit);
  NegativeBitmap(source, expected, {});
  testing::LoadImageFile(dir.File("out.bmp"), actual);
  EXPECT_TRUE(SamePixels(expected, actual));
}

}  // namespace
}  // namespace trel
