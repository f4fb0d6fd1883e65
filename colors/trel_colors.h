/// @file
/// Colour analysis and palettes: running statistics, histograms and colour planes of
/// 24-bit bitmaps, the octree colour quantizer, 256-entry logical palettes and the
/// display's palette services.
///
/// Palettes returned by the functions here belong to the caller (a null handle means none).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/export.h>
#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>
#include <trel/platform/palettes.h>

TREL_API_BEGIN
namespace trel {

// ---------------------------------------------------------------- statistics

/// Count, bounds, sum and sum of squares of a series of values.
class TDescriptiveStatistics : public TObject {
 public:
  /// An empty series.
  TDescriptiveStatistics() { ResetValues(); }

  /// Adds value to the series.
  void NextValue(const double value);
  /// sum / count; 8.5e307 (the mark of an undefined result) when no value was seen.
  double MeanValue() const;
  /// Sample standard deviation; 8.5e307 with fewer than two values.
  double StandardDeviation() const;
  /// Empties the series.
  void ResetValues();

  int32_t Count() const { return FCount; }               ///< values seen
  double Maximum() const { return FMaximum; }            ///< the largest value (-1.7e308 when none)
  double Minimum() const { return FMinimum; }            ///< the smallest value (1.7e308 when none)
  double Sum() const { return FSum; }                    ///< the sum of the values
  double SumOfSquares() const { return FSumOfSquares; }  ///< the sum of their squares

 private:
  friend void GetBitmapStatistics(const TBitmap&, TColorPlane, TDescriptiveStatistics&);
  int32_t FCount = 0;
  double FMaximum = 0;
  double FMinimum = 0;
  double FSum = 0;
  double FSumOfSquares = 0;
};

/// The mark of an undefined mean or deviation: half of the platform's 1.7e308.
constexpr double kUndefinedStatistic = 8.5e307;

/// Statistics of the red, green and blue channels of a pixel series.
class TRGBStatistics : public TObject {
 public:
  /// Three empty series.
  TRGBStatistics();
  ~TRGBStatistics() override;

  /// Adds the pixel's red, green and blue to their series.
  void NextRGBTriple(const TRGBTriple& pixel);
  /// Pixels seen (the count of the red channel).
  int32_t PixelCount() const;
  /// Empties the three series.
  void ResetValues();

  TDescriptiveStatistics& Red() { return *FRed; }      ///< the red series
  TDescriptiveStatistics& Green() { return *FGreen; }  ///< the green series
  TDescriptiveStatistics& Blue() { return *FBlue; }    ///< the blue series

