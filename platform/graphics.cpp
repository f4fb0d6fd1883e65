// TBitmap storage and pixel formats, the graphic base class and the DIB services.
#include <trel/platform/graphics.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include <trel/platform/buffers.h>
#include <trel/platform/nearest_colors_internal.h>
#include <trel/platform/snapshot.h>
#include <trel/platform/stretch_internal.h>
#include <trel/platform/threads.h>

namespace trel {

namespace {

// Keeps bitmaps as padded rows of raw bytes and does the drawing, resizing, format conversion and
// DIB exchange on them. ReadPixel and WritePixel are where the formats meet: one turns stored bits
// into a colour, the other encodes a colour, through TNearestColors for palette formats. Drawing a
// bitmap or a DIB ends in StretchCopy, which moves bytes where PixelMove allows it and goes
// through colours otherwise. Members that replace size or pixels call BeforeChange first, so that
// held snapshots can copy the old picture.
std::atomic<int64_t> gMaxBitmapPixels{int64_t{1} << 28};

bool IsPaletteFormat(TPixelFormat format) {
  return format == pf1bit || format == pf4bit || format == pf8bit;
}

// The top bits are repeated in the low ones so that the range ends stay exact: 0 gives 0, 31 gives
// 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t Expand5(uint32_t v) {
  return static_cast<uint8_t>((v << 3) | (v >> 2));
}
// Same repetition for a 6-bit value: 63 gives 252 | 3 = 255 and 32 gives 128 | 2 = 130.
uint8_t Expand6(uint32_t v) {
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

TColor EntryColor(const TPaletteEntry& e) {
  return RGB(e.peRed, e.peGreen, e.peBlue);
}

// Colour of pixel x in a row of the given format; palette indices past the table
// read as its last entry.
TColor ReadPixel(const uint8_t* row, int32_t x, TPixelFormat format,
                 const std::vector<TPaletteEntry>& table) {
  auto fromIndex = [&](uint32_t index) {
    // Without this test size() - 1 would wrap around to a huge index on an empty table.
    if (table.empty()) return clBlack;
    return EntryColor(table[std::min<size_t>(index, table.size() - 1)]);
  };
  switch (format) {
    case pf1bit:
      // Pixel 10, for example, is in byte 1 and is shifted down by 7 - 2 = 5 bits.
      return fromIndex((row[x >> 3] >> (7 - (x & 7))) & 1);
    case pf4bit:
      return fromIndex((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
    case pf8bit:
      return fromIndex(row[x]);
    case pf15bit: {
      uint32_t w = row[2 * x] | (row[2 * x + 1] << 8);
      return RGB(Expand5((w >> 10) & 31), Expand5((w >> 5) & 31), Expand5(w & 31));
    }
    case pf16bit: {
      uint32_t w = row[2 * x] | (row[2 * x + 1] << 8);
      return RGB(Expand5((w >> 11) & 31), Expand6((w >> 5) & 63), Expand5(w & 31));
    }
    case pf32bit:
      return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    default:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
}

// Encodes one pixel in place. nearest must have been built from the colour table of the bitmap
// that row belongs to; the true-colour formats never consult it. In the 1- and 4-bit formats the
// neighbours sharing the byte are kept, so two threads must not write pixels of the same byte.
void WritePixel(uint8_t* row, int32_t x, TPixelFormat format, TColor color,
                const TNearestColors& nearest) {
  uint8_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  switch (format) {
    case pf1bit: {
      uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      if (nearest.Index(color) & 1)
        row[x >> 3] |= mask;
      else
        row[x >> 3] &= static_cast<uint8_t>(~mask);
      break;
    }
    case pf4bit: {
      uint8_t index = nearest.Index(color) & 0x0F;
      uint8_t& byte = row[x >> 1];
      byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | index)
                     : static_cast<uint8_t>((byte & 0x0F) | (index << 4));
      break;
    }
    case pf8bit:
      row[x] = nearest.Index(color);
      break;
    case pf15bit: {
      // Dropping the low bits undoes Expand5 exactly, so a pixel read from such a row and written
      // back keeps its bits. A foreign value loses precision: 200 becomes 25, which reads back as
      // 206.
      uint32_t w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      row[2 * x] = static_cast<uint8_t>(w);
      row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    case pf16bit: {
      uint32_t w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      row[2 * x] = static_cast<uint8_t>(w);
      row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    case pf32bit:
      row[4 * x] = b;
      row[4 * x + 1] = g;
      row[4 * x + 2] = r;
      // The fourth byte is cleared, so a pixel written through its colour loses any alpha it held.
      row[4 * x + 3] = 0;
      break;
    default:
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
  }
}

// The palette indices of count pixels of a 24- or 32-bit row, read straight from its bytes.
void MapTrueColorRow(const uint8_t* in, int bytesPerPixel, uint8_t* out, int32_t count,
                     const TNearestColors& nearest) {
  // Pixels are stored blue, green, red, hence in[2] is passed as red. Stepping by bytesPerPixel
  // skips the fourth byte of 32-bit pixels.
  for (int32_t x = 0; x < count; ++x, in += bytesPerPixel)
    out[x] = nearest.Index(in[2], in[1], in[0]);
}

// Pixels from..to-1 of a row in one colour: the first is encoded, the rest copied.
void FillPixels(uint8_t* row, int32_t from, int32_t to, TPixelFormat format, TColor color,
                const TNearestColors& nearest) {
  if (from >= to) return;
  // The division gives 0 for the 1- and 4-bit formats, whose pixels do not start on byte borders
  // and so are written one at a time.
  const int bytes = BitsPerPixel(format) / 8;
  if (bytes == 0) {
    for (int32_t x = from; x < to; ++x) WritePixel(row, x, format, color, nearest);
    return;
  }
  WritePixel(row, from, format, color, nearest);
  // The pixels written so far are copied after themselves, doubling them each time.
  uint8_t* first = row + int64_t{from} * bytes;
  const int64_t total = int64_t{to - from} * bytes;
  // For five 3-byte pixels total is 15 and the copies are 3, 6 and then 3 bytes. A copy is never
  // longer than what is already done, so source and target do not overlap as memcpy requires.
  for (int64_t done = bytes; done < total; done *= 2)
    std::memcpy(first + done, first, static_cast<size_t>(std::min(done, total - done)));
}

// Combines two RGB colours bit by bit. The mask keeps the result to 24 bits, since NOT would
// otherwise set the top byte and comparisons with plain colours would fail. A code not listed here
// acts as a plain copy.
TColor ApplyRop(uint32_t rop, TColor source, TColor dest) {
  switch (rop) {
    case cmSrcPaint:
      return (source | dest) & 0xFFFFFF;
    case cmSrcAnd:
      return source & dest & 0xFFFFFF;
    case cmSrcInvert:
      return (source ^ dest) & 0xFFFFFF;
    case cmNotSrcCopy:
      return ~source & 0xFFFFFF;
    case cmBlackness:
      return clBlack;
    case cmWhiteness:
      return clWhite;
    default:
      return source & 0xFFFFFF;
  }
}

// Maps destination offsets 0..count-1 onto source offsets by the nearest pixel centre;
// a negative extent on one side mirrors.
std::vector<int32_t> NearestMap(int32_t destExtent, int32_t sourceStart, int32_t sourceExtent) {
  int32_t count = std::abs(destExtent);
  int32_t span = std::abs(sourceExtent);
  std::vector<int32_t> map(count);
  // Two negative extents cancel out, so only differing signs reverse the order.
  bool mirrored = (destExtent < 0) != (sourceExtent < 0);
  // A negative extent covers the pixels before sourceStart: start 10 with extent -4 means pixels 6
  // to 9.
  int32_t first = sourceExtent < 0 ? sourceStart + sourceExtent : sourceStart;
  for (int32_t i = 0; i < count; ++i) {
    // This is (i + 1/2) * span / count in whole numbers, rounded down, so offset stays within
    // 0..span - 1. Stretching 2 pixels to 4 gives 0, 0, 1, 1; shrinking 6 to 3 gives 1, 3, 5. The
    // product is formed in 64 bits because it can exceed 32 for large extents.
    int64_t offset = (int64_t{2} * i + 1) * span / (int64_t{2} * count);
    map[i] = first + static_cast<int32_t>(mirrored ? span - 1 - offset : offset);
  }
  return map;
}

// Source of a stretched copy: a way to read the colour of a source pixel.
struct PixelSource {
  int32_t Width;
  int32_t Height;
  // StretchCopy calls this only with x in 0..Width - 1 and y in 0..Height - 1, so an
  // implementation need not check them.
  std::function<TColor(int32_t, int32_t)> ColorAt;
  const TBitmap* Bitmap = nullptr;  // set when the pixels are those of a bitmap
};

bool Is24Bit(TPixelFormat format) {
  return format == pf24bit || format == pfDevice;
}

// How a plain copy can move the bytes of a source bitmap's pixels into dest, if it can.
std::optional<stretch_detail::TPixelMove> PixelMove(const TBitmap& source, const TBitmap& dest) {
  // Other pairs yield no move, even two equal ones such as pf16bit to pf16bit, and their pixels
  // are then copied through colours.
  const TPixelFormat from = source.PixelFormat(), to = dest.PixelFormat();
  if (Is24Bit(from) && Is24Bit(to)) return stretch_detail::TPixelMove::kThreeBytes;
  if (from == pf32bit && to == pf32bit) return stretch_detail::TPixelMove::kColourOfFour;
  if (from == pf8bit && to == pf8bit) return stretch_detail::TPixelMove::kPaletteIndex;
  return std::nullopt;
}

// The destination index of every source index: the nearest of the destination's colours
// to the source index's colour, as drawing pixel by pixel chooses it.
std::vector<uint8_t> IndexMap(const TBitmap& source, const TBitmap& dest) {
  const TNearestColors nearest(dest.ColorTable(), 256);
  std::vector<uint8_t> map(256);
  for (int index = 0; index < 256; ++index) {
    // A single byte serves as a row one pixel wide, so ReadPixel applies its usual rule for
    // indices past the end of the source table, and the map covers all 256 byte values.
    const uint8_t pixel = static_cast<uint8_t>(index);
    map[index] = nearest.Index(ReadPixel(&pixel, 0, pf8bit, source.ColorTable()));
  }
  return map;
}

// Narrows x0 .. x1 - 1 to the destination columns whose source column (columns[x - left])
// lies inside 0 .. width - 1. The map is monotonic, so they are one unbroken run.
void ClipToSource(const std::vector<int32_t>& columns, int32_t left, int32_t width, int32_t& x0,
                  int32_t& x1) {
  // columns starts at destination column left, so x0 must not be below left. With left 0, width 2
  // and columns -1, 0, 1, 2 the range 0..4 shrinks to 1..3. If no column is inside, x0 meets x1
  // and the range is empty.
  auto inside = [&](int32_t x) { return columns[x - left] >= 0 && columns[x - left] < width; };
  while (x0 < x1 && !inside(x0)) ++x0;
  while (x1 > x0 && !inside(x1 - 1)) --x1;
}

// Maps every destination column and row to a source one, clips to the destination, then either
// hands a byte-moving job to CopyStretchedRows or loops over the pixels. Rectangles may have
// negative extents, which mirror, and may reach outside either image; destination pixels without a
// source pixel stay as they are.
void StretchCopy(TBitmap& dest, TRect destRect, const PixelSource& source, TRect sourceRect,
                 uint32_t rop, bool transparent, TColor transparentColor) {
  int32_t dw = destRect.Width(), dh = destRect.Height();
  int32_t sw = sourceRect.Width(), sh = sourceRect.Height();
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  int32_t left = std::min(destRect.Left, destRect.Right);
  int32_t top = std::min(destRect.Top, destRect.Bottom);
  // The maps cover the whole rectangle, not just its visible part, so clipping does not shift
  // which source pixel a destination pixel shows.
  std::vector<int32_t> columns = NearestMap(dw, sourceRect.Left, sw);
  std::vector<int32_t> rows = NearestMap(dh, sourceRect.Top, sh);
  int32_t x0 = std::max(left, 0), x1 = std::min(left + std::abs(dw), dest.Width());
  int32_t y0 = std::max(top, 0), y1 = std::min(top + std::abs(dh), dest.Height());
  std::optional<stretch_detail::TPixelMove> move;
  if (source.Bitmap && rop == cmSrcCopy && !transparent) move = PixelMove(*source.Bitmap, dest);
  // A bitmap copied onto itself does not take the row job, because there the order in which pixels
  // are read and written decides the result.
  if (move && source.Bitmap != &dest) {
    ClipToSource(columns, left, source.Width, x0, x1);
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<uint8_t> indexMap;
    if (*move == stretch_detail::TPixelMove::kPaletteIndex)
      indexMap = IndexMap(*source.Bitmap, dest);
    stretch_detail::TStretchRows job;
    job.Source = source.Bitmap;
    job.Destination = &dest;
    job.Move = *move;
    // job holds bare pointers into the local vectors columns, rows and indexMap, so it is usable
    // only until this function returns. For moves other than kPaletteIndex the map is empty and
    // not meant to be read.
    job.IndexMap = indexMap.data();
    job.X0 = x0, job.Y0 = y0;
    // The pointers are advanced so that element 0 belongs to X0 and Y0: with left = -3 and x0 = 0
    // the columns start at columns[3]. Columns lie inside the source by now, while Rows may still
    // name rows outside it.
    job.Columns = columns.data() + (x0 - left), job.ColumnCount = x1 - x0;
    job.Rows = rows.data() + (y0 - top), job.RowCount = y1 - y0;
    stretch_detail::CopyStretchedRows(job);
    return;
  }
  // Pixel by pixel through their colours, in this order: within one bitmap later pixels
  // may read what earlier ones wrote (24-bit pixels there move as their bytes).
  const bool threeBytes = move == stretch_detail::TPixelMove::kThreeBytes;
  const bool mapsPixels = IsPaletteFormat(dest.PixelFormat());
  // The second argument is the number of pixels to be matched, and 1 where the format needs no
  // matching. One object serves the whole copy instead of one per pixel.
  const TNearestColors nearest(dest.ColorTable(), mapsPixels ? int64_t{x1 - x0} * (y1 - y0) : 1);
  for (int32_t y = y0; y < y1; ++y) {
    int32_t sy = rows[y - top];
    if (sy < 0 || sy >= source.Height) continue;
    uint8_t* out = dest.ScanLine(y);
    const uint8_t* in = threeBytes ? source.Bitmap->ScanLine(sy) : nullptr;
    for (int32_t x = x0; x < x1; ++x) {
      int32_t sx = columns[x - left];
      if (sx < 0 || sx >= source.Width) continue;
      if (threeBytes) {
        std::memcpy(out + 3 * x, in + 3 * sx, 3);
        continue;
      }
      TColor color = source.ColorAt(sx, sy);
      // Transparency is judged on the source colour, before the raster operation changes it.
      if (transparent && color == (transparentColor & 0xFFFFFF)) continue;
      // The old destination pixel is read only for operations other than a plain copy.
      if (rop != cmSrcCopy)
        color = ApplyRop(rop, color, ReadPixel(out, x, dest.PixelFormat(), dest.ColorTable()));
      WritePixel(out, x, dest.PixelFormat(), color, nearest);
    }
  }
}

PixelSource BitmapSource(const TBitmap& bitmap) {
  // The lambda keeps a reference, so the result must not outlive the bitmap. Setting the Bitmap
  // field is what lets StretchCopy try a byte move.
  return PixelSource{bitmap.Width(), bitmap.Height(),
                     [&bitmap](int32_t x, int32_t y) { return bitmap.GetPixelColor(x, y); },
                     &bitmap};
}

}  // namespace

int BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf32bit:
      return 32;
    case pfCustom:
      return 0;
    default:
      return 24;
  }
}

int64_t BytesPerRow(int32_t width, TPixelFormat format) {
  // Rounds the bits up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 units, so 16 bytes with one of padding. The 64-bit product keeps wide rows from overflowing.
  return ((int64_t{width} * BitsPerPixel(format) + 31) / 32) * 4;
}

int64_t MaxBitmapPixels() {
  return gMaxBitmapPixels;
}
void SetMaxBitmapPixels(int64_t pixels) {
  gMaxBitmapPixels = pixels;
}

void CheckBitmapPixels(int64_t width, int64_t height) {
  // Read once, so the test and the message use the same limit even if another thread changes it in
  // between.
  const int64_t limit = gMaxBitmapPixels;
  // Dividing the limit avoids an overflowing width * height. With 2^28 and width 20000 the
  // quotient is 13421, so height 13422 is refused. A width of 0 skips the division and passes with
  // any height that is not negative.
  if (width < 0 || height < 0 || (width > 0 && height > limit / width))
    throw EInvalidGraphic("Image of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels exceeds the limit of " + std::to_string(limit) + " pixels");
}

void CheckNotEmptyForSave(const TGraphic& graphic) {
  if (graphic.Empty()) throw EInvalidGraphic("Cannot save an empty bitmap");
}

// ---- TGraphic

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  TFileSaveStream stream(fileName);
  SaveToStream(stream);
  // An exception from SaveToStream skips this call, which is how an unfinished file is kept from
  // replacing the old one.
  stream.Commit();
}

void TGraphic::Assign(const TGraphic& source) {
  throw EConvertError("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

// The last stop of a conversion to a bitmap: TBitmap::Assign calls AssignTo on a graphic of
// another kind, so one that does not override it ends in this error.
void TGraphic::AssignTo(TBitmap& destination) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + destination.ClassName());
}

// ---- TBitmap

TBitmap::TBitmap() : FCanvas(std::make_unique<TCanvas>(*this)) {}
TBitmap::~TBitmap() {
  // Runs before the members are destroyed, so snapshots still held can copy pixels that exist.
  BeforeChange();
}

// Gives the bitmap a new size and format, keeping the overlapping top-left pixels. The new rows
// are built in a separate buffer while FBits, FRowBytes and the size still describe the old
// picture, and are put in place at the end. It does not fire OnChange; SetSize and SetPixelFormat
// do that after it.
void TBitmap::Reshape(int32_t width, int32_t height, TPixelFormat format) {
  if (width < 0 || height < 0)
    throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(width) + " x " +
                                   std::to_string(height));
  CheckBitmapPixels(width, height);
  BeforeChange();
  int64_t rowBytes = BytesPerRow(width, format);
  std::vector<uint8_t> bits = ZeroImageBuffer(static_cast<size_t>(rowBytes * height));
  TPixelFormat oldFormat = FPixelFormat;
  // Kept so that a replaced palette can be noticed below: old indices then mean other colours and
  // must be converted even if the format stays.
  HPALETTE oldPalette = FPalette;
  // A copy, not a reference, because ColorTable returns the entries of FPalette, which may be
  // replaced a few lines on while the old pixels still need their old colours.
  std::vector<TPaletteEntry> oldTable = ColorTable();
  // A palette format needs a palette that its indices can address.
  if (IsPaletteFormat(format) && (!FPalette || FPalette.Count() > (1u << BitsPerPixel(format))))
    FPalette = CreatePaletteFromEntries(DefaultPaletteEntries(BitsPerPixel(format)));
  // FPixelFormat is still the old one, but for a palette format FPalette has been set by now, so
  // this is the table the new indices will refer to.
  const std::vector<TPaletteEntry>& table = ColorTable();
  // pfDevice and pf24bit share one byte layout, so switching between them counts as no conversion.
  bool sameLayout =
      format == oldFormat || (BitsPerPixel(format) == 24 && BitsPerPixel(oldFormat) == 24);
  TColor background = Canvas().Brush.Color & 0xFFFFFF;
  int32_t keepWidth = std::min(width, FWidth), keepHeight = std::min(height, FHeight);
  // Rows are converted on every core, all bands searching the one set of nearest colours.
  // A bitmap 0 pixels wide has no rows to fill.
  const bool mapsPixels = IsPaletteFormat(format) && !(sameLayout && oldPalette == FPalette);
  const TNearestColors nearest(table, mapsPixels ? int64_t{keepWidth} * keepHeight : 1);
  // A rough cost per row for choosing the band size: the byte length for rows copied whole, 16 a
  // pixel for converted ones.
  const int64_t rowWork = sameLayout ? rowBytes : 16 * int64_t{width};
  // The bands write only their own rows of bits and read everything else, so they need no lock.
  ParallelBands(rowBytes > 0 ? height : 0, BandFor(rowWork), [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y) {
      uint8_t* out = bits.data() + rowBytes * y;
      const uint8_t* in = y < keepHeight ? FBits.data() + FRowBytes * y : nullptr;
      int32_t x = 0;
      if (in && sameLayout && oldPalette == FPalette) {
        // The shorter of the two row lengths may include padding beyond the kept pixels. That does
        // no harm, since x is then set to keepWidth and FillPixels overwrites the new pixels from
        // there on.
        std::memcpy(out, in, static_cast<size_t>(std::min(rowBytes, FRowBytes)));
        x = keepWidth;
      } else if (in && format == pf8bit && BitsPerPixel(oldFormat) >= 24) {
        MapTrueColorRow(in, BitsPerPixel(oldFormat) / 8, out, keepWidth, nearest);
        x = keepWidth;
      } else if (in) {
        for (; x < keepWidth; ++x)
          WritePixel(out, x, format, ReadPixel(in, x, oldFormat, oldTable), nearest);
      }
      // Fills whatever is right of the kept pixels. For rows below the old picture x is still 0,
      // so the whole row gets the background.
      FillPixels(out, x, width, format, background, nearest);
    }
  });
  // The members change only after ParallelBands is done, because the bands read FBits, FRowBytes
  // and FHeight-based limits of the old picture.
  FWidth = width;
  FHeight = height;
  FPixelFormat = format;
  FRowBytes = rowBytes;
  FBits = std::move(bits);
}

