// GIF reading and writing through giflib.
#include <trel/formats/trel_gif.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include <trel/colors/trel_colors.h>
#include <trel/core/trel_alpha.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_bufferedinput.h>
#include <trel/formats/trel_codec_data_internal.h>
#include <trel/formats/trel_metadata.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>

namespace trel {

namespace {

// A large screen needs one stored byte per this many pixels beyond kFreePixels, as the
// other codecs whose data may describe a huge canvas in a few bytes.
constexpr int64_t kPixelsPerByte = 64;
constexpr int32_t kMaxGIFSide = 65535;
constexpr int kMostColours = 256;

// Raised inside the codec for data giflib refuses; the reason follows "Invalid GIF
// file: ".
struct EGIFData {
  std::string FReason;
};

// The one checked read path of the codec: giflib pulls the file through a bounded
// window; a short read ends the file for giflib, which reports it as such.
struct TGIFSource {
  explicit TGIFSource(TStream& stream) : Input(stream) { Input.Seek(stream.Position()); }
  TBufferedInput Input;
};

int ReadGIFBytes(GifFileType* gif, GifByteType* to, int count) {
  auto* source = static_cast<TGIFSource*>(gif->UserData);
  try {
    return static_cast<int>(source->Input.Read(to, static_cast<size_t>(std::max(count, 0))));
  } catch (const std::exception&) {
    return 0;  // the stream failed: to giflib, the file ends here
  }
}

struct TGIFReadCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using TGIFReader = std::unique_ptr<GifFileType, TGIFReadCloser>;

[[noreturn]] void Refuse(const GifFileType* gif) {
  throw EGIFData{GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "damaged data"};
}

TGIFReader OpenGIF(TGIFSource& source) {
  int error = 0;
  TGIFReader gif(DGifOpen(&source, ReadGIFBytes, &error));
  if (!gif) throw EGIFData{GifErrorString(error) ? GifErrorString(error) : "damaged data"};
  return gif;
}

// What the records before the first frame and the frame's descriptor say.
struct TFirstFrame {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Interlaced = false;
  int Transparent = NO_TRANSPARENT_COLOR;
  const ColorMapObject* Colours = nullptr;  // the local table, else the global one

  bool Covers(const GifFileType* gif) const {
    return Left <= 0 && Top <= 0 && Left + Width >= gif->SWidth && Top + Height >= gif->SHeight;
  }
  bool LeavesTransparency(const GifFileType* gif) const {
    return Transparent != NO_TRANSPARENT_COLOR || !Covers(gif);
  }
};

// The application extensions that carry metadata: their 11-byte identifiers.
constexpr char kXMPApplication[] = "XMP DataXMP";
constexpr char kICCApplication[] = "ICCRGBG1012";
constexpr size_t kApplicationIdBytes = 11;
// An XMP packet is stored raw, its bytes read as sub-block lengths; this ramp after it
// (1, 255, 254, ..., 1, 0) leads the chain to the terminator after it wherever it lands.
constexpr size_t kXMPRampBytes = 257;

std::vector<uint8_t> XMPRamp() {
  std::vector<uint8_t> ramp{1};
  for (int value = 255; value >= 0; --value) ramp.push_back(static_cast<uint8_t>(value));
  return ramp;
}

bool IsApplication(const GifByteType* block, const char* id) {
  return block && block[0] == kApplicationIdBytes &&
         std::memcmp(block + 1, id, kApplicationIdBytes) == 0;
}

// The rest of an extension's sub-blocks, each with (withLengths) or without its length
// byte: the XMP packet is the raw bytes, a profile the data alone.
std::vector<uint8_t> SubBlocks(GifFileType* gif, GifByteType*& block, bool withLengths) {
  std::vector<uint8_t> bytes;
  for (;;) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) Refuse(gif);
    if (!block) return bytes;
    bytes.insert(bytes.end(), block + (withLengths ? 0 : 1), block + 1 + block[0]);
  }
}

// The XMP packet without its ramp; a packet without the ramp is damaged and left out.
std::vector<uint8_t> XMPPacket(std::vector<uint8_t> raw) {
  const std::vector<uint8_t> ramp = XMPRamp();
  if (raw.size() < kXMPRampBytes ||
      !std::equal(ramp.begin(), ramp.end(), raw.end() - kXMPRampBytes))
    return {};
  raw.erase(raw.end() - kXMPRampBytes, raw.end());
  return raw;
}

