// TJPEGImage on libjpeg(-turbo).
//
// libjpeg reports fatal errors through error_exit, which must not return. Ours
// longjmps back into the C-style functions below; each of them keeps no C++ object with
// a destructor in scope between its setjmp and the end of the libjpeg work, so the jump
// skips no destructor. Everything C++ (allocation, progress events, exceptions) happens
// in callbacks that catch their own exceptions and tell the C side to abort.
#include <trel/platform/jpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <trel/formats/trel_colorprofile.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>
#include <trel/platform/snapshot.h>
#include <trel/platform/sysutils.h>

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

// The one way this unit reads file bytes: the stream is read in bounded chunks into
// the buffer that keeps the compressed data, and only as far as the markers lead (to
// the end-of-image marker), so that padding or trailing junk is never read.
class TJpegStreamReader {
 public:
  TJpegStreamReader(TStream& stream, std::vector<uint8_t>& data) : FStream(stream), FData(data) {}
  // Whether the count bytes from at on are in the buffer (reading on if needed).
  bool Have(size_t at, size_t count) {
    while (FData.size() < at + count && !FEnded) {
      const size_t old = FData.size();
      FData.resize(old + kChunk);
      const int64_t got = FStream.Read(FData.data() + old, static_cast<int64_t>(kChunk));
      FData.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
      FEnded = got <= 0;
    }
    return FData.size() >= at + count;
  }
  uint8_t At(size_t at) const { return FData[at]; }
  uint16_t WordAt(size_t at) const { return static_cast<uint16_t>(FData[at] << 8 | FData[at + 1]); }
  size_t Buffered() const { return FData.size(); }
  const uint8_t* Bytes(size_t at) const { return FData.data() + at; }
  // Keeps the bytes before end and hands the rest back to the stream.
  void Finish(size_t end) {
    const auto unread = static_cast<int64_t>(FData.size() - end);
    FData.resize(end);
    FData.shrink_to_fit();
    if (unread > 0) FStream.Seek(-unread, soCurrent);
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  TStream& FStream;
  std::vector<uint8_t>& FData;
  bool FEnded = false;
};

// No coder needs more than this per 8 x 8 block (Huffman codes of 16 bits plus 15
// magnitude bits for every coefficient, every byte stuffed: 512), nor per 64 samples of
// a lossless file, and the scans of a progressive file together code each coefficient
// once: entropy data beyond it in a file cannot belong to the image.
constexpr uint64_t kMaxScanBytesPerBlock = 1024;
constexpr uint64_t kMaxScanSlack = 1 << 20;
// Marker segments other than scans: EXIF, ICC profiles and comments of real files stay
// far below this.
constexpr uint64_t kMaxMetadataBytes = uint64_t{64} << 20;
constexpr int64_t kInitialRoom = int64_t{64} << 20;
// Every scan of a progressive file costs a pass over all its blocks, however little data
// it holds; encoders write a few dozen at most. Reading stops before the scan past this,
// so such a file fails as truncated when it is decoded.
constexpr int kMaxScans = 1000;

// The frame's components, as many as libjpeg accepts.
constexpr int kMaxComponents = 10;

struct TJpegComponent {
  uint8_t id;
  uint64_t blocks;
};

struct TJpegLayout {
  uint64_t scanBudget = kMaxScanSlack;  // entropy data left; the frame header sets it
  int scans = 0;
  uint64_t scanBlocks = 0;  // blocks visited by all scans together
  TJpegComponent components[kMaxComponents] = {};
  int componentCount = 0;
  int orientation = 1;
  bool exifSeen = false;
};

bool IsFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Reads an unsigned value of bytes (2 or 4) at at inside a segment; false past its end.
bool ExifValue(const uint8_t* segment, size_t size, size_t at, int bytes, bool bigEndian,
               uint32_t& value) {
  if (at > size || static_cast<size_t>(bytes) > size - at) return false;
  value = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t b = segment[at + (bigEndian ? i : bytes - 1 - i)];
    value = value << 8 | b;
  }
  return true;
}

