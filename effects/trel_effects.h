/// @file
/// The effects engine: convolution and rank filters with their preset tables, multipass
/// filters and their files, colour adjustments and pixel effects on 24-bit bitmaps.
///
/// Operations have the shape (source, destination, parameters..., progress). They shape
/// the destination from the source (SetBitmapsEql) and report progress as
/// (0, 100, Round(y / Height * 100)) before every row y; an empty progress means no
/// reports. Pixel operations need a 24-bit source (pf24bit, or pfDevice, which is stored
/// the same way); any other format raises EGraphicEffects
/// `"<operation>:  Bitmap must be 24-bit color."` before the destination is touched.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <trel/core/trel_basedef.h>
#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

#pragma pack(push, 1)
/// A linear convolution (Kind 1) or a rank filter (Kind 0). The bytes are the payload of
/// a linear filter file. A value-initialised record is all zeros.
struct TLinearFilter {
  uint8_t Kind = 0;  ///< 0 static, 1 linear
  uint8_t Size = 0;  ///< 1 = 3 x 3, 2 = 5 x 5, 3 = 7 x 7; any other value counts as 1
  /// Weight of the pixel dy rows below and dx columns right of the centre at
  /// 7 * (dy + 3) + (dx + 3).
  int32_t Matrix[49] = {};
  int32_t Divisor = 0;  ///< the weighted sum is divided by it (0: no filtering)
  int32_t Bias = 0;     ///< added after the division
  char Name[129] = {};  ///< ended by the first zero byte (or the end of the field)
};

/// Identifies one of the DefaultFilters by its fixed reference code (also the code
/// stored in multipass filter files).
using TFilterReference = uint32_t;

/// Up to four filters run one after the other, merged by CombineBitmaps codes. The bytes
/// are the payload of a multipass filter file.
struct TMultipassFilter {
  uint8_t Kind = 0;                  ///< 2 for a usable multipass filter
  TFilterReference Filters[4] = {};  ///< passes 1 to 4
  uint8_t Functions[3] = {};         ///< combine codes after passes 2, 3 and 4
  char Name[101] = {};               ///< ended by the first zero byte (or the end of the field)
};
#pragma pack(pop)
static_assert(sizeof(TLinearFilter) == 335);
static_assert(sizeof(TMultipassFilter) == 121);

/// The 32 preset filters in the order the filter dialog lists them.
extern const std::array<TLinearFilter, 32> DefaultFilters;
/// "Laplacian Negative" and "Church Pattern".
extern const std::array<TMultipassFilter, 2> DefaultMultipassFilters;
/// Display names of the combine codes 0 to 10.
extern const std::array<const char*, 11> ArithmeticNames;

/// Index of the last preset, "Null (Linear)", which also stands for an unused pass.
constexpr int32_t kNullFilterIndex = 31;

/// The reference code of DefaultFilters[index]; the code of "Null (Linear)" for an index
/// outside 0..31.
TFilterReference FilterReference(int32_t index);
/// The preset index of a reference code, or -1 for a code that is no preset's.
int32_t FilterReferenceIndex(TFilterReference code);
/// The preset a code refers to; an unknown code stands for "Null (Linear)".
const TLinearFilter& ResolveFilterReference(TFilterReference code);

/// The name text of a record, up to the first zero byte or the end of the field.
std::string FilterName(const TLinearFilter& filter);
/// The name text of a multipass record, as for a linear one.
std::string FilterName(const TMultipassFilter& filter);
/// Stores name, cut to fit the field with its terminating zero.
void SetFilterName(TLinearFilter& filter, const std::string& name);
/// Stores name in a multipass record, as for a linear one.
void SetFilterName(TMultipassFilter& filter, const std::string& name);

/// The preset of DefaultFilters named name in full ("Blur more (Blur linear)") or without
/// its category in any letter case ("blur more"); null when none is.
const TLinearFilter* FindPresetFilter(const std::string& name);
/// The same among DefaultMultipassFilters.
const TMultipassFilter* FindMultipassPreset(const std::string& name);

/// Kind 0: ApplyStaticFilter with 3, 5 or 7 pixels for a size override of 1, 2 or 3 (else
/// 3), minimum or maximum by the record's name, else median. Kind 1: ApplyLinearFilter,
/// with a non-zero size override replacing Size. Other kinds do nothing.
void ApplyFilter(TBitmap& source, TBitmap& destination, const TLinearFilter& filter,
                 uint8_t sizeOverride, uint8_t colorSpace, bool channel1, bool channel2,
                 bool channel3, const TProgressProc& progress);

/// Convolution in csRGB, csHSV or csHSL (channels: red/hue, green/saturation,
/// blue/value-or-lightness). A record that is not linear, a zero divisor or another
/// colour space make the destination a copy of the source.
void ApplyLinearFilter(TBitmap& source, TBitmap& destination, const TLinearFilter& filter,
                       uint8_t colorSpace, bool channel1, bool channel2, bool channel3,
                       const TProgressProc& progress);

/// Rank filter over the lightness of the window: mode 0 median (by the selection rule
/// of the engine, not a sorted median), 1 minimum, 2 maximum. The whole pixel at the
/// chosen position is taken for the selected channels. A size other than 3, 5 or 7
/// does nothing.
void ApplyStaticFilter(TBitmap& source, TBitmap& destination, uint8_t mode, int32_t size,
                       bool channel1, bool channel2, bool channel3, const TProgressProc& progress);

/// Runs 1 to 4 passes of the filter (Kind 2); with one pass the destination is a copy.
/// Other pass counts or kinds do nothing.
void ApplyMultipassFilter(TBitmap& source, TBitmap& destination, const TMultipassFilter& filter,
                          int32_t passes, uint8_t colorSpace, bool channel1, bool channel2,
                          bool channel3, const TProgressProc& progress);