// Reads the extensions up to the first image descriptor, keeping the transparent index
// of the last graphic control block and the first XMP and ICC profile extensions.
TFirstFrame ReadUpToFirstFrame(GifFileType* gif, int64_t storedBytes, TImageMetadata& metadata) {
  if (gif->SWidth <= 0 || gif->SHeight <= 0) throw EGIFData{"the screen has no pixels"};
  CheckStoredBytes(gif->SWidth, gif->SHeight, storedBytes, kPixelsPerByte);
  TFirstFrame frame;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) Refuse(gif);
    if (type == TERMINATE_RECORD_TYPE) throw EGIFData{"the file holds no picture"};
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) Refuse(gif);
      GraphicsControlBlock control;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        frame.Transparent = control.TransparentColor;
      const bool xmp = code == APPLICATION_EXT_FUNC_CODE && IsApplication(block, kXMPApplication);
      const bool icc = code == APPLICATION_EXT_FUNC_CODE && IsApplication(block, kICCApplication);
      std::vector<uint8_t> content = SubBlocks(gif, block, xmp);
      if (xmp && metadata.XMP.empty()) metadata.XMP = XMPPacket(std::move(content));
      if (icc && metadata.ICCProfile.empty()) metadata.ICCProfile = std::move(content);
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) Refuse(gif);
      const GifImageDesc& image = gif->Image;
      CheckStoredBytes(image.Width, image.Height, storedBytes, kPixelsPerByte);
      frame.Left = image.Left, frame.Top = image.Top;
      frame.Width = image.Width, frame.Height = image.Height;
      frame.Interlaced = image.Interlace;
      frame.Colours = image.ColorMap ? image.ColorMap : gif->SColorMap;
      if (!frame.Colours) throw EGIFData{"no colour table"};
      return frame;
    }
  }
}

// The stored order of an interlaced frame's rows: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
std::vector<int32_t> RowOrder(int32_t height, bool interlaced) {
  std::vector<int32_t> rows;
  rows.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int32_t y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  const int32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t y = starts[pass]; y < height; y += steps[pass]) rows.push_back(y);
  return rows;
}

TPaletteEntry Entry(const GifColorType& colour) {
  return {colour.Red, colour.Green, colour.Blue, 0};
}

// The frame's colour table as a palette, with the background colour's index in it.
struct TGIFPalette {
  std::vector<TPaletteEntry> Entries;
  uint8_t Background = 0;
};

TGIFPalette FramePalette(const GifFileType* gif, const TFirstFrame& frame) {
  TGIFPalette palette;
  const ColorMapObject& map = *frame.Colours;
  for (int i = 0; i < std::min(map.ColorCount, kMostColours); ++i)
    palette.Entries.push_back(Entry(map.Colors[i]));
  const ColorMapObject* global = gif->SColorMap;
  const bool known = global && gif->SBackGroundColor < global->ColorCount;
  const TPaletteEntry background =
      known ? Entry(global->Colors[gif->SBackGroundColor]) : TPaletteEntry{};
  auto found = std::find(palette.Entries.begin(), palette.Entries.end(), background);
  if (found == palette.Entries.end() && palette.Entries.size() < kMostColours)
    found = palette.Entries.insert(palette.Entries.end(), background);
  palette.Background =
      found == palette.Entries.end() ? 0 : static_cast<uint8_t>(found - palette.Entries.begin());
  return palette;
}

// Decodes the frame's rows and places them on the screen, clipped to it; put writes
// one opaque pixel's index at a screen position.
template <class TPut>
void PlaceFrame(GifFileType* gif, const TFirstFrame& frame, TPut put) {
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  const int32_t first = std::max(0, -frame.Left);
  const int32_t last = std::min(frame.Width, gif->SWidth - frame.Left);
  for (int32_t row : RowOrder(frame.Height, frame.Interlaced)) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) Refuse(gif);
    const int32_t y = frame.Top + row;
    if (y < 0 || y >= gif->SHeight) continue;
    for (int32_t x = first; x < last; ++x)
      if (line[static_cast<size_t>(x)] != frame.Transparent)
        put(frame.Left + x, y, line[static_cast<size_t>(x)]);
  }
}

