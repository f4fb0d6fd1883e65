// Raster bitmaps, their canvas and the graphic base class of the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/classes.h>
#include <trel/platform/palettes.h>
#include <trel/platform/types.h>

TREL_API_BEGIN
namespace trel {

class TBitmap;
class TCanvas;

enum TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};

// Bits per pixel of a storable format (pfDevice is stored as 24 bits); 0 for pfCustom.
int BitsPerPixel(TPixelFormat format);
// Padded length in bytes of one row.
int64_t BytesPerRow(int32_t width, TPixelFormat format);

enum TTransparentMode { tmAuto, tmFixed };

// Raster operations for TCanvas::CopyMode.
constexpr uint32_t cmSrcCopy = 0x00CC0020;
constexpr uint32_t cmSrcPaint = 0x00EE0086;
constexpr uint32_t cmSrcAnd = 0x008800C6;
constexpr uint32_t cmSrcInvert = 0x00660046;
constexpr uint32_t cmNotSrcCopy = 0x00330008;
constexpr uint32_t cmBlackness = 0x00000042;
constexpr uint32_t cmWhiteness = 0x00FF0062;

// Largest number of pixels a bitmap may hold (width x height), 2^28 at start. Readers
// check sizes against it before they allocate.
int64_t MaxBitmapPixels();
void SetMaxBitmapPixels(int64_t pixels);
// Throws EInvalidGraphic naming the limit when width x height is above it.
void CheckBitmapPixels(int64_t width, int64_t height);

class TGraphic;
// EInvalidGraphic "Cannot save an empty bitmap" for a picture of no pixels: no reader
// takes such a file, so every writer refuses one before it writes anything.
void CheckNotEmptyForSave(const TGraphic& graphic);

class TGraphic : public TObject {
 public:
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetWidth(int32_t value) = 0;
  virtual void SetHeight(int32_t value) = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromFile(const std::string& fileName);
  virtual void SaveToFile(const std::string& fileName);

  // Deep copy from another graphic. The base raises EConvertError
  // "Cannot assign a <source> to a <this>" when the pair is not supported.
  virtual void Assign(const TGraphic& source);
  // Writes this graphic into a bitmap; used by TBitmap::Assign for foreign graphics.
  virtual void AssignTo(TBitmap& destination) const;
  virtual std::string ClassName() const = 0;

  // Draws the graphic stretched into rect of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool value) { FTransparent = value; }

  TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }

 private:
  bool FTransparent = false;
};

enum TBrushStyle { bsSolid, bsClear };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = psSolid;
  int32_t Width = 1;
};

struct TFont {
  TColor Color = clBlack;
};

// The canvas of a bitmap. All drawing is clipped to the bitmap; coordinates outside
// it are no error. HDC-taking services (StretchDIBits, SelectPalette) treat the canvas
// as the device; a null HDC is the screen.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& bitmap) : FBitmap(bitmap) {}

  TBrush Brush;
  TPen Pen;
  TFont Font;
  uint32_t CopyMode = cmSrcCopy;

  TCanvas* Handle() { return this; }
  TBitmap& Bitmap() { return FBitmap; }
  // The whole bitmap: (0, 0, width, height).
  TRect ClipRect() const;

  void FillRect(const TRect& rect);
  void FrameRect(const TRect& rect);
  // Outline with the pen, inside filled with the brush.
  void Rectangle(const TRect& rect);
  void Draw(int32_t x, int32_t y, const TGraphic& graphic);
  void StretchDraw(const TRect& rect, const TGraphic& graphic);
  // Nearest-pixel copy of source's rectangle into dest, through CopyMode.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  // -1 outside the bitmap.
  TColor Pixels(int32_t x, int32_t y) const;
  void SetPixels(int32_t x, int32_t y, TColor color);

  void MoveTo(int32_t x, int32_t y) { FPenPos = {x, y}; }
  // Draws from the pen position to (x, y), the end point itself excluded.
  void LineTo(int32_t x, int32_t y);
  TPoint PenPos() const { return FPenPos; }

  // Text in the built-in font; a solid brush fills the text's cell first.
  void TextOut(int32_t x, int32_t y, const std::string& text);
  int32_t TextWidth(const std::string& text) const;
  int32_t TextHeight(const std::string& text) const;

 private:
  void PlotPen(int32_t x, int32_t y, int32_t step);
  TBitmap& FBitmap;
  TPoint FPenPos;
};

