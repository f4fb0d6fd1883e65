// Whole images in HSV and HSL: the row kernels run over bands of rows, each row read
// whole before it is written, so source and destination may be one bitmap.
#include <vector>

#include <trel/colors/trel_colors.h>
#include <trel/colors/trel_colors_internal.h>

namespace trel {

using colors_detail::ForRowBands;
using colors_detail::Require24Bit;

namespace {

// Hue scales of the byte layout: HSV degrees 0..359, the HSL hue 0..358.
constexpr int32_t kHSVHueTop = 359;
constexpr int32_t kHSLHueTop = 358;

uint8_t HueByte(int32_t hue, int32_t top) {
  return static_cast<uint8_t>(hue * 255 / top);
}

// The smallest hue whose byte is value, so that a byte goes back to itself.
int32_t HueOfByte(uint8_t value, int32_t top) {
  return (value * top + 254) / 255;
}

void PrepareDestination(const TBitmap& source, TBitmap& destination, const char* operation) {
  Require24Bit(source, operation);
  if (&source == &destination) return;
  destination.SetPixelFormat(pf24bit);
  destination.SetSize(source.Width(), source.Height());
}

// Calls convert(source row, destination row, row's triples) for every row, in bands;
// Triple is the space's record, a row of which each band keeps for its rows.
template <typename Triple, typename Convert>
void ConvertRows(const TBitmap& source, TBitmap& destination, const char* operation,
                 Convert convert) {
  PrepareDestination(source, destination, operation);
  const int32_t width = source.Width();
  ForRowBands(source.Height(), 32 * int64_t{width}, [&](int32_t y0, int32_t y1) {
    std::vector<Triple> triples(static_cast<size_t>(width));
    for (int32_t y = y0; y < y1; ++y)
      convert(reinterpret_cast<const TRGBTriple*>(source.ScanLine(y)),
              reinterpret_cast<TRGBTriple*>(destination.ScanLine(y)), triples.data());
  });
}

}  // namespace

void RGBtoHSVImage(const TBitmap& source, TBitmap& destination) {
  PrepareDestination(source, destination, "RGBtoHSVImage");
  const int32_t width = source.Width();
  ForRowBands(source.Height(), 8 * int64_t{width}, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
      colors_detail::HSVBytesRow(source.ScanLine(y), width, destination.ScanLine(y));
  });
}

void HSVImageToRGB(const TBitmap& source, TBitmap& destination) {
  const int32_t width = source.Width();
  ConvertRows<THSVTriple>(
      source, destination, "HSVImageToRGB",
      [width](const TRGBTriple* in, TRGBTriple* out, THSVTriple* hsv) {
        for (int32_t x = 0; x < width; ++x)
          hsv[x] = {HueOfByte(in[x].rgbtRed, kHSVHueTop), in[x].rgbtGreen, in[x].rgbtBlue};
        HSVtoRGBRow(hsv, width, out);
      });
}

void RGBtoHSLImage(const TBitmap& source, TBitmap& destination) {
  const int32_t width = source.Width();
  ConvertRows<THSLTriple>(source, destination, "RGBtoHSLImage",
                          [width](const TRGBTriple* in, TRGBTriple* out, THSLTriple* hsl) {
                            RGBtoHSLRow(in, width, hsl);
                            for (int32_t x = 0; x < width; ++x) {
                              out[x].rgbtRed = HueByte(hsl[x].hslHue, kHSLHueTop);
                              out[x].rgbtGreen = static_cast<uint8_t>(hsl[x].hslSaturation);
                              out[x].rgbtBlue = static_cast<uint8_t>(hsl[x].hslLightness);
                            }
                          });
}

void HSLImageToRGB(const TBitmap& source, TBitmap& destination) {
  const int32_t width = source.Width();
  ConvertRows<THSLTriple>(
      source, destination, "HSLImageToRGB",
      [width](const TRGBTriple* in, TRGBTriple* out, THSLTriple* hsl) {
        for (int32_t x = 0; x < width; ++x)
          hsl[x] = {HueOfByte(in[x].rgbtRed, kHSLHueTop), in[x].rgbtGreen, in[x].rgbtBlue};
        HSLtoRGBRow(hsl, width, out);
      });
}

}  // namespace trel
