// The HSV and HSL row conversions against the per-pixel functions over their whole
// domains, and the whole-image conversions built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <trel/colors/trel_colors.h>
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::NoisyPhoto;
using testing::PixelBytes;
using testing::ThreadCountScope;

// Rows of an odd length, so that row ends fall anywhere in the 16-pixel vector loops.
constexpr int32_t kRow = 4099;

TRGBTriple ColourOf(uint32_t colour) {
  return RGBTriple(static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                   static_cast<uint8_t>(colour));
}

std::string Describe(const TRGBTriple& p) {
  return std::to_string(p.rgbtRed) + "," + std::to_string(p.rgbtGreen) + "," +
         std::to_string(p.rgbtBlue);
}

// The first of the 2^24 colours whose row result differs from the per-pixel one, or "".
template <typename Triple, typename Row, typename Pixel>
std::string FirstForwardDifference(Row row, Pixel pixel) {
  std::vector<TRGBTriple> pixels(kRow);
  std::vector<Triple> got(kRow);
  for (uint32_t first = 0; first < (1u << 24); first += kRow) {
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(kRow, (1u << 24) - first));
    for (int32_t i = 0; i < count; ++i) pixels[i] = ColourOf(first + i);
    row(pixels.data(), count, got.data());
    for (int32_t i = 0; i < count; ++i) {
      Triple expected;
      pixel(pixels[i], expected);
      if (got[i] != expected) return Describe(pixels[i]);
    }
  }
  return "";
}

TEST(ColourSpaceRows, RGBtoHSVAndHSLMatchThePixelFunctionsForAllColours) {
  EXPECT_EQ(FirstForwardDifference<THSVTriple>(RGBtoHSVRow, RGBtoHSV), "");
  EXPECT_EQ(FirstForwardDifference<THSLTriple>(RGBtoHSLRow, RGBtoHSL), "");
}

// The first triple whose row result differs from the per-pixel one, or "". Destinations
// start from a pattern, so a pixel the function leaves alone must be left alone too.
template <typename Triple, typename Row, typename Pixel>
std::string FirstInverseDifference(const std::vector<Triple>& triples, Row row, Pixel pixel) {
  std::vector<TRGBTriple> got(kRow), expected(kRow);
  for (size_t first = 0; first < triples.size(); first += kRow) {
    const int32_t count = static_cast<int32_t>(std::min<size_t>(kRow, triples.size() - first));
    for (int32_t i = 0; i < count; ++i) got[i] = expected[i] = ColourOf(0x123456u * (i + 1));
    row(triples.data() + first, count, got.data());
    for (int32_t i = 0; i < count; ++i) {
      pixel(triples[first + i], expected[i]);
      if (got[i] != expected[i]) {
        int32_t t[3];
        std::memcpy(t, &triples[first + i], sizeof t);
        return "triple " + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," +
               std::to_string(t[2]) + ": " + Describe(got[i]) + " expected " +
               Describe(expected[i]);
      }
    }
  }
  return "";
}

// Every hue 0..top with every saturation and level 0..255, then the odd values callers may
// pass: hues beyond the scale or negative, levels outside a byte.
template <typename Triple>
std::vector<Triple> Domain(int32_t top) {
  std::vector<Triple> triples;
  triples.reserve(static_cast<size_t>(top + 1) * 65536 + 4096);
  for (int32_t h = 0; h <= top; ++h)
    for (int32_t s = 0; s < 256; ++s)
      for (int32_t v = 0; v < 256; ++v) triples.push_back({h, s, v});
  const int32_t odd[] = {INT_MIN, -100000, -361, -360, -1,  256,    300,    359,
                         360,     361,     717,  718,  719, 100000, INT_MAX};
  for (int32_t h : odd)
    for (int32_t s : {0, 1, 128, 255})
      for (int32_t v : {0, 1, 200, 255}) triples.push_back({h, s, v});
  for (int32_t bad : {-1, 256, 1000, INT_MIN, INT_MAX})
    for (int32_t h : {0, 100, 359}) {
      triples.push_back({h, bad, 128});
      triples.push_back({h, 128, bad});
    }
  return triples;
}

TEST(ColourSpaceRows, HSVtoRGBAndHSLtoRGBMatchThePixelFunctionsOverTheirDomains) {
  EXPECT_EQ(FirstInverseDifference(Domain<THSVTriple>(360), HSVtoRGBRow, HSVtoRGB), "");
  EXPECT_EQ(FirstInverseDifference(Domain<THSLTriple>(358), HSLtoRGBRow, HSLtoRGB), "");
}

// ---- whole images

using TConversion = void (*)(const TBitmap&, TBitmap&);