using HDC = TCanvas*;

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  // Keep the overlapping top-left pixels; new pixels get the brush colour.
  void SetWidth(int32_t value) override;
  void SetHeight(int32_t value) override;
  void SetSize(int32_t width, int32_t height);
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Converts the pixels; to a palette format by the nearest palette colour.
  // EInvalidGraphicOperation for pfCustom.
  void SetPixelFormat(TPixelFormat value);

  // Row y, row 0 at the top. EInvalidGraphicOperation "Scan line index out of range".
  uint8_t* ScanLine(int32_t y);
  const uint8_t* ScanLine(int32_t y) const;
  int64_t RowBytes() const { return FRowBytes; }

  HPALETTE Palette() const { return FPalette; }
  // The bitmap uses the handle it is given (the caller keeps no separate copy).
  void SetPalette(HPALETTE palette);
  // Hands the palette back; the bitmap keeps a copy of the entries for its pixels.
  HPALETTE ReleasePalette();
  // Colours the pixels of a palette format stand for: the palette or the default one.
  const std::vector<TPaletteEntry>& ColorTable() const;

  bool Monochrome() const { return FPixelFormat == pf1bit; }
  TColor TransparentColor() const;
  void SetTransparentColor(TColor color);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode mode) { FTransparentMode = mode; }

  TCanvas& Canvas() { return *FCanvas; }
  void Assign(const TGraphic& source) override;
  void AssignTo(TBitmap& destination) const override;
  std::string ClassName() const override { return "TBitmap"; }
  void Draw(TCanvas& canvas, const TRect& rect) const override;

  // BMP data (Windows and OS/2 headers). Bad data raises EInvalidGraphic and leaves
  // the bitmap unchanged.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  using TGraphic::LoadFromFile;
  using TGraphic::SaveToFile;

  // Colour of a pixel inside the bitmap, whatever its format.
  TColor GetPixelColor(int32_t x, int32_t y) const;
  void SetPixelColor(int32_t x, int32_t y, TColor color);
  // Index of the palette entry nearest to color (palette formats).
  uint8_t NearestIndex(TColor color) const;

  // Replaces size, format, palette and pixels at once (used by the readers).
  void Adopt(int32_t width, int32_t height, TPixelFormat format, HPALETTE palette,
             std::vector<uint8_t> bits);
  // Assign without copying: takes source's size, format, palette, transparency and
  // pixels, and leaves source empty (0 x 0). OnChange fires on both.
  void TakeOver(TBitmap& source);
  // Exchanges size, format, palette, transparency and pixels with other without copying
  // them, for lending pixels to a codec for a moment; OnChange fires on neither.
  void Exchange(TBitmap& other);

 private:
  void Reshape(int32_t width, int32_t height, TPixelFormat format);
  void AssignBitmap(const TBitmap& source);

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  int64_t FRowBytes = 0;
  std::vector<uint8_t> FBits;
  HPALETTE FPalette;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
  std::unique_ptr<TCanvas> FCanvas;
};

// Device-independent bitmaps, as the printing code uses them.
struct TBitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: bottom-up rows
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// A DIB header followed by its colour table, in one buffer.
struct TBitmapInfo {
  TBitmapInfoHeader bmiHeader;
  TRGBQuad bmiColors[256];
};

constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t SRCCOPY = cmSrcCopy;

// Sizes of the header (with colour table) and of the bottom-up pixel data of bitmap.
void GetDIBSizes(const TBitmap& bitmap, uint32_t& infoHeaderSize, uint32_t& imageSize);
// Fills info and bits as GetDIBSizes measured them; false when the bitmap is empty.
bool GetDIB(const TBitmap& bitmap, HPALETTE palette, TBitmapInfo& info, void* bits);
// Stretches DIB data onto the device (nearest pixel). Returns the lines drawn.
int32_t StretchDIBits(HDC dc, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                      int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                      const void* bits, const TBitmapInfo& info, uint32_t usage, uint32_t rop);

// Palette selection on a device. A true-colour device realises nothing.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
uint32_t RealizePalette(HDC dc);

// The built-in font: every character is a cell of this size.
constexpr int kFontCellWidth = 6;
constexpr int kFontCellHeight = 10;
// kFontCellHeight rows of glyph bits (bit 0 leftmost) for ch; characters
// outside printable ASCII are drawn as '?'.
const uint8_t* FontGlyph(unsigned char ch);

}  // namespace trel
TREL_API_END
