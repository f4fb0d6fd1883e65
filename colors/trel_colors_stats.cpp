// Running statistics, histograms, their chart, colour planes and description strings.
#include <algorithm>
#include <cmath>

#include <trel/colors/trel_colors.h>
#include <trel/colors/trel_colors_internal.h>
#include <trel/platform/threads.h>

namespace trel {

using colors_detail::ForRowBands;
using colors_detail::Require24Bit;

namespace {

// The platform's largest double as its mathematics library states it.
constexpr double kMaxDouble = 1.7e308;

// The const overload serves source bitmaps and the other one destinations, so a const bitmap
// yields a row that cannot be written.
inline const TRGBTriple* Row(const TBitmap& bitmap, int32_t y) {
  return reinterpret_cast<const TRGBTriple*>(bitmap.ScanLine(y));
}
inline TRGBTriple* Row(TBitmap& bitmap, int32_t y) {
  return reinterpret_cast<TRGBTriple*>(bitmap.ScanLine(y));
}

// H * 255 div 359 for every HSV hue 0..359.
const std::array<uint8_t, 360>& HueScale() {
  // Built on first use. C++ lets one thread fill a local static while others wait, so bands on
  // several threads may ask for the table at once. Example: hue 180 gives 45900 / 359 = 127, and
  // hue 359 gives exactly 255.
  static const std::array<uint8_t, 360> table = [] {
    std::array<uint8_t, 360> t{};
    for (int h = 0; h < 360; ++h) t[h] = static_cast<uint8_t>(h * 255 / 359);
    return t;
  }();
  return table;
}

// 60 * n div d for 0 <= n <= d <= 255: the hue offsets of RGBtoHSV without a division.
const std::vector<uint8_t>& HueOffsets() {
  // The quotient for difference d and numerator n lies at d * 256 + n and is at most 60, so a byte
  // holds it. The entries for n > d and the whole of row 0 stay zero and are not meant to be read.
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(256 * 256);
    for (int d = 1; d < 256; ++d)
      for (int n = 0; n <= d; ++n) t[d * 256 + n] = static_cast<uint8_t>(60 * n / d);
    return t;
  }();
  return table;
}

// The hue of RGBtoHSV (degrees 0..359), by table. Division truncates toward zero, so a
// negative difference gives the negated offset of its magnitude.
inline int32_t FastHue(const TRGBTriple& p) {
  // Example: (200, 50, 100) has maximum 200 and range 150; red leads, g - b is -50, its offset is
  // -(60 * 50 / 150) = -20, and the result is 340.
  const int32_t r = p.rgbtRed, g = p.rgbtGreen, b = p.rgbtBlue;
  const int32_t maximum = std::max({r, g, b}), minimum = std::min({r, g, b});
  // A grey pixel has no hue. Leaving here also keeps the lookup below out of row 0, which stands
  // for a division by zero.
  if (maximum == minimum) return 0;  // saturation 0
  // The row of this pixel's range. A difference of two channels is never larger than maximum -
  // minimum, so the index stays within the filled part of the row.
  const uint8_t* offsets = HueOffsets().data() + (maximum - minimum) * 256;
  auto offset = [offsets](int32_t n) { return n >= 0 ? offsets[n] : -offsets[-n]; };
  int32_t hue;
  // Two equal maxima give the same hue in either branch: for (255, 255, 0) red yields 0 + 60, and
  // green would yield 120 - 60.
  if (r == maximum)
    hue = offset(g - b);
  else if (g == maximum)
    hue = 120 + offset(b - r);
  else
    hue = 240 + offset(r - g);
  // Only the red branch can go below zero, to -60 at the least, so adding one turn is enough. The
  // largest sum is 240 + 60 = 300, so the result stays within 0..359.
  return hue < 0 ? hue + 360 : hue;
}

// The plane value of a pixel; the hue unscaled, in degrees.
inline int32_t PlaneValue(TColorPlane plane, const TRGBTriple& p) {
  // cp8bit would fall into the default branch and count as intensity, so callers have to turn it
  // away first; GetBitmapStatistics and GetHistogram throw for it, and PlanePixel has a case of
  // its own.
  switch (plane) {
    case cpRed:
      return p.rgbtRed;
    case cpGreen:
      return p.rgbtGreen;
    case cpBlue:
      return p.rgbtBlue;
    case cpHueHSV:
      return FastHue(p);
    case cpSaturationHSV:
      return RGBSaturation(p);
    case cpValue:
      return RGBValue(p);
    case cpCyan:
    case cpMagenta:
    case cpYellow:
    // The four ink planes share one full conversion, from which a single component is picked.
    case cpBlack: {
      TCMYKQuad q;
      RGBtoCMYK(p, q);
      return plane == cpCyan      ? q.cmykCyan
             : plane == cpMagenta ? q.cmykMagenta
             : plane == cpYellow  ? q.cmykYellow
                                  : q.cmykBlack;
    }
    default:  // cpRGB, cpIntensity
      return RGBIntensity(p);
  }
}

using TPlaneCounts = std::array<int64_t, 360>;

// Adds the counts of the plane values (hue unscaled, 0..359) of rows y0 .. y1 - 1.
// Single channels take a tight loop with four interleaved tables.
void CountRows(const TBitmap& bitmap, TColorPlane plane, int32_t y0, int32_t y1,
               TPlaneCounts& counts) {
  // Adds to counts without clearing it, so the caller hands over a zeroed table. Each group of
  // planes has its own loop and returns from it; what is left reaches the pixel loop at the end.
  const int32_t w = bitmap.Width();
  if (plane == cpRed || plane == cpGreen || plane == cpBlue) {
    // Byte offset within a pixel, whose three bytes are stored in the order blue, green, red.
    const int channel = plane == cpRed ? 2 : plane == cpGreen ? 1 : 0;
    // Neighbouring pixels often have equal values. With four tables they raise different counters,
    // so one increment need not wait for the one before it.
    std::vector<uint32_t> parts(4 * 256, 0);
    uint32_t* c0 = parts.data();
    uint32_t* c1 = c0 + 256;
    uint32_t* c2 = c1 + 256;
    uint32_t* c3 = c2 + 256;
    // Folds the four 32-bit tables into the totals before any of them could overflow.
    auto fold = [&] {
      // The first operand is widened to 64 bits, which makes the whole sum 64-bit.
      for (int v = 0; v < 256; ++v) counts[v] += int64_t{c0[v]} + c1[v] + c2[v] + c3[v];
      // The tables are used again after a fold; without the clearing their counts would be added
      // twice.
      std::fill(parts.begin(), parts.end(), 0);
    };
    // Pixels counted since the last fold, an upper bound for each 32-bit counter.
    int64_t pending = 0;
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* row = bitmap.ScanLine(y) + channel;
      int32_t x = 0;
      // row already points at the wanted channel of the first pixel, so steps of 3 bytes reach the
      // same channel of the next ones.
      for (; x + 4 <= w; x += 4) {
        ++c0[row[3 * x]];
        ++c1[row[3 * x + 3]];
        ++c2[row[3 * x + 6]];
        ++c3[row[3 * x + 9]];
      }
      // The last one to three pixels of a width that is not a multiple of four.
      for (; x < w; ++x) ++c0[row[3 * x]];
      pending += w;
      // Tested once per row: before a row pending is below 2^30, and a row adds fewer than 2^31
      // pixels, so no counter gets near 2^32.
      if (pending >= (int64_t{1} << 30)) {
        fold();
        pending = 0;
      }
    }
    // Brings in what was counted since the last fold, which for most bands is everything.
    fold();
    return;
  }
  if (plane == cpSaturationHSV || plane == cpValue) {
    // One row of plane bytes, filled anew for each row and then counted like a single channel.
    std::vector<uint8_t> values(static_cast<size_t>(w));
    std::vector<uint32_t> parts(4 * 256, 0);
    for (int32_t y = y0; y < y1; ++y) {
      colors_detail::PlaneByteRow(plane, bitmap.ScanLine(y), w, values.data());
      int32_t x = 0;
      // Pixel k of a group of four goes to table k, which starts at 256 * k.
      for (; x + 4 <= w; x += 4)
        for (int k = 0; k < 4; ++k) ++parts[256 * k + values[x + k]];
      for (; x < w; ++x) ++parts[values[x]];
    }
    for (int v = 0; v < 256; ++v)
      counts[v] += int64_t{parts[v]} + parts[256 + v] + parts[512 + v] + parts[768 + v];
    return;
  }
  if (plane == cpHueHSV) {
    // Four tables, so that neighbouring pixels of one hue do not wait for each other; a
    // band holds far fewer than 2^32 pixels.
    std::vector<uint16_t> hues(static_cast<size_t>(w));
    std::vector<uint32_t> parts(4 * 360, 0);
    for (int32_t y = y0; y < y1; ++y) {
      colors_detail::HueRow(bitmap.ScanLine(y), w, hues.data());
      int32_t x = 0;
      for (; x + 4 <= w; x += 4)
        for (int k = 0; k < 4; ++k) ++parts[360 * k + hues[x + k]];
      for (; x < w; ++x) ++parts[hues[x]];
    }
    for (int v = 0; v < 360; ++v)
      counts[v] += int64_t{parts[v]} + parts[360 + v] + parts[720 + v] + parts[1080 + v];
    return;
  }
  // The remaining planes, the CMYK components and the intensity, are worked out pixel by pixel.
  // The value is the index, so it must lie below 360.
  for (int32_t y = y0; y < y1; ++y) {
    const TRGBTriple* row = Row(bitmap, y);
    for (int32_t x = 0; x < w; ++x) ++counts[PlaneValue(plane, row[x])];
  }
}

