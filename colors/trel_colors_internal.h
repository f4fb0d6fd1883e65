// Row kernels shared by the files of trel_colors.
#pragma once

#include <cstdint>

namespace trel::colors_detail {

// The HSV hue (degrees 0..359, as RGBtoHSV gives it) of width 24-bit pixels.
void HueRow(const uint8_t* pixels, int32_t width, uint16_t* hue);
// The hue scaled to a byte, hue * 255 div 359, of width 24-bit pixels.
void ScaledHueRow(const uint8_t* pixels, int32_t width, uint8_t* value);
// Grey 24-bit pixels of width byte values.
void GreyRow(const uint8_t* value, int32_t width, uint8_t* pixels);

}  // namespace trel::colors_detail