void TBitmap::SetWidth(int32_t value) {
  SetSize(value, FHeight);
}
void TBitmap::SetHeight(int32_t value) {
  SetSize(FWidth, value);
}

// SetWidth and SetHeight come through here too. An unchanged size returns before Reshape, so the
// pixels stay put and OnChange does not fire.
void TBitmap::SetSize(int32_t width, int32_t height) {
  if (width == FWidth && height == FHeight) return;
  Reshape(width, height, FPixelFormat);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat value) {
  if (value == FPixelFormat) return;
  if (value == pfCustom) throw EInvalidGraphicOperation("Invalid pixel format");
  Reshape(FWidth, FHeight, value);
  // Converted pixels carry no alpha: WritePixel clears the fourth byte, and the other formats have
  // none.
  FAlphaFormat = afIgnored;
  Changed();
}

void TBitmap::SetAlphaFormat(TAlphaFormat value) {
  FAlphaFormat = FPixelFormat == pf32bit ? value : afIgnored;
}

uint8_t* TBitmap::ScanLine(int32_t y) {
  // The const overload checks y first, so a bad index throws before any snapshot is made to copy.
  // The cast back is allowed because this object is not const.
  const uint8_t* row = std::as_const(*this).ScanLine(y);
  BeforeChange();
  return const_cast<uint8_t*>(row);
}