// Counts of the plane values over the whole bitmap: one table per band of rows, added
// in band order.
TPlaneCounts CountPlaneValues(const TBitmap& bitmap, TColorPlane plane) {
  const int32_t height = bitmap.Height();
  const int64_t band = BandFor(16 * int64_t{bitmap.Width()});
  // With a table for each band, threads never raise the same counter and need no lock.
  std::vector<TPlaneCounts> partial(static_cast<size_t>(BandCount(height, band)));
  ParallelBands(height, band, [&](int64_t begin, int64_t end) {
    // Relies on bands starting at multiples of band: with band 64, the rows from 128 on use table
    // 2.
    TPlaneCounts& counts = partial[static_cast<size_t>(begin / band)];
    counts.fill(0);
    CountRows(bitmap, plane, static_cast<int32_t>(begin), static_cast<int32_t>(end), counts);
  });
  // The counts are integers, so the total does not depend on how the rows were split.
  TPlaneCounts total{};
  for (const TPlaneCounts& counts : partial)
    for (int v = 0; v < 360; ++v) total[v] += counts[v];
  return total;
}

// A double that holds an integer exactly, with room for adding up to 2^52 more.
bool ExactInteger(double x) {
  // Below 2^52, adding up to 2^52 more stays within 2^53, up to which a double holds every
  // integer. A NaN fails the first test and an infinity the second.
  return x == std::floor(x) && std::fabs(x) < 4503599627370496.0;
}

}  // namespace