 private:
  std::unique_ptr<TDescriptiveStatistics> FRed, FGreen, FBlue;
};

/// A histogram: one count per plane value 0..255, owned by the caller.
using THistogram = std::array<int32_t, 256>;

/// Adds the plane value of every pixel of a 24-bit bitmap (hue in degrees 0..359) to
/// statistics, which the caller has reset. EGraphicFormat for any other pixel format and
/// for cp8bit, which has no value in a 24-bit bitmap; nothing is added then.
void GetBitmapStatistics(const TBitmap& bitmap, TColorPlane plane,
                         TDescriptiveStatistics& statistics);

/// Clears and fills histogram with the plane values of a 24-bit bitmap (the hue scaled to
/// 0..255) or the palette indices of an 8-bit bitmap (plane cp8bit). EGraphicFormat for
/// other formats (histogram untouched), for a colour plane of an 8-bit bitmap (after the
/// counts were cleared) and for cp8bit of a 24-bit bitmap (histogram untouched).
void GetHistogram(const TBitmap& bitmap, TColorPlane plane, THistogram& histogram);

/// Draws a bar chart of histogram on canvas: 44 pixels of value labels on the left, one
/// column per value, so the canvas must end at x = 300. Draws nothing on a canvas of
/// another width, on one too low to hold the chart, or for a histogram without a count
/// above 0.
void DrawHistogram(TColorPlane plane, const THistogram& histogram, TCanvas& canvas,
                   TColor gridColor, TColor textColor);

/// Writes the plane image of a 24-bit source into destination, which must be a 24-bit
/// bitmap at least as large as the source (it is not resized). EGraphicFormat otherwise,
/// before anything is written. cp8bit leaves the pixels unchanged.
void GetImagePlane(TColorPlane plane, bool coloredOutput, const TBitmap& source,
                   TBitmap& destination);

/// The destination is made like the source (SetBitmapsEql) and filled with one plane:
/// the channel in its place (red, green, blue) or a grey of the HSV hue scaled to 0..255,
/// the HSV saturation or value, or the HSL lightness. They may run in place. The source
/// must be 24-bit (EGraphicFormat, nothing changed). This one: the red channel.
void GetRedPlane(TBitmap& source, TBitmap& destination);
/// The green channel in its place, as GetRedPlane.
void GetGreenPlane(TBitmap& source, TBitmap& destination);
/// The blue channel in its place, as GetRedPlane.
void GetBluePlane(TBitmap& source, TBitmap& destination);
/// A grey of the HSV hue scaled to 0..255, as GetRedPlane.
void GetHuePlane(TBitmap& source, TBitmap& destination);
/// A grey of the HSV saturation, as GetRedPlane.
void GetSatPlane(TBitmap& source, TBitmap& destination);
/// A grey of the HSV value, as GetRedPlane.
void GetValPlane(TBitmap& source, TBitmap& destination);
/// A grey of the HSL lightness, as GetRedPlane.
void GetLigPlane(TBitmap& source, TBitmap& destination);

/// "Device", "1 bit", ... "32 bit"; "Unknown" for pfCustom.
std::string GetPixelformatString(TPixelFormat format);
/// "RGB Composite", "Red", ... "RGB Intensity"; empty for cp8bit.
std::string GetColorPlaneString(TColorPlane plane);
/// For example "640 by 480 pixels by 24 bit color".
std::string GetBitmapDimensionsString(const TBitmap& bitmap);

// PrintBitmap is declared in core/trel_basedef.h.

// ---------------------------------------------------------------- colour spaces

// Rows of pixels in HSV and HSL. Each call gives exactly what the per-pixel function of
// core/trel_basedef_colors.h gives for every pixel (vector code where the processor has
// AVX2), so callers may swap a per-pixel loop for one call.

/// RGBtoHSV of count pixels.
void RGBtoHSVRow(const TRGBTriple* pixels, int32_t count, THSVTriple* hsv);
/// HSVtoRGB of count triples; as there, a pixel whose hue has no sector keeps its value.
void HSVtoRGBRow(const THSVTriple* hsv, int32_t count, TRGBTriple* pixels);
/// RGBtoHSL of count pixels.
void RGBtoHSLRow(const TRGBTriple* pixels, int32_t count, THSLTriple* hsl);
/// HSLtoRGB of count triples.
void HSLtoRGBRow(const THSLTriple* hsl, int32_t count, TRGBTriple* pixels);

// Whole images in HSV and HSL, stored in 24-bit bitmaps. The hue takes the red byte
// (byte 2 of a pixel), saturation the green byte (1), value or lightness the blue byte
// (0), as the filters name the channels of these spaces. The hue is scaled to a byte as
// the hue plane is: HSV degrees 0..359 as hue * 255 div 359, the HSL hue 0..358 as
// hue * 255 div 358. Saturation, value and lightness are those of RGBtoHSV and RGBtoHSL.
// The way back reads a hue byte as the smallest hue that scales to it (so the hue byte
// survives the trip to a hue and back). The source must be 24-bit
// (EGraphicFormat, nothing changed); the destination becomes a 24-bit bitmap of the
// source's size. Source and destination may be one bitmap. Rows run in bands on the
// threads of platform/threads.h, with the same bytes on any number of threads.

/// The HSV image of a 24-bit RGB source (layout above).
void RGBtoHSVImage(const TBitmap& source, TBitmap& destination);
/// The RGB image of an HSV image made as RGBtoHSVImage makes it.
void HSVImageToRGB(const TBitmap& source, TBitmap& destination);
/// The HSL image of a 24-bit RGB source (layout above).
void RGBtoHSLImage(const TBitmap& source, TBitmap& destination);
/// The RGB image of an HSL image made as RGBtoHSLImage makes it.
void HSLImageToRGB(const TBitmap& source, TBitmap& destination);

// ---------------------------------------------------------------- octree quantizer

class TOctreeNode;
/// Heads of the lists of reducible (non-leaf) nodes, one per tree level 0..7.
using TReducibleNodes = std::array<TOctreeNode*, 8>;

/// A node of the colour octree. A leaf stands for one palette colour; the sums are
/// 64-bit so that a leaf may gather any number of pixels.
class TOctreeNode : public TObject {
 public:
  /// A node of the given level; a leaf when level = colorBits (the leaf count is then
  /// increased), else pushed at the head of its level's reducible list.
  TOctreeNode(int32_t level, int32_t colorBits, int32_t& leafCount,
              TReducibleNodes& reducibleNodes);
  ~TOctreeNode() override;