const uint8_t* TBitmap::ScanLine(int32_t y) const {
  if (y < 0 || y >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  // The pointer is good until the buffer is replaced or exchanged, as by a new size or format,
  // Assign, Adopt, TakeOver or Exchange.
  return FBits.data() + FRowBytes * y;
}

std::shared_ptr<TBitmapSnapshot> TBitmap::Snapshot() const {
  std::shared_ptr<TBitmapSnapshot> snapshot(new TBitmapSnapshot(*this));
  std::lock_guard<std::mutex> lock(FSnapshotMutex);
  // Dropped snapshots are cleared out here, so taking many short-lived ones does not make the list
  // grow without end.
  std::erase_if(FSnapshots, [](const std::weak_ptr<TBitmapSnapshot>& s) { return s.expired(); });
  // Stored as a weak pointer: the caller's handle alone decides how long the snapshot lives.
  FSnapshots.push_back(snapshot);
  // Pairs with the acquiring load in BeforeChange, which lets a bitmap without snapshots be
  // written to without taking the mutex.
  FHasSnapshots.store(true, std::memory_order_release);
  return snapshot;
}

void TBitmap::DetachSnapshots() {
  std::lock_guard<std::mutex> lock(FSnapshotMutex);
  // lock() holds the snapshot alive during Detach and gives null for one already dropped. The
  // mutex is held meanwhile and is not recursive, so Detach must not call Snapshot on this bitmap.
  for (const std::weak_ptr<TBitmapSnapshot>& weak : FSnapshots)
    if (std::shared_ptr<TBitmapSnapshot> snapshot = weak.lock()) snapshot->Detach();
  FSnapshots.clear();
  FHasSnapshots.store(false, std::memory_order_release);
}

// The stored indices are not converted, so pixels of a palette format take on the new palette's
// colours. OnChange does not fire.
void TBitmap::SetPalette(HPALETTE palette) {
  BeforeChange();
  FPalette = palette;
}

HPALETTE TBitmap::ReleasePalette() {
  HPALETTE released = FPalette;
  FPalette = CopyPalette(released);
  return released;
}

// Returns a reference, so a caller that replaces the palette while using the table must copy it
// first, as Reshape does. True-colour formats without a palette get the 8-bit default table.
const std::vector<TPaletteEntry>& TBitmap::ColorTable() const {
  if (FPalette) return FPalette.Entries();
  int bits = IsPaletteFormat(FPixelFormat) ? BitsPerPixel(FPixelFormat) : 8;
  return DefaultPaletteEntries(bits);
}

TColor TBitmap::TransparentColor() const {
  if (FTransparentColor != clDefault && FTransparentMode == tmFixed) return FTransparentColor;
  // Must come before GetPixelColor, which would ask for row -1 of an empty bitmap and throw. A
  // fixed mode with clDefault as its colour also gets this far and is treated as automatic.
  if (Empty()) return clWhite;
  if (Monochrome()) return clWhite;
  return GetPixelColor(0, FHeight - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
  FTransparentColor = color;
  FTransparentMode = color == clDefault ? tmAuto : tmFixed;
}

void TBitmap::AssignBitmap(const TBitmap& source) {
  if (&source == this) return;
  BeforeChange();
  FWidth = source.FWidth;
  FHeight = source.FHeight;
  FPixelFormat = source.FPixelFormat;
  FAlphaFormat = source.FAlphaFormat;
  FRowBytes = source.FRowBytes;
  // When the buffer is too small a fresh one is reserved, so the old pixels are not carried over
  // just to be overwritten. Otherwise the present buffer is reused.
  if (FBits.capacity() < source.FBits.size()) {
    std::vector<uint8_t> bits;
    ReserveImageBuffer(bits, source.FBits.size());
    FBits = std::move(bits);
  }
  FBits.assign(source.FBits.begin(), source.FBits.end());
  FPalette = CopyPalette(source.FPalette);
  FTransparentColor = source.FTransparentColor;
  FTransparentMode = source.FTransparentMode;
  // Goes through the setter because the flag is private to TGraphic.
  SetTransparent(source.Transparent());
  Changed();
}

void TBitmap::Assign(const TGraphic& source) {
  if (auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
    AssignBitmap(*bitmap);
    return;
  }
  source.AssignTo(*this);
  Changed();
}

void TBitmap::AssignTo(TBitmap& destination) const {
  destination.AssignBitmap(*this);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
  if (Empty()) return;
  // The transparent colour is worked out once, before any pixel is written, so drawing a bitmap
  // onto itself cannot change it midway.
  StretchCopy(canvas.Bitmap(), rect, BitmapSource(*this), Rect(0, 0, FWidth, FHeight),
              canvas.CopyMode, Transparent(), Transparent() ? TransparentColor() : clNone);
}

TColor TBitmap::GetPixelColor(int32_t x, int32_t y) const {
  // ScanLine checks y only; the caller must keep x within 0..Width - 1, as TCanvas::Pixels does.
  return ReadPixel(ScanLine(y), x, FPixelFormat, ColorTable());
}

void TBitmap::SetPixelColor(int32_t x, int32_t y, TColor color) {
  // Sets up a colour search for a single pixel. Loops over many pixels should share one
  // TNearestColors and call WritePixel, as StretchCopy does.
  WritePixel(ScanLine(y), x, FPixelFormat, color, TNearestColors(ColorTable(), 1));
}

uint8_t TBitmap::NearestIndex(TColor color) const {
  return TNearestColors(ColorTable(), 1).Index(color);
}

void TBitmap::Adopt(int32_t width, int32_t height, TPixelFormat format, HPALETTE palette,
                    std::vector<uint8_t> bits) {
  // Everything is checked before the bitmap is touched, so a mismatch leaves it as it was. A 5 x 2
  // pf24bit picture needs exactly 2 * 16 = 32 bytes, padding included.
  if (width < 0 || height < 0 || format == pfCustom ||
      static_cast<int64_t>(bits.size()) != BytesPerRow(width, format) * height)
    throw EInvalidGraphicOperation("Pixel data does not match the bitmap size");
  BeforeChange();
  FWidth = width;
  FHeight = height;
  FPixelFormat = format;
  FAlphaFormat = afIgnored;
  FRowBytes = BytesPerRow(width, format);
  FBits = std::move(bits);
  FPalette = palette;
  Changed();
}

void TBitmap::TakeOver(TBitmap& source) {
  if (&source == this) return;
  // After the exchange source holds this bitmap's former contents, which the next lines discard.
  // It keeps the former pixel format and transparency settings, and both bitmaps have settled
  // their snapshots by then.
  Exchange(source);
  source.FWidth = source.FHeight = 0;
  source.FRowBytes = 0;
  source.FAlphaFormat = afIgnored;
  // Assigning {} would keep the old pixels' capacity alive in source.
  std::vector<uint8_t>().swap(source.FBits);
  source.FPalette = nullptr;
  source.Changed();
  Changed();
}

// The canvases and OnChange handlers stay where they are: each canvas refers to its own TBitmap
// object, so it simply draws on the new pixels afterwards.
void TBitmap::Exchange(TBitmap& other) {
  BeforeChange();
  other.BeforeChange();
  std::swap(FWidth, other.FWidth);
  std::swap(FHeight, other.FHeight);
  std::swap(FPixelFormat, other.FPixelFormat);
  std::swap(FAlphaFormat, other.FAlphaFormat);
  std::swap(FRowBytes, other.FRowBytes);
  std::swap(FBits, other.FBits);
  std::swap(FPalette, other.FPalette);
  std::swap(FTransparentColor, other.FTransparentColor);
  std::swap(FTransparentMode, other.FTransparentMode);
  // Saved first, because the next call overwrites this bitmap's flag before other can receive it.
  const bool transparent = Transparent();
  SetTransparent(other.Transparent());
  other.SetTransparent(transparent);
}

// ---- TCanvas

TRect TCanvas::ClipRect() const {
  return Rect(0, 0, FBitmap.Width(), FBitmap.Height());
}

void TCanvas::FillRect(const TRect& rect) {
  if (Brush.Style == bsClear) return;
  int32_t x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, FBitmap.Width());
  int32_t y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, FBitmap.Height());
  // Also covers rectangles with Right <= Left or Bottom <= Top, which fill nothing rather than
  // being turned round.
  if (x0 >= x1 || y0 >= y1) return;
  const TNearestColors nearest(FBitmap.ColorTable(), 1);
  TColor color = Brush.Color & 0xFFFFFF;
  for (int32_t y = y0; y < y1; ++y) {
    // Asking for the writable row each time also makes held snapshots copy before the first pixel
    // changes.
    FillPixels(FBitmap.ScanLine(y), x0, x1, FBitmap.PixelFormat(), color, nearest);
  }
}

