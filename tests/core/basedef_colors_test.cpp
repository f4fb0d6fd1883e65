// Colour records and the conversions between colour models: worked values that the
// other units depend on, and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>

namespace trel {
namespace {

TRGBTriple Rgb(int r, int g, int b) {
  return RGBTriple(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

std::string Str(TRGBTriple t) {
  return "(" + std::to_string(t.rgbtRed) + "," + std::to_string(t.rgbtGreen) + "," +
         std::to_string(t.rgbtBlue) + ")";
}

TEST(ColorRecords, TripleStoresBlueGreenRedAndColorIsBGR) {
  TRGBTriple t = RGBTriple(1, 2, 3);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&t);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(RGBtoColor(t), 0x030201);
  EXPECT_EQ(ColorToRGB(0x7F030201), t);  // the top byte is ignored
  TRGBTriple d;
  AssignRGBTriple(d, t);
  EXPECT_EQ(d, t);
}

TEST(ColorRecords, ScalarMeasures) {
  struct Case {
    int r, g, b, intensity, lightness, saturation, value;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {255, 255, 255, 255, 255, 0, 255},
      {200, 0, 100, 100, 100, 255, 200},
      {10, 20, 31, 20, 20, 172, 31},  // 21*255 div 31
      {255, 254, 254, 254, 254, 1, 255},
  };
  for (const Case& c : cases) {
    TRGBTriple t = Rgb(c.r, c.g, c.b);
    SCOPED_TRACE(Str(t));
    EXPECT_EQ(RGBIntensity(t), c.intensity);
    EXPECT_EQ(RGBLightness(t), c.lightness);
    EXPECT_EQ(RGBSaturation(t), c.saturation);
    EXPECT_EQ(RGBValue(t), c.value);
  }
}

TEST(ColorConversions, CmyAndCmyk) {
  TCMYTriple cmy;
  RGBtoCMY(Rgb(255, 10, 0), cmy);
  EXPECT_EQ(cmy, (TCMYTriple{0, 245, 255}));

  struct Case {
    int r, g, b;
    TCMYKQuad cmyk;
  };
  const Case cases[] = {
      {255, 255, 255, {0, 0, 0, 0}},
      {0, 0, 0, {0, 0, 0, 255}},
      {255, 0, 0, {0, 255, 255, 0}},
      {100, 150, 200, {100, 50, 0, 55}},
  };
  for (const Case& c : cases) {
    TCMYKQuad q;
    RGBtoCMYK(Rgb(c.r, c.g, c.b), q);
    EXPECT_EQ(q, c.cmyk) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(ColorConversions, CmykToRgbComesOutInRedGreenBlueByteOrder) {
  struct Case {
    TCMYKQuad cmyk;
    uint8_t byte0, byte1, byte2;
  };
  const Case cases[] = {
      {{255, 0, 0, 0}, 0, 255, 255},
      {{0, 0, 255, 0}, 255, 255, 0},
      {{0, 0, 0, 255}, 0, 0, 0},
      // 255 - (100 - MulDiv(100, 55, 255) + 55): MulDiv = 21.57 -> 22, so 122
      {{100, 50, 0, 55}, 122, 161, 200},
  };
  for (const Case& c : cases) {
    TRGBTriple t;
    CMYKtoRGB(c.cmyk, t);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&t);
    EXPECT_EQ(bytes[0], c.byte0);
    EXPECT_EQ(bytes[1], c.byte1);
    EXPECT_EQ(bytes[2], c.byte2);
  }
  // Without black, RGBtoCMYK and back returns the colour with red and blue exchanged.
  TCMYKQuad q;
  RGBtoCMYK(Rgb(200, 150, 255), q);
  ASSERT_EQ(q.cmykBlack, 0);
  TRGBTriple back;
  CMYKtoRGB(q, back);
  EXPECT_EQ(back, Rgb(255, 150, 200));
}

TEST(ColorConversions, HslWorkedValues) {
  struct Case {
    int r, g, b;
    THSLTriple hsl;
  };
  const Case cases[] = {
      {255, 0, 0, {0, 255, 128}},      // 127.5 rounds to even
      {0, 255, 0, {119, 255, 128}},    // 358 / 3 = 119.33
      {0, 0, 255, {239, 255, 128}},    // 2/3 of the scale of 358
      {255, 255, 0, {60, 255, 128}},   // red and green tie: the red formula
      {0, 255, 255, {179, 255, 128}},  //
      {255, 0, 255, {298, 255, 128}},  // 5/6 * 358 = 298.33
      {77, 77, 77, {0, 0, 77}},       {200, 0, 100, {328, 255, 100}},  // hue -1/12 + 1
  };
  for (const Case& c : cases) {
    THSLTriple hsl;
    RGBtoHSL(Rgb(c.r, c.g, c.b), hsl);
    EXPECT_EQ(hsl, c.hsl) << c.r << "," << c.g << "," << c.b << " -> " << hsl.hslHue << ","
                          << hsl.hslSaturation << "," << hsl.hslLightness;
  }
  double h, s, l;
  RGBtoHSLDbl(Rgb(255, 255, 255), h, s, l);
  EXPECT_EQ(h, 0.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(l, 1.0);
}

TEST(ColorConversions, HslToRgbRoundsHalfToEven) {
  TRGBTriple t;
  HSLDblToRGB(0.3, 0, 2.5 / 255, t);  // grey 2.5 -> 2
  EXPECT_EQ(t, Rgb(2, 2, 2));
  HSLDblToRGB(0.3, 0, 3.5 / 255, t);  // grey 3.5 -> 4
  EXPECT_EQ(t, Rgb(4, 4, 4));
  HSLtoRGB({0, 255, 128}, t);
  EXPECT_EQ(t, Rgb(255, 1, 1));  // lightness 128/255 is a little above a half
  HSLtoRGB({239, 255, 128}, t);
  EXPECT_EQ(t, Rgb(2, 1, 255));  // hue 239/358 lies just past 2/3
}

TEST(ColorConversions, HsvWorkedValues) {
  struct Case {
    int r, g, b;
    THSVTriple hsv;
  };
  const Case cases[] =
      {
          {200, 0, 100, {330, 255, 200}},  // -30 + 360
          {255, 0, 0, {0, 255, 255}},     {0, 255, 0, {120, 255, 255}},
          {0, 0, 255, {240, 255, 255}},   {90, 90, 90, {0, 0, 90}},
          {10, 20, 30, {210, 170, 30}},  // 240 + 60 * (-10) div 20; 20 * 255 div 30
          {255, 1, 0, {0, 255, 255}},    // 60 * 1 div 255 truncates to 0
      };
  for (const Case& c : cases) {
    THSVTriple hsv;
    RGBtoHSV(Rgb(c.r, c.g, c.b), hsv);
    EXPECT_EQ(hsv, c.hsv) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(ColorConversions, HsvToRgbSectors) {
  struct Case {
    THSVTriple hsv;
    int r, g, b;
  };
  const Case cases[] = {
      {{0, 255, 255}, 255, 0, 0},       {{360, 255, 255}, 255, 0, 0},
      {{30, 255, 255}, 255, 128, 0},  // t = 255 - 1950750 div 15300 = 128
      {{90, 255, 255}, 128, 255, 0},    {{150, 255, 255}, 0, 255, 128},
      {{210, 255, 255}, 0, 128, 255},   {{270, 255, 255}, 128, 0, 255},
      {{359, 255, 255}, 255, 0, 5},     {{45, 0, 77}, 77, 77, 77},
      {{100, 128, 200}, 134, 200, 100},  // q = 200 - 1024000 div 15300
  };
  for (const Case& c : cases) {
    TRGBTriple t;
    HSVtoRGB(c.hsv, t);
    EXPECT_EQ(t, Rgb(c.r, c.g, c.b))
        << c.hsv.hsvHue << "," << c.hsv.hsvSaturation << "," << c.hsv.hsvValue << " -> " << Str(t);
  }
}

TEST(ColorConversions, HsvToRgbLeavesDestinationAloneOutsideTheSectors) {
  for (int hue : {361, 419, 420, 1000, -60, -61, -1000}) {
    TRGBTriple t = Rgb(1, 2, 3);
    HSVtoRGB({hue, 255, 255}, t);
    EXPECT_EQ(t, Rgb(1, 2, 3)) << hue;
  }
  // Hues -59..-1 fall into sector 0; their channels are kept within a byte.
  TRGBTriple t;
  HSVtoRGB({-30, 255, 255}, t);
  EXPECT_EQ(t, Rgb(255, 0, 0));
}

TEST(ColorConversions, GreyStaysGrey) {
  for (int v = 0; v <= 255; ++v) {
    TRGBTriple grey = Rgb(v, v, v), back;
    THSLTriple hsl;
    RGBtoHSL(grey, hsl);
    EXPECT_EQ(hsl.hslHue, 0);
    EXPECT_EQ(hsl.hslSaturation, 0);
    HSLtoRGB(hsl, back);
    EXPECT_EQ(back, grey);
    THSVTriple hsv;
    RGBtoHSV(grey, hsv);
    EXPECT_EQ(hsv, (THSVTriple{0, 0, v}));
    HSVtoRGB(hsv, back);
    EXPECT_EQ(back, grey);
  }
}

int MaxChannelError(TRGBTriple a, TRGBTriple b) {
  return std::max({std::abs(a.rgbtRed - b.rgbtRed), std::abs(a.rgbtGreen - b.rgbtGreen),
                   std::abs(a.rgbtBlue - b.rgbtBlue)});
}

// The primaries and secondaries survive the HSV round trip exactly; other colours move
// by no more than the quantisation of the stored models: HSL keeps the hue in steps of
// 1/358 of the circle (up to 6 * 255 / 716 = 2.1 per channel) plus half a step of
// saturation and lightness, so 3 at most; HSV truncates the hue to whole degrees, which
// moves the middle channel by less than 255 / 60 = 4.25. (Both bounds are also the worst
// cases over all 2^24 colours.)
TEST(ColorConversions, RoundTripsStayWithinTheirQuantisation) {
  for (TRGBTriple t : {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(255, 255, 0),
                       Rgb(0, 255, 255), Rgb(255, 0, 255)}) {
    TRGBTriple back;
    THSVTriple hsv;
    RGBtoHSV(t, hsv);
    HSVtoRGB(hsv, back);
    EXPECT_EQ(back, t) << Str(t);
  }
  for (TRGBTriple t : {Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(255, 255, 0), Rgb(0, 255, 255)}) {
    TRGBTriple back;
    THSLTriple hsl;
    RGBtoHSL(t, hsl);
    HSLtoRGB(hsl, back);
    EXPECT_LE(MaxChannelError(back, t), 2) << Str(t) << " " << Str(back);
  }
  int worstHsl = 0, worstHsv = 0;
  srand(12345);
  for (int i = 0; i < 200000; ++i) {
    TRGBTriple t = Rgb(rand() % 256, rand() % 256, rand() % 256), back;
    THSLTriple hsl;
    RGBtoHSL(t, hsl);
    HSLtoRGB(hsl, back);
    worstHsl = std::max(worstHsl, MaxChannelError(t, back));
    THSVTriple hsv;
    RGBtoHSV(t, hsv);
    HSVtoRGB(hsv, back);
    worstHsv = std::max(worstHsv, MaxChannelError(t, back));
  }
  EXPECT_LE(worstHsl, 3);
  EXPECT_LE(worstHsv, 4);
}

TEST(ColorConversions, YCbCrRoundsAndClamps) {
  struct Case {
    TYCbCrTriple ycc;
    int r, g, b;
  };
  const Case cases[] = {
      {{100, 156, 137}, 141, 141, 141},    // 140.7488 on every channel
      {{0, 0, 0}, 0, 154, 0},              // red -181, blue -318 clamp to 0
      {{180, 200, 200}, 255, 193, 255},    // green 193.49
      {{2000000000, 0, 0}, 255, 255, 255}  // far outside: still a byte
  };
  for (const Case& c : cases) {
    TRGBTriple t;
    YCbCrToRGB(c.ycc, t);
    EXPECT_EQ(t, Rgb(c.r, c.g, c.b)) << Str(t);
  }
}

TEST(ColorConversions, RgbaReorderAndShift) {
  TBGRAQuad q;
  RGBAtoBGRA({1, 2, 3, 4}, q);
  EXPECT_EQ(q, (TBGRAQuad{3, 2, 1, 4}));
  RGBAtoBGRA_16({0x1234, 0xFFFF, 0x00FF, 0x8000}, q);
  EXPECT_EQ(q, (TBGRAQuad{0x00, 0xFF, 0x12, 0x80}));
}

TEST(ColorConversions, CieLab) {
  struct Case {
    TCIELABTriple lab;
    int r, g, b;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 0, 0},         {{10, 0, 0}, 1, 1, 1},  // linear branch below L = 7.9996
      {{10, 20, 5}, 5, 0, 0},                               // green -0.19 clamps to 0
      {{255, 0, 0}, 252, 252, 252},                         // no white-point scaling
      {{128, 40, 30}, 130, 24, 18}, {{200, 0, 255}, 224, 127, 0},
  };
  for (const Case& c : cases) {
    TBGRTriple t;
    CIELABtoBGR(c.lab, t);
    EXPECT_EQ(t, (TBGRTriple{c.b, c.g, c.r}))
        << int(c.lab.cieL) << " -> " << t.bgrRed << "," << t.bgrGreen << "," << t.bgrBlue;
  }
}

}  // namespace
}  // namespace trel