  bool IsLeaf = false;                                ///< true for a palette colour
  int64_t PixelCount = 0;                             ///< pixels gathered in the leaf
  int64_t RedSum = 0;                                 ///< sum of their red values
  int64_t GreenSum = 0;                               ///< sum of their green values
  int64_t BlueSum = 0;                                ///< sum of their blue values
  TOctreeNode* Next = nullptr;                        ///< next reducible node of the same level
  std::array<std::unique_ptr<TOctreeNode>, 8> Child;  ///< children by the bits of r, g, b
};

/// Reduces the colours of one or many images to at most a given number: pixels are
/// grouped by the top colorBits bits of each channel, and the most recently created
/// groups of the deepest level merge first while there are too many colours.
class TColorQuantizer : public TObject {
 public:
  /// colorBits must be 0..8 (0: the root is the only colour) and maxColors at least 1 (a
  /// smaller maximum counts as 1); EAssertionFailed for other colour bits.
  TColorQuantizer(int32_t maxColors, int32_t colorBits);
  ~TColorQuantizer() override;

  /// Adds every pixel of a 1-, 4-, 8- or 24-bit bitmap, bottom row first, left to right.
  /// Nothing is added for a null bitmap or another depth. EAssertionFailed for a width
  /// or height of 1,048,576 or more.
  void ProcessImage(const TBitmap* bitmap);
  /// One entry per colour (leaf) in tree order from index 0: the mean colour of its
  /// pixels, reserved 0. The table grows to the number of colours when it is shorter.
  void GetColorTable(std::vector<RGBQUAD>& colorTable) const;

  /// @name The steps of the algorithm
  ///@{
  /// Adds a pixel's colour below node (created when null) at level.
  void AddColor(std::unique_ptr<TOctreeNode>& node, uint8_t r, uint8_t g, uint8_t b,
                int32_t colorBits, int32_t level, int32_t& leafCount,
                TReducibleNodes& reducibleNodes);
  /// Merges the children of the newest reducible node of the deepest level into it.
  void ReduceTree(int32_t colorBits, int32_t& leafCount, TReducibleNodes& reducibleNodes);
  /// Writes the leaves below node into colorTable from index on, in tree order.
  void GetPaletteColors(const TOctreeNode* node, std::vector<RGBQUAD>& colorTable,
                        int32_t& index) const;
  /// Frees the subtree and sets node to null. Reducible lists that refer to its nodes
  /// belong to the caller and must be dropped with it.
  void DeleteTree(std::unique_ptr<TOctreeNode>& node);
  ///@}

  int32_t LeafCount() const { return FLeafCount; }  ///< the colours so far
  int32_t MaxColors() const { return FMaxColors; }  ///< the most colours kept
  int32_t ColorBits() const { return FColorBits; }  ///< bits of each channel taken

 private:
  void AddPixel(uint8_t r, uint8_t g, uint8_t b);

