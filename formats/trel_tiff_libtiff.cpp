// The reader of last resort: libtiff's RGBA interface on the same stream, for the
// layouts the own reader does not decode (JPEG, old-JPEG and fax compressions, 64-bit
// integer samples, LogLuv, ICC Lab, more than eight samples, tiles of odd widths and
// others).
#include <strings.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <trel/formats/trel_colorprofile.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_tiff.h>
#include <trel/platform/alpha_internal.h>

namespace trel {

namespace {

struct TClient {
  TStream& Stream;
  std::string Error;
  bool DataEnded = false;  ///< a decoder ran out of strip data and padded the rest
};

tmsize_t ClientRead(thandle_t handle, void* buffer, tmsize_t size) {
  try {
    return static_cast<tmsize_t>(static_cast<TClient*>(handle)->Stream.Read(buffer, size));
  } catch (const Exception&) {
    return -1;
  }
}

tmsize_t ClientWrite(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t ClientSeek(thandle_t handle, toff_t offset, int whence) {
  TStream& stream = static_cast<TClient*>(handle)->Stream;
  const TSeekOrigin origin = whence == SEEK_SET   ? soBeginning
                             : whence == SEEK_CUR ? soCurrent
                                                  : soEnd;
  try {
    return static_cast<toff_t>(stream.Seek(static_cast<int64_t>(offset), origin));
  } catch (const Exception&) {
    return static_cast<toff_t>(-1);
  }
}

int ClientClose(thandle_t) {
  return 0;
}

toff_t ClientSize(thandle_t handle) {
  return static_cast<toff_t>(static_cast<TClient*>(handle)->Stream.Size());
}

int ClientMap(thandle_t, void**, toff_t*) {
  return 0;
}

void ClientUnmap(thandle_t, void*, toff_t) {}

// The first error stays: later ones tend to follow from it.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  TClient& client = *static_cast<TClient*>(user);
  if (!client.Error.empty()) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  client.Error = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

// Warnings are not failures, with one exception: libjpeg and the fax decoders pad a
// strip whose data ends early and only warn, so that warning marks the end of the real
// rows. libtiff's many notes on private tags are left out.
int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (!strcasestr(text, "premature")) return 1;
  TClient& client = *static_cast<TClient*>(user);
  client.DataEnded = true;
  if (client.Error.empty())
    client.Error = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

struct TTiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

enum class TEntropyCoding { Huffman, Arithmetic, Unknown };

// How the JPEG data of the first strip or tile is coded, from its frame marker.
TEntropyCoding JpegEntropyCoding(TIFF* tif) {
  uint8_t head[4096];
  const tmsize_t got = TIFFIsTiled(tif) ? TIFFReadRawTile(tif, 0, head, sizeof head)
                                        : TIFFReadRawStrip(tif, 0, head, sizeof head);
  if (got < 4 || head[0] != 0xFF || head[1] != 0xD8) return TEntropyCoding::Unknown;
  const size_t size = static_cast<size_t>(got);
  for (size_t at = 2; at + 4 <= size;) {
    if (head[at] != 0xFF) return TEntropyCoding::Unknown;
    const uint8_t marker = head[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // SOF0-3 and 5-7 code with Huffman tables, SOF9-11 and 13-15 arithmetically;
    // C4 (DHT), C8 (JPG) and CC (DAC) are not frames.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker >= 0xC9 ? TEntropyCoding::Arithmetic : TEntropyCoding::Huffman;
    at += 2 + (size_t{head[at + 2]} << 8 | head[at + 3]);
  }
  return TEntropyCoding::Unknown;
}

// The fewest stored bytes that can describe the image, or 0 where no floor is known.
// Every 8 x 8 block of the full-size JPEG component costs a Huffman code of at least a
// bit; arithmetic coding can go far below that, and 1/64 bit is taken. A fax row costs
// at least one bit (a row equal to the one above it is a single code).
uint64_t MinimumStoredBytes(TIFF* tif, uint32_t w, uint32_t h) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  switch (compression) {
    case COMPRESSION_JPEG: {
      const uint64_t blocks = (uint64_t{w} + 7) / 8 * ((uint64_t{h} + 7) / 8);
      return JpegEntropyCoding(tif) == TEntropyCoding::Huffman ? blocks / 8 : blocks / 512;
    }
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_CCITTRLEW:
      return uint64_t{h} / 8;
    default:
      return 0;
  }
}

// The strip or tile data the file really holds: the byte counts, but no more than the file.
uint64_t StoredBytes(TIFF* tif, uint64_t fileSize) {
  const uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint64_t total = 0;
  for (uint32_t i = 0; i < pieces && total < fileSize; ++i) total += TIFFGetStrileByteCount(tif, i);
  return std::min(total, fileSize);
}

// A header may not ask for more pixels than its data can describe: such a file is
// refused before its bitmap is allocated, as the own reader refuses it.
void CheckDataFloor(TIFF* tif, TClient& client, uint32_t w, uint32_t h) {
  const std::string before = client.Error;
  const uint64_t needed = MinimumStoredBytes(tif, w, h);
  client.Error = before;  // a failed look at the first strip is the decoder's to report
  if (needed > 0 && StoredBytes(tif, static_cast<uint64_t>(client.Stream.Size())) < needed)
    throw EInvalidGraphic("TIFF: Unexpected end of file");
}

// libtiff premultiplies colours by an unassociated alpha; declared as associated, the
// stored colours and the alpha come through unchanged. True where the file's colours
// are associated, and so are to be divided by alpha.
bool KeepStoredColours(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0) return false;
  if (kinds[0] != EXTRASAMPLE_UNASSALPHA) return kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  std::vector<uint16_t> declared(kinds, kinds + count);
  declared[0] = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, declared.data());
  return false;
}

// More than eight samples of 64 bits are left to the whole-image interface.
constexpr uint64_t kMaxBytesPerPixel = 64;

// Rows can be decoded one after another (and so a strip of any height in bands of
// bounded size) where libtiff's converter takes them as they come: chunky strips of
// colours it does not regroup, in an orientation that keeps the rows' order.
bool ReadsRowByRow(TIFF* tif, const TIFFRGBAImage& image) {
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const bool keepsRowOrder =
      image.orientation == ORIENTATION_TOPLEFT || image.orientation == ORIENTATION_TOPRIGHT ||
      image.orientation == ORIENTATION_LEFTTOP || image.orientation == ORIENTATION_RIGHTTOP;
  if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG || !image.put.contig ||
      image.photometric == PHOTOMETRIC_YCBCR || !keepsRowOrder)
    return false;
  const uint64_t lineBytes = TIFFScanlineSize64(tif);
  return lineBytes > 0 && lineBytes <= uint64_t{image.width} * kMaxBytesPerPixel;
}

