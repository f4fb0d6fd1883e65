// TJPEGImage on libjpeg(-turbo).
//
// libjpeg reports fatal errors through error_exit, which must not return. Ours
// longjmps back into the C-style functions below; each of them keeps no C++ object with
// a destructor in scope between its setjmp and the end of the libjpeg work, so the jump
// skips no destructor. Everything C++ (allocation, progress events, exceptions) happens
// in callbacks that catch their own exceptions and tell the C side to abort.
#include "platform/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/picture.h"
#include "platform/sysutils.h"

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace trel {

namespace {

struct TJpegErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Warnings that mean data is missing or broken: a truncated or damaged file must be
// reported, not decoded into a picture padded with grey.
bool IsFatalWarning(int code) {
  return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
         code == JWRN_MUST_RESYNC || code == JWRN_ARITH_BAD_CODE;
}

extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

extern "C" void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    if (IsFatalWarning(cinfo->err->msg_code)) (*cinfo->err->error_exit)(cinfo);
    cinfo->err->num_warnings++;
  }
}

extern "C" void JpegOutputMessage(j_common_ptr) {}  // libjpeg never writes to stderr

void InitErrorMgr(TJpegErrorMgr* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegErrorExit;
  err->pub.emit_message = JpegEmitMessage;
  err->pub.output_message = JpegOutputMessage;
  err->message[0] = '\0';
}

struct TJpegHeader {
  int width;
  int height;
  int progressive;
};

