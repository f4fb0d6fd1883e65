/// @file
/// Raster bitmaps, their canvas and the graphic base class of the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/classes.h>
#include <trel/platform/palettes.h>
#include <trel/platform/types.h>

TREL_API_BEGIN
namespace trel {

class TBitmap;
class TBitmapSnapshot;
class TCanvas;

/// How a bitmap stores its pixels. Rows are padded to 4 bytes in every format.
enum TPixelFormat {
  pfDevice,  ///< the display's format: stored as pf24bit (the display is true colour)
  pf1bit,    ///< 2 palette colours, 8 pixels a byte, the leftmost in the high bit
  pf4bit,    ///< 16 palette colours, 2 pixels a byte, the left one in the high nibble
  pf8bit,    ///< 256 palette colours, one byte a pixel
  pf15bit,   ///< 5-5-5 bits (blue lowest), 2 bytes a pixel
  pf16bit,   ///< 5-6-5 bits (blue lowest), 2 bytes a pixel
  pf24bit,   ///< 3 bytes a pixel: blue, green, red (TRGBTriple)
  pf32bit,   ///< 4 bytes a pixel: blue, green, red, unused
  pfCustom   ///< not storable: TBitmap::SetPixelFormat refuses it
};

/// Bits per pixel of a storable format (pfDevice is stored as 24 bits); 0 for pfCustom.
int BitsPerPixel(TPixelFormat format);
/// Padded length in bytes of one row.
int64_t BytesPerRow(int32_t width, TPixelFormat format);

/// Where TBitmap::TransparentColor comes from.
enum TTransparentMode {
  tmAuto,  ///< the bottom-left pixel (white for an empty or 1-bit bitmap)
  tmFixed  ///< the colour given to TBitmap::SetTransparentColor
};

/// @name Raster operations for TCanvas::CopyMode
///@{
constexpr uint32_t cmSrcCopy = 0x00CC0020;     ///< destination = source (the default)
constexpr uint32_t cmSrcPaint = 0x00EE0086;    ///< destination = source OR destination
constexpr uint32_t cmSrcAnd = 0x008800C6;      ///< destination = source AND destination
constexpr uint32_t cmSrcInvert = 0x00660046;   ///< destination = source XOR destination
constexpr uint32_t cmNotSrcCopy = 0x00330008;  ///< destination = NOT source
constexpr uint32_t cmBlackness = 0x00000042;   ///< destination = black
constexpr uint32_t cmWhiteness = 0x00FF0062;   ///< destination = white
///@}

/// Largest number of pixels a bitmap may hold (width x height), 2^28 at start. Readers
/// check sizes against it before they allocate. One limit for the whole process, which
/// any thread may read or change at any time.
int64_t MaxBitmapPixels();
/// Sets the process-wide pixel limit that MaxBitmapPixels returns. Set it before other
/// threads load pictures: the readers of every thread check against it.
void SetMaxBitmapPixels(int64_t pixels);
/// Throws EInvalidGraphic naming the limit when width x height is above it.
void CheckBitmapPixels(int64_t width, int64_t height);

class TGraphic;
/// EInvalidGraphic "Cannot save an empty bitmap" for a picture of no pixels: no reader
/// takes such a file, so every writer refuses one before it writes anything.
void CheckNotEmptyForSave(const TGraphic& graphic);

/// A picture of any kind (bitmap, JPEG, metafile, a codec's image): size, loading and
/// saving, drawing and conversion to a bitmap.
class TGraphic : public TObject {
 public:
  /// Width in pixels.
  virtual int32_t Width() const = 0;
  /// Height in pixels.
  virtual int32_t Height() const = 0;
  /// Changes the width; what the pixels become is the class's rule.
  virtual void SetWidth(int32_t value) = 0;
  /// Changes the height; what the pixels become is the class's rule.
  virtual void SetHeight(int32_t value) = 0;
  /// True when the picture has no pixels (a width or a height of 0).
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }

  /// Reads the picture from the stream's position, in the class's own format. Bad data
  /// raises an exception of the class (EInvalidGraphic for the platform's graphics).
  virtual void LoadFromStream(TStream& stream) = 0;
  /// Writes the picture at the stream's position in the class's own format.
  virtual void SaveToStream(TStream& stream) = 0;
  /// LoadFromStream over the file (EFOpenError when it cannot be opened or is not a
  /// regular file).
  virtual void LoadFromFile(const std::string& fileName);
  /// SaveToStream through a TFileSaveStream: the file is complete or as it was, and a
  /// failure raises EWriteError naming the file.
  virtual void SaveToFile(const std::string& fileName);

  /// Deep copy from another graphic. The base raises EConvertError
  /// `"Cannot assign a <source> to a <this>"` when the pair is not supported.
  virtual void Assign(const TGraphic& source);
  /// Writes this graphic into a bitmap; used by TBitmap::Assign for foreign graphics.
  virtual void AssignTo(TBitmap& destination) const;
  /// The class's name ("TBitmap", "TPNGImage"), as the messages of Assign use it.
  virtual std::string ClassName() const = 0;

  /// Draws the graphic stretched into rect of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

  /// Whether drawing skips the transparent colour (false at start).
  bool Transparent() const { return FTransparent; }
  /// Sets Transparent.
  virtual void SetTransparent(bool value) { FTransparent = value; }

  /// Called after the picture changed through itself (loading, Assign, a new size or
  /// format); empty means no notice.
  TNotifyEvent OnChange;

 protected:
  /// Fires OnChange.
  void Changed() {
    if (OnChange) OnChange(this);
  }

 private:
  bool FTransparent = false;
};

/// How the canvas fills areas.
enum TBrushStyle {
  bsSolid,  ///< fill with the brush colour
  bsClear   ///< leave the background as it is
};
/// How the canvas draws lines.
enum TPenStyle {
  psSolid,       ///< continuous
  psDash,        ///< dashes
  psDot,         ///< dots
  psDashDot,     ///< dash and dot
  psDashDotDot,  ///< dash and two dots
  psClear        ///< nothing drawn
};

/// Fill of the canvas's areas (FillRect, Rectangle, the cell behind text).
struct TBrush {
  TColor Color = clWhite;       ///< fill colour; white on a new canvas
  TBrushStyle Style = bsSolid;  ///< solid or clear
};

/// Lines of the canvas (LineTo, FrameRect, Rectangle).
struct TPen {
  TColor Color = clBlack;     ///< line colour
  TPenStyle Style = psSolid;  ///< line pattern
  int32_t Width = 1;          ///< thickness in pixels
};

/// Text of the canvas (TextOut), always the built-in 6 x 10 font.
struct TFont {
  TColor Color = clBlack;  ///< colour of the glyphs
};

/// The canvas of a bitmap. All drawing is clipped to the bitmap; coordinates outside
/// it are no error. HDC-taking services (StretchDIBits, SelectPalette) treat the canvas
/// as the device; a null HDC is the screen.
class TCanvas {
 public:
  /// A canvas drawing on bitmap, which must outlive it.
  explicit TCanvas(TBitmap& bitmap) : FBitmap(bitmap) {}

  TBrush Brush;                   ///< fill of areas
  TPen Pen;                       ///< lines
  TFont Font;                     ///< text colour
  uint32_t CopyMode = cmSrcCopy;  ///< raster operation of CopyRect (cmSrcCopy and kin)

  /// The canvas as a device handle (HDC) for the device services.
  TCanvas* Handle() { return this; }
  /// The bitmap the canvas draws on.
  TBitmap& Bitmap() { return FBitmap; }
  /// The whole bitmap: (0, 0, width, height).
  TRect ClipRect() const;

