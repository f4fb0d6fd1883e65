/// @file
/// Basic value types of the platform: colours, points and rectangles.
#pragma once

#include <cstdint>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// 0x00BBGGRR; values with the top byte set are special (clNone, clDefault).
using TColor = int32_t;

/// @name Named colours
///@{
constexpr TColor clBlack = 0x000000;    ///< black
constexpr TColor clMaroon = 0x000080;   ///< dark red
constexpr TColor clGreen = 0x008000;    ///< dark green
constexpr TColor clOlive = 0x008080;    ///< dark yellow
constexpr TColor clNavy = 0x800000;     ///< dark blue
constexpr TColor clPurple = 0x800080;   ///< dark magenta
constexpr TColor clTeal = 0x808000;     ///< dark cyan
constexpr TColor clGray = 0x808080;     ///< grey 128
constexpr TColor clSilver = 0xC0C0C0;   ///< grey 192
constexpr TColor clRed = 0x0000FF;      ///< red
constexpr TColor clLime = 0x00FF00;     ///< green
constexpr TColor clYellow = 0x00FFFF;   ///< yellow
constexpr TColor clBlue = 0xFF0000;     ///< blue
constexpr TColor clFuchsia = 0xFF00FF;  ///< magenta
constexpr TColor clAqua = 0xFFFF00;     ///< cyan
constexpr TColor clWhite = 0xFFFFFF;    ///< white
///@}
/// No colour (a transparent colour not set).
constexpr TColor clNone = 0x1FFFFFFF;
/// The default colour (TBitmap::SetTransparentColor: back to automatic).
constexpr TColor clDefault = 0x20000000;

/// The red byte of a colour.
constexpr uint8_t GetRValue(TColor c) {
  return static_cast<uint8_t>(c & 0xFF);
}
/// The green byte of a colour.
constexpr uint8_t GetGValue(TColor c) {
  return static_cast<uint8_t>((c >> 8) & 0xFF);
}
/// The blue byte of a colour.
constexpr uint8_t GetBValue(TColor c) {
  // The mask drops the top byte, and any sign bits the shift brings down from a negative colour.
  return static_cast<uint8_t>((c >> 16) & 0xFF);
}
/// The colour of red, green and blue bytes.
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}

/// A point in pixels.
struct TPoint {
  int32_t X = 0;  ///< column
  /// row, 0 at the top
  int32_t Y = 0;
  bool operator==(const TPoint& other) const { return X == other.X && Y == other.Y; }
  bool operator!=(const TPoint& other) const { return !(*this == other); }
};

/// Right and Bottom are exclusive, as on the original platform.
struct TRect {
  int32_t Left = 0;                               ///< first column
  int32_t Top = 0;                                ///< first row
  int32_t Right = 0;                              ///< the column after the last
  int32_t Bottom = 0;                             ///< the row after the last
  int32_t Width() const { return Right - Left; }  ///< Right - Left
  /// Bottom - Top
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect& other) const {
    return Left == other.Left && Top == other.Top && Right == other.Right && Bottom == other.Bottom;
  }
  bool operator!=(const TRect& other) const { return !(*this == other); }
};

/// The point (x, y).
constexpr TPoint Point(int32_t x, int32_t y) {
  return {x, y};
}
/// The rectangle of the given edges (right and bottom exclusive).
constexpr TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {left, top, right, bottom};
}
/// The rectangle of width x height pixels from (left, top).
constexpr TRect Bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  return {left, top, left + width, top + height};
}

}  // namespace trel
TREL_API_END