void DecodePaletteScreen(GifFileType* gif, const TFirstFrame& frame, TBitmap& decoded) {
  TGIFPalette palette = FramePalette(gif, frame);
  const int64_t rowBytes = BytesPerRow(gif->SWidth, pf8bit);
  std::vector<uint8_t> bits(static_cast<size_t>(rowBytes * gif->SHeight), palette.Background);
  int highest = 0;
  PlaceFrame(gif, frame, [&](int32_t x, int32_t y, GifPixelType index) {
    bits[static_cast<size_t>(y * rowBytes + x)] = index;
    highest = std::max<int>(highest, index);
  });
  // Indices beyond the table show black, as they do in other readers.
  if (static_cast<size_t>(highest) >= palette.Entries.size())
    palette.Entries.resize(static_cast<size_t>(highest) + 1);
  decoded.Adopt(gif->SWidth, gif->SHeight, pf8bit, CreatePaletteFromEntries(palette.Entries),
                std::move(bits));
}

void DecodeAlphaScreen(GifFileType* gif, const TFirstFrame& frame, TBitmap& decoded) {
  std::vector<GifColorType> colours(kMostColours, GifColorType{0, 0, 0});
  const ColorMapObject& map = *frame.Colours;
  std::copy_n(map.Colors, std::min(map.ColorCount, kMostColours), colours.begin());
  const int64_t rowBytes = BytesPerRow(gif->SWidth, pf32bit);
  std::vector<uint8_t> bits = ZeroImageBuffer(static_cast<size_t>(rowBytes * gif->SHeight));
  PlaceFrame(gif, frame, [&](int32_t x, int32_t y, GifPixelType index) {
    uint8_t* p = &bits[static_cast<size_t>(y * rowBytes + x * 4)];
    const GifColorType& c = colours[index];
    p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red, p[3] = 255;
  });
  decoded.Adopt(gif->SWidth, gif->SHeight, pf32bit, HPALETTE(), std::move(bits));
  decoded.SetAlphaFormat(afDefined);
}

// Decodes from the stream's position; false after reporting why not.
bool DecodeGIF(TStream& stream, TBitmap& decoded) {
  ProcessedImgMetadata = {};
  std::string error;
  try {
    TGIFSource source(stream);
    TGIFReader gif = OpenGIF(source);
    TImageMetadata metadata;
    const TFirstFrame frame = ReadUpToFirstFrame(gif.get(), source.Input.Remaining(), metadata);
    if (LoadAlphaChannel && frame.LeavesTransparency(gif.get()))
      DecodeAlphaScreen(gif.get(), frame, decoded);
    else
      DecodePaletteScreen(gif.get(), frame, decoded);
    ProcessedImgMetadata = std::move(metadata);
    return true;
  } catch (const EGIFData& e) {
    error = "Invalid GIF file: " + e.FReason;
  } catch (const EInvalidGraphic& e) {  // the pixel limit or the floor of stored bytes
    error = e.Message();
  }
  TRELReportError(error);
  return false;
}

// ---- Writing ----

// An 8-bit picture and its colours, ready for the encoder.
struct TIndexedPicture {
  TBitmap Scratch;                // the converted picture, when the source is not used
  const TBitmap* Rows = nullptr;  // 8-bit rows of indices
  std::vector<TPaletteEntry> Colours;
  int Transparent = NO_TRANSPARENT_COLOR;
};

// Octree colours for a true-colour picture, one index kept free for transparency.
std::vector<TPaletteEntry> QuantizedColours(const TBitmap& colour) {
  TColorQuantizer quantizer(kMostColours - 1, 8);
  quantizer.ProcessImage(&colour);
  std::vector<RGBQUAD> table;
  quantizer.GetColorTable(table);
  table.resize(static_cast<size_t>(quantizer.LeafCount()));
  std::vector<TPaletteEntry> colours;
  for (const RGBQUAD& q : table) colours.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  if (colours.empty()) colours.push_back({});
  return colours;
}