  /// Fills rect (Right and Bottom exclusive) with the brush; a clear brush fills nothing.
  void FillRect(const TRect& rect);
  /// Draws rect's one-pixel border with the brush colour.
  void FrameRect(const TRect& rect);
  /// Outline with the pen, inside filled with the brush.
  void Rectangle(const TRect& rect);
  /// Draws graphic at its own size with its top-left corner at (x, y).
  void Draw(int32_t x, int32_t y, const TGraphic& graphic);
  /// Draws graphic stretched into rect, nearest pixel by pixel centres (no interpolation).
  void StretchDraw(const TRect& rect, const TGraphic& graphic);
  /// Nearest-pixel copy of source's rectangle into dest, through CopyMode.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  /// Colour of pixel (x, y); -1 outside the bitmap.
  TColor Pixels(int32_t x, int32_t y) const;
  /// Sets pixel (x, y) to color (the nearest palette colour in a palette format); outside
  /// the bitmap nothing happens.
  void SetPixels(int32_t x, int32_t y, TColor color);

  /// Moves the pen position to (x, y) without drawing.
  void MoveTo(int32_t x, int32_t y) { FPenPos = {x, y}; }
  /// Draws from the pen position to (x, y), the end point itself excluded.
  void LineTo(int32_t x, int32_t y);
  /// Where the next LineTo starts.
  TPoint PenPos() const { return FPenPos; }

  /// Text in the built-in font; a solid brush fills the text's cell first.
  void TextOut(int32_t x, int32_t y, const std::string& text);
  /// Width of text in pixels: kFontCellWidth per byte.
  int32_t TextWidth(const std::string& text) const;
  /// Height of a line of text in pixels: kFontCellHeight.
  int32_t TextHeight(const std::string& text) const;

 private:
  void PlotPen(int32_t x, int32_t y, int32_t step);
  TBitmap& FBitmap;
  TPoint FPenPos;
};

/// A device context: the canvas drawn on; null is the screen.
using HDC = TCanvas*;

/// What a picture's header says: the size and pixel format a load into a new bitmap gives.
struct TImageInfo {
  int32_t Width = 0;                    ///< in pixels
  int32_t Height = 0;                   ///< in pixels
  TPixelFormat PixelFormat = pfDevice;  ///< the format of the loaded bitmap
};

/// How the fourth byte of a pf32bit pixel is meant.
enum TAlphaFormat {
  afIgnored,       ///< not alpha: the picture is opaque (the default)
  afDefined,       ///< straight (unassociated) alpha, 0 transparent to 255 opaque
  afPremultiplied  ///< alpha with the colour already multiplied by it
};

/// The raster bitmap every operation reads and writes: a size, a pixel format, rows padded
/// to 4 bytes (row 0 at the top), a palette for the palette formats and a canvas. A new
/// bitmap is 0 x 0, pfDevice, with a solid white brush. A bitmap is not copyable: use
/// Assign (a deep copy) or TakeOver (a move).
class TBitmap : public TGraphic {
 public:
  /// An empty bitmap (0 x 0, pfDevice).
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  /// Keep the overlapping top-left pixels; new pixels get the brush colour. Setting the
  /// current value changes nothing. EInvalidGraphicOperation for a negative size,
  /// EInvalidGraphic for one beyond MaxBitmapPixels.
  void SetWidth(int32_t value) override;
  /// As SetWidth, for the height.
  void SetHeight(int32_t value) override;
  /// Width and height at once, with the rules of SetWidth.
  void SetSize(int32_t width, int32_t height);
  /// The storage format of the pixels.
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  /// Converts the pixels; to a palette format by the nearest palette colour.
  /// EInvalidGraphicOperation for pfCustom. Setting the current format changes nothing.
  void SetPixelFormat(TPixelFormat value);
  /// What the fourth byte of a pf32bit pixel holds; afIgnored for every other format.
  TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
  /// Sets AlphaFormat; the pixels stay as they are. Only pf32bit keeps a value other
  /// than afIgnored: a change of format or Adopt resets it.
  void SetAlphaFormat(TAlphaFormat value);