// ---- TDescriptiveStatistics

void TDescriptiveStatistics::NextValue(const double value) {
  // Keeps only running sums, so values need no storage. The two comparisons are independent
  // because the first value after ResetValues has to become both maximum and minimum.
  ++FCount;
  FSum += value;
  FSumOfSquares += value * value;
  if (value > FMaximum) FMaximum = value;
  if (value < FMinimum) FMinimum = value;
}

double TDescriptiveStatistics::MeanValue() const {
  // Without values there is no mean; the marker value is returned instead of dividing by zero.
  if (FCount == 0) return kUndefinedStatistic;
  return FSum / FCount;
}

double TDescriptiveStatistics::StandardDeviation() const {
  // The divisor is FCount - 1, so a single value has no deviation. Example: 2, 4, 6 give sum 12
  // and squares 56, hence (56 - 144 / 3) / 2 = 4 and a deviation of 2.
  if (FCount < 2) return kUndefinedStatistic;
  // Rounding can take the difference of a constant series a little below zero.
  double variance = (FSumOfSquares - FSum * FSum / FCount) / (FCount - 1);
  return std::sqrt(std::max(variance, 0.0));
}

// The limits start out crossed, maximum at the bottom and minimum at the top, so that the first
// ordinary value replaces both. Until then they do not describe data.
void TDescriptiveStatistics::ResetValues() {
  FCount = 0;
  FMaximum = -kMaxDouble;
  FMinimum = kMaxDouble;
  FSum = 0;
  FSumOfSquares = 0;
}

// ---- TRGBStatistics

TRGBStatistics::TRGBStatistics()
    : FRed(std::make_unique<TDescriptiveStatistics>()),
      FGreen(std::make_unique<TDescriptiveStatistics>()),
      FBlue(std::make_unique<TDescriptiveStatistics>()) {}

TRGBStatistics::~TRGBStatistics() = default;