// libtiff turns these orientations so that column 0 is on the right.
bool Mirrored(const TIFFRGBAImage& image) {
  return image.orientation == ORIENTATION_TOPRIGHT || image.orientation == ORIENTATION_RIGHTTOP;
}

// No single allocation, libtiff's or ours, beyond a strip of the largest allowed image
// at 16 bytes a pixel.
tmsize_t AllocationCap() {
  return static_cast<tmsize_t>(
      std::clamp<int64_t>(MaxBitmapPixels() * 16, int64_t{1} << 26, int64_t{1} << 32));
}

using TRowSink = std::function<void(const uint32_t* raster, uint32_t rows)>;
// Decoded rows as stored, for the conversions done here rather than by libtiff.
using TLineSink = std::function<void(const uint8_t* lines, uint64_t lineBytes, uint32_t rows)>;

// The embedded CMYK profile, where the rows are 8-bit CMYK read as they are stored
// (JPEG-compressed CMYK among them); null leaves the CMYK conversion to libtiff.
const TCMYKToSRGB* CMYKProfile(TIFF* tif, const TIFFRGBAImage& image) {
  uint16_t inks = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
  if (image.photometric != PHOTOMETRIC_SEPARATED || inks != INKSET_CMYK ||
      image.samplesperpixel != 4 || image.bitspersample != 8 ||
      image.orientation != ORIENTATION_TOPLEFT)
    return nullptr;
  return LoadingCMYKProfile();
}

// Rows of at most this many raster bytes go to the converter at once (at least one row).
constexpr uint64_t kBandBytes = uint64_t{4} << 20;

// Decodes the rows in order and converts them in bands. False when a row cannot be
// read or its data ended early; the rows before it have gone to the sink.
bool ReadRowByRow(TIFF* tif, TIFFRGBAImage& image, const TClient& client, const TRowSink& sink,
                  const TLineSink& lineSink) {
  const uint32_t w = image.width, h = image.height;
  const uint64_t lineBytes = TIFFScanlineSize64(tif);
  const uint32_t bandRows = static_cast<uint32_t>(
      std::clamp<uint64_t>(kBandBytes / std::max(uint64_t{w} * 4, lineBytes), 1, h));
  std::vector<uint8_t> lines(static_cast<size_t>(lineBytes) * bandRows);
  std::vector<uint32_t> raster(size_t{w} * bandRows);
  for (uint32_t y = 0; y < h;) {
    const uint32_t rows = std::min(bandRows, h - y);
    uint32_t read = 0;
    while (read < rows &&
           TIFFReadScanline(tif, lines.data() + read * lineBytes, y + read, 0) >= 0 &&
           !client.DataEnded)
      ++read;
    if (read > 0 && lineSink) {
      lineSink(lines.data(), lineBytes, read);
    } else if (read > 0) {
      image.put.contig(&image, raster.data(), 0, 0, w, read, 0, 0, lines.data());
      sink(raster.data(), read);
    }
    if (read < rows) return false;
    y += rows;
  }
  return true;
}

