// Row kernels and helpers shared by the files of trel_colors.
#pragma once

#include <cstdint>
#include <string>

#include <trel/core/trel_basedef.h>
#include <trel/platform/threads.h>

namespace trel::colors_detail {

// The HSV hue (degrees 0..359, as RGBtoHSV gives it) of width 24-bit pixels.
void HueRow(const uint8_t* pixels, int32_t width, uint16_t* hue);
// The hue scaled to a byte, hue * 255 div 359, of width 24-bit pixels.
void ScaledHueRow(const uint8_t* pixels, int32_t width, uint8_t* value);
// RGBValue and RGBSaturation of width 24-bit pixels.
void ValueRow(const uint8_t* pixels, int32_t width, uint8_t* value);
void SaturationRow(const uint8_t* pixels, int32_t width, uint8_t* value);
// The byte plane values of the planes that have row kernels (the hue scaled as above,
// saturation, value); false for the others.
bool PlaneByteRow(TColorPlane plane, const uint8_t* pixels, int32_t width, uint8_t* value);
// Grey 24-bit pixels of width byte values.
void GreyRow(const uint8_t* value, int32_t width, uint8_t* pixels);
// The bytes of RGBtoHSVImage of width 24-bit pixels: value, saturation, scaled hue.
void HSVBytesRow(const uint8_t* pixels, int32_t width, uint8_t* out);

inline void Require24Bit(const TBitmap& bitmap, const char* operation) {
  if (bitmap.PixelFormat() != pf24bit)
    throw EGraphicFormat(std::string(operation) + ":  Bitmap must be 24-bit color.");
}

// Calls rows(y0, y1) for bands of the rows 0 .. height - 1 on every core.
template <typename RowsFn>
void ForRowBands(int32_t height, int64_t rowWork, RowsFn rows) {
  ParallelBands(height, BandFor(rowWork), [&](int64_t begin, int64_t end) {
    rows(static_cast<int32_t>(begin), static_cast<int32_t>(end));
  });
}

}  // namespace trel::colors_detail