void TCanvas::FrameRect(const TRect& rect) {
  // The four strips are one pixel thick and meet at the corners, and in a rectangle one pixel wide
  // the left and right strips coincide. As they go through FillRect, a clear brush draws no
  // border.
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  FillRect(Rect(rect.Left, rect.Top, rect.Right, rect.Top + 1));
  FillRect(Rect(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom));
  FillRect(Rect(rect.Left, rect.Top, rect.Left + 1, rect.Bottom));
  FillRect(Rect(rect.Right - 1, rect.Top, rect.Right, rect.Bottom));
}

void TCanvas::Rectangle(const TRect& rect) {
  FillRect(rect);
  if (Pen.Style == psClear) return;
  TBrush saved = Brush;
  // FrameRect draws with the brush, so the pen's colour is lent to it and the caller's brush put
  // back afterwards. The outline is therefore solid and one pixel thick whatever the pen's width.
  Brush = {Pen.Color, bsSolid};
  FrameRect(rect);
  Brush = saved;
}

void TCanvas::Draw(int32_t x, int32_t y, const TGraphic& graphic) {
  graphic.Draw(*this, Bounds(x, y, graphic.Width(), graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
  graphic.Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  // The source's Transparent flag plays no part here. source may be this same canvas; StretchCopy
  // then works through the pixels in order.
  StretchCopy(FBitmap, dest, BitmapSource(source.FBitmap), sourceRect, CopyMode, false, clNone);
}

TColor TCanvas::Pixels(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= FBitmap.Width() || y >= FBitmap.Height()) return -1;
  return FBitmap.GetPixelColor(x, y);
}

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
  if (x < 0 || y < 0 || x >= FBitmap.Width() || y >= FBitmap.Height()) return;
  FBitmap.SetPixelColor(x, y, color & 0xFFFFFF);
}