void MarkTransparent(const TBitmap& alpha, TIndexedPicture& picture) {
  picture.Transparent = static_cast<int>(picture.Colours.size());
  picture.Colours.push_back({});
  for (int32_t y = 0; y < alpha.Height(); ++y) {
    const uint8_t* in = alpha.ScanLine(y);
    uint8_t* out = picture.Scratch.ScanLine(y);
    for (int32_t x = 0; x < alpha.Width(); ++x)
      if (in[4 * x + 3] < 128) out[x] = static_cast<uint8_t>(picture.Transparent);
  }
}

void IndexPicture(const TBitmap& bitmap, TIndexedPicture& picture) {
  const TPixelFormat format = bitmap.PixelFormat();
  if (format == pf1bit || format == pf4bit || format == pf8bit) {
    picture.Rows = &bitmap;
    if (format != pf8bit) {
      picture.Scratch.Assign(bitmap);
      picture.Scratch.SetPixelFormat(pf8bit);  // exact: the same palette, more bits
      picture.Rows = &picture.Scratch;
    }
    picture.Colours = picture.Rows->ColorTable();
    return;
  }
  picture.Scratch.Assign(bitmap);
  picture.Scratch.SetPixelFormat(pf24bit);
  picture.Colours = QuantizedColours(picture.Scratch);
  picture.Scratch.SetPalette(CreatePaletteFromEntries(picture.Colours));
  picture.Scratch.SetPixelFormat(pf8bit);  // each pixel to its nearest colour
  picture.Rows = &picture.Scratch;
  if (HasAlpha(bitmap)) {
    TBitmap scratch;
    MarkTransparent(EncoderRows(bitmap, scratch), picture);
  }
}

// giflib pushes the file through here; a failing stream keeps its exception for the
// caller and tells giflib that nothing was written.
struct TGIFSink {
  TStream& Stream;
  std::exception_ptr Failure;
};

int WriteGIFBytes(GifFileType* gif, const GifByteType* from, int count) {
  auto* sink = static_cast<TGIFSink*>(gif->UserData);
  try {
    sink->Stream.WriteBuffer(from, count);
    return count;
  } catch (...) {
    sink->Failure = std::current_exception();
    return 0;
  }
}

struct TGIFMapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::unique_ptr<ColorMapObject, TGIFMapFree> ColourMap(const std::vector<TPaletteEntry>& colours) {
  const int bits = GifBitSize(static_cast<int>(colours.size()));
  std::vector<GifColorType> table(size_t{1} << bits, GifColorType{0, 0, 0});
  for (size_t i = 0; i < colours.size(); ++i)
    table[i] = {colours[i].peRed, colours[i].peGreen, colours[i].peBlue};
  std::unique_ptr<ColorMapObject, TGIFMapFree> map(
      GifMakeMapObject(static_cast<int>(table.size()), table.data()));
  if (!map) throw std::bad_alloc();
  return map;
}

bool PutApplicationId(GifFileType* gif, const char* id) {
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
         EGifPutExtensionBlock(gif, kApplicationIdBytes, id) != GIF_ERROR;
}

