// Clamping, wrapping, gamma, byte order, the TIFF predictor and bitmap shaping.
#include <trel/core/trel_basedef.h>

#include <cmath>
#include <cstring>

namespace trel {

int32_t TrimInt(int32_t low, int32_t high, int32_t x) {
  if (x > high) return high;
  if (x < low) return low;
  return x;
}

// The bounds are compared as doubles before the conversion, so a huge value such as 1e12 gives
// high and never reaches the integer cast. The fraction is dropped: 254.9 within 0..255 gives 254.
int32_t TrimReal(int32_t low, int32_t high, double x) {
  if (x >= high) return high;
  if (x < low) return low;
  return static_cast<int32_t>(Trunc(x));
}

// Shifts by one period at most, so callers must pass values no further out than that. Within
// 0..359, -5 becomes 354, but 800 becomes 441, still outside.
int32_t LoopInt(int32_t low, int32_t high, int32_t x) {
  if (x > high) return low + x - high;
  if (x < low) return x + high - low;
  return x;
}

// Wraps before rounding: 365.4 within 0..359 becomes 6.4 and then 6.
int32_t LoopReal(int32_t low, int32_t high, double x) {
  if (x > high) return static_cast<int32_t>(Round(low + x - high));
  if (x < low) return static_cast<int32_t>(Round(x + high - low));
  return static_cast<int32_t>(Round(x));
}

int32_t MaxInt2(int32_t a, int32_t b) {
  return a > b ? a : b;
}
int32_t MinInt2(int32_t a, int32_t b) {
  return a < b ? a : b;
}
double MaxDouble2(double a, double b) {
  return a > b ? a : b;
}
double MinDouble2(double a, double b) {
  return a < b ? a : b;
}

namespace {

// The inputs are taken by value, so an output may be the same variable as an input. After the
// first two are ordered, the third can replace only one of the bounds.
template <typename T>
void MinMax3(T a, T b, T c, T& minimum, T& maximum) {
  if (a > b) {
    maximum = a;
    minimum = b;
  } else {
    maximum = b;
    minimum = a;
  }
  if (c > maximum)
    maximum = c;
  else if (c < minimum)
    minimum = c;
}

// Better must be a strict comparison; an equal later element then does not replace the earlier
// one.
template <typename T, typename Better>
T FirstExtreme(const std::vector<T>& values, Better better) {
  if (values.empty()) return T{};
  T result = values[0];
  for (const T& v : values)
    if (better(v, result)) result = v;
  return result;
}

}  // namespace

void MinMaxInt3(int32_t a, int32_t b, int32_t c, int32_t& minimum, int32_t& maximum) {
  MinMax3(a, b, c, minimum, maximum);
}

void MinMaxDouble3(double a, double b, double c, double& minimum, double& maximum) {
  MinMax3(a, b, c, minimum, maximum);
}

double xMinValue(const std::vector<double>& values) {
  return FirstExtreme(values, [](double a, double b) { return a < b; });
}
double xMaxValue(const std::vector<double>& values) {
  return FirstExtreme(values, [](double a, double b) { return a > b; });
}
int32_t xMinIntValue(const std::vector<int32_t>& values) {
  return FirstExtreme(values, [](int32_t a, int32_t b) { return a < b; });
}
int32_t xMaxIntValue(const std::vector<int32_t>& values) {
  return FirstExtreme(values, [](int32_t a, int32_t b) { return a > b; });
}

// Trunc cuts toward zero, which is already the ceiling for negative values: -2.5 gives -2. Only a
// positive remainder needs the step up, so 2.1 gives 3.
int32_t xCeil(long double x) {
  int32_t t = static_cast<int32_t>(Trunc(static_cast<double>(x)));
  return x - t > 0 ? t + 1 : t;
}

// The mirror case of xCeil: only a negative remainder needs the step down, so -2.5 is cut to -2
// and becomes -3, while 2.9 stays 2.
int32_t xFloor(long double x) {
  int32_t t = static_cast<int32_t>(Trunc(static_cast<double>(x)));
  return x - t < 0 ? t - 1 : t;
}

long double xArcTan2(long double y, long double x) {
  return std::atan2(y, x);
}
// Takes the angle of the point (x, sqrt(1 - x * x)) on the unit circle. Its height is never
// negative, so results lie in 0..pi; 0.5 gives about 1.047.
long double xArcCos(long double x) {
  return xArcTan2(std::sqrt(1 - x * x), x);
}
// Swaps the two coordinates used by xArcCos, so results lie in -pi/2..pi/2.
long double xArcSin(long double x) {
  return xArcTan2(x, std::sqrt(1 - x * x));
}

double CalculateGamma(double gamma, int32_t value) {
  if (value > 255) value = 255;
  // Zero has no logarithm, so it leaves before the formula and without the added half.
  if (value <= 0) return 0.0;
  // The half makes a later truncation round to the nearest level. Gamma 2 with value 128 gives
  // 64.25 + 0.5 = 64.75, which IntGamma cuts to 64; value 255 gives 255.5, which it limits to 255.
  return 255.0 * std::exp(std::log(value / 255.0) * gamma) + 0.5;
}

int32_t IntGamma(double gamma, int32_t value) {
  return TrimReal(0, 255, CalculateGamma(gamma, value));
}

// For example, 0x11223344 becomes 0x44332211.
uint32_t SwapL(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

// count is in words, so the buffer must hold 2 * count bytes. Working on single bytes means it
// needs no alignment.
void SwapS(void* buffer, int32_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

namespace {

// Each byte is added to the same channel of the next pixel. The order must be ascending, because
// each sum builds on the one just restored: 10, 5, 3 with count 2 becomes 10, 15, 18. The first
// pixel is stored whole, so the buffer must hold (count + 1) * samples bytes.
void Deprediction(void* buffer, int32_t count, int32_t samples) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < samples * count; ++i)
    bytes[i + samples] = static_cast<uint8_t>(bytes[i + samples] + bytes[i]);
}

}  // namespace

void Deprediction1(void* buffer, int32_t count) {
  Deprediction(buffer, count, 1);
}
void Deprediction3(void* buffer, int32_t count) {
  Deprediction(buffer, count, 3);
}
void Deprediction4(void* buffer, int32_t count) {
  Deprediction(buffer, count, 4);
}

void SetBitmapsEql(TBitmap& source, TBitmap& destination) {
  // With one bitmap as both arguments there is nothing to shape, and its palette is not replaced
  // by a copy of itself.
  if (&source == &destination) return;
  destination.SetPixelFormat(source.PixelFormat());
  destination.SetWidth(source.Width());
  destination.SetHeight(source.Height());
  TPixelFormat format = source.PixelFormat();
  // Only these formats store palette indices, so without the source's palette the same pixel
  // values would show other colours.
  if (format == pf1bit || format == pf4bit || format == pf8bit)
    destination.SetPalette(CopyPalette(source.Palette()));
}

void CopyBitmap(TBitmap& source, TBitmap& destination) {
  SetBitmapsEql(source, destination);
  // The canvas may have been left in another copy mode, which would combine the pixels with the
  // old content. The mode stays set afterwards.
  destination.Canvas().CopyMode = cmSrcCopy;
  destination.Canvas().Draw(0, 0, source);
}

void PrintBitmap(TCanvas& canvas, const TRect& rect, TBitmap& bitmap) {
  uint32_t headerSize = 0, imageSize = 0;
  // The sizes are asked first because the pixel buffer must be allocated before GetDIB fills it.
  GetDIBSizes(bitmap, headerSize, imageSize);
  auto info = std::make_unique<TBitmapInfo>();
  std::vector<uint8_t> bits(imageSize);
  // If the pixels cannot be fetched, nothing is drawn and the caller gets no notice.
  if (!GetDIB(bitmap, bitmap.Palette(), *info, bits.data())) return;
  StretchDIBits(canvas.Handle(), rect.Left, rect.Top, rect.Right - rect.Left,
                rect.Bottom - rect.Top, 0, 0, bitmap.Width(), bitmap.Height(), bits.data(), *info,
                DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace trel