void TCanvas::PlotPen(int32_t x, int32_t y, int32_t step) {
  static const int kDashPattern[] = {18, 6}, kDotPattern[] = {3, 3};
  if (Pen.Style == psDash || Pen.Style == psDot) {
    const int* p = Pen.Style == psDash ? kDashPattern : kDotPattern;
    // p[0] is the drawn length and p[1] the gap: a dash draws steps 0 to 17 and skips 18 to 23, a
    // dot draws 0 to 2 and skips 3 to 5.
    if (step % (p[0] + p[1]) >= p[0]) return;
  }
  int32_t w = std::max(Pen.Width, 1);
  // Centres a square of w pixels on the point, with the extra pixel of an even width to the right
  // and below: 3 covers -1..1, 4 covers -1..2.
  int32_t from = -(w - 1) / 2;
  for (int32_t dy = from; dy < from + w; ++dy)
    for (int32_t dx = from; dx < from + w; ++dx) SetPixels(x + dx, y + dy, Pen.Color);
}

void TCanvas::LineTo(int32_t x, int32_t y) {
  if (Pen.Style != psClear) {
    int32_t x0 = FPenPos.X, y0 = FPenPos.Y;
    int32_t dx = std::abs(x - x0), dy = -std::abs(y - y0);
    int32_t sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    // Whole-number line stepping, with dy kept negative. From (0, 0) to (3, 1) dx is 3, dy -1 and
    // error 2; the points drawn are (0, 0), (1, 0) and (2, 1).
    int32_t error = dx + dy;
    for (int32_t step = 0; x0 != x || y0 != y; ++step) {
      PlotPen(x0, y0, step);
      // Taken before either update so that both tests see the same error; when both hold, the step
      // is diagonal.
      int32_t e2 = 2 * error;
      if (e2 >= dy) {
        error += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        error += dx;
        y0 += sy;
      }
    }
  }
  // The position moves even with a clear pen. The dash pattern starts anew on each call, since
  // step begins at 0.
  FPenPos = {x, y};
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
  // Text is handled byte by byte, so a character encoded in several bytes takes several cells,
  // here and in TextWidth.
  if (Brush.Style == bsSolid) FillRect(Rect(x, y, x + TextWidth(text), y + TextHeight(text)));
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = FontGlyph(static_cast<unsigned char>(text[i]));
    int32_t left = x + static_cast<int32_t>(i) * kFontCellWidth;
    for (int row = 0; row < kFontCellHeight; ++row)
      for (int column = 0; column < kFontCellWidth; ++column)
        if ((glyph[row] >> column) & 1) SetPixels(left + column, y + row, Font.Color);
  }
  FPenPos = {x + TextWidth(text), y};
}

