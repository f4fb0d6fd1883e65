/// @file
/// The imaging core: colour records (trel_basedef_colors.h), clamping and wrapping of
/// values, gamma, byte order, the TIFF predictor, bitmap shaping and the library's
/// exception classes.
#pragma once

#include <cstdint>
#include <vector>

#include <trel/core/trel_basedef_colors.h>
#include <trel/export.h>
#include <trel/platform/graphics.h>
#include <trel/platform/sysutils.h>

TREL_API_BEGIN
namespace trel {

// The library's exception classes; each carries only a message.
/// Raised by the effects and the filter files (a wrong pixel format:
/// `"<operation>:  Bitmap must be 24-bit color."`).
TREL_DECLARE_EXCEPTION(EGraphicEffects, Exception)
/// Raised by conversions and for broken internal state (a null kernel).
TREL_DECLARE_EXCEPTION(EGraphicConvert, Exception)
/// Raised by the file readers for bad image data and file formats (through
/// TRELReportError while TRELRaiseErrors is on).
TREL_DECLARE_EXCEPTION(EGraphicFormat, Exception)

/// The address of a bitmap row (TBitmap::ScanLine).
using TScanLine = uint8_t*;
/// An array of unsigned 32-bit counts (histograms).
using TCardinalArray = std::vector<uint32_t>;
/// A two-dimensional mask, indexed [x][y] (the magic wand's selection).
using TBool2dArray = std::vector<std::vector<bool>>;

/// Progress callback: minimum, maximum, position. Empty means no reports.
using TProgressProc = std::function<void(int32_t, int32_t, int32_t)>;

/// high if x > high, low if x < low, else x.
int32_t TrimInt(int32_t low, int32_t high, int32_t x);
/// high if x >= high, low if x < low, else Trunc(x).
int32_t TrimReal(int32_t low, int32_t high, double x);
/// Wraps once with period high - low: LoopInt(0, 359, 365) = 6.
int32_t LoopInt(int32_t low, int32_t high, int32_t x);
/// As LoopInt in floating point, then rounded.
int32_t LoopReal(int32_t low, int32_t high, double x);

int32_t MaxInt2(int32_t a, int32_t b);  ///< the larger of a and b
int32_t MinInt2(int32_t a, int32_t b);  ///< the smaller of a and b
double MaxDouble2(double a, double b);  ///< the larger of a and b
double MinDouble2(double a, double b);  ///< the smaller of a and b
/// The smallest and the largest of three integers.
void MinMaxInt3(int32_t a, int32_t b, int32_t c, int32_t& minimum, int32_t& maximum);
/// The smallest and the largest of three doubles.
void MinMaxDouble3(double a, double b, double c, double& minimum, double& maximum);
/// First smallest (largest) element; an empty array gives 0.
double xMinValue(const std::vector<double>& values);
/// The largest element, as xMinValue.
double xMaxValue(const std::vector<double>& values);
/// The smallest integer element, as xMinValue.
int32_t xMinIntValue(const std::vector<int32_t>& values);
/// The largest integer element, as xMinValue.
int32_t xMaxIntValue(const std::vector<int32_t>& values);

/// The smallest integer not below x.
int32_t xCeil(long double x);
/// The largest integer not above x.
int32_t xFloor(long double x);
/// The angle of (x, y) in radians, -pi..pi.
long double xArcTan2(long double y, long double x);
/// Arguments outside -1..1 give NaN, as the square root of a negative number does.
long double xArcCos(long double x);
/// The arc sine; arguments outside -1..1 give NaN, as for xArcCos.
long double xArcSin(long double x);

/// 255 * (value / 255)^gamma + 0.5; values above 255 count as 255, 0 and below give 0.
double CalculateGamma(double gamma, int32_t value);
/// CalculateGamma clamped to 0..255 with TrimReal.
int32_t IntGamma(double gamma, int32_t value);

/// value with its four bytes in reverse order.
uint32_t SwapL(uint32_t value);
/// Swaps the bytes of count 16-bit words in place.
void SwapS(void* buffer, int32_t count);
/// Undo horizontal differencing over count + 1 pixels of 1, 3 or 4 bytes. This one: pixels
/// of 1 byte.
void Deprediction1(void* buffer, int32_t count);
/// Deprediction1 for pixels of 3 bytes.
void Deprediction3(void* buffer, int32_t count);
/// Deprediction1 for pixels of 4 bytes.
void Deprediction4(void* buffer, int32_t count);

/// The destination gets the source's pixel format, width and height, and a copy of a
/// palette format's palette. Pixels are not copied. Nothing happens when both are one.
void SetBitmapsEql(TBitmap& source, TBitmap& destination);
/// SetBitmapsEql, then the pixels (plain source copy).
void CopyBitmap(TBitmap& source, TBitmap& destination);

/// Draws the whole bitmap stretched into rect of the canvas through a device-independent
/// copy of its pixels, so that it works on any device canvas.
void PrintBitmap(TCanvas& canvas, const TRect& rect, TBitmap& bitmap);

}  // namespace trel
TREL_API_END
