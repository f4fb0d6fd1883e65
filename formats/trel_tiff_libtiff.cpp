// The reader of last resort: libtiff's RGBA interface on the same stream, for the
// layouts the own reader does not decode (JPEG and fax compressions, BigTIFF, 12-, 24-
// and 32-bit and floating-point samples, LogLuv and others).
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include <trel/formats/trel_tiff.h>

namespace trel {

namespace {

struct TClient {
  TStream& Stream;
  std::string Error;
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

// Warnings are not failures; libtiff's many notes on private tags are left out.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TTiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

}  // namespace

// Reads the first image into a 24-bit bitmap in bands of rows, so that libtiff's
// raster never holds more than a band. False with the reason in error when libtiff
// refuses the file before any row.
bool TTIFFFile::ReadWithLibtiff(TStream& stream, std::string& error, TImageInfo* info) {
  TClient client{stream, {}};
  stream.SetPosition(0);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &client);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &client);
  // No single allocation beyond a strip of the largest allowed image at 16 bytes a pixel.
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, static_cast<tmsize_t>(std::clamp<int64_t>(MaxBitmapPixels() * 16, int64_t{1} << 26,
                                                         int64_t{1} << 32)));
  std::unique_ptr<TIFF, TTiffCloser> tif(
      TIFFClientOpenExt("stream", "rm", &client, ClientRead, ClientWrite, ClientSeek, ClientClose,
                        ClientSize, ClientMap, ClientUnmap, options));
  TIFFOpenOptionsFree(options);
  auto fail = [&](const std::string& fallback) {
    error = client.Error.empty() ? fallback : client.Error;
    return false;
  };
  if (!tif) return fail("cannot open the file");
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) return fail(message);
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif.get(), 1, message)) return fail(message);
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&image, TIFFRGBAImageEnd);
  const uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return fail("Illegal image dimensions");
  CheckBitmapPixels(w, h);
  if (info) {
    *info = {static_cast<int32_t>(w), static_cast<int32_t>(h), pf24bit};
    return true;
  }
  // Bands of whole strips or tiles; an image stored in another orientation is turned
  // by libtiff as a whole.
  uint32_t unit = 0;
  if (!TIFFGetFieldDefaulted(
          tif.get(), TIFFIsTiled(tif.get()) ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &unit) ||
      unit == 0)
    unit = h;
  uint32_t bandRows = std::clamp<uint32_t>(unit, 1, h);
  bandRows = static_cast<uint32_t>(
      std::min<uint64_t>(h, (uint64_t{256} + bandRows - 1) / bandRows * bandRows));
  if (image.orientation != ORIENTATION_TOPLEFT) bandRows = h;
  image.req_orientation = ORIENTATION_TOPLEFT;

  FFormat = pf24bit;
  FPalette = HPALETTE();
  FWidth = w;
  FHeight = h;
  StartBitmap();
  const size_t rowBytes = static_cast<size_t>(BytesPerRow(w, pf24bit));
  std::vector<uint32_t> raster(size_t{w} * bandRows);
  for (uint32_t y = 0; y < h; y += bandRows) {
    const uint32_t rows = std::min(bandRows, h - y);
    image.row_offset = static_cast<int>(y);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.data(), w, rows)) {
      error = client.Error.empty() ? "Corrupt image data" : client.Error;
      // Nothing read is a refusal, not a picture broken off.
      if (y == 0) {
        FStarted = false;
        FPixels.clear();
      }
      return false;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const size_t at = FPixels.size();
      FPixels.resize(at + rowBytes);
      uint8_t* out = FPixels.data() + at;
      const uint32_t* in = raster.data() + size_t{r} * w;
      for (uint32_t x = 0; x < w; ++x, out += 3) {
        out[0] = static_cast<uint8_t>(TIFFGetB(in[x]));
        out[1] = static_cast<uint8_t>(TIFFGetG(in[x]));
        out[2] = static_cast<uint8_t>(TIFFGetR(in[x]));
      }
    }
  }
  return true;
}

}  // namespace trel