  /// Row y, row 0 at the top. EInvalidGraphicOperation "Scan line index out of range".
  /// Snapshots of the bitmap take their copy first (see Snapshot).
  uint8_t* ScanLine(int32_t y);
  /// Read-only row y, with the same check.
  const uint8_t* ScanLine(int32_t y) const;
  /// Length of one row in bytes, padding included (the distance between rows).
  int64_t RowBytes() const { return FRowBytes; }

  /// The palette handle (null when the bitmap has none).
  HPALETTE Palette() const { return FPalette; }
  /// The bitmap uses the handle it is given (the caller keeps no separate copy).
  void SetPalette(HPALETTE palette);
  /// Hands the palette back; the bitmap keeps a copy of the entries for its pixels.
  HPALETTE ReleasePalette();
  /// Colours the pixels of a palette format stand for: the palette or the default one.
  const std::vector<TPaletteEntry>& ColorTable() const;

  /// True for pf1bit.
  bool Monochrome() const { return FPixelFormat == pf1bit; }
  /// The colour drawing skips when Transparent is set: the fixed colour in tmFixed mode,
  /// else the bottom-left pixel (white for an empty or 1-bit bitmap).
  TColor TransparentColor() const;
  /// Fixes the transparent colour (tmFixed); clDefault goes back to tmAuto.
  void SetTransparentColor(TColor color);
  /// Whether TransparentColor is fixed or taken from the pixels.
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  /// Sets TransparentMode.
  void SetTransparentMode(TTransparentMode mode) { FTransparentMode = mode; }

  /// The canvas drawing on this bitmap.
  TCanvas& Canvas() { return *FCanvas; }
  /// Deep copy of size, format, palette, transparency and pixels from a bitmap; other
  /// graphics are drawn in through their AssignTo. OnChange fires.
  void Assign(const TGraphic& source) override;
  void AssignTo(TBitmap& destination) const override;
  std::string ClassName() const override { return "TBitmap"; }
  void Draw(TCanvas& canvas, const TRect& rect) const override;

  /// BMP data (Windows and OS/2 headers). Bad data raises EInvalidGraphic and leaves
  /// the bitmap unchanged.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  using TGraphic::LoadFromFile;
  using TGraphic::SaveToFile;

  /// Colour of a pixel inside the bitmap, whatever its format.
  TColor GetPixelColor(int32_t x, int32_t y) const;
  /// Sets a pixel inside the bitmap; a palette format gets the nearest palette colour.
  void SetPixelColor(int32_t x, int32_t y, TColor color);
  /// Index of the palette entry nearest to color (palette formats).
  uint8_t NearestIndex(TColor color) const;

  /// Replaces size, format, palette and pixels at once (used by the readers). bits must
  /// hold exactly height rows of BytesPerRow(width, format) bytes, else
  /// EInvalidGraphicOperation "Pixel data does not match the bitmap size".
  void Adopt(int32_t width, int32_t height, TPixelFormat format, HPALETTE palette,
             std::vector<uint8_t> bits);
  /// Assign without copying: takes source's size, format, palette, transparency and
  /// pixels, and leaves source empty (0 x 0). OnChange fires on both.
  void TakeOver(TBitmap& source);
  /// Exchanges size, format, palette, transparency and pixels with other without copying
  /// them, for lending pixels to a codec for a moment; OnChange fires on neither.
  void Exchange(TBitmap& other);

  /// The picture as it is now, kept without a copy until the bitmap is about to change
  /// (through any of its members: the writable ScanLine, a new size, format or palette,
  /// Assign, Adopt, TakeOver, Exchange) or be destroyed; the snapshot copies it then. Row pointers
  /// taken before the snapshot must not be written through while it is held.
  std::shared_ptr<TBitmapSnapshot> Snapshot() const;

