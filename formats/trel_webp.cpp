// WebP reading and writing through libwebp.
#include <trel/formats/trel_webp.h>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_codec_data_internal.h>
#include <trel/formats/trel_metadata.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>
#include <trel/platform/threads.h>

namespace trel {

// Reading gathers the whole RIFF chunk into a TWebPFile, decodes either a still or an animation's
// first frame into a separate TBitmap, then collects the metadata chunks from the same bytes. Data
// that libwebp refuses travels as EWebPData up to DecodeWebP, which turns it into one reported
// message and a false result, so callers touch their own bitmap only on success. Saving runs the
// other way: the picture is encoded completely in memory, then written as it is or passed through
// a mux that adds metadata. The two thread_local settings are read when each encode starts.
thread_local int32_t defWebPQuality = 90;
thread_local bool defWebPLossless = false;

namespace {

// A large picture needs one stored byte per this many pixels beyond kFreePixels: the
// lossless decoder keeps 4 bytes a pixel besides the bitmap, an animation 8.
constexpr int64_t kPixelsPerByte = 64;
// Four bytes "RIFF", a four-byte size and four bytes "WEBP".
constexpr size_t kRIFFHeaderBytes = 12;

// Raised inside the codec for data libwebp refuses; the reason is said after "Invalid
// WebP file: ".
struct EWebPData {
  std::string FReason;
};

// Bytes 24 00 01 00 (hex) give 0x00010024, or 65572. The top byte is widened to uint32_t first
// because shifting a promoted int by 24 could reach its sign bit.
uint32_t LE32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "a feature this decoder does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the data ends early";
    default:
      return "the bitstream is damaged";
  }
}

// The file as libwebp takes it: the whole RIFF chunk in memory, as far as the stream
// holds it, with what its headers say.
struct TWebPFile {
  // Owns the bytes that View, the animation decoder and the demuxer point into, so the object must
  // outlive all of them.
  std::vector<uint8_t> Data;
  WebPBitstreamFeatures Features{};

  WebPData View() const { return {Data.data(), Data.size()}; }
  bool LoadsAlpha() const { return LoadAlphaChannel && Features.has_alpha; }
};

TWebPFile ReadWebPFile(TStream& stream) {
  TWebPFile file;
  file.Data = ReadStreamData(stream, kRIFFHeaderBytes);
  if (!IsWebP(file.Data.data(), file.Data.size())) throw EWebPData{"no RIFF WEBP header"};
  // The size field leaves out the tag and itself, hence the 8: a field of 100 means 108 bytes in
  // all, of which 96 follow the header already read. The 64-bit sum keeps a field near 4 GiB from
  // wrapping.
  const int64_t riffBytes = int64_t{LE32(&file.Data[4])} + 8;
  const std::vector<uint8_t> rest = ReadStreamData(stream, riffBytes - int64_t{kRIFFHeaderBytes});
  file.Data.insert(file.Data.end(), rest.begin(), rest.end());
  const VP8StatusCode status = WebPGetFeatures(file.Data.data(), file.Data.size(), &file.Features);
  if (status != VP8_STATUS_OK) throw EWebPData{StatusText(status)};
  // Checked before a pixel buffer is allocated, so a tiny file that claims a huge picture is
  // turned down cheaply, for ReadWebPInfo too.
  CheckStoredBytes(file.Features.width, file.Features.height,
                   static_cast<int64_t>(file.Data.size()), kPixelsPerByte);
  return file;
}

std::vector<uint8_t> PixelBuffer(int32_t width, int32_t height, TPixelFormat format) {
  return ZeroImageBuffer(static_cast<size_t>(BytesPerRow(width, format) * height));
}

// A still picture, decoded straight into the bitmap's rows.
void DecodeStill(const TWebPFile& file, TBitmap& decoded) {
  const int32_t width = file.Features.width, height = file.Features.height;
  const TPixelFormat format = file.LoadsAlpha() ? pf32bit : pf24bit;
  std::vector<uint8_t> bits = PixelBuffer(width, height, format);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw EWebPData{"the library does not match"};
  config.options.use_threads = ActiveThreadCount() > 1;
  config.output.colorspace = format == pf32bit ? MODE_BGRA : MODE_BGR;
  // libwebp writes straight into bits, using the stride and size below, so no second copy of the
  // picture is needed and bits must stay in place until WebPDecode returns.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = bits.data();
  config.output.u.RGBA.stride = static_cast<int>(BytesPerRow(width, format));
  config.output.u.RGBA.size = bits.size();
  const VP8StatusCode status = WebPDecode(file.Data.data(), file.Data.size(), &config);
  // Comes before the status test so that the throwing path releases it too. The pixels are
  // external memory and stay with bits.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) throw EWebPData{StatusText(status)};
  decoded.Adopt(width, height, format, HPALETTE(), std::move(bits));
  if (format == pf32bit) decoded.SetAlphaFormat(afDefined);
}