int32_t TCanvas::TextWidth(const std::string& text) const {
  return static_cast<int32_t>(text.size()) * kFontCellWidth;
}

int32_t TCanvas::TextHeight(const std::string&) const {
  return kFontCellHeight;
}

// ---- DIB services

namespace {

// The 15- and 16-bit formats are reported as 24, so GetDIB widens their pixels instead of copying
// rows.
int DIBBits(const TBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf32bit:
      return 32;
    default:
      return 24;
  }
}

int64_t DIBRowBytes(int32_t width, int bits) {
  return ((int64_t{width} * bits + 31) / 32) * 4;
}

}  // namespace

void GetDIBSizes(const TBitmap& bitmap, uint32_t& infoHeaderSize, uint32_t& imageSize) {
  int bits = DIBBits(bitmap);
  // Counts a full colour table, 16 entries for 4 bits, even if the palette has fewer, so the size
  // depends on the format alone.
  infoHeaderSize = sizeof(TBitmapInfoHeader) + (bits <= 8 ? (1u << bits) * sizeof(TRGBQuad) : 0);
  imageSize = static_cast<uint32_t>(DIBRowBytes(bitmap.Width(), bits) * bitmap.Height());
}

bool GetDIB(const TBitmap& bitmap, HPALETTE palette, TBitmapInfo& info, void* bits) {
  // The caller must provide the imageSize bytes that GetDIBSizes reports, as the rows are written
  // without a further check.
  if (bitmap.Empty() || bits == nullptr) return false;
  int bitCount = DIBBits(bitmap);
  info = TBitmapInfo{};
  info.bmiHeader.biWidth = bitmap.Width();
  info.bmiHeader.biHeight = bitmap.Height();
  info.bmiHeader.biBitCount = static_cast<uint16_t>(bitCount);
  uint32_t headerSize = 0, imageSize = 0;
  GetDIBSizes(bitmap, headerSize, imageSize);
  info.bmiHeader.biSizeImage = imageSize;
  if (bitCount <= 8) {
    // A given palette replaces only the colours in the table; the pixel indices are copied
    // unchanged.
    const std::vector<TPaletteEntry>& table = palette ? palette.Entries() : bitmap.ColorTable();
    uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(table.size()), 1u << bitCount);
    info.bmiHeader.biClrUsed = count;
    for (uint32_t i = 0; i < count; ++i)
      info.bmiColors[i] = {table[i].peBlue, table[i].peGreen, table[i].peRed, 0};
  }
  int64_t rowBytes = DIBRowBytes(bitmap.Width(), bitCount);
  auto* out = static_cast<uint8_t*>(bits);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    // DIB rows run bottom-up: in a bitmap 3 rows high, row 0 goes to position 2.
    uint8_t* row = out + rowBytes * (bitmap.Height() - 1 - y);
    const uint8_t* in = bitmap.ScanLine(y);
    if (BitsPerPixel(bitmap.PixelFormat()) == bitCount) {
      std::memcpy(row, in, static_cast<size_t>(rowBytes));
      continue;
    }
    // The loop writes only 3 bytes a pixel, so the padding is cleared beforehand.
    std::memset(row, 0, static_cast<size_t>(rowBytes));
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.GetPixelColor(x, y);
      row[3 * x] = GetBValue(c);
      row[3 * x + 1] = GetGValue(c);
      row[3 * x + 2] = GetRValue(c);
    }
  }
  return true;
}