void TRGBStatistics::NextRGBTriple(const TRGBTriple& pixel) {
  FRed->NextValue(pixel.rgbtRed);
  FGreen->NextValue(pixel.rgbtGreen);
  FBlue->NextValue(pixel.rgbtBlue);
}

// The three channels are fed and reset together, so the count of red is the count of pixels.
int32_t TRGBStatistics::PixelCount() const {
  return FRed->Count();
}

void TRGBStatistics::ResetValues() {
  FRed->ResetValues();
  FGreen->ResetValues();
  FBlue->ResetValues();
}

// ---- plane operations

void GetBitmapStatistics(const TBitmap& bitmap, TColorPlane plane,
                         TDescriptiveStatistics& statistics) {
  // Adds to what statistics already holds and resets nothing, so several bitmaps can be gathered
  // by successive calls.
  Require24Bit(bitmap, "GetBitmapStatistics");
  if (plane == cp8bit)
    throw EGraphicFormat("GetBitmapStatistics:  The 8-bit plane has no values in a 24-bit bitmap.");
  // Widened before the multiplication, so that the product cannot wrap in 32 bits.
  const int64_t pixels = int64_t{bitmap.Width()} * bitmap.Height();
  // The values are whole numbers: while every partial sum stays an exact integer, the
  // order of the additions cannot change the result, so the values may be counted first.
  if (ExactInteger(statistics.FSum) && ExactInteger(statistics.FSumOfSquares) &&
      int64_t{statistics.FCount} + pixels <= INT32_MAX) {
    // The counts stand in for the single values: each sum is count times value. At most 2^31
    // pixels of 359 squared come to about 2.8e14, well below 2^52, so the exactness that was
    // tested for holds to the end.
    const TPlaneCounts counts = CountPlaneValues(bitmap, plane);
    int64_t sum = 0, squares = 0;
    int lowest = -1, highest = -1;
    for (int v = 0; v < 360; ++v) {
      // Values that do not occur must not touch lowest and highest.
      if (counts[v] == 0) continue;
      sum += counts[v] * v;
      squares += counts[v] * v * v;
      // v rises, so the first value found is the minimum and the last one found is the maximum.
      if (lowest < 0) lowest = v;
      highest = v;
    }
    // A bitmap without pixels leaves the statistics as they were, limits included.
    if (highest < 0) return;
    statistics.FCount += static_cast<int32_t>(pixels);
    statistics.FSum += static_cast<double>(sum);
    statistics.FSumOfSquares += static_cast<double>(squares);
    // Merged with the earlier limits, since statistics may already hold values from other bitmaps.
    statistics.FMaximum = std::max<double>(statistics.FMaximum, highest);
    statistics.FMinimum = std::min<double>(statistics.FMinimum, lowest);
    return;
  }
  // With fractional or very large sums the rounding depends on the order of the additions, so here
  // the values go through NextValue one by one, from the last row and pixel back to the first.
  for (int32_t y = bitmap.Height() - 1; y >= 0; --y) {
    const TRGBTriple* row = Row(bitmap, y);
    for (int32_t x = bitmap.Width() - 1; x >= 0; --x)
      statistics.NextValue(PlaneValue(plane, row[x]));
  }
}

void GetHistogram(const TBitmap& bitmap, TColorPlane plane, THistogram& histogram) {
  const TPixelFormat format = bitmap.PixelFormat();
  if (format != pf8bit && format != pf24bit)
    throw EGraphicFormat("GetHistogram:  Bitmap must be 8-bit or 24-bit.");
  if (format == pf24bit && plane == cp8bit)
    throw EGraphicFormat("GetHistogram:  The 8-bit plane has no values in a 24-bit bitmap.");
  // The format errors above leave the caller's histogram untouched; from here on its old contents
  // are gone.
  histogram.fill(0);
  if (format == pf8bit) {
    if (plane != cp8bit)
      throw EGraphicFormat("GetHistogram:  Attempting to extract color plane from 8-bit bitmap.");
    const int32_t height = bitmap.Height();
    const int64_t band = BandFor(4 * int64_t{bitmap.Width()});
    std::vector<THistogram> partial(static_cast<size_t>(BandCount(height, band)));
    ParallelBands(height, band, [&](int64_t begin, int64_t end) {
      THistogram& counts = partial[static_cast<size_t>(begin / band)];
      counts.fill(0);
      for (int64_t y = begin; y < end; ++y) {
        const uint8_t* row = bitmap.ScanLine(static_cast<int32_t>(y));
        // The stored byte itself is counted; no palette is looked up.
        for (int32_t x = 0; x < bitmap.Width(); ++x) ++counts[row[x]];
      }
    });
    for (const THistogram& counts : partial)
      for (int v = 0; v < 256; ++v) histogram[v] += counts[v];
    return;
  }
  const TPlaneCounts counts = CountPlaneValues(bitmap, plane);
  if (plane == cpHueHSV) {
    // 360 hues share 256 entries, so this has to add rather than assign: hues 0 and 1 both fall on
    // byte 0, while hue 2 gives 510 / 359 = 1.
    for (int h = 0; h < 360; ++h) histogram[HueScale()[h]] += static_cast<int32_t>(counts[h]);
  } else {
    for (int v = 0; v < 256; ++v) histogram[v] = static_cast<int32_t>(counts[v]);
  }
}