TEST(ColourSpaceImages, BytesFollowThePixelFunctions) {
  TBitmap photo, hsv, hsl;
  NoisyPhoto(photo, 1001, 67, 5);
  // Edge colours in the first row: black, white, greys, primaries and their ties.
  const uint32_t edges[] = {0x000000, 0xFFFFFF, 0x808080, 0x010101, 0xFF0000, 0x00FF00,
                            0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFF0001, 0xFE00FF};
  for (size_t i = 0; i < std::size(edges); ++i)
    reinterpret_cast<TRGBTriple*>(photo.ScanLine(0))[i] = ColourOf(edges[i]);
  RGBtoHSVImage(photo, hsv);
  RGBtoHSLImage(photo, hsl);
  ASSERT_EQ(hsv.PixelFormat(), pf24bit);
  ASSERT_EQ(hsv.Width(), photo.Width());
  ASSERT_EQ(hsl.Height(), photo.Height());
  for (int32_t y = 0; y < photo.Height(); ++y)
    for (int32_t x = 0; x < photo.Width(); ++x) {
      const TRGBTriple p = reinterpret_cast<const TRGBTriple*>(photo.ScanLine(y))[x];
      THSVTriple v;
      RGBtoHSV(p, v);
      THSLTriple l;
      RGBtoHSL(p, l);
      const uint8_t* a = hsv.ScanLine(y) + 3 * x;
      const uint8_t* b = hsl.ScanLine(y) + 3 * x;
      ASSERT_EQ(a[2], v.hsvHue * 255 / 359) << Describe(p);
      ASSERT_EQ(a[1], v.hsvSaturation) << Describe(p);
      ASSERT_EQ(a[0], v.hsvValue) << Describe(p);
      ASSERT_EQ(b[2], l.hslHue * 255 / 358) << Describe(p);
      ASSERT_EQ(b[1], l.hslSaturation) << Describe(p);
      ASSERT_EQ(b[0], l.hslLightness) << Describe(p);
    }
}

// The way back reads each hue byte as the smallest hue that scales to it: every byte of
// every channel, as a 256 x 256 image per hue byte column.
TEST(ColourSpaceImages, WayBackReadsTheSmallestHueOfAByte) {
  struct TCase {
    TConversion back;
    int32_t top;
    bool hsv;
  };
  for (const TCase& c : {TCase{HSVImageToRGB, 359, true}, TCase{HSLImageToRGB, 358, false}}) {
    TBitmap image, rgb;
    image.SetPixelFormat(pf24bit);
    image.SetSize(256 * 3, 256);
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < image.Width(); ++x) {
        uint8_t* p = image.ScanLine(y) + 3 * x;
        p[0] = static_cast<uint8_t>(y), p[1] = static_cast<uint8_t>(x % 256);
        p[2] = static_cast<uint8_t>((x * 7 + y) % 256);
      }
    c.back(image, rgb);
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < image.Width(); ++x) {
        const uint8_t* p = image.ScanLine(y) + 3 * x;
        const int32_t hue = (p[2] * c.top + 254) / 255;
        ASSERT_EQ(hue * 255 / c.top, p[2]);
        ASSERT_TRUE(hue == 0 || (hue - 1) * 255 / c.top < p[2]);
        TRGBTriple expected;
        if (c.hsv)
          HSVtoRGB({hue, p[1], p[0]}, expected);
        else
          HSLtoRGB({hue, p[1], p[0]}, expected);
        ASSERT_EQ(reinterpret_cast<const TRGBTriple*>(rgb.ScanLine(y))[x], expected)
            << c.top << " at " << x << "," << y;
      }
  }
}

TEST(ColourSpaceImages, InPlaceAsIntoAnotherBitmapAndSameOnAnyThreadCount) {
  ThreadCountScope scope;
  TBitmap photo;
  NoisyPhoto(photo, 777, 301, 9);
  for (TConversion convert : {RGBtoHSVImage, HSVImageToRGB, RGBtoHSLImage, HSLImageToRGB}) {
    SetThreadCount(1);
    TBitmap reference;
    convert(photo, reference);
    const std::vector<uint8_t> expected = PixelBytes(reference);
    for (int32_t threads : {1, 2, 3, 8, 16}) {
      SetThreadCount(threads);
      TBitmap out, inPlace;
      convert(photo, out);
      inPlace.Assign(photo);
      convert(inPlace, inPlace);
      EXPECT_EQ(PixelBytes(out), expected) << threads << " threads";
      EXPECT_EQ(PixelBytes(inPlace), expected) << threads << " threads, in place";
    }
  }
}

TEST(ColourSpaceImages, RefuseOtherPixelFormatsBeforeWriting) {
  TBitmap grey, destination;
  grey.SetPixelFormat(pf8bit);
  grey.SetSize(10, 10);
  destination.SetPixelFormat(pf24bit);
  destination.SetSize(3, 2);
  for (TConversion convert : {RGBtoHSVImage, HSVImageToRGB, RGBtoHSLImage, HSLImageToRGB}) {
    EXPECT_THROW(convert(grey, destination), EGraphicFormat);
    EXPECT_EQ(destination.Width(), 3);
  }
}

}  // namespace
}  // namespace trel
