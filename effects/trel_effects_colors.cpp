// Colour adjustments: brightness, contrast, HSL and RGB shifts and gamma. Every
// adjustment but the HSL shift is a per-channel table of 256 bytes.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "effects/trel_effects.h"
#include "effects/trel_effects_internal.h"

namespace trel {

using namespace effects_detail;

namespace {

using TChannelTable = std::array<uint8_t, 256>;

// v clamped to 0..255; wide enough that no offset overflows.
inline uint8_t ClampWide(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

TChannelTable IdentityTable() {
  TChannelTable table;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  return table;
}

// TrimReal(0, 255, offset + value) for every value.
TChannelTable OffsetTable(int32_t offset) {
  TChannelTable table;
  for (int i = 0; i < 256; ++i) table[i] = ClampWide(int64_t{offset} + i);
  return table;
}

// Brightness, contrast and the RGB shift convert both bitmaps to 24 bits first.
void PrepareTrueColor(TBitmap& source, TBitmap& destination) {
  source.SetPixelFormat(pf24bit);
  destination.SetPixelFormat(pf24bit);
  destination.SetWidth(source.Width());
  destination.SetHeight(source.Height());
}

}  // namespace

namespace effects_detail {

void ApplyChannelTables(TBitmap& source, TBitmap& destination, const uint8_t* blue,
                        const uint8_t* green, const uint8_t* red, const TProgressProc& progress) {
  const int32_t width = source.Width(), height = source.Height();
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  for (int32_t y = 0; y < height; ++y) {
    ReportRow(progress, y, height);
    const uint8_t* s = in[y];
    uint8_t* d = out[y];
    int32_t x = 0;
    // Four pixels are twelve bytes: three 32-bit words written at once.
    for (; x + 4 <= width; x += 4, s += 12, d += 12) {
      uint32_t w[3];
      w[0] = blue[s[0]] | green[s[1]] << 8 | red[s[2]] << 16 | uint32_t{blue[s[3]]} << 24;
      w[1] = green[s[4]] | red[s[5]] << 8 | blue[s[6]] << 16 | uint32_t{green[s[7]]} << 24;
      w[2] = red[s[8]] | blue[s[9]] << 8 | green[s[10]] << 16 | uint32_t{red[s[11]]} << 24;
      std::memcpy(d, w, 12);
    }
    for (; x < width; ++x, s += 3, d += 3) {
      const uint8_t b = blue[s[0]], g = green[s[1]], r = red[s[2]];
      d[0] = b, d[1] = g, d[2] = r;
    }
  }
}

}  // namespace effects_detail

void AdjustBrightness(TBitmap& source, TBitmap& destination, int32_t amount, bool red, bool green,
                      bool blue, const TProgressProc& progress) {
  PrepareTrueColor(source, destination);
  const TChannelTable shifted = OffsetTable(amount), same = IdentityTable();
  ApplyChannelTables(source, destination, (blue ? shifted : same).data(),
                     (green ? shifted : same).data(), (red ? shifted : same).data(), progress);
}

void AdjustContrast(TBitmap& source, TBitmap& destination, int32_t amount, bool red, bool green,
                    bool blue, const TProgressProc& progress) {
  PrepareTrueColor(source, destination);
  TChannelTable table;
  for (int32_t i = 0; i < 256; ++i) {
    // 64 bits: the product of any amount fits; the division truncates toward zero.
    const int64_t step = int64_t{std::abs(128 - i)} * amount / 256;
    table[i] = ClampWide(i <= 126 ? i - step : i + step);
  }
  const TChannelTable same = IdentityTable();
  ApplyChannelTables(source, destination, (blue ? table : same).data(),
                     (green ? table : same).data(), (red ? table : same).data(), progress);
}

void AdjustHSL(TBitmap& source, TBitmap& destination, int32_t hueOffset, int32_t saturationOffset,
               int32_t lightnessOffset, const TProgressProc& progress) {
  PrepareTrueColor(source, destination);
  const int32_t width = source.Width(), height = source.Height();
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  // LoopInt(0, 359, hue + offset) on 64 bits, kept in the 32-bit range afterwards.
  auto wrap = [](int64_t hue) {
    if (hue > 359) hue = hue - 359;
    if (hue < 0) hue = hue + 359;
    return static_cast<int32_t>(std::clamp<int64_t>(hue, INT32_MIN, INT32_MAX));
  };
  for (int32_t y = 0; y < height; ++y) {
    ReportRow(progress, y, height);
    const auto* s = reinterpret_cast<const TRGBTriple*>(in[y]);
    auto* d = reinterpret_cast<TRGBTriple*>(out[y]);
    for (int32_t x = 0; x < width; ++x) {
      THSLTriple hsl;
      RGBtoHSL(s[x], hsl);
      hsl.hslHue = wrap(int64_t{hsl.hslHue} + hueOffset);
      hsl.hslSaturation = ClampWide(int64_t{hsl.hslSaturation} + saturationOffset);
      hsl.hslLightness = ClampWide(int64_t{hsl.hslLightness} + lightnessOffset);
      TRGBTriple pixel;
      HSLtoRGB(hsl, pixel);
      d[x] = pixel;
    }
  }
}

void AdjustRGB(TBitmap& source, TBitmap& destination, int32_t redOffset, int32_t greenOffset,
               int32_t blueOffset, const TProgressProc& progress) {
  PrepareTrueColor(source, destination);
  const TChannelTable r = OffsetTable(redOffset), g = OffsetTable(greenOffset),
                      b = OffsetTable(blueOffset);
  ApplyChannelTables(source, destination, b.data(), g.data(), r.data(), progress);
}

void AdjustGamma(TBitmap& source, TBitmap& destination, double gamma,
                 const TProgressProc& progress) {
  Require24Bit(source, "AdjustGamma");
  SetBitmapsEql(source, destination);
  TChannelTable table;
  for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(IntGamma(gamma, i));
  ApplyChannelTables(source, destination, table.data(), table.data(), table.data(), progress);
}

}  // namespace trel