using TAnimDecoder = std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)>;

// The first frame of an animation on its canvas. Without alpha, what the frame leaves
// transparent shows the animation's background colour.
void DecodeFirstFrame(const TWebPFile& file, TBitmap& decoded) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw EWebPData{"the library does not match"};
  options.color_mode = MODE_BGRA;
  options.use_threads = ActiveThreadCount() > 1;
  // Only a view: the decoder keeps reading file.Data, which the caller holds until this function
  // returns.
  const WebPData data = file.View();
  TAnimDecoder decoder(WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
    throw EWebPData{"the animation is damaged"};
  // Repeats the check of ReadWebPFile on the canvas size the animation decoder reports, since that
  // size determines the buffer below.
  CheckStoredBytes(info.canvas_width, info.canvas_height, static_cast<int64_t>(file.Data.size()),
                   kPixelsPerByte);
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The canvas belongs to the decoder and is valid only while the decoder lives, so its pixels are
  // copied out below.
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
    throw EWebPData{"the first frame is damaged"};
  const int32_t width = static_cast<int32_t>(info.canvas_width);
  const int32_t height = static_cast<int32_t>(info.canvas_height);
  const TPixelFormat format = file.LoadsAlpha() ? pf32bit : pf24bit;
  std::vector<uint8_t> bits = PixelBuffer(width, height, format);
  const int64_t rowBytes = BytesPerRow(width, format);
  // Low byte first gives blue, green, red, the order of the bitmap's pixels: 0xFFFF8000 becomes
  // {0x00, 0x80, 0xFF}.
  const uint8_t background[3] = {static_cast<uint8_t>(info.bgcolor),
                                 static_cast<uint8_t>(info.bgcolor >> 8),
                                 static_cast<uint8_t>(info.bgcolor >> 16)};
  for (int32_t y = 0; y < height; ++y) {
    // Canvas rows are packed at 4 bytes a pixel, while the bitmap's rows are rowBytes apart, so
    // each side needs its own step.
    const uint8_t* in = canvas + int64_t{y} * width * 4;
    uint8_t* out = bits.data() + y * rowBytes;
    if (format == pf32bit) {
      std::memcpy(out, in, static_cast<size_t>(width) * 4);
      continue;
    }
    // Only alpha 0 takes the background. A pixel {10, 20, 30, 128} is stored as 10, 20, 30,
    // without blending.
    for (int32_t x = 0; x < width; ++x, in += 4, out += 3)
      std::memcpy(out, in[3] == 0 ? background : in, 3);
  }
  decoded.Adopt(width, height, format, HPALETTE(), std::move(bits));
  if (format == pf32bit) decoded.SetAlphaFormat(afDefined);
}

using TDemuxer = std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)>;

// Copies the first chunk of that name, because the iterator points into the file's data; an absent
// chunk gives an empty vector.
std::vector<uint8_t> Chunk(WebPDemuxer* demuxer, const char* fourcc) {
  WebPChunkIterator chunk;
  std::vector<uint8_t> bytes;
  if (WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk))
    bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return bytes;
}

// Some writers put the JPEG marker's "Exif\0\0" before the TIFF header.
void DropExifPrefix(std::vector<uint8_t>& exif) {
  static const uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (exif.size() >= 6 && std::equal(kPrefix, kPrefix + 6, exif.begin()))
    exif.erase(exif.begin(), exif.begin() + 6);
}