/// Merges first with second (stretched to first's size; an empty second counts as white)
/// byte by byte with a combine code 0 to 10. "Divide" by 0 and codes above 10 leave the
/// destination byte as it was.
void CombineBitmaps(TBitmap& first, const TGraphic& second, TBitmap& destination, uint8_t code,
                    const TProgressProc& progress);

/// Fills the whole bitmap with white.
void ClearToWhite(TBitmap& bitmap);

/// Filter files. Loading raises EGraphicEffects "Not a valid linear filter file" for a
/// wrong magic or a file that ends inside the record, and leaves the record unchanged.
/// Reference codes that are no preset's load as "Null (Linear)". Open and create
/// failures are the stream's exceptions.
/// This one reads a linear filter file (".flf", magic "fxlf", 375 bytes).
void LoadLinearFilter(const std::string& fileName, TLinearFilter& filter);
/// Writes a linear filter file through TFileSaveStream (complete or as it was).
void SaveLinearFilter(const std::string& fileName, const TLinearFilter& filter);
/// Reads a multipass filter file (".fmf", magic "fxmf", 161 bytes), with the rules and
/// the message of LoadLinearFilter.
void LoadMultipassFilter(const std::string& fileName, TMultipassFilter& filter);
/// Writes a multipass filter file through TFileSaveStream (complete or as it was).
void SaveMultipassFilter(const std::string& fileName, const TMultipassFilter& filter);

/// Colour adjustments. Brightness, contrast, HSL and RGB convert source and destination
/// to pf24bit first; gamma needs a 24-bit source. All may run in place.
/// This one adds amount to each selected channel, clamped to 0..255; the others are
/// copied.
void AdjustBrightness(TBitmap& source, TBitmap& destination, int32_t amount, bool red, bool green,
                      bool blue, const TProgressProc& progress);
/// Pushes each selected channel away from 128 (amount > 0) or towards it (amount < 0) by
/// |128 - value| x amount div 256, clamped; 0 is the identity, 127 and 128 stay.
void AdjustContrast(TBitmap& source, TBitmap& destination, int32_t amount, bool red, bool green,
                    bool blue, const TProgressProc& progress);
/// Adds the offsets in HSL: the hue wraps once (period 359), saturation and lightness are
/// clamped to 0..255.
void AdjustHSL(TBitmap& source, TBitmap& destination, int32_t hueOffset, int32_t saturationOffset,
               int32_t lightnessOffset, const TProgressProc& progress);
/// Adds an offset to each channel, clamped to 0..255.
void AdjustRGB(TBitmap& source, TBitmap& destination, int32_t redOffset, int32_t greenOffset,
               int32_t blueOffset, const TProgressProc& progress);
/// Every byte becomes IntGamma(gamma, byte): 1 changes nothing, above 1 darkens the
/// mid-tones (2 maps 128 to 64); 0 and 255 stay.
void AdjustGamma(TBitmap& source, TBitmap& destination, double gamma,
                 const TProgressProc& progress);

/// Pixel effects. Negative, solarize and grayscale may run in place (grayscale in place
/// gives the "old look" tint); the others work through a copy when both bitmaps are one.
/// This one inverts every byte (255 - b): SolarizeBitmap with threshold 0.
void NegativeBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress);
/// Inverts each byte that is threshold or more (256 copies the image).
void SolarizeBitmap(TBitmap& source, TBitmap& destination, int32_t threshold,
                    const TProgressProc& progress);
/// Each byte becomes the lightness ((max + min) div 2) of the source pixel; in place each
/// byte is computed from the pixel as already changed, which leaves the "old look" tint.
void GrayscaleBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress);
/// Spray and sand draw from the shared generator (RandSeed, Random). Spray takes each
/// pixel from a random neighbour less than amount pixels away in each direction; one that
/// falls on the last row or column or outside keeps the pixel.
void SprayBitmap(TBitmap& source, TBitmap& destination, int32_t amount,
                 const TProgressProc& progress);
/// Adds noise of random(amount) - amount div 2 to each channel, clamped; monochrome adds
/// the same noise to all three.
void SandBitmap(TBitmap& source, TBitmap& destination, int32_t amount, bool monochrome,
                const TProgressProc& progress);
/// Takes each pixel from (x + dx, y + dy): dy = Round(sin(vc / verticalDelta) x
/// verticalAmplitude) with a counter vc stepped at every pixel from verticalStart on each
/// row, dx = Round(sin(hc / horizontalDelta) x horizontalAmplitude) with a counter hc
/// stepped at every row (every pixel with perPixel) from horizontalStart. An offset that
/// leaves the image counts as 0; a delta of 0 counts as 1. Converts both bitmaps to
/// pf24bit first.
void SinusBitmap(TBitmap& source, TBitmap& destination, int32_t verticalAmplitude,
                 int32_t verticalDelta, int32_t horizontalAmplitude, int32_t horizontalDelta,
                 int32_t verticalStart, int32_t horizontalStart, bool perPixel,
                 const TProgressProc& progress);
/// Swirls the image about its middle: a pixel at distance r turns by r / amount radians
/// (an amount of 0 counts as 1); samples are held inside the image.
void CircleAround(TBitmap& source, TBitmap& destination, int32_t amount,
                  const TProgressProc& progress);
/// Magnifies the middle as through a fish-eye lens of radius width x amount; samples
/// outside the source give black.
void FishEye(TBitmap& source, TBitmap& destination, long double amount,
             const TProgressProc& progress);

}  // namespace trel
TREL_API_END
