// Writes sample pictures for a first look at the demonstration program:
//   trel_make_samples FOLDER
// A colour test pattern and a photo-like landscape, in every format the library writes.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <trel/formats/trel_files.h>
#include <trel/platform/graphics.h>

namespace {

using trel::RGB;
using trel::TBitmap;

// Limits before rounding, because a value outside 0 to 255 would wrap in the cast: 256 becomes 255
// and -6 becomes 0.
uint8_t Clamp(double v) {
  return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

// Needs a pf24bit bitmap and a point inside it: a pixel is three bytes, stored blue, green, red.
void Put(TBitmap& b, int x, int y, double r, double g, double bl) {
  uint8_t* p = b.ScanLine(y) + 3 * x;
  p[0] = Clamp(bl);
  p[1] = Clamp(g);
  p[2] = Clamp(r);
}

// Colour bars over a grey ramp and a hue ramp.
void TestPattern(TBitmap& b) {
  const int w = 512, h = 384;
  b.SetPixelFormat(trel::pf24bit);
  b.SetSize(w, h);
  const trel::TColor bars[] = {trel::clWhite,   trel::clYellow, trel::clAqua, trel::clLime,
                               trel::clFuchsia, trel::clRed,    trel::clBlue, trel::clBlack};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (y < h / 2) {
        // Multiplying first keeps the integer division useful: bars are 64 pixels wide, so x 63
        // gives bar 0, 64 gives 1 and 511 gives 7.
        trel::TColor c = bars[x * 8 / w];
        Put(b, x, y, trel::GetRValue(c), trel::GetGValue(c), trel::GetBValue(c));
      } else if (y < 3 * h / 4) {
        // Dividing by w - 1 lets the last column reach exactly 255.
        double v = 255.0 * x / (w - 1);
        Put(b, x, y, v, v, v);
      } else {
        // Divides by w because hue 6 is the same red as hue 0 and would repeat it.
        double hue = 6.0 * x / w;
        auto channel = [&](double offset) {
          // The distance from the middle of the colour circle gives a flat-topped wave. At hue 0
          // the offsets 0, 4 and 2 give d = 3, 1 and 1, so red is 255 and green and blue are 0.
          double d = std::fabs(std::fmod(hue + offset, 6.0) - 3.0);
          return 255.0 * std::fmin(1.0, std::fmax(0.0, d - 1.0));
        };
        Put(b, x, y, channel(0), channel(4), channel(2));
      }
    }
}

// A sky, hills and a lake with a little grain: smooth areas and edges, like a photo.
void Landscape(TBitmap& b) {
  const int w = 640, h = 480;
  b.SetPixelFormat(trel::pf24bit);
  b.SetSize(w, h);
  // A fixed start value gives the same grain on every run.
  uint32_t seed = 12345;
  auto grain = [&] {
    seed = seed * 1103515245u + 12345u;
    // Maps one byte of the state to -6 (for 0) up to +6 (for 255).
    return ((seed >> 16) & 0xFF) / 255.0 * 12.0 - 6.0;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The hill line stays between y = 204 and 324, above the lake at 384, so neither division by
      // hill nor by lake - hill can meet zero.
      double hill = h * 0.55 + 40 * std::sin(x / 70.0) + 20 * std::sin(x / 23.0 + 1.0);
      double lake = h * 0.8;
      double r, g, bl;
      if (y < hill) {
        double t = static_cast<double>(y) / hill;
        r = 90 + 120 * t;
        g = 140 + 90 * t;
        bl = 235 - 20 * t;
        double sun = std::hypot(x - 480.0, y - 90.0);
        // The comma makes both assignments depend on the if.
        if (sun < 40) r = g = 250, bl = 210;
      } else if (y < lake) {
        double t = (y - hill) / (lake - hill);
        r = 40 + 60 * t;
        g = 110 - 30 * t + 25 * std::sin(x / 9.0) * std::sin(y / 7.0);
        bl = 40;
      } else {
        double t = (y - lake) / (h - lake);
        r = 50 + 20 * t;
        g = 90 + 30 * t;
        bl = 150 + 40 * std::sin(x / 15.0 + y / 4.0);
      }
      // Each channel draws its own grain, and Put limits sums that leave the byte range, such as
      // the sun's 250 + 6.
      Put(b, x, y, r + grain(), g + grain(), bl + grain());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  TBitmap pattern, landscape;
  TestPattern(pattern);
  Landscape(landscape);
  // One file per writable format, named by the format's own extension.
  for (const trel::TImageFormat& format : trel::ImageFormats()) {
    if (!format.CanWrite()) continue;
    // The extension brings its own dot, as in testpattern.png.
    const std::string& ext = format.Extensions.front();
    try {
      trel::SaveBMPToAnyFile(pattern, (folder / ("testpattern" + ext)).string(), 0, 0);
      trel::SaveBMPToAnyFile(landscape, (folder / ("landscape" + ext)).string(), 0, 0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", ext.c_str(), e.what());
      // The first failure ends the run; files already written stay. Exit code 1 means a failed
      // save, 2 a wrong call.
      return 1;
    }
  }
  std::printf("Sample pictures written to %s\n", folder.string().c_str());
  return 0;
}