// The orientation tag (0x0112) of the first image directory of an APP1 EXIF segment.
void ReadExifOrientation(const uint8_t* segment, size_t size, TJpegLayout& layout) {
  static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (layout.exifSeen || size < 14 || std::memcmp(segment, kExif, 6) != 0) return;
  layout.exifSeen = true;
  const uint8_t* tiff = segment + 6;
  const size_t tiffSize = size - 6;
  const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
  if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) return;
  uint32_t magic = 0, directory = 0, entries = 0;
  if (!ExifValue(tiff, tiffSize, 2, 2, bigEndian, magic) || magic != 42) return;
  if (!ExifValue(tiff, tiffSize, 4, 4, bigEndian, directory)) return;
  if (!ExifValue(tiff, tiffSize, directory, 2, bigEndian, entries)) return;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + size_t{12} * i;
    uint32_t tag = 0, type = 0, value = 0;
    if (!ExifValue(tiff, tiffSize, entry, 2, bigEndian, tag)) return;
    if (tag != 0x0112) continue;
    if (!ExifValue(tiff, tiffSize, entry + 2, 2, bigEndian, type) || type != 3) return;
    if (!ExifValue(tiff, tiffSize, entry + 8, 2, bigEndian, value)) return;
    if (value >= 1 && value <= 8) layout.orientation = static_cast<int>(value);
    return;
  }
}

// The frame header: the entropy data it can use, and the blocks of each component (as
// libjpeg counts them: the component's share of the size, in whole blocks).
void ReadFrame(const uint8_t* segment, size_t size, TJpegLayout& layout) {
  if (size < 6) return;
  const uint64_t height = segment[1] << 8 | segment[2];
  const uint64_t width = segment[3] << 8 | segment[4];
  const uint64_t components = segment[5];
  // Blocks of every component at full size, with room for the widest MCU padding.
  const uint64_t blocks = (width + 31) / 8 * ((height + 31) / 8) * components;
  layout.scanBudget = blocks * kMaxScanBytesPerBlock + kMaxScanSlack;
  const int count = static_cast<int>(
      std::min<uint64_t>(std::min<uint64_t>(components, kMaxComponents), (size - 6) / 3));
  uint64_t maxH = 1, maxV = 1;
  for (int c = 0; c < count; ++c) {
    maxH = std::max<uint64_t>(maxH, segment[7 + 3 * c] >> 4);
    maxV = std::max<uint64_t>(maxV, segment[7 + 3 * c] & 15);
  }
  for (int c = 0; c < count; ++c) {
    const uint64_t h = segment[7 + 3 * c] >> 4, v = segment[7 + 3 * c] & 15;
    const uint64_t across = (width * h + 8 * maxH - 1) / (8 * maxH);
    const uint64_t down = (height * v + 8 * maxV - 1) / (8 * maxV);
    layout.components[c] = {segment[6 + 3 * c], across * down};
  }
  layout.componentCount = count;
}

// A scan header: the blocks of the components it codes.
void ReadScan(const uint8_t* segment, size_t size, TJpegLayout& layout) {
  if (size < 1) return;
  const size_t count = std::min<size_t>(segment[0], (size - 1) / 2);
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < layout.componentCount; ++c)
      if (layout.components[c].id == segment[1 + 2 * i])
        layout.scanBlocks += layout.components[c].blocks;
}

// Skips the entropy-coded data of a scan that starts at at, up to the marker that ends
// it, and takes its length from budget. False when reading stopped before a marker: at
// the end of the stream, or past the budget.
bool SkipScanData(TJpegStreamReader& reader, size_t& at, uint64_t& budget) {
  const size_t start = at;
  while (at - start <= budget) {
    if (!reader.Have(at, 2)) {
      at = reader.Buffered();
      return false;
    }
    const void* found = std::memchr(reader.Bytes(at), 0xFF, reader.Buffered() - at - 1);
    if (found == nullptr) {
      at = reader.Buffered() - 1;
      continue;
    }
    at = static_cast<size_t>(static_cast<const uint8_t*>(found) - reader.Bytes(0));
    const uint8_t next = reader.At(at + 1);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      at += 2;  // a stuffed byte or a restart marker
    } else if (next == 0xFF) {
      at += 1;  // fill before a marker
    } else {
      if (at - start > budget) return false;
      budget -= at - start;
      return true;
    }
  }
  return false;
}

