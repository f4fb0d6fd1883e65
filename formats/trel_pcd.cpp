// Photo-CD reading.
#include <trel/formats/trel_pcd.h>

#include <vector>

#include <trel/core/trel_basedef_colors.h>
#include <trel/core/trel_errors.h>
#include <trel/platform/picture.h>

namespace trel {

thread_local int32_t PCDSize = 3;

namespace {

struct TPCDResolution {
  int64_t Offset;
  int32_t Width, Height;
};

constexpr TPCDResolution kResolutions[3] = {
    {8192, 192, 128}, {47104, 384, 256}, {196608, 768, 512}};
constexpr int64_t kOrientationOffset = 72;

// The one checked reader of the codec: reads exactly what is asked for at an offset, or
// raises (the size check before decoding makes that a stream changed under the reader).
void ReadAt(TStream& stream, int64_t offset, uint8_t* to, size_t count) {
  stream.SetPosition(offset);
  stream.ReadBuffer(to, static_cast<int64_t>(count));
}

// Stores one converted pixel as blue, green, red.
void PutPixel(TBitmap& bitmap, int32_t x, int32_t y, int32_t luma, int32_t cb, int32_t cr) {
  TRGBTriple rgb;
  YCbCrToRGB(TYCbCrTriple{luma, cb, cr}, rgb);
  uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  p[0] = rgb.rgbtBlue;
  p[1] = rgb.rgbtGreen;
  p[2] = rgb.rgbtRed;
}

}  // namespace

bool ReadPCDInfo(TStream& stream, int32_t resolution, TImageInfo& info) {
  if (resolution < 1 || resolution > 3) return false;
  const TPCDResolution& r = kResolutions[resolution - 1];
  if (stream.Size() < r.Offset + 3 * int64_t{r.Width} * (r.Height / 2)) return false;
  try {
    CheckBitmapPixels(r.Width, r.Height);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  uint8_t orientation = 0;
  ReadAt(stream, kOrientationOffset, &orientation, 1);
  const bool upright = (orientation & 63) == 8;
  info = {upright ? r.Width : r.Height, upright ? r.Height : r.Width, pf24bit};
  return true;
}

TPCDFile::TPCDFile() : FBitmap(std::make_unique<TBitmap>()) {
  PCDSize = 3;
}
TPCDFile::~TPCDFile() = default;

void TPCDFile::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TPCDFile::LoadFromStream(TStream& stream) {
  if (PCDSize < 1 || PCDSize > 3) {
    TRELReportError("PCD: Invalid resolution");
    return;
  }
  const TPCDResolution& r = kResolutions[PCDSize - 1];
  const int32_t w = r.Width, h = r.Height;
  // Each pair of rows holds two rows of luma and half a row of each chroma.
  const int64_t pairBytes = 3 * int64_t{w};
  const int64_t dataBytes = pairBytes * (h / 2);
  if (stream.Size() < r.Offset + dataBytes) {
    TRELReportError("PCD: File too short for the resolution");
    return;
  }
  try {
    CheckBitmapPixels(w, h);
  } catch (const EInvalidGraphic& e) {
    TRELReportError(e.Message());
    return;
  }
  uint8_t orientation = 0;
  ReadAt(stream, kOrientationOffset, &orientation, 1);

  const bool upright = (orientation & 63) == 8;
  TBitmap& b = *FBitmap;
  b.Adopt(upright ? w : h, upright ? h : w, pf24bit, HPALETTE(),
          std::vector<uint8_t>(
              static_cast<size_t>(BytesPerRow(upright ? w : h, pf24bit) * (upright ? h : w))));
  // One pair of rows at a time: the file is never held in memory.
  std::vector<uint8_t> pair(static_cast<size_t>(pairBytes));
  for (int32_t k = 0; k < h / 2; ++k) {
    ReadAt(stream, r.Offset + k * pairBytes, pair.data(), pair.size());
    const uint8_t* luma1 = pair.data();
    const uint8_t* luma2 = luma1 + w;
    const uint8_t* cb = luma2 + w;
    const uint8_t* cr = cb + w / 2;
    for (int32_t x = 0; x < w; ++x) {
      // Portrait images are turned a quarter counter-clockwise: the stored top row
      // becomes the left column, read upwards.
      int32_t px1 = upright ? x : 2 * k, py1 = upright ? 2 * k : w - 1 - x;
      int32_t px2 = upright ? x : 2 * k + 1, py2 = upright ? 2 * k + 1 : w - 1 - x;
      PutPixel(b, px1, py1, luma1[x], cb[x / 2], cr[x / 2]);
      PutPixel(b, px2, py2, luma2[x], cb[x / 2], cr[x / 2]);
    }
  }
}

void TPCDBitmap::LoadFromStream(TStream& stream) {
  TMemoryStream bmp;
  {
    TPCDFile file;
    file.LoadFromStream(stream);
    file.Bitmap().SaveToStream(bmp);
  }
  PCDSize = 1;
  bmp.SetPosition(0);
  TBitmap::LoadFromStream(bmp);
}

namespace {

const TFormatRegistration<TPCDBitmap> gRegistration("pcd", "PCD-Format", "TPCDBitmap");

}  // namespace

}  // namespace trel
