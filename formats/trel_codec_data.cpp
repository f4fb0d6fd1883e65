// Reading a file's bytes for the codecs built on outside libraries, and the limits their
// headers must keep.
#include <trel/formats/trel_codec_data_internal.h>

#include <algorithm>
#include <string>
#include <typeinfo>

namespace trel {

std::vector<uint8_t> ReadStreamData(TStream& stream, int64_t limit) {
  const int64_t available = std::max<int64_t>(0, stream.Size() - stream.Position());
  std::vector<uint8_t> data(static_cast<size_t>(std::min(available, std::max<int64_t>(0, limit))));
  stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

void CheckStoredBytes(int64_t width, int64_t height, int64_t storedBytes, int64_t pixelsPerByte) {
  CheckBitmapPixels(width, height);
  const int64_t pixels = width * height;  // within the pixel limit, so it cannot overflow
  if (pixels <= kFreePixels || (pixels - kFreePixels) / pixelsPerByte <= storedBytes) return;
  throw EInvalidGraphic("The file holds too little data for a picture of " + std::to_string(width) +
                        " x " + std::to_string(height) + " pixels");
}

void DeliverDecoded(TBitmap& bitmap, TBitmap& decoded) {
  if (typeid(bitmap) == typeid(TBitmap))
    bitmap.TakeOver(decoded);
  else
    bitmap.Assign(decoded);
}

bool SavesAlpha(const TBitmap& bitmap) {
  return bitmap.PixelFormat() == pf32bit && bitmap.AlphaFormat() != afIgnored;
}

namespace {

// Straight alpha from colour multiplied by it; a transparent pixel keeps colour 0.
void Unpremultiply(TBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += 4) {
      const int alpha = p[3];
      if (alpha == 255) continue;
      for (int c = 0; c < 3; ++c)
        p[c] =
            alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255, (p[c] * 255 + alpha / 2) / alpha));
    }
  }
  bitmap.SetAlphaFormat(afDefined);
}

}  // namespace

const TBitmap& EncoderRows(const TBitmap& source, TBitmap& scratch) {
  const bool alpha = SavesAlpha(source);
  if (alpha ? source.AlphaFormat() == afDefined : source.PixelFormat() == pf24bit) return source;
  scratch.Assign(source);
  if (alpha)
    Unpremultiply(scratch);
  else
    scratch.SetPixelFormat(pf24bit);
  return scratch;
}

}  // namespace trel