// Reads the JPEG stream of stream into data, from the start-of-image marker to the
// end-of-image marker, and notes what the markers tell. Reading stops early at anything
// that is no JPEG structure; libjpeg then reports the fault when it reads data.
void CollectJpegData(TStream& stream, std::vector<uint8_t>& data, TJpegLayout& layout) {
  // Room for the whole file where it is of a sensible size, so that the buffer is not
  // reallocated while it fills.
  ReserveImageBuffer(data,
                     static_cast<size_t>(std::clamp<int64_t>(stream.Remaining(), 0, kInitialRoom)));
  TJpegStreamReader reader(stream, data);
  size_t at = 0;
  if (!reader.Have(0, 2) || reader.At(0) != 0xFF || reader.At(1) != 0xD8) {
    reader.Finish(std::min<size_t>(reader.Buffered(), 2));
    return;
  }
  at = 2;
  uint64_t metadata = 0;
  while (metadata <= kMaxMetadataBytes && reader.Have(at, 2)) {
    if (reader.At(at) != 0xFF) {  // stray bytes between markers, as libjpeg skips them
      ++at;
      ++metadata;
      continue;
    }
    const uint8_t marker = reader.At(at + 1);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD9) {
      at += 2;
      break;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA && ++layout.scans > kMaxScans) break;
    if (!reader.Have(at, 4)) break;
    const size_t length = reader.WordAt(at + 2);
    if (length < 2 || !reader.Have(at, 2 + length)) break;
    const uint8_t* segment = reader.Bytes(at + 4);
    if (IsFrameMarker(marker)) ReadFrame(segment, length - 2, layout);
    if (marker == 0xDA) ReadScan(segment, length - 2, layout);
    if (marker == 0xE1) ReadExifOrientation(segment, length - 2, layout);
    metadata += length;
    at += 2 + length;
    if (marker == 0xDA && !SkipScanData(reader, at, layout.scanBudget)) break;
  }
  reader.Finish(std::min(at, reader.Buffered()));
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
  unsigned long long scanBlocks;  // blocks visited by all scans together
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
  uint8_t* (*begin)(void* context, int width, int height, int eightBit, long* stride);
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

// Converts one decoded grey or CMYK row into a BGR destination row.
void StoreRow(const uint8_t* src, uint8_t* dst, int width, int components) {
  if (components == 1) {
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

// Every 8 x 8 block of every component is coded in some scan, and a Huffman code takes
// at least one bit: data shorter than that cannot hold the picture. Arithmetic coding
// can code a block in a small fraction of a bit (a flat picture of any size takes a few
// bytes), so it has no such floor of its own; it gets the same bit a block beyond a
// picture of kFreeArithmeticBlocks, which no real picture of that size is short of.
// Either way the file is refused before the picture (and, for a progressive file,
// libjpeg's coefficient buffer) is allocated.
constexpr unsigned long long kFreeArithmeticBlocks = 1 << 20;
// Each scan costs a pass over the blocks it codes, whatever its data: the passes of all
// scans together are bounded by the data. Real files stay far below kScanBlocksPerByte
// (a dozen full passes over data of one bit a block is under a hundred), and the free
// passes cover every standard progression at the pixel limit.
constexpr unsigned long long kScanBlocksPerByte = 256;
constexpr unsigned long long kFreeScanBlocks = 1 << 26;

// Returns 0 when the data can hold the picture and its scans, or 1 with err->message.
int CheckDataCoversPicture(const jpeg_decompress_struct* cinfo, unsigned long size,
                           unsigned long long scanBlocks, TJpegErrorMgr* err) {
  unsigned long long blocks = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info* component = cinfo->comp_info + c;
    blocks +=
        static_cast<unsigned long long>(component->width_in_blocks) * component->height_in_blocks;
  }
  const unsigned long long freeBlocks = cinfo->arith_code ? kFreeArithmeticBlocks : 0;
  const unsigned long long needed = blocks > freeBlocks ? (blocks - freeBlocks) / 8 : 0;
  if (cinfo->src->bytes_in_buffer < needed) {
    std::snprintf(err->message, sizeof err->message, "Too little data for a picture of %ux%u",
                  cinfo->image_width, cinfo->image_height);
    return 1;
  }
  if (scanBlocks > kScanBlocksPerByte * size + kFreeScanBlocks) {
    std::snprintf(err->message, sizeof err->message,
                  "Too many scans for the data: a picture of %ux%u in %lu bytes",
                  cinfo->image_width, cinfo->image_height, size);
    return 1;
  }
  return 0;
}

// Reads the remaining rows straight into the destination rows.
void ReadRowsInPlace(jpeg_decompress_struct* cinfo, uint8_t* rows, long stride) {
  auto* pointers = static_cast<JSAMPARRAY>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof(JSAMPROW) * cinfo->output_height));
  for (JDIMENSION y = 0; y < cinfo->output_height; ++y) pointers[y] = rows + y * stride;
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION at = cinfo->output_scanline;
    if (jpeg_read_scanlines(cinfo, pointers + at, cinfo->output_height - at) == 0) break;
  }
}