 private:
  void Reshape(int32_t width, int32_t height, TPixelFormat format);
  void AssignBitmap(const TBitmap& source);
  /// Lets every snapshot copy the picture before it changes.
  void BeforeChange() {
    if (FHasSnapshots.load(std::memory_order_acquire)) DetachSnapshots();
  }
  void DetachSnapshots();

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  TAlphaFormat FAlphaFormat = afIgnored;
  int64_t FRowBytes = 0;
  std::vector<uint8_t> FBits;
  HPALETTE FPalette;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
  std::unique_ptr<TCanvas> FCanvas;
  // Snapshots are taken through const references, possibly on several threads at once.
  mutable std::mutex FSnapshotMutex;
  mutable std::vector<std::weak_ptr<TBitmapSnapshot>> FSnapshots;
  mutable std::atomic<bool> FHasSnapshots{false};
};

/// Device-independent bitmaps, as the printing code uses them.
struct TBitmapInfoHeader {
  uint32_t biSize = 40;         ///< size of this header in bytes
  int32_t biWidth = 0;          ///< width in pixels
  int32_t biHeight = 0;         ///< positive: bottom-up rows
  uint16_t biPlanes = 1;        ///< always 1
  uint16_t biBitCount = 0;      ///< bits per pixel: 1, 4, 8, 16, 24 or 32
  uint32_t biCompression = 0;   ///< 0: uncompressed
  uint32_t biSizeImage = 0;     ///< size of the pixel data in bytes
  int32_t biXPelsPerMeter = 0;  ///< horizontal resolution (0: unknown)
  int32_t biYPelsPerMeter = 0;  ///< vertical resolution (0: unknown)
  uint32_t biClrUsed = 0;       ///< colours in the table (0: all of the depth)
  uint32_t biClrImportant = 0;  ///< colours that matter (0: all)
};

/// A DIB header followed by its colour table, in one buffer.
struct TBitmapInfo {
  TBitmapInfoHeader bmiHeader;  ///< the header
  TRGBQuad bmiColors[256];      ///< the colour table (biClrUsed entries used)
};

/// StretchDIBits's usage: the colour table holds RGB values.
constexpr uint32_t DIB_RGB_COLORS = 0;
/// StretchDIBits's raster operation: plain source copy.
constexpr uint32_t SRCCOPY = cmSrcCopy;

/// Sizes of the header (with colour table) and of the bottom-up pixel data of bitmap.
void GetDIBSizes(const TBitmap& bitmap, uint32_t& infoHeaderSize, uint32_t& imageSize);
/// Fills info and bits as GetDIBSizes measured them; false when the bitmap is empty.
bool GetDIB(const TBitmap& bitmap, HPALETTE palette, TBitmapInfo& info, void* bits);
/// Stretches DIB data onto the device (nearest pixel). Returns the lines drawn.
int32_t StretchDIBits(HDC dc, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                      int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                      const void* bits, const TBitmapInfo& info, uint32_t usage, uint32_t rop);

/// Palette selection on a device. A true-colour device realises nothing: the result is
/// the palette given.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
/// Realises the selected palette; 0 entries on the true-colour device.
uint32_t RealizePalette(HDC dc);

/// @name The built-in font: every character is a cell of this size
///@{
constexpr int kFontCellWidth = 6;    ///< width of a character cell in pixels
constexpr int kFontCellHeight = 10;  ///< height of a character cell in pixels
///@}
/// kFontCellHeight rows of glyph bits (bit 0 leftmost) for ch; characters
/// outside printable ASCII are drawn as '?'.
const uint8_t* FontGlyph(unsigned char ch);

/// The header of a BMP stream (read from position 0) without its pixels; false when the
/// BMP reader would refuse it (the pixel limit included).
bool ReadBMPInfo(TStream& stream, TImageInfo& info);

}  // namespace trel
TREL_API_END
