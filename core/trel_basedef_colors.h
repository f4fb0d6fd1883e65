// Pixel and colour records, the colour spaces and planes, and the conversions
// between colour models.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace trel {

#pragma pack(push, 1)
// One pf24bit pixel.
struct TRGBTriple {
  uint8_t rgbtBlue = 0;
  uint8_t rgbtGreen = 0;
  uint8_t rgbtRed = 0;
  bool operator==(const TRGBTriple&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGBTriple) == 3);

struct THSLTriple {
  int32_t hslHue = 0;  // 0..358
  int32_t hslSaturation = 0;
  int32_t hslLightness = 0;
  bool operator==(const THSLTriple&) const = default;
};

struct THSVTriple {
  int32_t hsvHue = 0;  // 0..359
  int32_t hsvSaturation = 0;
  int32_t hsvValue = 0;
  bool operator==(const THSVTriple&) const = default;
};

struct TCMYTriple {
  int32_t cmyCyan = 0;
  int32_t cmyMagenta = 0;
  int32_t cmyYellow = 0;
  bool operator==(const TCMYTriple&) const = default;
};

struct TCMYKQuad {
  uint8_t cmykCyan = 0;
  uint8_t cmykMagenta = 0;
  uint8_t cmykYellow = 0;
  uint8_t cmykBlack = 0;
  bool operator==(const TCMYKQuad&) const = default;
};

struct TYCbCrTriple {
  int32_t ycbcrY = 0;
  int32_t ycbcrCb = 0;
  int32_t ycbcrCr = 0;
  bool operator==(const TYCbCrTriple&) const = default;
};

struct TRGBAQuad {
  uint32_t rgbaRed = 0;
  uint32_t rgbaGreen = 0;
  uint32_t rgbaBlue = 0;
  uint32_t rgbaAlpha = 0;
  bool operator==(const TRGBAQuad&) const = default;
};

struct TBGRAQuad {
  uint32_t bgraBlue = 0;
  uint32_t bgraGreen = 0;
  uint32_t bgraRed = 0;
  uint32_t bgraAlpha = 0;
  bool operator==(const TBGRAQuad&) const = default;
};

struct TCIELABTriple {
  uint8_t cieL = 0;
  uint8_t cieA = 0;
  uint8_t cieB = 0;
  bool operator==(const TCIELABTriple&) const = default;
};

struct TBGRTriple {
  int32_t bgrBlue = 0;
  int32_t bgrGreen = 0;
  int32_t bgrRed = 0;
  bool operator==(const TBGRTriple&) const = default;
};

enum TColorSpace {
  csRGB,
  csHSV,
  csHSL,
  csCMYK,
  csRGBA,
  csBGR,
  csBGRA,
  csCMY,
  csCIELAB,
  csYCBCR,
  cs8Bit,
  cs1Bit,
  cs4Bit,
  csNone
};

enum TColorPlane {
  cpRGB,
  cpRed,
  cpGreen,
  cpBlue,
  cpHueHSV,
  cpSaturationHSV,
  cpValue,
  cpCyan,
  cpMagenta,
  cpYellow,
  cpBlack,
  cpIntensity,
  cp8bit
};

}  // namespace trel