namespace {

TColor BarColor(TColorPlane plane, int i) {
  const uint8_t v = static_cast<uint8_t>(i);
  switch (plane) {
    case cpRGB:
    case cpValue:
    case cpIntensity:
      return RGB(v, v, v);
    case cpRed:
      return RGB(v, 0, 0);
    case cpGreen:
      return RGB(0, v, 0);
    case cpBlue:
      return RGB(0, 0, v);
    case cpHueHSV: {
      // Turns the histogram's hue byte back into degrees at full saturation and value, so each bar
      // has the colour it counts: entry 128 gives 128 * 359 / 255 = 180.
      TRGBTriple t;
      HSVtoRGB({i * 359 / 255, 255, 255}, t);
      return RGBtoColor(t);
    }
    // Saturation and the CMYK planes have no colour scale of their own here.
    default:
      return clBlack;
  }
}

}  // namespace

void DrawHistogram(TColorPlane plane, const THistogram& histogram, TCanvas& canvas,
                   TColor gridColor, TColor textColor) {
  // The margin left of the bars, where the counts are written. With 256 bars of one pixel each the
  // clip rectangle has to end at exactly 300.
  constexpr int32_t kLeft = 44;
  canvas.Pen.Style = psSolid;
  const TRect clip = canvas.ClipRect();
  const int32_t textHeight = canvas.TextHeight("X");
  // The height of the bar area; the text height and 12 more pixels stay free below it for tick
  // marks and numbers.
  const int32_t d = clip.Bottom - (textHeight + 12);
  const auto [minCount, maxCount] = std::minmax_element(histogram.begin(), histogram.end());
  // The largest count sets the scale, so the tallest bar spans the full height. The test below
  // also keeps a zero from becoming the divisor.
  const int32_t m = *maxCount, n = *minCount;
  // A chart needs the exact width and at least one row for its bars.
  if (clip.Right != kLeft + 256 || m <= 0 || d < 1) return;

  for (int i = 0; i < 256; ++i) {
    // 64-bit product: large counts must not wrap.
    const int64_t b = Round(static_cast<double>(int64_t{histogram[i]} * d) / m);
    // Empty entries, and counts so small that they round to nothing, get no bar. Example: with d =
    // 100 and m = 400, a count of 100 gives b = 25 and a line from row 99 to 74, while a count of
    // 1 gives none.
    if (b <= 0) continue;
    canvas.Pen.Color = BarColor(plane, i);
    canvas.MoveTo(kLeft + i, d - 1);
    canvas.LineTo(kLeft + i, static_cast<int32_t>(d - 1 - b));
  }

  canvas.Pen.Color = gridColor;
  // A tick for every ten values from 0 to 250; those at multiples of 50 are longer.
  for (int k = 0; k <= 25; ++k) {
    canvas.MoveTo(kLeft + 10 * k, d - 1);
    canvas.LineTo(kLeft + 10 * k, k % 5 == 0 ? d + 9 : d + 5);
  }
  // Lines at the top and at each fifth below it: with d = 100 at rows 0, 20, 40, 60 and 80.
  for (int k = 0; k <= 4; ++k) {
    canvas.MoveTo(kLeft, k * d / 5);
    canvas.LineTo(clip.Right - 1, k * d / 5);
  }

  canvas.Font.Color = textColor;
  // A clear brush keeps the text from painting a background box over the chart.
  canvas.Brush.Style = bsClear;
  const std::string top = IntToStr(m), bottom = IntToStr(n);
  // The text width is subtracted so that numbers of any length end two pixels left of the bars.
  canvas.TextOut(kLeft - 2 - canvas.TextWidth(top), 0, top);
  canvas.TextOut(kLeft - 2 - canvas.TextWidth(bottom), d, bottom);
  canvas.TextOut(46, d + textHeight - 5, "0");
  canvas.TextOut(clip.Right - canvas.TextWidth("250 "), d + textHeight - 5, "250");
}