// The XMP packet raw, then its ramp, written past giflib, which keeps no bytes back.
// A packet holding a 0 byte would end the chain early: it is left out.
bool PutXMP(GifFileType* gif, const std::vector<uint8_t>& xmp) {
  if (xmp.empty() || std::find(xmp.begin(), xmp.end(), 0) != xmp.end()) return true;
  std::vector<uint8_t> raw = xmp;
  const std::vector<uint8_t> ramp = XMPRamp();
  raw.insert(raw.end(), ramp.begin(), ramp.end());
  return PutApplicationId(gif, kXMPApplication) &&
         WriteGIFBytes(gif, raw.data(), static_cast<int>(raw.size())) ==
             static_cast<int>(raw.size()) &&
         EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

bool PutProfile(GifFileType* gif, const std::vector<uint8_t>& icc) {
  if (icc.empty()) return true;
  if (!PutApplicationId(gif, kICCApplication)) return false;
  for (size_t at = 0; at < icc.size(); at += 255) {
    const int count = static_cast<int>(std::min<size_t>(255, icc.size() - at));
    if (EGifPutExtensionBlock(gif, count, &icc[at]) == GIF_ERROR) return false;
  }
  return EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

// Every step of the encoder; false as soon as one fails.
bool PutPicture(GifFileType* gif, const TIndexedPicture& picture) {
  const TBitmap& rows = *picture.Rows;
  auto map = ColourMap(picture.Colours);
  if (EGifPutScreenDesc(gif, rows.Width(), rows.Height(), map->BitsPerPixel, 0, map.get()) ==
      GIF_ERROR)
    return false;
  if (!PutProfile(gif, SaveImgMetadata.ICCProfile) || !PutXMP(gif, SaveImgMetadata.XMP))
    return false;
  if (picture.Transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, picture.Transparent};
    GifByteType block[4];
    EGifGCBToExtension(&control, block);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_ERROR) return false;
  }
  if (EGifPutImageDesc(gif, 0, 0, rows.Width(), rows.Height(), false, nullptr) == GIF_ERROR)
    return false;
  std::vector<GifPixelType> line(static_cast<size_t>(rows.Width()));
  for (int32_t y = 0; y < rows.Height(); ++y) {
    std::memcpy(line.data(), rows.ScanLine(y), line.size());
    if (EGifPutLine(gif, line.data(), rows.Width()) == GIF_ERROR) return false;
  }
  return true;
}

void Encode(const TIndexedPicture& picture, TStream& stream) {
  TGIFSink sink{stream, nullptr};
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, WriteGIFBytes, &error);
  if (!gif) throw EGraphicFormat(std::string("GIF encoding failed: ") + GifErrorString(error));
  // Transparency and application extensions are GIF89a's.
  EGifSetGifVersion(gif, picture.Transparent != NO_TRANSPARENT_COLOR || !SaveImgMetadata.Empty());
  bool written = false;
  try {
    written = PutPicture(gif, picture);
  } catch (...) {
    EGifCloseFile(gif, &error);
    throw;
  }
  if (!written) error = gif->Error;
  // Closing writes the trailer and frees the encoder, also after a failure.
  if (EGifCloseFile(gif, written ? &error : nullptr) == GIF_ERROR) written = false;
  if (sink.Failure) std::rethrow_exception(sink.Failure);
  if (!written) {
    const char* reason = GifErrorString(error);
    throw EGraphicFormat(std::string("GIF encoding failed: ") + (reason ? reason : "unknown"));
  }
}

}  // namespace

bool IsGIF(const uint8_t* head, size_t size) {
  return size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

void LoadGIF(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  stream.SetPosition(0);
  TBitmap decoded;
  if (DecodeGIF(stream, decoded)) DeliverDecoded(bitmap, decoded);
}

bool ReadGIFInfo(TStream& stream, TImageInfo& info) {
  try {
    stream.SetPosition(0);
    TGIFSource source(stream);
    TGIFReader gif = OpenGIF(source);
    TImageMetadata metadata;
    const TFirstFrame frame = ReadUpToFirstFrame(gif.get(), source.Input.Remaining(), metadata);
    const bool alpha = LoadAlphaChannel && frame.LeavesTransparency(gif.get());
    info = {gif->SWidth, gif->SHeight, alpha ? pf32bit : pf8bit};
    return true;
  } catch (const EGIFData&) {
  } catch (const Exception&) {  // the pixel limit, the floor of stored bytes
  }
  return false;
}

void SaveGIF(TBitmap& bitmap, TStream& stream) {
  CheckNotEmptyForSave(bitmap);
  if (bitmap.Width() > kMaxGIFSide || bitmap.Height() > kMaxGIFSide)
    throw EGraphicFormat("GIF pictures are at most 65535 pixels wide and high");
  TIndexedPicture picture;
  IndexPicture(bitmap, picture);
  Encode(picture, stream);
}

void TGIFImage::LoadFromStream(TStream& stream) {
  TBitmap decoded;
  if (DecodeGIF(stream, decoded)) TakeOver(decoded);
}

void TGIFImage::SaveToStream(TStream& stream) {
  SaveGIF(*this, stream);
}

namespace {

const TFormatRegistration<TGIFImage> gRegistration("gif", "GIF images", "TGIFImage");

}  // namespace

}  // namespace trel
