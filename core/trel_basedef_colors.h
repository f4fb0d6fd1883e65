/// @file
/// Pixel and colour records, the colour spaces and planes, and the conversions
/// between colour models.
#pragma once

#include <cstdint>

#include <trel/export.h>
#include <trel/platform/types.h>

TREL_API_BEGIN
namespace trel {

#pragma pack(push, 1)
/// One pf24bit pixel.
struct TRGBTriple {
  uint8_t rgbtBlue = 0;   ///< blue, byte 0 of the pixel
  uint8_t rgbtGreen = 0;  ///< green, byte 1
  /// red, byte 2
  uint8_t rgbtRed = 0;
  bool operator==(const TRGBTriple& other) const {
    return rgbtBlue == other.rgbtBlue && rgbtGreen == other.rgbtGreen && rgbtRed == other.rgbtRed;
  }
  bool operator!=(const TRGBTriple& other) const { return !(*this == other); }
};
#pragma pack(pop)
static_assert(sizeof(TRGBTriple) == 3);

/// A colour as hue, saturation and lightness.
struct THSLTriple {
  int32_t hslHue = 0;         ///< 0..358
  int32_t hslSaturation = 0;  ///< 0..255
  /// 0..255
  int32_t hslLightness = 0;
  bool operator==(const THSLTriple& other) const {
    return hslHue == other.hslHue && hslSaturation == other.hslSaturation &&
           hslLightness == other.hslLightness;
  }
  bool operator!=(const THSLTriple& other) const { return !(*this == other); }
};

/// A colour as hue, saturation and value.
struct THSVTriple {
  int32_t hsvHue = 0;         ///< 0..359
  int32_t hsvSaturation = 0;  ///< 0..255
  /// 0..255
  int32_t hsvValue = 0;
  bool operator==(const THSVTriple& other) const {
    return hsvHue == other.hsvHue && hsvSaturation == other.hsvSaturation &&
           hsvValue == other.hsvValue;
  }
  bool operator!=(const THSVTriple& other) const { return !(*this == other); }
};

/// A colour as cyan, magenta and yellow, 0..255 each (255 - red, green, blue).
struct TCMYTriple {
  int32_t cmyCyan = 0;     ///< 0..255
  int32_t cmyMagenta = 0;  ///< 0..255
  /// 0..255
  int32_t cmyYellow = 0;
  bool operator==(const TCMYTriple& other) const {
    return cmyCyan == other.cmyCyan && cmyMagenta == other.cmyMagenta &&
           cmyYellow == other.cmyYellow;
  }
  bool operator!=(const TCMYTriple& other) const { return !(*this == other); }
};

/// A colour as cyan, magenta, yellow and black bytes (a CMYK TIFF pixel).
struct TCMYKQuad {
  uint8_t cmykCyan = 0;     ///< 0..255
  uint8_t cmykMagenta = 0;  ///< 0..255
  uint8_t cmykYellow = 0;   ///< 0..255
  /// 0..255
  uint8_t cmykBlack = 0;
  bool operator==(const TCMYKQuad& other) const {
    return cmykCyan == other.cmykCyan && cmykMagenta == other.cmykMagenta &&
           cmykYellow == other.cmykYellow && cmykBlack == other.cmykBlack;
  }
  bool operator!=(const TCMYKQuad& other) const { return !(*this == other); }
};

/// A Photo-CD sample: luma and two chroma values, 0..255 each.
struct TYCbCrTriple {
  int32_t ycbcrY = 0;   ///< luma
  int32_t ycbcrCb = 0;  ///< blue chroma
  /// red chroma
  int32_t ycbcrCr = 0;
  bool operator==(const TYCbCrTriple& other) const {
    return ycbcrY == other.ycbcrY && ycbcrCb == other.ycbcrCb && ycbcrCr == other.ycbcrCr;
  }
  bool operator!=(const TYCbCrTriple& other) const { return !(*this == other); }
};

/// Red, green, blue and alpha samples of 8 or 16 bits, each in 32 bits.
struct TRGBAQuad {
  uint32_t rgbaRed = 0;    ///< red sample
  uint32_t rgbaGreen = 0;  ///< green sample
  uint32_t rgbaBlue = 0;   ///< blue sample
  /// alpha sample
  uint32_t rgbaAlpha = 0;
  bool operator==(const TRGBAQuad& other) const {
    return rgbaRed == other.rgbaRed && rgbaGreen == other.rgbaGreen && rgbaBlue == other.rgbaBlue &&
           rgbaAlpha == other.rgbaAlpha;
  }
  bool operator!=(const TRGBAQuad& other) const { return !(*this == other); }
};

/// TRGBAQuad's samples in blue, green, red, alpha order.
struct TBGRAQuad {
  uint32_t bgraBlue = 0;   ///< blue sample
  uint32_t bgraGreen = 0;  ///< green sample
  uint32_t bgraRed = 0;    ///< red sample
  /// alpha sample
  uint32_t bgraAlpha = 0;
  bool operator==(const TBGRAQuad& other) const {
    return bgraBlue == other.bgraBlue && bgraGreen == other.bgraGreen && bgraRed == other.bgraRed &&
           bgraAlpha == other.bgraAlpha;
  }
  bool operator!=(const TBGRAQuad& other) const { return !(*this == other); }
};

/// A CIELab TIFF sample, each byte read as unsigned 0..255.
struct TCIELABTriple {
  uint8_t cieL = 0;  ///< lightness
  uint8_t cieA = 0;  ///< a (green to red)
  /// b (blue to yellow)
  uint8_t cieB = 0;
  bool operator==(const TCIELABTriple& other) const {
    return cieL == other.cieL && cieA == other.cieA && cieB == other.cieB;
  }
  bool operator!=(const TCIELABTriple& other) const { return !(*this == other); }
};

/// Blue, green and red as 32-bit integers, 0..255 each.
struct TBGRTriple {
  int32_t bgrBlue = 0;   ///< blue
  int32_t bgrGreen = 0;  ///< green
  /// red
  int32_t bgrRed = 0;
  bool operator==(const TBGRTriple& other) const {
    return bgrBlue == other.bgrBlue && bgrGreen == other.bgrGreen && bgrRed == other.bgrRed;
  }
  bool operator!=(const TBGRTriple& other) const { return !(*this == other); }
};

/// Colour spaces of pixel data; the filters take one of the first three.
enum TColorSpace {
  csRGB,     ///< red, green, blue
  csHSV,     ///< hue, saturation, value
  csHSL,     ///< hue, saturation, lightness
  csCMYK,    ///< cyan, magenta, yellow, black
  csRGBA,    ///< red, green, blue, alpha
  csBGR,     ///< blue, green, red
  csBGRA,    ///< blue, green, red, alpha
  csCMY,     ///< cyan, magenta, yellow
  csCIELAB,  ///< CIE L*a*b*
  csYCBCR,   ///< luma and chroma
  cs8Bit,    ///< 8-bit palette indices
  cs1Bit,    ///< 1-bit palette indices
  cs4Bit,    ///< 4-bit palette indices
  csNone     ///< none
};

/// The single values of a pixel that statistics, histograms and plane images take.
enum TColorPlane {
  cpRGB,            ///< the three channels together
  cpRed,            ///< red
  cpGreen,          ///< green
  cpBlue,           ///< blue
  cpHueHSV,         ///< HSV hue
  cpSaturationHSV,  ///< HSV saturation
  cpValue,          ///< HSV value
  cpCyan,           ///< CMYK cyan
  cpMagenta,        ///< CMYK magenta
  cpYellow,         ///< CMYK yellow
  cpBlack,          ///< CMYK black
  cpIntensity,      ///< (R + G + B) div 3
  cp8bit            ///< palette indices of an 8-bit bitmap
};

// Conversions of single pixels. Records go in by value; results come out through the
// reference parameters. The integer steps and the rounding (Round: half to even) are
// part of the contract: other units depend on the exact values.

/// A triple of the given red, green and blue.
TRGBTriple RGBTriple(uint8_t red, uint8_t green, uint8_t blue);
/// Red from bits 0-7, green 8-15, blue 16-23 of color.
TRGBTriple ColorToRGB(TColor color);
/// The TColor of a triple (0x00BBGGRR).
TColor RGBtoColor(TRGBTriple triple);
/// destination = source.
void AssignRGBTriple(TRGBTriple& destination, TRGBTriple source);

/// (R + G + B) div 3.
int32_t RGBIntensity(TRGBTriple triple);
/// (max + min) div 2.
int32_t RGBLightness(TRGBTriple triple);
/// (max - min) * 255 div max; 0 for black.
int32_t RGBSaturation(TRGBTriple triple);
/// The largest channel.
int32_t RGBValue(TRGBTriple triple);

/// Cyan = 255 - red, magenta = 255 - green, yellow = 255 - blue.
void RGBtoCMY(TRGBTriple triple, TCMYTriple& cmy);
/// Black is the smallest of cyan, magenta and yellow and is taken out of all three.
void RGBtoCMYK(TRGBTriple triple, TCMYKQuad& cmyk);
/// Writes the colour in red, green, blue byte order: byte 0 (rgbtBlue) receives the
/// value made from cyan, byte 2 (rgbtRed) the one from yellow. The TIFF reader relies on
/// this order.
void CMYKtoRGB(TCMYKQuad cmyk, TRGBTriple& triple);

/// Hue, saturation and lightness as doubles 0..1.
void RGBtoHSLDbl(TRGBTriple triple, double& hue, double& saturation, double& lightness);
/// Hue on a scale of 358 (0..358), saturation and lightness 0..255.
void RGBtoHSL(TRGBTriple triple, THSLTriple& hsl);
/// Inverse of RGBtoHSLDbl: hue, saturation and lightness as doubles 0..1.
void HSLDblToRGB(double hue, double saturation, double lightness, TRGBTriple& triple);
/// Inverse of RGBtoHSL: the hue is read on the same scale of 358.
void HSLtoRGB(THSLTriple hsl, TRGBTriple& triple);

/// Hue in degrees 0..359, saturation and value 0..255, in integer steps.
void RGBtoHSV(TRGBTriple triple, THSVTriple& hsv);
/// A hue of 360 counts as 0. A hue whose sector (hue div 60) lies outside 0..5 leaves
/// the destination unchanged. Channels are kept within 0..255 for any input.
void HSVtoRGB(THSVTriple hsv, TRGBTriple& triple);

/// Photo-CD luma and chroma to RGB, each channel rounded and clamped to 0..255.
void YCbCrToRGB(TYCbCrTriple ycbcr, TRGBTriple& triple);

/// The same samples in blue, green, red, alpha order.
void RGBAtoBGRA(TRGBAQuad rgba, TBGRAQuad& bgra);
/// Also shifts every field right by 8 bits (16-bit samples to 8 bits).
void RGBAtoBGRA_16(TRGBAQuad rgba, TBGRAQuad& bgra);

/// CIELab bytes (all read as unsigned) to RGB without white-point scaling.
void CIELABtoBGR(TCIELABTriple lab, TBGRTriple& bgr);

}  // namespace trel
TREL_API_END
