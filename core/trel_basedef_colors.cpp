// Conversions between the colour models. The formulas keep their integer steps and
// their order of operations: effects and codecs compare against exact values.
#include <trel/core/trel_basedef_colors.h>

#include <algorithm>

#include <trel/core/trel_basedef.h>
#include <trel/platform/sysutils.h>

namespace trel {

namespace {

// Round (half to even), then clamp to a byte in 64 bits so that no oversized value is
// ever narrowed.
uint8_t RoundToByte(double x) {
  return static_cast<uint8_t>(std::clamp<int64_t>(Round(x), 0, 255));
}

// Integer channel to a byte; only inputs outside the documented ranges need the clamp.
uint8_t ClampByte(int64_t x) {
  return static_cast<uint8_t>(std::clamp<int64_t>(x, 0, 255));
}

// x * y / z rounded to nearest, halves away from zero (non-negative operands here).
int32_t MulDiv(int32_t x, int32_t y, int32_t z) {
  // The product is widened before it is formed, and adding z / 2 turns truncation into rounding:
  // 10 * 20 / 255 becomes (200 + 127) / 255 = 1, where plain division gives 0.
  return static_cast<int32_t>((static_cast<int64_t>(x) * y + z / 2) / z);
}

void MinMax(TRGBTriple t, int32_t& minimum, int32_t& maximum) {
  MinMaxInt3(t.rgbtRed, t.rgbtGreen, t.rgbtBlue, minimum, maximum);
}

}  // namespace

TRGBTriple RGBTriple(uint8_t red, uint8_t green, uint8_t blue) {
  TRGBTriple t;
  t.rgbtBlue = blue;
  t.rgbtGreen = green;
  t.rgbtRed = red;
  return t;
}

TRGBTriple ColorToRGB(TColor color) {
  return RGBTriple(GetRValue(color), GetGValue(color), GetBValue(color));
}

TColor RGBtoColor(TRGBTriple triple) {
  return RGB(triple.rgbtRed, triple.rgbtGreen, triple.rgbtBlue);
}

void AssignRGBTriple(TRGBTriple& destination, TRGBTriple source) {
  destination = source;
}

int32_t RGBIntensity(TRGBTriple triple) {
  return (triple.rgbtRed + triple.rgbtGreen + triple.rgbtBlue) / 3;
}

int32_t RGBLightness(TRGBTriple triple) {
  int32_t minimum, maximum;
  MinMax(triple, minimum, maximum);
  return (maximum + minimum) / 2;
}

int32_t RGBSaturation(TRGBTriple triple) {
  int32_t minimum, maximum;
  MinMax(triple, minimum, maximum);
  if (maximum == 0) return 0;
  // Multiplying first keeps the fraction: 200 and 50 give 150 * 255 / 200 = 191, while 150 / 200
  // alone would truncate to 0.
  return (maximum - minimum) * 255 / maximum;
}

int32_t RGBValue(TRGBTriple triple) {
  int32_t minimum, maximum;
  MinMax(triple, minimum, maximum);
  return maximum;
}

void RGBtoCMY(TRGBTriple triple, TCMYTriple& cmy) {
  cmy.cmyCyan = 255 - triple.rgbtRed;
  cmy.cmyMagenta = 255 - triple.rgbtGreen;
  cmy.cmyYellow = 255 - triple.rgbtBlue;
}

void RGBtoCMYK(TRGBTriple triple, TCMYKQuad& cmyk) {
  int32_t c = 255 - triple.rgbtRed;
  int32_t m = 255 - triple.rgbtGreen;
  int32_t y = 255 - triple.rgbtBlue;
  int32_t k = std::min({c, m, y});
  cmyk.cmykCyan = static_cast<uint8_t>(c - k);
  cmyk.cmykMagenta = static_cast<uint8_t>(m - k);
  cmyk.cmykYellow = static_cast<uint8_t>(y - k);
  cmyk.cmykBlack = static_cast<uint8_t>(k);
}

void CMYKtoRGB(TCMYKQuad cmyk, TRGBTriple& triple) {
  const int32_t k = cmyk.cmykBlack;
  // Each ink is first reduced by its share of black, then black is added and the sum inverted. Ink
  // 100 with black 55 gives 100 - 22 + 55 = 133 and so a channel of 122; black 255 gives 0
  // whatever the ink.
  auto v = [k](int32_t x) { return ClampByte(255 - (x - MulDiv(x, k, 255) + k)); };
  // Red, green, blue byte order on purpose (see the header).
  triple.rgbtBlue = v(cmyk.cmykCyan);
  triple.rgbtGreen = v(cmyk.cmykMagenta);
  triple.rgbtRed = v(cmyk.cmykYellow);
}

void RGBtoHSLDbl(TRGBTriple triple, double& hue, double& saturation, double& lightness) {
  const double r = triple.rgbtRed / 255.0;
  const double g = triple.rgbtGreen / 255.0;
  const double b = triple.rgbtBlue / 255.0;
  double minimum, maximum;
  MinMaxDouble3(r, g, b, minimum, maximum);
  lightness = (maximum + minimum) / 2;
  // Equal bytes divide to equal doubles, so the exact comparison catches every grey before the
  // formulas below would divide by zero.
  if (maximum == minimum) {
    hue = 0;
    saturation = 0;
    return;
  }
  const double d = maximum - minimum;
  if (lightness < 0.5)
    saturation = d / (maximum + minimum);
  else
    saturation = d / (2 - maximum - minimum);
  // Tested in this order: a red/green tie takes the red formula.
  if (r == maximum)
    hue = (g - b) / d;
  else if (g == maximum)
    hue = (b - r) / d + 2;
  else
    hue = (r - g) / d + 4;
  hue = hue / 6;
  // The red formula gives -1 to 1 before the division by 6, so reds leaning to blue come out
  // negative and wrap: red 255, green 0, blue 128 gives about -0.084, stored as 0.916.
  if (hue < 0) hue = hue + 1;
}

void RGBtoHSL(TRGBTriple triple, THSLTriple& hsl) {
  double h, s, l;
  RGBtoHSLDbl(triple, h, s, l);
  // Green at 1/3 becomes 119 and blue at 2/3 becomes 239. HSLtoRGB divides by the same 358, so the
  // two must change together.
  hsl.hslHue = static_cast<int32_t>(Round(h * 358));
  hsl.hslSaturation = static_cast<int32_t>(Round(s * 255));
  hsl.hslLightness = static_cast<int32_t>(Round(l * 255));
}

void HSLDblToRGB(double hue, double saturation, double lightness, TRGBTriple& triple) {
  if (saturation == 0) {
    const uint8_t v = RoundToByte(lightness * 255);
    triple = RGBTriple(v, v, v);
    return;
  }
  const double m2 = lightness <= 0.5 ? lightness * (1 + saturation)
                                     : lightness + saturation - lightness * saturation;
  const double m1 = 2 * lightness - m2;
  auto f = [m1, m2](double x) {
    // One wrap is enough for a hue of 0..1, since the offsets of a third keep x within -1/3..4/3.
    if (x < 0)
      x = x + 1;
    else if (x > 1)
      x = x - 1;
    double value;
    if (6 * x < 1)
      value = m1 + (m2 - m1) * x * 6;
    else if (2 * x < 1)
      value = m2;
    else if (3 * x < 2)
      value = m1 + (m2 - m1) * (2.0 / 3 - x) * 6;
    else
      value = m1;
    return RoundToByte(value * 255);
  };
  // The three channels read the same ramp between m1 and m2, a third of a turn apart. Hue 0 with
  // saturation 1 and lightness 0.5 has m2 = 1 and m1 = 0 and gives 255, 0, 0.
  triple = RGBTriple(f(hue + 1.0 / 3), f(hue), f(hue - 1.0 / 3));
}

void HSLtoRGB(THSLTriple hsl, TRGBTriple& triple) {
  HSLDblToRGB(hsl.hslHue / 358.0, hsl.hslSaturation / 255.0, hsl.hslLightness / 255.0, triple);
}

void RGBtoHSV(TRGBTriple triple, THSVTriple& hsv) {
  const int32_t r = triple.rgbtRed, g = triple.rgbtGreen, b = triple.rgbtBlue;
  int32_t minimum, maximum;
  MinMaxInt3(r, g, b, minimum, maximum);
  hsv.hsvValue = maximum;
  hsv.hsvSaturation = maximum == 0 ? 0 : (maximum - minimum) * 255 / maximum;
  // A difference of 1 still gives at least 255 / 255 = 1, so only greys and black return here and
  // d below is never 0.
  if (hsv.hsvSaturation == 0) {
    hsv.hsvHue = 0;
    return;
  }
  const int32_t d = maximum - minimum;
  int32_t hue;
  if (r == maximum)
    hue = 60 * (g - b) / d;
  else if (g == maximum)
    hue = 120 + 60 * (b - r) / d;
  else
    hue = 240 + 60 * (r - g) / d;
  if (hue < 0) hue = hue + 360;
  hsv.hsvHue = hue;
}

void HSVtoRGB(THSVTriple hsv, TRGBTriple& triple) {
  // 64-bit intermediates: the products cannot overflow whatever the fields hold.
  const int64_t v = hsv.hsvValue;
  const int64_t s = hsv.hsvSaturation;
  if (s == 0) {
    const uint8_t c = ClampByte(v);
    triple = RGBTriple(c, c, c);
    return;
  }
  const int64_t hue = hsv.hsvHue == 360 ? 0 : hsv.hsvHue;
  // Both operators truncate toward zero, so hues -59 to -1 land in sector 0 with a negative f; t
  // can then fall below 0, which the final clamp catches.
  const int64_t f = hue % 60;
  const int64_t sector = hue / 60;
  const int64_t p = v - v * s / 255;
  // 15300 is 255 * 60, the scale of s times that of f. Hue 90, saturation 255, value 200 lies
  // halfway through sector 1: q = 200 - 100 = 100 and p = 0, giving 100, 200, 0.
  const int64_t q = v - v * s * f / 15300;
  const int64_t t = v - v * s * (60 - f) / 15300;
  int64_t r, g, b;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    case 5:
      r = v, g = p, b = q;
      break;
    default:
      return;  // not a hue: leave the destination alone
  }
  triple = RGBTriple(ClampByte(r), ClampByte(g), ClampByte(b));
}