// Reads through libtiff's whole-image interface in bands of whole strips or tiles; an
// image stored in another orientation is turned by libtiff as a whole.
bool ReadInBands(TIFF* tif, TIFFRGBAImage& image, const TClient& client, const TRowSink& sink) {
  const uint32_t w = image.width, h = image.height;
  uint32_t unit = 0;
  if (!TIFFGetFieldDefaulted(tif, TIFFIsTiled(tif) ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP,
                             &unit) ||
      unit == 0)
    unit = h;
  uint32_t bandRows = std::clamp<uint32_t>(unit, 1, h);
  bandRows = static_cast<uint32_t>(
      std::min<uint64_t>(h, (uint64_t{256} + bandRows - 1) / bandRows * bandRows));
  if (image.orientation != ORIENTATION_TOPLEFT) bandRows = h;
  std::vector<uint32_t> raster(size_t{w} * bandRows);
  for (uint32_t y = 0; y < h; y += bandRows) {
    const uint32_t rows = std::min(bandRows, h - y);
    image.row_offset = static_cast<int>(y);
    image.col_offset = 0;
    // A band whose data ended early is padding from there on: none of it is kept.
    if (!TIFFRGBAImageGet(&image, raster.data(), w, rows) || client.DataEnded) return false;
    sink(raster.data(), rows);
  }
  return true;
}

}  // namespace

// Reads the first image into a 24-bit bitmap (32-bit where alpha is kept), so that
// libtiff's raster never holds more than a band of rows. False with the reason in error when
// libtiff refuses the file or fails within its data; the bitmap is started only when rows were read
// or the data ended early (a corrupt file rather than a refused one).
bool TTIFFFile::ReadWithLibtiff(TStream& stream, std::string& error, TImageInfo* info) {
  TClient client{stream, {}};
  stream.SetPosition(0);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &client);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &client);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, AllocationCap());
  std::unique_ptr<TIFF, TTiffCloser> tif(
      TIFFClientOpenExt("stream", "rm", &client, ClientRead, ClientWrite, ClientSeek, ClientClose,
                        ClientSize, ClientMap, ClientUnmap, options));
  TIFFOpenOptionsFree(options);
  auto fail = [&](const std::string& fallback) {
    error = client.Error.empty() ? fallback : client.Error;
    return false;
  };
  if (!tif) return fail("cannot open the file");
  const bool associated = KeepStoredColours(tif.get());
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) return fail(message);
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif.get(), 1, message)) return fail(message);
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&image, TIFFRGBAImageEnd);
  const uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return fail("Illegal image dimensions");
  CheckBitmapPixels(w, h);
  CheckDataFloor(tif.get(), client, w, h);
  FKeepAlpha = LoadAlphaChannel && image.alpha != 0;
  FFormat = FKeepAlpha ? pf32bit : pf24bit;
  if (info) {
    *info = {static_cast<int32_t>(w), static_cast<int32_t>(h), FFormat};
    return true;
  }
  image.req_orientation = ORIENTATION_TOPLEFT;

  FPalette = HPALETTE();
  FWidth = w;
  FHeight = h;
  StartBitmap();
  const size_t rowBytes = static_cast<size_t>(BytesPerRow(w, FFormat));
  const size_t pixelBytes = FKeepAlpha ? 4 : 3;
  // libtiff turns the bands it reads itself; rows read one by one are turned here.
  const bool rowByRow = ReadsRowByRow(tif.get(), image);
  const bool mirrored = rowByRow && Mirrored(image);
  const TRowSink store = [&](const uint32_t* raster, uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) {
      const size_t at = FPixels.size();
      FPixels.resize(at + rowBytes);
      uint8_t* out = FPixels.data() + at;
      const uint32_t* in = raster + size_t{r} * w;
      for (uint32_t x = 0; x < w; ++x, out += pixelBytes) {
        const uint32_t pixel = in[mirrored ? w - 1 - x : x];
        const uint8_t alpha = static_cast<uint8_t>(TIFFGetA(pixel));
        out[0] = static_cast<uint8_t>(TIFFGetB(pixel));
        out[1] = static_cast<uint8_t>(TIFFGetG(pixel));
        out[2] = static_cast<uint8_t>(TIFFGetR(pixel));
        // Associated colours show as ImageMagick shows them, also without alpha.
        if (associated)
          for (int k = 0; k < 3; ++k) out[k] = StraightLevel(out[k], alpha);
        if (FKeepAlpha) out[3] = alpha;
      }
    }
  };
  const TCMYKToSRGB* profile = rowByRow ? CMYKProfile(tif.get(), image) : nullptr;
  TLineSink throughProfile;
  if (profile)
    throughProfile = [&](const uint8_t* lines, uint64_t lineBytes, uint32_t rows) {
      for (uint32_t r = 0; r < rows; ++r) {
        const size_t at = FPixels.size();
        FPixels.resize(at + rowBytes);
        profile->Convert(lines + r * lineBytes, FPixels.data() + at, static_cast<int>(w), false);
      }
    };
  const bool read = rowByRow ? ReadRowByRow(tif.get(), image, client, store, throughProfile)
                             : ReadInBands(tif.get(), image, client, store);
  if (read) return true;
  error = client.Error.empty() ? "Corrupt image data" : client.Error;
  // Nothing read is a refusal, not a picture broken off.
  if (FPixels.empty() && !client.DataEnded) {
    FStarted = false;
    FPixels.clear();
  }
  return false;
}

}  // namespace trel