// Reads the remaining rows through a line buffer, converting each one.
void ReadRowsConverted(jpeg_decompress_struct* cinfo, uint8_t* rows, long stride) {
  JSAMPARRAY line = (*cinfo->mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
      cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components), 1);
  const TCMYKToSRGB* profile = cinfo->output_components == 4 ? LoadingCMYKProfile() : nullptr;
  while (cinfo->output_scanline < cinfo->output_height) {
    uint8_t* dst = rows + static_cast<long>(cinfo->output_scanline) * stride;
    if (jpeg_read_scanlines(cinfo, line, 1) != 1) break;
    if (profile)  // Adobe's files store CMYK inverted, and say so with their marker
      profile->Convert(line[0], dst, static_cast<int>(cinfo->output_width),
                       cinfo->saw_Adobe_marker);
    else
      StoreRow(line[0], dst, static_cast<int>(cinfo->output_width), cinfo->output_components);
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
  if (CheckDataCoversPicture(&cinfo, size, params->scanBlocks, err) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  ConfigureDecoder(&cinfo, params);
  jpeg_calc_output_dimensions(&cinfo);
  const int eightBit =
      cinfo.quantize_colors || (params->eightBit && cinfo.out_color_space == JCS_GRAYSCALE);
  long stride = 0;
  uint8_t* rows = sink->begin(sink->context, static_cast<int>(cinfo.output_width),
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
  if (eightBit || cinfo.out_color_space == JCS_EXT_BGR)
    ReadRowsInPlace(&cinfo, rows, stride);
  else
    ReadRowsConverted(&cinfo, rows, stride);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// Grows buffer to size; false when memory runs out (the caller reports it to libjpeg).
bool GrowBuffer(std::vector<uint8_t>& buffer, size_t size) {
  try {
    if (size > buffer.capacity()) ReserveImageBuffer(buffer, size);
    buffer.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// libjpeg's destination: the compressed data goes straight into a vector, which
// doubles when full and is cut to the data at the end.
struct TJpegVectorDest {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* out;
};

extern "C" void VectorDestInit(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegVectorDest*>(cinfo->dest);
  dest->pub.next_output_byte = dest->out->data();
  dest->pub.free_in_buffer = dest->out->size();
}

extern "C" boolean VectorDestEmpty(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegVectorDest*>(cinfo->dest);
  const size_t used = dest->out->size();
  if (!GrowBuffer(*dest->out, 2 * used)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

extern "C" void VectorDestTerm(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJpegVectorDest*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

struct TJpegEncodeParams {
  int quality;
  int progressive;
  int grayscale;
};

// Compresses width x height BGR pixels into *out, which holds room for a first guess
// of the size. Returns 0, or 1 with err->message.
int EncodeJpeg(const uint8_t* rows, long stride, int width, int height,
               const TJpegEncodeParams* params, std::vector<uint8_t>* out, TJpegErrorMgr* err) {
  jpeg_compress_struct cinfo;
  TJpegVectorDest dest;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&dest, 0, sizeof dest);
  InitErrorMgr(err);
  cinfo.err = &err->pub;
  if (setjmp(err->jump)) {
    jpeg_destroy_compress(&cinfo);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = VectorDestInit;
  dest.pub.empty_output_buffer = VectorDestEmpty;
  dest.pub.term_destination = VectorDestTerm;
  dest.out = out;
  cinfo.dest = &dest.pub;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, params->quality, TRUE);
  if (params->grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  if (params->progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  constexpr JDIMENSION kBatch = 16;
  JSAMPROW pointers[kBatch];
  while (cinfo.next_scanline < cinfo.image_height) {
    const JDIMENSION count = std::min(kBatch, cinfo.image_height - cinfo.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i)
      pointers[i] =
          const_cast<JSAMPROW>(rows + static_cast<long>(cinfo.next_scanline + i) * stride);
    jpeg_write_scanlines(&cinfo, pointers, count);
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

uint8_t* BeginDecode(void* context, int width, int height, int eightBit, long* stride) {
  auto* ctx = static_cast<TDecodeContext*>(context);
  try {
    const TPixelFormat format = eightBit ? pf8bit : pf24bit;
    const int64_t rowBytes = BytesPerRow(width, format);
    ctx->bits = ZeroImageBuffer(static_cast<size_t>(rowBytes * height));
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

// The picture Assign keeps: a 24-bit bitmap's own rows until it changes, anything else
// converted to a 24-bit copy at once (as compressing needs it).
std::shared_ptr<TBitmapSnapshot> TwentyFourBitPicture(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() == pf24bit) return bitmap.Snapshot();
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(bitmap);
  copy->SetPixelFormat(pf24bit);
  return std::make_shared<TBitmapSnapshot>(std::move(copy));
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
  if (FPicture) return FFullWidth;
  const int32_t d = ScaleDenominator(FScale);
  return (FFullWidth + d - 1) / d;
}

int32_t TJPEGImage::Height() const {
  if (FPicture) return FFullHeight;
  const int32_t d = ScaleDenominator(FScale);
  return (FFullHeight + d - 1) / d;
}

bool TJPEGImage::Empty() const {
  if (FPicture) return FFullWidth == 0 || FFullHeight == 0;
  return FData.empty() || FFullWidth == 0 || FFullHeight == 0;
}

void TJPEGImage::FreeDecoded() {
  FDecoded.reset();
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> data;
  TJpegLayout layout;
  CollectJpegData(stream, data, layout);
  TJpegErrorMgr err;
  TJpegHeader header{};
  if (ReadJpegHeader(data.data(), static_cast<unsigned long>(data.size()), &header, &err) != 0)
    RaiseJpegError(err.message);
  FData = std::move(data);
  FPicture.reset();
  FreeDecoded();
  FFullWidth = header.width;
  FFullHeight = header.height;
  FProgressiveSource = header.progressive != 0;
  FScanBlocks = layout.scanBlocks;
  FOrientation = layout.orientation;
  Changed();
}

void TJPEGImage::CompressRows(const TBitmap& bitmap) {
  TJpegEncodeParams params{FQuality, FProgressiveEncoding ? 1 : 0, FGrayscale ? 1 : 0};
  TJpegErrorMgr err;
  // A first guess of four bits a pixel; the buffer doubles if the picture needs more.
  std::vector<uint8_t> out;
  const auto guess = static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()) / 2;
  if (!GrowBuffer(out, guess + 65536)) throw std::bad_alloc();
  const uint8_t* rows = bitmap.Height() > 0 ? bitmap.ScanLine(0) : nullptr;
  const long stride = static_cast<long>(bitmap.RowBytes());
  if (EncodeJpeg(rows, stride, bitmap.Width(), bitmap.Height(), &params, &out, &err) != 0)
    RaiseJpegError(err.message);
  FData = std::move(out);
  FFullWidth = bitmap.Width();
  FFullHeight = bitmap.Height();
  FProgressiveSource = FProgressiveEncoding;
  FScanBlocks = 0;  // the standard progression, which the free passes always cover
  FOrientation = 1;
  FreeDecoded();
}

void TJPEGImage::JPEGNeeded() {
  CheckNotEmptyForSave(*this);
  if (!FPicture) return;
  FPicture->Read([this](const TBitmap& picture) { CompressRows(picture); });
  FPicture.reset();
}

void TJPEGImage::Compress(const TBitmap& bitmap) {
  CheckNotEmptyForSave(bitmap);
  if (bitmap.PixelFormat() == pf24bit || bitmap.PixelFormat() == pfDevice) {
    CompressRows(bitmap);
  } else {
    TBitmap copy;
    copy.Assign(bitmap);
    copy.SetPixelFormat(pf24bit);
    CompressRows(copy);
  }
  FPicture.reset();
  Changed();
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
    FPicture = TwentyFourBitPicture(*bitmap);
    FData.clear();
    FreeDecoded();
    FFullWidth = bitmap->Width();
    FFullHeight = bitmap->Height();
    FOrientation = 1;
    Changed();
  } else if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&source)) {
    if (jpeg == this) return;
    FData = jpeg->FData;
    FPicture = jpeg->FPicture;  // the picture never changes: both can read it
    FreeDecoded();
    FFullWidth = jpeg->FFullWidth;
    FFullHeight = jpeg->FFullHeight;
    FProgressiveSource = jpeg->FProgressiveSource;
    FScanBlocks = jpeg->FScanBlocks;
    FOrientation = jpeg->FOrientation;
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

void TJPEGImage::Decode(TBitmap& target) const {
  // Checked before any other reason to refuse: libjpeg's own buffers for multi-scan files
  // grow with the full size, and the decoded picture is no larger.
  CheckBitmapPixels(FFullWidth, FFullHeight);
  TDecodeContext ctx;
  ctx.image = const_cast<TJPEGImage*>(this);
  ctx.redrawNow = FProgressiveDisplay && FProgressiveSource;
  TJpegSink sink{};
  sink.context = &ctx;
  sink.begin = BeginDecode;
  sink.progress = ReportProgress;
  const TJpegDecodeParams params{FScanBlocks,
                                 ScaleDenominator(FScale),
                                 FGrayscale ? 1 : 0,
                                 FPixelFormat == jf8Bit ? 1 : 0,
                                 FPerformance == jpBestSpeed ? 1 : 0,
                                 FSmoothing ? 1 : 0};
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
  target.Adopt(ctx.width, ctx.height, ctx.eightBit ? pf8bit : pf24bit, palette,
               std::move(ctx.bits));
  if (OnProgress) OnProgress(ctx.image, psEnding, 100, false, Rect(0, 0, Width(), Height()), "");
}

void TJPEGImage::DIBNeeded() const {
  if (FDecoded || FPicture || FData.empty()) return;
  auto bitmap = std::make_unique<TBitmap>();
  Decode(*bitmap);
  FDecoded = std::move(bitmap);
}

void TJPEGImage::AssignTo(TBitmap& destination) const {
  // The assigned picture through a copy of its own: destination may be the bitmap it
  // came from.
  if (const TBitmap* picture = FPicture ? &FPicture->Own() : FDecoded.get()) {
    destination.Assign(*picture);
  } else if (!FData.empty()) {
    Decode(destination);  // straight into the destination, without a kept copy
  } else {
    TBitmap empty;
    destination.Assign(empty);
  }
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const {
  DIBNeeded();
  const TBitmap* picture = FPicture ? &FPicture->Own() : FDecoded.get();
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