void YCbCrToRGB(TYCbCrTriple ycbcr, TRGBTriple& triple) {
  const double y = ycbcr.ycbcrY, cb = ycbcr.ycbcrCb, cr = ycbcr.ycbcrCr;
  // Chroma 156 and 137 are the neutral point: both differences vanish and all three channels equal
  // 1.407488 * y, so a luma of 100 gives the grey 141.
  triple.rgbtRed = RoundToByte(1.407488 * y + 1.3230336 * (cr - 137));
  triple.rgbtGreen = RoundToByte(1.407488 * y - 0.3954176 * (cb - 156) - 0.67392 * (cr - 137));
  triple.rgbtBlue = RoundToByte(1.407488 * y + 2.0360448 * (cb - 156));
}

void RGBAtoBGRA(TRGBAQuad rgba, TBGRAQuad& bgra) {
  bgra.bgraBlue = rgba.rgbaBlue;
  bgra.bgraGreen = rgba.rgbaGreen;
  bgra.bgraRed = rgba.rgbaRed;
  bgra.bgraAlpha = rgba.rgbaAlpha;
}

void RGBAtoBGRA_16(TRGBAQuad rgba, TBGRAQuad& bgra) {
  bgra.bgraBlue = rgba.rgbaBlue >> 8;
  bgra.bgraGreen = rgba.rgbaGreen >> 8;
  bgra.bgraRed = rgba.rgbaRed >> 8;
  bgra.bgraAlpha = rgba.rgbaAlpha >> 8;
}

