// The imaging core: colour records (trel_basedef_colors.h), clamping and wrapping of
// values, gamma, byte order, the TIFF predictor, bitmap shaping and the library's
// exception classes.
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
TREL_DECLARE_EXCEPTION(EGraphicEffects, Exception)  // effects and filter files
TREL_DECLARE_EXCEPTION(EGraphicConvert, Exception)  // conversions and internal state
TREL_DECLARE_EXCEPTION(EGraphicFormat, Exception)   // image data and file formats

using TScanLine = uint8_t*;
using TCardinalArray = std::vector<uint32_t>;
using TBool2dArray = std::vector<std::vector<bool>>;

// Progress callback: minimum, maximum, position. Empty means no reports.
using TProgressProc = std::function<void(int32_t, int32_t, int32_t)>;

// high if x > high, low if x < low, else x.
int32_t TrimInt(int32_t low, int32_t high, int32_t x);
// high if x >= high, low if x < low, else Trunc(x).
int32_t TrimReal(int32_t low, int32_t high, double x);
// Wraps once with period high - low: LoopInt(0, 359, 365) = 6.
int32_t LoopInt(int32_t low, int32_t high, int32_t x);
// As LoopInt in floating point, then rounded.
int32_t LoopReal(int32_t low, int32_t high, double x);

int32_t MaxInt2(int32_t a, int32_t b);
int32_t MinInt2(int32_t a, int32_t b);
double MaxDouble2(double a, double b);
double MinDouble2(double a, double b);
void MinMaxInt3(int32_t a, int32_t b, int32_t c, int32_t& minimum, int32_t& maximum);
void MinMaxDouble3(double a, double b, double c, double& minimum, double& maximum);
// First smallest (largest) element; an empty array gives 0.
double xMinValue(const std::vector<double>& values);
double xMaxValue(const std::vector<double>& values);
int32_t xMinIntValue(const std::vector<int32_t>& values);
int32_t xMaxIntValue(const std::vector<int32_t>& values);

int32_t xCeil(long double x);
int32_t xFloor(long double x);
long double xArcTan2(long double y, long double x);
// Arguments outside -1..1 give NaN, as the square root of a negative number does.
long double xArcCos(long double x);
long double xArcSin(long double x);

// 255 * (value / 255)^gamma + 0.5; values above 255 count as 255, 0 and below give 0.
double CalculateGamma(double gamma, int32_t value);
// CalculateGamma clamped to 0..255 with TrimReal.
int32_t IntGamma(double gamma, int32_t value);

uint32_t SwapL(uint32_t value);
// Swaps the bytes of count 16-bit words in place.
void SwapS(void* buffer, int32_t count);
// Undo horizontal differencing over count + 1 pixels of 1, 3 or 4 bytes.
void Deprediction1(void* buffer, int32_t count);
void Deprediction3(void* buffer, int32_t count);
void Deprediction4(void* buffer, int32_t count);

// The destination gets the source's pixel format, width and height, and a copy of a
// palette format's palette. Pixels are not copied. Nothing happens when both are one.
void SetBitmapsEql(TBitmap& source, TBitmap& destination);
// SetBitmapsEql, then the pixels (plain source copy).
void CopyBitmap(TBitmap& source, TBitmap& destination);

// Draws the whole bitmap stretched into rect of the canvas through a device-independent
// copy of its pixels, so that it works on any device canvas.
void PrintBitmap(TCanvas& canvas, const TRect& rect, TBitmap& bitmap);

}  // namespace trel
TREL_API_END