namespace {

// Keeps the low byte only, so v has to lie within 0..255.
inline TRGBTriple Grey(int32_t v) {
  const uint8_t g = static_cast<uint8_t>(v);
  return RGBTriple(g, g, g);
}

// The flag colored matters for the composite, red, green and blue planes; the others come out grey
// either way.
inline void PlanePixel(TColorPlane plane, bool colored, const TRGBTriple& s, TRGBTriple& d) {
  switch (plane) {
    case cpRGB:
      d = colored ? s : Grey(RGBIntensity(s));
      break;
    case cpRed:
      d = colored ? RGBTriple(s.rgbtRed, 0, 0) : Grey(s.rgbtRed);
      break;
    case cpGreen:
      d = colored ? RGBTriple(0, s.rgbtGreen, 0) : Grey(s.rgbtGreen);
      break;
    case cpBlue:
      d = colored ? RGBTriple(0, 0, s.rgbtBlue) : Grey(s.rgbtBlue);
      break;
    case cpHueHSV:
      // Degrees exceed a byte and are scaled first: hue 340 gives 86700 / 359 = 241.
      d = Grey(HueScale()[FastHue(s)]);
      break;
    // A 24-bit source has no such plane, so the destination pixel keeps its value.
    case cp8bit:
      break;
    default:
      d = Grey(PlaneValue(plane, s));
  }
}

}  // namespace

void GetImagePlane(TColorPlane plane, bool coloredOutput, const TBitmap& source,
                   TBitmap& destination) {
  Require24Bit(source, "GetImageSpace");
  // The destination is not resized. If it is larger than the source, the pixels beyond the
  // source's width and height keep their contents.
  if (destination.PixelFormat() != pf24bit || destination.Width() < source.Width() ||
      destination.Height() < source.Height())
    throw EGraphicFormat(
        "GetImageSpace:  Destination must be a 24-bit bitmap at least as large as the source.");
  // Every pixel depends on its own source pixel only, so the bands may run in any order.
  ForRowBands(source.Height(), 16 * int64_t{source.Width()}, [&](int32_t y0, int32_t y1) {
    // Allocated inside the band, so that bands running at the same time do not share the buffer.
    std::vector<uint8_t> values(static_cast<size_t>(source.Width()));
    for (int32_t y = y0; y < y1; ++y) {
      // On true, values holds the plane's bytes for the row and is written out as grey; on false
      // the loop below handles the row pixel by pixel.
      if (colors_detail::PlaneByteRow(plane, source.ScanLine(y), source.Width(), values.data())) {
        colors_detail::GreyRow(values.data(), source.Width(), destination.ScanLine(y));
        continue;
      }
      const TRGBTriple* in = Row(source, y);
      TRGBTriple* out = Row(destination, y);
      for (int32_t x = source.Width() - 1; x >= 0; --x)
        PlanePixel(plane, coloredOutput, in[x], out[x]);
    }
  });
}