TImageMetadata ReadMetadata(const TWebPFile& file) {
  TImageMetadata metadata;
  const WebPData data = file.View();
  TDemuxer demuxer(WebPDemux(&data), WebPDemuxDelete);
  // Metadata is optional: when the demuxer can't be made, the decoded picture is still delivered,
  // with empty blocks.
  if (!demuxer) return metadata;
  metadata.ICCProfile = Chunk(demuxer.get(), "ICCP");
  metadata.Exif = Chunk(demuxer.get(), "EXIF");
  // Chunk names are four characters, so this one ends in a space.
  metadata.XMP = Chunk(demuxer.get(), "XMP ");
  DropExifPrefix(metadata.Exif);
  return metadata;
}

// Decodes from the stream's position; false after reporting why not.
bool DecodeWebP(TStream& stream, TBitmap& decoded) {
  std::string error;
  try {
    const TWebPFile file = ReadWebPFile(stream);
    if (file.Features.has_animation)
      DecodeFirstFrame(file, decoded);
    else
      DecodeStill(file, decoded);
    // Set only after decoding succeeded, so a refused file leaves the metadata of the previous
    // load in place.
    ProcessedImgMetadata = ReadMetadata(file);
    return true;
  } catch (const EWebPData& e) {
    error = "Invalid WebP file: " + e.FReason;
  } catch (const EReadError&) {
    error = "Invalid WebP file: the data ends early";
  } catch (const EInvalidGraphic& e) {  // the pixel limit or the floor of stored bytes
    error = e.Message();
  }
  // Stands outside the try block, so when TRELRaiseErrors makes it raise, the exception goes to
  // the caller; false is returned when the error is merely collected.
  TRELReportError(error);
  return false;
}

// The encoder's output in memory, freed on every way out.
class TWebPOutput {
 public:
  TWebPOutput() { WebPMemoryWriterInit(&FWriter); }
  ~TWebPOutput() { WebPMemoryWriterClear(&FWriter); }
  // A copy would share FWriter's memory and free it twice.
  TWebPOutput(const TWebPOutput&) = delete;
  TWebPOutput& operator=(const TWebPOutput&) = delete;
  WebPMemoryWriter* Writer() { return &FWriter; }
  // Points into the writer's buffer, so it is valid only while this object lives.
  WebPData View() const { return {FWriter.mem, FWriter.size}; }

 private:
  WebPMemoryWriter FWriter;
};

// Ties WebPPictureFree to scope, so the planes allocated by the import are released even when
// Encode throws.
class TWebPPicture {
 public:
  TWebPPicture() {
    if (!WebPPictureInit(&FPicture)) throw EGraphicFormat("WebP encoding failed: library mismatch");
  }
  ~TWebPPicture() { WebPPictureFree(&FPicture); }
  TWebPPicture(const TWebPPicture&) = delete;
  TWebPPicture& operator=(const TWebPPicture&) = delete;
  WebPPicture* operator->() { return &FPicture; }
  WebPPicture* Get() { return &FPicture; }

 private:
  WebPPicture FPicture;
};

WebPConfig EncoderConfig() {
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw EGraphicFormat("WebP encoding failed: library mismatch");
  config.lossless = defWebPLossless;
  // Lossless files keep the colour under transparent pixels, as the bitmap has it.
  config.exact = defWebPLossless;
  // Out-of-range settings are clamped: 250 becomes 100 and 0 becomes 1. In lossless mode this
  // field means compression effort, so the library's default stays.
  if (!defWebPLossless) config.quality = static_cast<float>(TrimInt(1, 100, defWebPQuality));
  config.thread_level = ActiveThreadCount() > 1;
  return config;
}

void Encode(const TBitmap& rows, TWebPOutput& output) {
  const WebPConfig config = EncoderConfig();
  TWebPPicture picture;
  // Must be set before the import, which converts to ARGB or YUV according to it; the width and
  // height are needed there as well.
  picture->use_argb = config.lossless;
  picture->width = rows.Width();
  picture->height = rows.Height();
  picture->writer = WebPMemoryWrite;
  picture->custom_ptr = output.Writer();
  const int stride = static_cast<int>(rows.RowBytes());
  const uint8_t* first = rows.ScanLine(0);
  // Any format other than pf32bit is read as 3 bytes a pixel, so rows must be one of these two
  // layouts.
  const bool imported = rows.PixelFormat() == pf32bit
                            ? WebPPictureImportBGRA(picture.Get(), first, stride)
                            : WebPPictureImportBGR(picture.Get(), first, stride);
  if (!imported || !WebPEncode(&config, picture.Get()))
    throw EGraphicFormat("WebP encoding failed (error " + std::to_string(picture->error_code) +
                         ")");
}

