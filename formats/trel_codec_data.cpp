// Reading a file's bytes for the codecs built on outside libraries, and the limits their
// headers must keep.
#include <trel/formats/trel_codec_data_internal.h>

#include <trel/core/trel_alpha.h>

#include <algorithm>
#include <string>
#include <typeinfo>

namespace trel {

std::vector<uint8_t> ReadStreamData(TStream& stream, int64_t limit) {
  // A position past the end counts as nothing left, and a negative limit as zero; cast to size_t
  // unclamped, a negative difference would ask for a huge buffer.
  const int64_t available = std::max<int64_t>(0, stream.Size() - stream.Position());
  std::vector<uint8_t> data(static_cast<size_t>(std::min(available, std::max<int64_t>(0, limit))));
  stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

void CheckStoredBytes(int64_t width, int64_t height, int64_t storedBytes, int64_t pixelsPerByte) {
  CheckBitmapPixels(width, height);
  const int64_t pixels = width * height;  // within the pixel limit, so it cannot overflow
  // The free pixels are taken off first: 8192 x 4096 is 33554432 pixels, 16777216 above the floor,
  // so at 1024 pixelsPerByte it needs 16384 stored bytes. pixelsPerByte must not be zero.
  if (pixels <= kFreePixels || (pixels - kFreePixels) / pixelsPerByte <= storedBytes) return;
  throw EInvalidGraphic("The file holds too little data for a picture of " + std::to_string(width) +
                        " x " + std::to_string(height) + " pixels");
}

void DeliverDecoded(TBitmap& bitmap, TBitmap& decoded) {
  // The exact type is compared, so a class derived from TBitmap takes the Assign path.
  if (typeid(bitmap) == typeid(TBitmap))
    bitmap.TakeOver(decoded);
  else
    bitmap.Assign(decoded);
}

const TBitmap& EncoderRows(const TBitmap& source, TBitmap& scratch) {
  const bool alpha = HasAlpha(source);
  if (alpha ? source.AlphaFormat() == afDefined : source.PixelFormat() == pf24bit) return source;
  // The result then refers to scratch, which must outlive the encoder's use of the rows.
  scratch.Assign(source);
  if (alpha)
    UnpremultiplyAlpha(scratch);
  else
    scratch.SetPixelFormat(pf24bit);
  return scratch;
}

}  // namespace trel