// Reads the header of data. Returns 0, or 1 with err->message set.
int ReadJpegHeader(const uint8_t* data, unsigned long size, TJpegHeader* header,
                   TJpegErrorMgr* err) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  InitErrorMgr(err);
  cinfo.err = &err->pub;
  if (setjmp(err->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  header->width = static_cast<int>(cinfo.image_width);
  header->height = static_cast<int>(cinfo.image_height);
  header->progressive = jpeg_has_multiple_scans(&cinfo) ? 1 : 0;
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

struct TJpegDecodeParams {
  int scaleDenom;
  int grayscale;
  int eightBit;
  int fast;
  int smoothing;
};

// The C++ side of a decode. begin is called before libjpeg allocates anything of the
// picture's size; it returns the address of row 0 of a buffer for width x height pixels
// (3 bytes each, or 1 when eightBit) and its row stride, or null to abort. progress
// returns non-zero to abort.
struct TJpegSink {
  void* context;
  uint8_t* (*begin)(void* context, int fullWidth, int fullHeight, int width, int height,
                    int eightBit, long* stride);
  int (*progress)(void* context, int percent);
  int paletteCount;
  uint8_t palette[256][3];
};

struct TJpegProgress {
  jpeg_progress_mgr pub;
  TJpegSink* sink;
  TJpegErrorMgr* err;
};

extern "C" void JpegProgressMonitor(j_common_ptr cinfo) {
  auto* progress = reinterpret_cast<TJpegProgress*>(cinfo->progress);
  const jpeg_progress_mgr& p = progress->pub;
  if (p.total_passes <= 0 || p.pass_limit <= 0) return;
  long percent =
      (p.completed_passes * 100L + p.pass_counter * 100L / p.pass_limit) / p.total_passes;
  percent = std::clamp(percent, 0L, 100L);
  if (progress->sink->progress(progress->sink->context, static_cast<int>(percent)) != 0) {
    std::snprintf(progress->err->message, sizeof progress->err->message, "Decoding cancelled");
    std::longjmp(progress->err->jump, 1);
  }
}

void ConfigureDecoder(jpeg_decompress_struct* cinfo, const TJpegDecodeParams* params) {
  cinfo->scale_num = 1;
  cinfo->scale_denom = static_cast<unsigned int>(params->scaleDenom);
  cinfo->dct_method = params->fast ? JDCT_IFAST : JDCT_ISLOW;
  cinfo->do_fancy_upsampling = (params->smoothing && !params->fast) ? TRUE : FALSE;
  cinfo->do_block_smoothing = params->smoothing ? TRUE : FALSE;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    cinfo->out_color_space = JCS_CMYK;  // converted to BGR below; always 24-bit
  } else if (params->grayscale || cinfo->num_components == 1) {
    cinfo->out_color_space = JCS_GRAYSCALE;
  } else if (params->eightBit) {
    cinfo->out_color_space = JCS_RGB;
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 256;
    cinfo->two_pass_quantize = params->fast ? FALSE : TRUE;
    cinfo->dither_mode = params->fast ? JDITHER_ORDERED : JDITHER_FS;
  } else {
    cinfo->out_color_space = JCS_EXT_BGR;
  }
}

// Converts one decoded row into the destination row.
void StoreRow(const uint8_t* src, uint8_t* dst, int width, int components, int eightBit) {
  if (eightBit) {
    std::memcpy(dst, src, static_cast<size_t>(width));
  } else if (components == 3) {
    std::memcpy(dst, src, static_cast<size_t>(width) * 3);
  } else if (components == 1) {
    for (int x = 0; x < width; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
  } else {
    // Adobe CMYK is stored inverted: each stored value times K is the RGB value.
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = src + 4 * x;
      dst[3 * x] = static_cast<uint8_t>(p[2] * p[3] / 255);
      dst[3 * x + 1] = static_cast<uint8_t>(p[1] * p[3] / 255);
      dst[3 * x + 2] = static_cast<uint8_t>(p[0] * p[3] / 255);
    }
  }
}

// Decodes data into the buffer the sink provides. Returns 0, or 1 with err->message.
int DecodeJpeg(const uint8_t* data, unsigned long size, const TJpegDecodeParams* params,
               TJpegSink* sink, TJpegErrorMgr* err) {
  jpeg_decompress_struct cinfo;
  TJpegProgress progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&progress, 0, sizeof progress);
  InitErrorMgr(err);
  cinfo.err = &err->pub;
  if (setjmp(err->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  progress.pub.progress_monitor = JpegProgressMonitor;
  progress.sink = sink;
  progress.err = err;
  cinfo.progress = &progress.pub;
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  ConfigureDecoder(&cinfo, params);
  jpeg_calc_output_dimensions(&cinfo);
  const int eightBit =
      cinfo.quantize_colors || (params->eightBit && cinfo.out_color_space == JCS_GRAYSCALE);
  long stride = 0;
  uint8_t* rows =
      sink->begin(sink->context, static_cast<int>(cinfo.image_width),
                  static_cast<int>(cinfo.image_height), static_cast<int>(cinfo.output_width),
                  static_cast<int>(cinfo.output_height), eightBit, &stride);
  if (rows == nullptr) {
    std::snprintf(err->message, sizeof err->message, "Cannot allocate the picture");
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_start_decompress(&cinfo);
  sink->paletteCount = 0;
  if (cinfo.quantize_colors) {
    sink->paletteCount = cinfo.actual_number_of_colors;
    for (int i = 0; i < cinfo.actual_number_of_colors && i < 256; ++i)
      for (int c = 0; c < 3; ++c) sink->palette[i][c] = cinfo.colormap[c][i];
  }
  JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
      cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* dst = rows + static_cast<long>(cinfo.output_scanline) * stride;
    if (jpeg_read_scanlines(&cinfo, line, 1) != 1) break;
    StoreRow(line[0], dst, static_cast<int>(cinfo.output_width), cinfo.output_components, eightBit);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

struct TJpegEncodeParams {
  int quality;
  int progressive;
  int grayscale;
};

// Compresses width x height BGR pixels. On success *out holds a malloc'ed buffer of
// *outSize bytes for the caller to free. Returns 0, or 1 with err->message.
int EncodeJpeg(const uint8_t* rows, long stride, int width, int height,
               const TJpegEncodeParams* params, unsigned char** out, unsigned long* outSize,
               TJpegErrorMgr* err) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  InitErrorMgr(err);
  cinfo.err = &err->pub;
  *out = nullptr;
  *outSize = 0;
  if (setjmp(err->jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(*out);
    *out = nullptr;
    return 1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, params->quality, TRUE);
  if (params->grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  if (params->progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + static_cast<long>(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

int ScaleDenominator(TJPEGScale scale) {
  switch (scale) {
    case jsHalf:
      return 2;
    case jsQuarter:
      return 4;
    case jsEighth:
      return 8;
    default:
      return 1;
  }
}

[[noreturn]] void RaiseJpegError(const char* message) {
  throw EInvalidGraphic(std::string("JPEG error: ") + message);
}

// The C++ half of a decode: owns the pixel buffer and forwards progress events.
struct TDecodeContext {
  TJPEGImage* image = nullptr;
  bool redrawNow = false;
  int lastPercent = -1;
  int width = 0;
  int height = 0;
  bool eightBit = false;
  std::vector<uint8_t> bits;
  std::exception_ptr failure;
};

uint8_t* BeginDecode(void* context, int fullWidth, int fullHeight, int width, int height,
                     int eightBit, long* stride) {
  auto* ctx = static_cast<TDecodeContext*>(context);
  try {
    // libjpeg's own buffers for multi-scan files grow with the full size.
    CheckBitmapPixels(fullWidth, fullHeight);
    CheckBitmapPixels(width, height);
    const TPixelFormat format = eightBit ? pf8bit : pf24bit;
    const int64_t rowBytes = BytesPerRow(width, format);
    ctx->bits.assign(static_cast<size_t>(rowBytes * height), 0);
    ctx->width = width;
    ctx->height = height;
    ctx->eightBit = eightBit != 0;
    *stride = static_cast<long>(rowBytes);
    return ctx->bits.data();
  } catch (...) {
    ctx->failure = std::current_exception();
    return nullptr;
  }
}

int ReportProgress(void* context, int percent) {
  auto* ctx = static_cast<TDecodeContext*>(context);
  if (percent == ctx->lastPercent || !ctx->image->OnProgress) return 0;
  ctx->lastPercent = percent;
  try {
    const TRect rect = Rect(0, 0, ctx->width, ctx->height);
    ctx->image->OnProgress(ctx->image, psRunning, static_cast<uint8_t>(percent), ctx->redrawNow,
                           rect, "");
    return 0;
  } catch (...) {
    ctx->failure = std::current_exception();
    return 1;
  }
}

HPALETTE GreyPalette() {
  std::vector<TPaletteEntry> entries(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    entries[i] = {v, v, v, 0};
  }
  return CreatePaletteFromEntries(entries);
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

int32_t TJPEGImage::Width() const {
  if (FSourceBitmap) return FSourceBitmap->Width();
  const int32_t d = ScaleDenominator(FScale);
  return (FFullWidth + d - 1) / d;
}

int32_t TJPEGImage::Height() const {
  if (FSourceBitmap) return FSourceBitmap->Height();
  const int32_t d = ScaleDenominator(FScale);
  return (FFullHeight + d - 1) / d;
}

bool TJPEGImage::Empty() const {
  if (FSourceBitmap) return FSourceBitmap->Empty();
  return FData.empty() || FFullWidth == 0 || FFullHeight == 0;
}

void TJPEGImage::FreeDecoded() {
  FDecoded.reset();
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  const int64_t size = std::max<int64_t>(stream.Remaining(), 0);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (size > 0) stream.ReadBuffer(data.data(), size);
  TJpegErrorMgr err;
  TJpegHeader header{};
  if (ReadJpegHeader(data.data(), static_cast<unsigned long>(data.size()), &header, &err) != 0)
    RaiseJpegError(err.message);
  FData = std::move(data);
  FSourceBitmap.reset();
  FreeDecoded();
  FFullWidth = header.width;
  FFullHeight = header.height;
  FProgressiveSource = header.progressive != 0;
  Changed();
}

void TJPEGImage::JPEGNeeded() {
  CheckNotEmptyForSave(*this);
  if (!FSourceBitmap) return;
  const TBitmap& bitmap = *FSourceBitmap;
  TJpegEncodeParams params{FQuality, FProgressiveEncoding ? 1 : 0, FGrayscale ? 1 : 0};
  TJpegErrorMgr err;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const uint8_t* rows = bitmap.Height() > 0 ? bitmap.ScanLine(0) : nullptr;
  const long stride = static_cast<long>(bitmap.RowBytes());
  if (EncodeJpeg(rows, stride, bitmap.Width(), bitmap.Height(), &params, &out, &outSize, &err) != 0)
    RaiseJpegError(err.message);
  FData.assign(out, out + outSize);
  std::free(out);
  FFullWidth = bitmap.Width();
  FFullHeight = bitmap.Height();
  FProgressiveSource = FProgressiveEncoding;
  FSourceBitmap.reset();
  FreeDecoded();
}

void TJPEGImage::SaveToStream(TStream& stream) {
  JPEGNeeded();
  if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TJPEGImage::SaveToFile(const std::string& fileName) {
  JPEGNeeded();
  TGraphic::SaveToFile(fileName);
}

void TJPEGImage::Assign(const TGraphic& source) {
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*bitmap);
    copy->SetPixelFormat(pf24bit);
    FSourceBitmap = std::move(copy);
    FData.clear();
    FreeDecoded();
    FFullWidth = FSourceBitmap->Width();
    FFullHeight = FSourceBitmap->Height();
    Changed();
  } else if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&source)) {
    if (jpeg == this) return;
    FData = jpeg->FData;
    FSourceBitmap.reset();
    if (jpeg->FSourceBitmap) {
      FSourceBitmap = std::make_unique<TBitmap>();
      FSourceBitmap->Assign(*jpeg->FSourceBitmap);
    }
    FreeDecoded();
    FFullWidth = jpeg->FFullWidth;
    FFullHeight = jpeg->FFullHeight;
    FProgressiveSource = jpeg->FProgressiveSource;
    FPixelFormat = jpeg->FPixelFormat;
    FPerformance = jpeg->FPerformance;
    FScale = jpeg->FScale;
    FGrayscale = jpeg->FGrayscale;
    FSmoothing = jpeg->FSmoothing;
    FProgressiveDisplay = jpeg->FProgressiveDisplay;
    FProgressiveEncoding = jpeg->FProgressiveEncoding;
    FQuality = jpeg->FQuality;
    Changed();
  } else {
    TGraphic::Assign(source);
  }
}

void TJPEGImage::Decode() const {
  TDecodeContext ctx;
  ctx.image = const_cast<TJPEGImage*>(this);
  ctx.redrawNow = FProgressiveDisplay && FProgressiveSource;
  TJpegSink sink{};
  sink.context = &ctx;
  sink.begin = BeginDecode;
  sink.progress = ReportProgress;
  const TJpegDecodeParams params{ScaleDenominator(FScale), FGrayscale ? 1 : 0,
                                 FPixelFormat == jf8Bit ? 1 : 0,
                                 FPerformance == jpBestSpeed ? 1 : 0, FSmoothing ? 1 : 0};
  if (OnProgress) OnProgress(ctx.image, psStarting, 0, false, Rect(0, 0, Width(), Height()), "");
  TJpegErrorMgr err;
  if (DecodeJpeg(FData.data(), static_cast<unsigned long>(FData.size()), &params, &sink, &err) !=
      0) {
    if (ctx.failure) std::rethrow_exception(ctx.failure);
    RaiseJpegError(err.message);
  }
  HPALETTE palette;
  if (ctx.eightBit) {
    if (sink.paletteCount > 0) {
      std::vector<TPaletteEntry> entries(static_cast<size_t>(sink.paletteCount));
      for (int i = 0; i < sink.paletteCount; ++i)
        entries[i] = {sink.palette[i][0], sink.palette[i][1], sink.palette[i][2], 0};
      palette = CreatePaletteFromEntries(entries);
    } else {
      palette = GreyPalette();
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Adopt(ctx.width, ctx.height, ctx.eightBit ? pf8bit : pf24bit, palette,
                std::move(ctx.bits));
  FDecoded = std::move(bitmap);
  if (OnProgress) OnProgress(ctx.image, psEnding, 100, false, Rect(0, 0, Width(), Height()), "");
}

void TJPEGImage::DIBNeeded() const {
  if (FDecoded || FSourceBitmap || FData.empty()) return;
  Decode();
}

void TJPEGImage::AssignTo(TBitmap& destination) const {
  DIBNeeded();
  const TBitmap* picture = FSourceBitmap ? FSourceBitmap.get() : FDecoded.get();
  if (picture) {
    destination.Assign(*picture);
  } else {
    TBitmap empty;
    destination.Assign(empty);
  }
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const {
  DIBNeeded();
  const TBitmap* picture = FSourceBitmap ? FSourceBitmap.get() : FDecoded.get();
  if (picture) canvas.StretchDraw(rect, *picture);
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat value) {
  SetDecodeSetting(FPixelFormat, value);
}

void TJPEGImage::SetPerformance(TJPEGPerformance value) {
  SetDecodeSetting(FPerformance, value);
}

void TJPEGImage::SetScale(TJPEGScale value) {
  SetDecodeSetting(FScale, value);
}

void TJPEGImage::SetGrayscale(bool value) {
  SetDecodeSetting(FGrayscale, value);
}

void TJPEGImage::SetSmoothing(bool value) {
  SetDecodeSetting(FSmoothing, value);
}

void TJPEGImage::SetProgressiveEncoding(bool value) {
  FProgressiveEncoding = value;
}

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange value) {
  FQuality = static_cast<TJPEGQualityRange>(std::clamp<int>(value, 1, 100));
}

namespace {

const TFormatRegistration<TJPEGImage> gJPGRegistration("jpg", "JPEG Image File", "TJPEGImage");
const TFormatRegistration<TJPEGImage> gJPEGRegistration("jpeg", "JPEG Image File", "TJPEGImage");

}  // namespace

}  // namespace trel