using TMux = std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)>;

void SetChunk(WebPMux* mux, const char* fourcc, const std::vector<uint8_t>& bytes) {
  // An empty block adds no chunk, so a picture with only an ICC profile gets just that one.
  if (bytes.empty()) return;
  const WebPData data{bytes.data(), bytes.size()};
  // The final 1 makes the mux keep its own copy of the bytes.
  if (WebPMuxSetChunk(mux, fourcc, &data, 1) != WEBP_MUX_OK)
    throw EGraphicFormat(std::string("WebP encoding failed: cannot add the ") + fourcc + " chunk");
}

// The encoded picture with SaveImgMetadata's blocks added.
void WriteWithMetadata(const WebPData& encoded, TStream& stream) {
  // The 0 means the mux refers to encoded without copying, so the encoder's output must outlive
  // it, as it does in SaveWebP.
  TMux mux(WebPMuxCreate(&encoded, 0), WebPMuxDelete);
  if (!mux) throw EGraphicFormat("WebP encoding failed: the encoder's output is unreadable");
  SetChunk(mux.get(), "ICCP", SaveImgMetadata.ICCProfile);
  SetChunk(mux.get(), "EXIF", SaveImgMetadata.Exif);
  SetChunk(mux.get(), "XMP ", SaveImgMetadata.XMP);
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
    throw EGraphicFormat("WebP encoding failed: cannot assemble the file");
  // Frees the assembled file even if WriteBuffer throws.
  std::unique_ptr<WebPData, decltype(&WebPDataClear)> owned(&assembled, WebPDataClear);
  stream.WriteBuffer(assembled.bytes, static_cast<int64_t>(assembled.size));
}

}  // namespace

bool IsWebP(const uint8_t* head, size_t size) {
  // The length test comes first and guards both comparisons; bytes 4 to 7, the size, are not
  // looked at.
  return size >= kRIFFHeaderBytes && std::memcmp(head, "RIFF", 4) == 0 &&
         std::memcmp(head + 8, "WEBP", 4) == 0;
}

void LoadWebP(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  // Rewinds first, unlike TWebPImage::LoadFromStream, which starts at the current position.
  stream.SetPosition(0);
  TBitmap decoded;
  if (DecodeWebP(stream, decoded)) DeliverDecoded(bitmap, decoded);
}

bool ReadWebPInfo(TStream& stream, TImageInfo& info) {
  try {
    stream.SetPosition(0);
    // Reads the whole RIFF chunk but decodes no pixels. The stream is left where reading ended,
    // and info is assigned only on success.
    const TWebPFile file = ReadWebPFile(stream);
    info = {file.Features.width, file.Features.height, file.LoadsAlpha() ? pf32bit : pf24bit};
    return true;
  } catch (const EWebPData&) {
  } catch (const Exception&) {  // a short read, the pixel limit, the floor of stored bytes
  }
  return false;
}

void SaveWebP(TBitmap& bitmap, TStream& stream) {
  CheckNotEmptyForSave(bitmap);
  if (bitmap.Width() > kMaxWebPSide || bitmap.Height() > kMaxWebPSide)
    throw EGraphicFormat("WebP pictures are at most 16383 pixels wide and high");
  // Declared here so that it outlives the Encode call that reads the rows.
  TBitmap scratch;
  TWebPOutput output;
  Encode(EncoderRows(bitmap, scratch), output);
  // Nothing has reached the stream before this point, so a failed encode leaves it untouched.
  if (SaveImgMetadata.Empty())
    stream.WriteBuffer(output.View().bytes, static_cast<int64_t>(output.View().size));
  else
    WriteWithMetadata(output.View(), stream);
}

void TWebPImage::LoadFromStream(TStream& stream) {
  TBitmap decoded;
  if (DecodeWebP(stream, decoded)) TakeOver(decoded);
}

void TWebPImage::SaveToStream(TStream& stream) {
  SaveWebP(*this, stream);
}

namespace {

// Its constructor runs during static initialization, so no explicit call is needed to register the
// class.
const TFormatRegistration<TWebPImage> gRegistration("webp", "WebP images", "TWebPImage");

}  // namespace

}  // namespace trel