namespace {

// What GetPlane can extract. Lightness comes from HSL and has no counterpart among the planes of
// PlaneValue.
enum class TPlaneKind { Red, Green, Blue, Hue, Saturation, Value, Lightness };

void GetPlane(TBitmap& source, TBitmap& destination, TPlaneKind kind, const char* operation) {
  Require24Bit(source, operation);
  // Done once before the bands start, because they write straight into the destination's rows.
  SetBitmapsEql(source, destination);
  ForRowBands(source.Height(), 16 * int64_t{source.Width()}, [&](int32_t y0, int32_t y1) {
    // Hue, saturation and value name the plane for the row kernel. The other kinds pass cp8bit and
    // get their pixels from the switch below.
    const TColorPlane rowPlane = kind == TPlaneKind::Hue          ? cpHueHSV
                                 : kind == TPlaneKind::Saturation ? cpSaturationHSV
                                 : kind == TPlaneKind::Value      ? cpValue
                                                                  : cp8bit;
    std::vector<uint8_t> values(static_cast<size_t>(source.Width()));
    for (int32_t y = y0; y < y1; ++y) {
      // The whole row is read before it is written, so in place works too.
      if (colors_detail::PlaneByteRow(rowPlane, source.ScanLine(y), source.Width(),
                                      values.data())) {
        colors_detail::GreyRow(values.data(), source.Width(), destination.ScanLine(y));
        continue;
      }
      const TRGBTriple* in = Row(source, y);
      TRGBTriple* out = Row(destination, y);
      for (int32_t x = source.Width() - 1; x >= 0; --x) {
        // A copy, not a reference: in place, out[x] is the same memory as in[x].
        const TRGBTriple s = in[x];
        switch (kind) {
          case TPlaneKind::Red:
            out[x] = RGBTriple(s.rgbtRed, 0, 0);
            break;
          case TPlaneKind::Green:
            out[x] = RGBTriple(0, s.rgbtGreen, 0);
            break;
          case TPlaneKind::Blue:
            out[x] = RGBTriple(0, 0, s.rgbtBlue);
            break;
          case TPlaneKind::Hue:
            out[x] = Grey(HueScale()[FastHue(s)]);
            break;
          case TPlaneKind::Saturation:
            out[x] = Grey(RGBSaturation(s));
            break;
          case TPlaneKind::Value:
            out[x] = Grey(RGBValue(s));
            break;
          case TPlaneKind::Lightness: {
            THSLTriple hsl;
            RGBtoHSL(s, hsl);
            out[x] = Grey(hsl.hslLightness);
            break;
          }
        }
      }
    }
  });
}

}  // namespace

// The seven functions from here on differ in the kind they pass and in the name reported when the
// source is not 24-bit. Red, green and blue keep their colour; hue, saturation, value and
// lightness come out as grey levels.
void GetRedPlane(TBitmap& source, TBitmap& destination) {
  GetPlane(source, destination, TPlaneKind::Red, "GetRedPlane");
}
void GetGreenPlane(TBitmap& source, TBitmap& destination) {
  GetPlane(source, destination, TPlaneKind::Green, "GetGreenPlane");
}
void GetBluePlane(TBitmap& source, TBitmap& destination) {
  GetPlane(source, destination, TPlaneKind::Blue, "GetBluePlane");
}
void GetHuePlane(TBitmap& source, TBitmap& destination) {
  GetPlane(source, destination, TPlaneKind::Hue, "GetHuePlane");
}
void GetSatPlane(TBitmap& source, TBitmap& destination) {
  GetPlane(source, destination, TPlaneKind::Saturation, "GetSatPlane");
}
void GetValPlane(TBitmap& source, TBitmap& destination) {
  GetPlane(source, destination, TPlaneKind::Value, "GetValPlane");
}
void GetLigPlane(TBitmap& source, TBitmap& destination) {
  GetPlane(source, destination, TPlaneKind::Lightness, "GetLigPlane");
}

// ---- descriptions

std::string GetPixelformatString(TPixelFormat format) {
  switch (format) {
    case pfDevice:
      return "Device";
    case pf1bit:
      return "1 bit";
    case pf4bit:
      return "4 bit";
    case pf8bit:
      return "8 bit";
    case pf15bit:
      return "15 bit";
    case pf16bit:
      return "16 bit";
    case pf24bit:
      return "24 bit";
    case pf32bit:
      return "32 bit";
    default:
      return "Unknown";
  }
}

std::string GetColorPlaneString(TColorPlane plane) {
  // The plane is used as the index, so the twelve names must keep the order of the enumeration
  // from cpRGB, as 0, to cpIntensity, as 11.
  static const char* const kNames[] = {
      "RGB Composite", "Red",  "Green",   "Blue",   "Hue (HSV)",    "Saturation (HSV)",
      "Value (HSV)",   "Cyan", "Magenta", "Yellow", "Black (CMYK)", "RGB Intensity"};
  // Values outside the table give an empty string instead of reading past its ends.
  if (plane < cpRGB || plane > cpIntensity) return "";
  return kNames[plane];
}

// A 640 by 480 bitmap of 24 bits gives "640 by 480 pixels by 24 bit color".
std::string GetBitmapDimensionsString(const TBitmap& bitmap) {
  return IntToStr(bitmap.Width()) + " by " + IntToStr(bitmap.Height()) + " pixels by " +
         GetPixelformatString(bitmap.PixelFormat()) + " color";
}

}  // namespace trel
