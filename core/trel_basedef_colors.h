// Pixel and colour records, the colour spaces and planes, and the conversions
// between colour models.
#pragma once

#include <cstdint>

#include <trel/export.h>
#include <trel/platform/types.h>

TREL_API_BEGIN
namespace trel {

#pragma pack(push, 1)
// One pf24bit pixel.
struct TRGBTriple {
  uint8_t rgbtBlue = 0;
  uint8_t rgbtGreen = 0;
  uint8_t rgbtRed = 0;
  bool operator==(const TRGBTriple& other) const {
    return rgbtBlue == other.rgbtBlue && rgbtGreen == other.rgbtGreen && rgbtRed == other.rgbtRed;
  }
  bool operator!=(const TRGBTriple& other) const { return !(*this == other); }
};
#pragma pack(pop)
static_assert(sizeof(TRGBTriple) == 3);

struct THSLTriple {
  int32_t hslHue = 0;  // 0..358
  int32_t hslSaturation = 0;
  int32_t hslLightness = 0;
  bool operator==(const THSLTriple& other) const {
    return hslHue == other.hslHue && hslSaturation == other.hslSaturation &&
           hslLightness == other.hslLightness;
  }
  bool operator!=(const THSLTriple& other) const { return !(*this == other); }
};

struct THSVTriple {
  int32_t hsvHue = 0;  // 0..359
  int32_t hsvSaturation = 0;
  int32_t hsvValue = 0;
  bool operator==(const THSVTriple& other) const {
    return hsvHue == other.hsvHue && hsvSaturation == other.hsvSaturation &&
           hsvValue == other.hsvValue;
  }
  bool operator!=(const THSVTriple& other) const { return !(*this == other); }
};

struct TCMYTriple {
  int32_t cmyCyan = 0;
  int32_t cmyMagenta = 0;
  int32_t cmyYellow = 0;
  bool operator==(const TCMYTriple& other) const {
    return cmyCyan == other.cmyCyan && cmyMagenta == other.cmyMagenta &&
           cmyYellow == other.cmyYellow;
  }
  bool operator!=(const TCMYTriple& other) const { return !(*this == other); }
};

struct TCMYKQuad {
  uint8_t cmykCyan = 0;
  uint8_t cmykMagenta = 0;
  uint8_t cmykYellow = 0;
  uint8_t cmykBlack = 0;
  bool operator==(const TCMYKQuad& other) const {
    return cmykCyan == other.cmykCyan && cmykMagenta == other.cmykMagenta &&
           cmykYellow == other.cmykYellow && cmykBlack == other.cmykBlack;
  }
  bool operator!=(const TCMYKQuad& other) const { return !(*this == other); }
};

struct TYCbCrTriple {
  int32_t ycbcrY = 0;
  int32_t ycbcrCb = 0;
  int32_t ycbcrCr = 0;
  bool operator==(const TYCbCrTriple& other) const {
    return ycbcrY == other.ycbcrY && ycbcrCb == other.ycbcrCb && ycbcrCr == other.ycbcrCr;
  }
  bool operator!=(const TYCbCrTriple& other) const { return !(*this == other); }
};

struct TRGBAQuad {
  uint32_t rgbaRed = 0;
  uint32_t rgbaGreen = 0;
  uint32_t rgbaBlue = 0;
  uint32_t rgbaAlpha = 0;
  bool operator==(const TRGBAQuad& other) const {
    return rgbaRed == other.rgbaRed && rgbaGreen == other.rgbaGreen && rgbaBlue == other.rgbaBlue &&
           rgbaAlpha == other.rgbaAlpha;
  }
  bool operator!=(const TRGBAQuad& other) const { return !(*this == other); }
};

struct TBGRAQuad {
  uint32_t bgraBlue = 0;
  uint32_t bgraGreen = 0;
  uint32_t bgraRed = 0;
  uint32_t bgraAlpha = 0;
  bool operator==(const TBGRAQuad& other) const {
    return bgraBlue == other.bgraBlue && bgraGreen == other.bgraGreen && bgraRed == other.bgraRed &&
           bgraAlpha == other.bgraAlpha;
  }
  bool operator!=(const TBGRAQuad& other) const { return !(*this == other); }
};

struct TCIELABTriple {
  uint8_t cieL = 0;
  uint8_t cieA = 0;
  uint8_t cieB = 0;
  bool operator==(const TCIELABTriple& other) const {
    return cieL == other.cieL && cieA == other.cieA && cieB == other.cieB;
  }
  bool operator!=(const TCIELABTriple& other) const { return !(*this == other); }
};

struct TBGRTriple {
  int32_t bgrBlue = 0;
  int32_t bgrGreen = 0;
  int32_t bgrRed = 0;
  bool operator==(const TBGRTriple& other) const {
    return bgrBlue == other.bgrBlue && bgrGreen == other.bgrGreen && bgrRed == other.bgrRed;
  }
  bool operator!=(const TBGRTriple& other) const { return !(*this == other); }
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

// Conversions of single pixels. Records go in by value; results come out through the
// reference parameters. The integer steps and the rounding (Round: half to even) are
// part of the contract: other units depend on the exact values.

// A triple of the given red, green and blue.
TRGBTriple RGBTriple(uint8_t red, uint8_t green, uint8_t blue);
// Red from bits 0-7, green 8-15, blue 16-23 of color.
TRGBTriple ColorToRGB(TColor color);
TColor RGBtoColor(TRGBTriple triple);
void AssignRGBTriple(TRGBTriple& destination, TRGBTriple source);

// (R + G + B) div 3.
int32_t RGBIntensity(TRGBTriple triple);
// (max + min) div 2.
int32_t RGBLightness(TRGBTriple triple);
// (max - min) * 255 div max; 0 for black.
int32_t RGBSaturation(TRGBTriple triple);
// The largest channel.
int32_t RGBValue(TRGBTriple triple);

void RGBtoCMY(TRGBTriple triple, TCMYTriple& cmy);
// Black is the smallest of cyan, magenta and yellow and is taken out of all three.
void RGBtoCMYK(TRGBTriple triple, TCMYKQuad& cmyk);
// Writes the colour in red, green, blue byte order: byte 0 (rgbtBlue) receives the
// value made from cyan, byte 2 (rgbtRed) the one from yellow. The TIFF reader relies on
// this order.
void CMYKtoRGB(TCMYKQuad cmyk, TRGBTriple& triple);

// Hue, saturation and lightness as doubles 0..1.
void RGBtoHSLDbl(TRGBTriple triple, double& hue, double& saturation, double& lightness);
// Hue on a scale of 358 (0..358), saturation and lightness 0..255.
void RGBtoHSL(TRGBTriple triple, THSLTriple& hsl);
void HSLDblToRGB(double hue, double saturation, double lightness, TRGBTriple& triple);
// Inverse of RGBtoHSL: the hue is read on the same scale of 358.
void HSLtoRGB(THSLTriple hsl, TRGBTriple& triple);

// Hue in degrees 0..359, saturation and value 0..255, in integer steps.
void RGBtoHSV(TRGBTriple triple, THSVTriple& hsv);
// A hue of 360 counts as 0. A hue whose sector (hue div 60) lies outside 0..5 leaves
// the destination unchanged. Channels are kept within 0..255 for any input.
void HSVtoRGB(THSVTriple hsv, TRGBTriple& triple);

// Photo-CD luma and chroma to RGB, each channel rounded and clamped to 0..255.
void YCbCrToRGB(TYCbCrTriple ycbcr, TRGBTriple& triple);

void RGBAtoBGRA(TRGBAQuad rgba, TBGRAQuad& bgra);
// Also shifts every field right by 8 bits (16-bit samples to 8 bits).
void RGBAtoBGRA_16(TRGBAQuad rgba, TBGRAQuad& bgra);

// CIELab bytes (all read as unsigned) to RGB without white-point scaling.
void CIELABtoBGR(TCIELABTriple lab, TBGRTriple& bgr);

}  // namespace trel
TREL_API_END
