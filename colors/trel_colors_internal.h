// Row kernels shared by the files of trel_colors.
#pragma once

#include <cstdint>

#include <trel/core/trel_basedef_colors.h>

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

}  // namespace trel::colors_detail
