// A transparent PNG made by ImageMagick through the tool's commands: the moves keep its
// alpha exactly as ImageMagick's own moves do, colour-only operations leave the alpha as
// it was, and resampling and free rotation are as close to libvips's premultiplied
// results as the 24-bit operations are to libvips on the same picture made opaque.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "support/codec_fixtures.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::HaveTool;
using testing::MagickPixelsWithAlpha;
using testing::RunProgram;
using testing::RunTool;

bool Shell(const std::string& command) {
  return RunProgram({"sh", "-c", command}).ExitCode == 0;
}

// Colour gradient across, alpha from opaque to a quarter down, a transparent hole.
std::string MakeTransparentPNG(testing::TempDir& dir) {
  const std::string path = dir.File("in.png");
  const bool made = Shell(
      "convert -size 120x80 gradient:'#F03010'-'#1040E0' \\( -size 120x80 "
      "gradient:white-'#404040' -fill black -draw 'rectangle 50,30 59,39' \\) -compose "
      "copy_opacity -composite -depth 8 -define png:color-type=6 '" +
      path + "'");
  return made ? path : "";
}

#define SKIP_WITHOUT(tool) \
  if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"

TEST(ToolAlpha, MovesAndConversionsKeepAlphaExactly) {
  SKIP_WITHOUT("convert");
  testing::TempDir dir;
  const std::string in = MakeTransparentPNG(dir);
  ASSERT_FALSE(in.empty());
  struct TCase {
    std::vector<std::string> Tool;  // the command and its arguments after IN OUT
    std::string Extension;
    std::string Magick;  // ImageMagick's options for the same result
  } cases[] = {
      {{"convert"}, ".png", ""},
      {{"convert"}, ".tga", ""},
      {{"convert"}, ".bmp", ""},
      {{"flip"}, ".png", "-flip"},
      {{"mirror"}, ".png", "-flop"},
      {{"rotate", "90", "--enlarge"}, ".png", "-rotate 90"},
      {{"rotate", "-90", "--enlarge"}, ".png", "-rotate -90"},
      {{"rotate", "180"}, ".png", "-rotate 180"},
      {{"crop", "--rect", "10,5,70,45"}, ".png", "-crop 60x40+10+5 +repage"},
      {{"crop", "--amount", "7", "--mode", "leftright"}, ".png", "-shave 7x0"},
  };
  for (const TCase& c : cases) {
    std::string name = c.Tool[0] + (c.Tool.size() > 1 ? " " + c.Tool[1] : "") + c.Extension;
    SCOPED_TRACE(name);
    const std::string out = dir.File("out" + c.Extension), ref = dir.File("ref.png");
    std::vector<std::string> args = {c.Tool[0], in, out};
    args.insert(args.end(), c.Tool.begin() + 1, c.Tool.end());
    auto run = RunTool(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_TRUE(Shell("convert '" + in + "' " + c.Magick + " '" + ref + "'"));
    auto expected = MagickPixelsWithAlpha(ref), actual = MagickPixelsWithAlpha(out);
    ASSERT_NE(actual, nullptr);
    testing::ExpectSameAlphaPixels(*expected, *actual, name);
  }
}

TEST(ToolAlpha, ColourOperationsLeaveTheAlphaAsItWas) {
  SKIP_WITHOUT("convert");
  testing::TempDir dir;
  const std::string in = MakeTransparentPNG(dir);
  ASSERT_FALSE(in.empty());
  auto source = MagickPixelsWithAlpha(in);
  const std::vector<std::vector<std::string>> commands = {
      {"adjust", "--brightness", "30"},
      {"filter", "--preset", "Blur"},
      {"effect", "negative"},
      {"effect", "grayscale"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    const std::string out = dir.File("out.png");
    std::vector<std::string> args = {command[0], in, out};
    args.insert(args.end(), command.begin() + 1, command.end());
    auto run = RunTool(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    auto result = MagickPixelsWithAlpha(out);
    ASSERT_NE(result, nullptr);
    int changedColour = 0;
    for (int32_t y = 0; y < source->Height(); ++y)
      for (int32_t x = 0; x < source->Width(); ++x) {
        const uint8_t* a = source->ScanLine(y) + 4 * x;
        const uint8_t* b = result->ScanLine(y) + 4 * x;
        ASSERT_EQ(a[3], b[3]) << "alpha at " << x << "," << y;
        changedColour += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
      }
    EXPECT_GT(changedColour, 0) << "the operation changed nothing";
  }
  // Scrambling hides the alpha too, and scrambling again with the key gives it back.
  ASSERT_EQ(RunTool({"scramble", in, dir.File("s.png"), "1234"}).ExitCode, 0);
  ASSERT_EQ(RunTool({"scramble", dir.File("s.png"), dir.File("u.png"), "1234"}).ExitCode, 0);
  auto unscrambled = MagickPixelsWithAlpha(dir.File("u.png"));
  ASSERT_NE(unscrambled, nullptr);
  testing::ExpectSameAlphaPixels(*source, *unscrambled, "scrambled twice");
}

// Largest difference between two results over the pixels that lie two pixels or more
// inside what both cover, comparing premultiplied colour and alpha: where alpha is low
// the straight colour says little.
double PremultipliedDistance(const TBitmap& a, const TBitmap& b) {
  auto covered = [&](int32_t x, int32_t y) {
    for (int32_t dy = -2; dy <= 2; ++dy)
      for (int32_t dx = -2; dx <= 2; ++dx) {
        int32_t u = x + dx, v = y + dy;
        if (u < 0 || v < 0 || u >= a.Width() || v >= a.Height()) return false;
        if (a.ScanLine(v)[4 * u + 3] == 0 || b.ScanLine(v)[4 * u + 3] == 0) return false;
      }
    return true;
  };
  double worst = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      if (!covered(x, y)) continue;
      const uint8_t* p = a.ScanLine(y) + 4 * x;
      const uint8_t* q = b.ScanLine(y) + 4 * x;
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(p[k] * p[3] - q[k] * q[3]) / 255.0);
      worst = std::max(worst, std::abs(p[3] - q[3]) * 1.0);
    }
  return worst;
}

TEST(ToolAlpha, ResampleAndFreeRotationMatchLibvipsPremultiplied) {
  SKIP_WITHOUT("convert");
  SKIP_WITHOUT("vips");
  testing::TempDir dir;
  const std::string in = MakeTransparentPNG(dir);
  ASSERT_FALSE(in.empty());
  const std::string opaque = dir.File("opaque.png");
  ASSERT_TRUE(Shell("convert '" + in + "' -alpha off -define png:color-type=2 '" + opaque + "'"));
  struct TCase {
    std::vector<std::string> Tool;
    std::string Vips;  // the libvips operation and its arguments
  } cases[] = {
      {{"resample", "60x40", "--kernel", "triangle"}, "resize {} {} 0.5 --kernel linear"},
      {{"resample", "60x40", "--kernel", "mitchell"}, "resize {} {} 0.5 --kernel mitchell"},
      {{"rotate", "30", "--enlarge"}, "rotate {} {} 30"},
  };
  auto vips = [&](std::string operation, const std::string& from, const std::string& to) {
    operation.replace(operation.find("{}"), 2, "'" + from + "'");
    operation.replace(operation.find("{}"), 2, "'" + to + "'");
    return "vips " + operation;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tool[0] + " " + c.Tool[1]);
    auto trel = [&](const std::string& source, const std::string& out) {
      std::vector<std::string> args = {c.Tool[0], source, out};
      args.insert(args.end(), c.Tool.begin() + 1, c.Tool.end());
      return RunTool(args).ExitCode == 0 ? MagickPixelsWithAlpha(out) : nullptr;
    };
    auto ours = trel(in, dir.File("ours.png")), oursOpaque = trel(opaque, dir.File("ourso.png"));
    const std::string p = dir.File("p.v"), q = dir.File("q.v"), u = dir.File("u.v");
    ASSERT_TRUE(Shell("vips premultiply '" + in + "' '" + p + "' && " + vips(c.Vips, p, q) +
                      " && vips unpremultiply '" + q + "' '" + u + "' && vips cast '" + u + "' '" +
                      dir.File("theirs.png") + "' uchar"));
    ASSERT_TRUE(Shell(vips(c.Vips, opaque, dir.File("theirso.png"))));
    auto theirs = MagickPixelsWithAlpha(dir.File("theirs.png"));
    auto theirsOpaque = MagickPixelsWithAlpha(dir.File("theirso.png"));
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(oursOpaque, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(ours->Width(), theirs->Width());
    ASSERT_EQ(ours->Height(), theirs->Height());
    // The kernels' own conventions differ from libvips's on any picture; alpha adds at
    // most one level to that.
    const double own = PremultipliedDistance(*oursOpaque, *theirsOpaque);
    EXPECT_LE(PremultipliedDistance(*ours, *theirs), own + 1.0) << "opaque distance " << own;
  }
}

}  // namespace
}  // namespace trel