int32_t StretchDIBits(HDC dc, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                      int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                      const void* bits, const TBitmapInfo& info, uint32_t, uint32_t rop) {
  const TBitmapInfoHeader& h = info.bmiHeader;
  int bitCount = h.biBitCount;
  // Returns 0 lines without drawing for input it does not handle, which includes compressed data
  // and 16-bit pixels.
  if (dc == nullptr || bits == nullptr || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biCompression != 0 ||
      (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32))
    return 0;
  int32_t width = h.biWidth, height = std::abs(h.biHeight);
  bool bottomUp = h.biHeight > 0;
  int64_t rowBytes = DIBRowBytes(width, bitCount);
  TPixelFormat format = bitCount == 1    ? pf1bit
                        : bitCount == 4  ? pf4bit
                        : bitCount == 8  ? pf8bit
                        : bitCount == 24 ? pf24bit
                                         : pf32bit;
  std::vector<TPaletteEntry> table;
  if (bitCount <= 8) {
    // 0 stands for the full table of the depth. The cap of 256 is the size of bmiColors and keeps
    // a larger count from reading past it.
    uint32_t count = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 256) : (1u << bitCount);
    for (uint32_t i = 0; i < count; ++i)
      table.push_back(
          {info.bmiColors[i].rgbRed, info.bmiColors[i].rgbGreen, info.bmiColors[i].rgbBlue, 0});
  }
  const auto* data = static_cast<const uint8_t*>(bits);
  // Bitmap stays null, so StretchCopy takes the route through colours. The captured locals are
  // used only during that call.
  PixelSource source{width, height, [&](int32_t x, int32_t y) {
                       const uint8_t* row = data + rowBytes * (bottomUp ? height - 1 - y : y);
                       return ReadPixel(row, x, format, table);
                     }};
  // Bottom-up source rectangles count their origin from the last row.
  int32_t top = bottomUp ? height - srcY - srcHeight : srcY;
  StretchCopy(dc->Bitmap(), Rect(destX, destY, destX + destWidth, destY + destHeight), source,
              Rect(srcX, top, srcX + srcWidth, top + srcHeight), rop, false, clNone);
  // The count is the height asked for, not reduced by what was clipped away.
  return std::abs(srcHeight);
}

HPALETTE SelectPalette(HDC, HPALETTE palette, bool) {
  return palette;
}
uint32_t RealizePalette(HDC) {
  return 0;
}

}  // namespace trel