void CIELABtoBGR(TCIELABTriple lab, TBGRTriple& bgr) {
  const double l = lab.cieL / 2.56;
  const double a = lab.cieA;
  const double b = lab.cieB;
  const double fy = (l + 16) / 116;
  double x, y, z;
  // Near black a straight line replaces the cube; the two meet at this limit, where both give y of
  // about 0.008856. Lightness bytes 0 to 20 take the line.
  if (l < 7.9996) {
    y = l / 903.3;
    x = a / 3893.5 + y;
    z = y - b / 1557.4;
  } else {
    const double fx = a / 500 + fy;
    const double fz = fy - b / 200;
    x = fx * fx * fx;
    y = fy * fy * fy;
    z = fz * fz * fz;
  }
  // Each row of factors sums to about 1, so equal x, y and z stay grey: lightness byte 128 with a
  // and b at 0 gives l = 50, x = y = z = 0.184 and 47 in all three channels.
  bgr.bgrRed = RoundToByte((2.998 * x - 1.458 * y - 0.541 * z) * 255);
  bgr.bgrGreen = RoundToByte((-0.952 * x + 1.893 * y + 0.059 * z) * 255);
  bgr.bgrBlue = RoundToByte((0.099 * x - 0.198 * y + 1.099 * z) * 255);
}

}  // namespace trel