  std::unique_ptr<TOctreeNode> FTree;
  int32_t FLeafCount = 0;
  TReducibleNodes FReducibleNodes{};
  int32_t FMaxColors = 0;
  int32_t FColorBits = 0;
};

// ---------------------------------------------------------------- palettes

/// A colour as red, green, blue bytes.
using TPaletteRGB = std::array<uint8_t, 3>;

/// Colours taken from the last counted colour file read on this thread (at most 236); per
/// thread, like every result a call leaves in module state.
extern thread_local int32_t PaletteColorCount;
/// The 16 standard colours on a 0..63 scale.
extern const std::array<TPaletteRGB, 16> stdPalette;
/// A prepared palette of natural colours; entries 10..245 are the ones used.
extern const std::array<TPaletteRGB, 256> optPal;

/// Delivers the bitmaps of a series: called with counter 1, 2, 3, ...; it sets bitmap
/// (null ends the series) and whether to use it. Both start as null and false.
using TGetBitmapCallback = std::function<void(const int32_t counter, bool& use, TBitmap*& bitmap)>;

// Palettes returned below belong to the caller (a null handle means none). The makers
// that keep the display's static colours take entries 0-9 and 246-255 from the system
// palette and fill 10-245.

/// Static colours plus up to 236 colours quantized from bitmap; entries after the last
/// colour keep the system palette's (black).
HPALETTE CreateOptimizedPaletteforSingleBitmap(const TBitmap& bitmap, int32_t colorBits);
/// The same for all bitmaps the callback delivers with their use flag set.
HPALETTE CreateOptimizedPaletteforManyBitmaps(const TGetBitmapCallback& callback,
                                              int32_t colorBits);
/// Static colours plus a 236-step ramp from black in the chosen channels, flags 1.
HPALETTE GetGradientPalette(const bool red, const bool green, const bool blue);
/// A copy of the system palette; null on a display without a palette.
HPALETTE GetDesktopPalette();
/// Static colours plus optPal's entries 10-245, flags 0.
HPALETTE LoadOptimizedPalette();
/// Static colours plus the colours of a counted colour file: line 1 the number n of
/// colours (capped at 236; below 1 is an error), then n lines "red green blue"; the
/// colours repeat up to entry 245, flags 1. PaletteColorCount takes n as soon as it is
/// read, also when a colour line then fails. EInOutError when the
/// file cannot be opened, ends early or holds a line of 64 KiB or more, or a number
/// cannot be read; EConvertError for a count below 1. No palette then.
HPALETTE ReadAndCreatePaletteFromFractIntFile(const std::string& fileName);
/// Three header lines, then one line "red green blue" (single blanks, strict integers)
/// per entry from 0; lines after the 256th colour are ignored, entries after the last
/// line are black. EInOutError when the file cannot be opened, has fewer than three
/// lines or a line of 64 KiB or more; EConvertError for a bad number. No palette then.
HPALETTE ReadPaletteFromFile(const std::string& fileName);

/// Version $300, 256 greys i * 63 div 255 (a 0..63 scale), flags 0.
void MakeGreyPalette(TMaxLogPalette& palette);
/// Version $300, an 8 x 8 x 4 colour cube on a 0..63 scale, blue fastest.
void MakeStandardPalette(TMaxLogPalette& palette);
/// Red, green and blue of entries 0-15 from stdPalette; everything else unchanged.
void PaletteDefaults(TPaletteEntry (&entries)[kMaxPaletteEntries]);

/// Table entries start..start+count-1 become the palette entries' blue, green, red and
/// flags; entries beyond either array are skipped.
void LogicalPaletteToRGBQuad(const uint16_t start, const uint16_t count,
                             const TPaletteEntry* entries, size_t entryCount, RGBQUAD* table,
                             size_t tableCount);
/// The same for any contiguous containers of entries and of table entries (arrays,
/// vectors, spans).
template <class Entries, class Table>
void LogicalPaletteToRGBQuad(const uint16_t start, const uint16_t count, const Entries& entries,
                             Table&& table) {
  LogicalPaletteToRGBQuad(start, count, std::data(entries), std::size(entries), std::data(table),
                          std::size(table));
}
/// Selects a non-null palette into dc in the foreground and realises it.
void ApplyPaletteToDC(HDC dc, HPALETTE palette);
/// For a bitmap and a non-null palette: sets the pixel format, frees the bitmap's
/// palette and gives it a copy of palette. Other graphics are left alone; flag has no
/// effect.
void ApplyPaletteToGraphic(HPALETTE palette, TGraphic& graphic, bool flag, TPixelFormat format);

/// Window handles and messages of the palette notifications.
using HWND = uintptr_t;
/// A window message of the palette notifications.
struct TMessage {
  uint32_t Msg = 0;      ///< the message number
  uintptr_t WParam = 0;  ///< WM_PALETTECHANGED: the window that changed the palette
  intptr_t LParam = 0;   ///< unused by the palette messages
  intptr_t Result = 0;   ///< the answer the handler gives
};

/// Realises palette in the foreground; the result is the number of entries realised.
void WMQueryNewPalette(HDC dc, HPALETTE palette, TMessage& message);
/// Result 0 when this window changed the palette itself; otherwise realises palette in
/// the background and answers 1.
void WMPaletteChanged(HDC dc, HWND ownWindow, HPALETTE palette, TMessage& message);

/// The screen's capabilities.
bool IsPaletteDevice();
/// Bits per pixel of the screen: 24.
int32_t GetPixelDepth();
/// Number of colours of the screen, 1 shl (planes x bits per pixel).
int32_t GetColorDepth();
/// The rule of GetColorDepth; depths of 31 bits or more give the largest 32-bit value.
int32_t ColorDepthFor(int32_t planes, int32_t bitsPerPixel);

}  // namespace trel
TREL_API_END
