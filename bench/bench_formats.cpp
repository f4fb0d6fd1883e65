// Codecs on a 6000 x 4000 24-bit photo-like picture, single thread, from and to memory,
// in megapixels per second. Where libtiff and libpng are installed, the same work of
// both runs beside ours: libtiff reads and writes the same TIFF strips with the same
// compression; libpng reads the file we write and writes one at our zlib level with our
// filter set. A table of ratios closes the output (ratio = peer's time / our time; 1.0 or
// more means at least as fast; the median when the runs are repeated), with the sizes of
// the PNG files.
//
// TGA and PCX have no peer in those libraries: their lines stand beside the libtiff work
// nearest to them (uncompressed TGA beside uncompressed TIFF, run-length TGA and PCX beside
// PackBits TIFF). PackBits encoding is measured as EncodeTIFFPackBits over every row.
// OpenCV and libvips, where installed, decode our TIFF and PNG files and encode the same
// picture, at their default threads and at one thread; our codecs run on one thread, and
// again on every core in the rows named _AllCores.
// Every row is the median of five runs unless --benchmark_repetitions says otherwise.
// LZW and Deflate (with the horizontal predictor) are decoded from the files libtiff
// writes, by our reader and by libtiff; the LZW decoder alone runs on the strips of a file
// without the predictor beside libtiff decoding the same strips. Debian's libtiff codes
// Deflate with libdeflate; ours goes through zlib. Trel_PNG_Encode_Memory gives the PNG
// encoder's peak of resident memory beyond the picture (PeakMB) with the file written to
// a stream that keeps nothing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <trel/formats/trel_compression.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include <trel/formats/trel_tiff_lzw.h>
#include <trel/platform/threads.h>
#include "bench/bench_photo.h"

#ifdef TREL_BENCH_LIBTIFF
#include <tiffio.h>
#endif
#ifdef TREL_BENCH_LIBPNG
#include <png.h>
#include <zlib.h>
#endif
#ifdef TREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif
#ifdef TREL_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace trel;
using trel::bench::kHeight;
using trel::bench::kMegapixels;
using trel::bench::kWidth;
using trel::bench::Picture;
using trel::bench::SetRate;

constexpr size_t kRowBytes = 3 * kWidth;

void SetBytes(benchmark::State& state, size_t bytes) {
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Gives the vector's memory back (v = {} would only empty it), so that the next run of a
// peer starts on fresh memory, as ours do with a fresh image or stream.
void Release(std::vector<uint8_t>& bytes) {
  std::vector<uint8_t>().swap(bytes);
}

TMemoryStream& Encoded(const std::string& key, void (*make)(TMemoryStream&)) {
  static std::map<std::string, std::unique_ptr<TMemoryStream>> files;
  auto& file = files[key];
  if (!file) {
    file = std::make_unique<TMemoryStream>();
    make(*file);
  }
  return *file;
}

// ---- the files our decoders read

void MakeTIFF(TMemoryStream& out) {
  TTIFFFile file;
  file.AssignBitmap(Picture());
  file.SaveToStream(out);
}

void MakeTGA(TMemoryStream& out) {
  TTGAFile file;
  file.AssignBitmap(Picture());
  file.SaveToStream(out);
}

void MakePCX(TMemoryStream& out) {
  TPCXFile file;
  file.AssignBitmap(Picture());
  file.SaveToStream(out);
}

void MakePNG(TMemoryStream& out) {
  TPNGImage png;
  png.Assign(Picture());
  png.SaveToStream(out);
}

// An uncompressed one-strip Intel TIFF of the picture's bytes taken as samples of the
// given photometric kind and bits (YCbCr without subsampling): rows whose conversion
// costs more than their reading.
void MakeRawTIFF(TMemoryStream& out, uint16_t photometric, uint16_t bits) {
  std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t rowBytes = 3 * kWidth * bits / 8, data = 8 + 2 + 11 * 12 + 4 + 6;
  const uint16_t tags[][3] = {{256, 4, 0},           {257, 4, 0}, {258, 3, 0}, {259, 3, 1},
                              {262, 3, photometric}, {273, 4, 0}, {277, 3, 3}, {278, 4, 0},
                              {279, 4, 0},           {284, 3, 1}, {530, 3, 0}};
  put(11, 2);
  for (const auto& t : tags) {
    put(t[0], 2);
    put(t[1], 2);
    put(t[0] == 258 ? 3 : t[0] == 530 ? 2 : 1, 4);
    const uint32_t value = t[0] == 256                  ? kWidth
                           : t[0] == 257 || t[0] == 278 ? kHeight
                           : t[0] == 258                ? data - 6
                           : t[0] == 273                ? data
                           : t[0] == 279                ? rowBytes * kHeight
                           : t[0] == 530                ? 0x00010001u
                                                        : t[2];
    put(value, 4);
  }
  put(0, 4);
  for (int i = 0; i < 3; ++i) put(bits, 2);
  const TBitmap& picture = Picture();
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = picture.ScanLine(y);
    for (uint32_t i = 0; i < rowBytes; ++i) bytes.push_back(row[i * 8 / bits]);
  }
  out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Run-length TGA (type 10, top-down): each row packed on its own, runs of two or more
// equal pixels as run packets, everything else as raw packets of up to 128 pixels.
void MakeRLETGA(TMemoryStream& out) {
  std::vector<uint8_t> bytes = {0,
                                0,
                                10,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(kWidth & 255),
                                static_cast<uint8_t>(kWidth >> 8),
                                static_cast<uint8_t>(kHeight & 255),
                                static_cast<uint8_t>(kHeight >> 8),
                                24,
                                32};
  const TBitmap& picture = Picture();
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = picture.ScanLine(y);
    auto same = [&](int32_t a, int32_t b) { return std::memcmp(row + 3 * a, row + 3 * b, 3) == 0; };
    for (int32_t x = 0; x < kWidth;) {
      int32_t run = 1;
      while (x + run < kWidth && run < 128 && same(x, x + run)) ++run;
      if (run >= 2) {
        bytes.push_back(static_cast<uint8_t>(128 + run - 1));
        bytes.insert(bytes.end(), row + 3 * x, row + 3 * x + 3);
        x += run;
        continue;
      }
      int32_t start = x;
      while (x < kWidth && x - start < 128 && !(x + 1 < kWidth && same(x, x + 1))) ++x;
      bytes.push_back(static_cast<uint8_t>(x - start - 1));
      bytes.insert(bytes.end(), row + 3 * start, row + 3 * x);
    }
  }
  out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- trel

template <class TFile>
void Decode(benchmark::State& state, TMemoryStream& file) {
  for (auto _ : state) {
    TFile codec;
    file.SetPosition(0);
    codec.LoadFromStream(file);
    benchmark::DoNotOptimize(codec.Bitmap().ScanLine(kHeight - 1));
  }
  SetRate(state);
  SetBytes(state, static_cast<size_t>(file.Size()));
}

// Into a fresh stream each time, or (reuse) into one that holds the file already, which
// leaves out the cost of the stream's growing.
template <class TFile>
void Encode(benchmark::State& state, bool reuse = false) {
  TFile codec;
  codec.AssignBitmap(Picture());
  TMemoryStream kept;
  if (reuse) codec.SaveToStream(kept);
  size_t size = 0;
  for (auto _ : state) {
    TMemoryStream fresh;
    TMemoryStream& out = reuse ? kept : fresh;
    codec.SaveToStream(out);
    size = static_cast<size_t>(out.Size());
  }
  SetRate(state);
  SetBytes(state, size);
}

void Trel_TIFF_Decode_None(benchmark::State& state) {
  Decode<TTIFFFile>(state, Encoded("tiff", MakeTIFF));
}
void Trel_TIFF_Encode_None(benchmark::State& state) {
  Encode<TTIFFFile>(state);
}
void Trel_TIFF_Encode_None_Reused(benchmark::State& state) {
  Encode<TTIFFFile>(state, true);
}
void Trel_TIFF_Decode_YCbCr(benchmark::State& state) {
  Decode<TTIFFFile>(state,
                    Encoded("tiff-ycbcr", [](TMemoryStream& out) { MakeRawTIFF(out, 6, 8); }));
}
void Trel_TIFF_Decode_16Bit(benchmark::State& state) {
  Decode<TTIFFFile>(state, Encoded("tiff-16", [](TMemoryStream& out) { MakeRawTIFF(out, 2, 16); }));
}
void Trel_TGA_Encode_None_Reused(benchmark::State& state) {
  Encode<TTGAFile>(state, true);
}
void Trel_PCX_Encode_Reused(benchmark::State& state) {
  Encode<TPCXFile>(state, true);
}
void Trel_TGA_Decode_None(benchmark::State& state) {
  Decode<TTGAFile>(state, Encoded("tga", MakeTGA));
}
void Trel_TGA_Decode_RLE(benchmark::State& state) {
  Decode<TTGAFile>(state, Encoded("tga-rle", MakeRLETGA));
}
void Trel_TGA_Encode_None(benchmark::State& state) {
  Encode<TTGAFile>(state);
}
void Trel_PCX_Decode(benchmark::State& state) {
  Decode<TPCXFile>(state, Encoded("pcx", MakePCX));
}
void Trel_PCX_Encode(benchmark::State& state) {
  Encode<TPCXFile>(state);
}

// The rows as TIFF stores them (red, green, blue), packed row by row as a PackBits
// strip writer does.
void Trel_TIFF_Encode_PackBits(benchmark::State& state) {
  std::vector<uint8_t> rgb(kRowBytes * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    SwapRedBlue(Picture().ScanLine(y), rgb.data() + kRowBytes * y, kWidth);
  std::vector<uint8_t> out(PackBitsBound(kRowBytes) * kHeight);
  size_t size = 0;
  for (auto _ : state) {
    size = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      uint32_t stored = 0;
      EncodeTIFFPackBits(rgb.data() + kRowBytes * y, out.data() + size, kRowBytes, stored,
                         static_cast<uint32_t>(out.size() - size));
      size += stored;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
  SetBytes(state, size);
}

void Trel_PNG_Decode(benchmark::State& state) {
  TMemoryStream& file = Encoded("png", MakePNG);
  for (auto _ : state) {
    TPNGImage png;
    file.SetPosition(0);
    png.LoadFromStream(file);
    benchmark::DoNotOptimize(png.ScanLine(kHeight - 1));
  }
  SetRate(state);
  SetBytes(state, static_cast<size_t>(file.Size()));
}

void Trel_PNG_Encode(benchmark::State& state) {
  TPNGImage png;
  png.Assign(Picture());
  size_t size = 0;
  for (auto _ : state) {
    TMemoryStream out;
    png.SaveToStream(out);
    size = static_cast<size_t>(out.Size());
  }
  SetRate(state);
  SetBytes(state, size);
}

// A stream that keeps nothing of what is written to it, only its size.
class TCountingStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    FSize += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FSize; }
  void SetSize(int64_t) override {}
  int64_t Written() const { return FSize; }

 private:
  int64_t FSize = 0;
};

// Resident memory of the process in MB: the peak since the last reset, and now.
double ResidentMB(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  double kb = 0;
  while (status && std::fgets(line, sizeof line, status))
    if (std::strncmp(line, field, std::strlen(field)) == 0)
      kb = std::atof(line + std::strlen(field));
  if (status) std::fclose(status);
  return kb / 1000;
}

// Lets the peak of resident memory start again from what is resident now, after the
// allocator has given back what it keeps free, so that memory the save takes shows.
bool ResetResidentPeak() {
  malloc_trim(0);
  std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (!refs) return false;
  const bool reset = std::fputs("5", refs) >= 0;
  return std::fclose(refs) == 0 && reset;
}

// The PNG encoder's own memory: the peak of resident memory beyond what was resident
// before the save (the picture among it), with the file going to a stream that keeps
// nothing. PeakMB is that peak; MB is the size of the file.
void Trel_PNG_Encode_Memory(benchmark::State& state) {
  TPNGImage png;
  png.Assign(Picture());
  double peak = 0;
  int64_t size = 0;
  for (auto _ : state) {
    if (!ResetResidentPeak()) {
      state.SkipWithError("the peak of resident memory cannot be reset");
      return;
    }
    const double before = ResidentMB("VmRSS:");
    TCountingStream out;
    png.SaveToStream(out);
    peak = std::max(peak, ResidentMB("VmHWM:") - before);
    size = out.Written();
  }
  SetRate(state);
  SetBytes(state, static_cast<size_t>(size));
  state.counters["PeakMB"] = peak;
}

#define TREL_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()
TREL_BENCH(Trel_TIFF_Decode_None);
TREL_BENCH(Trel_TIFF_Encode_None);
TREL_BENCH(Trel_TGA_Decode_None);
TREL_BENCH(Trel_TGA_Encode_None);
TREL_BENCH(Trel_TGA_Decode_RLE);
TREL_BENCH(Trel_PCX_Decode);
TREL_BENCH(Trel_PCX_Encode);
TREL_BENCH(Trel_TIFF_Encode_PackBits);
TREL_BENCH(Trel_TIFF_Encode_None_Reused);
TREL_BENCH(Trel_TGA_Encode_None_Reused);
TREL_BENCH(Trel_PCX_Encode_Reused);
TREL_BENCH(Trel_PNG_Decode);
TREL_BENCH(Trel_PNG_Encode);
TREL_BENCH(Trel_PNG_Encode_Memory);

// The rows above run our codecs on one thread; these the same work on every core.
template <void (*Run)(benchmark::State&)>
void AllCores(benchmark::State& state) {
  SetThreadCount(0);
  Run(state);
  SetThreadCount(1);
}
#define TREL_BENCH_ALL_CORES(name) \
  BENCHMARK(AllCores<name>)->Name(#name "_AllCores")->Unit(benchmark::kMillisecond)->UseRealTime()
TREL_BENCH_ALL_CORES(Trel_TIFF_Decode_None);
TREL_BENCH(Trel_TIFF_Decode_YCbCr);
TREL_BENCH_ALL_CORES(Trel_TIFF_Decode_YCbCr);
TREL_BENCH(Trel_TIFF_Decode_16Bit);
TREL_BENCH_ALL_CORES(Trel_TIFF_Decode_16Bit);
TREL_BENCH_ALL_CORES(Trel_TIFF_Encode_None);
TREL_BENCH_ALL_CORES(Trel_TGA_Decode_None);
TREL_BENCH_ALL_CORES(Trel_TGA_Encode_None);
TREL_BENCH_ALL_CORES(Trel_TGA_Decode_RLE);
TREL_BENCH_ALL_CORES(Trel_PCX_Decode);
TREL_BENCH_ALL_CORES(Trel_PCX_Encode);
TREL_BENCH_ALL_CORES(Trel_PNG_Decode);
TREL_BENCH_ALL_CORES(Trel_PNG_Encode);
TREL_BENCH_ALL_CORES(Trel_PNG_Encode_Memory);

// ---- libtiff

#ifdef TREL_BENCH_LIBTIFF

constexpr uint32_t kLibtiffStrips = UINT32_MAX;

// A TIFF file in memory for libtiff's client interface.
struct TTiffMemory {
  std::vector<uint8_t> Bytes;
  toff_t Position = 0;
};

tmsize_t TiffRead(thandle_t h, void* buffer, tmsize_t size) {
  auto* m = static_cast<TTiffMemory*>(h);
  size_t n = m->Position >= m->Bytes.size()
                 ? 0
                 : std::min<size_t>(static_cast<size_t>(size), m->Bytes.size() - m->Position);
  if (n) std::memcpy(buffer, m->Bytes.data() + m->Position, n);
  m->Position += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t h, void* buffer, tmsize_t size) {
  auto* m = static_cast<TTiffMemory*>(h);
  if (m->Position + size > m->Bytes.size()) m->Bytes.resize(m->Position + size);
  std::memcpy(m->Bytes.data() + m->Position, buffer, static_cast<size_t>(size));
  m->Position += size;
  return size;
}
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<TTiffMemory*>(h);
  m->Position = whence == SEEK_SET   ? offset
                : whence == SEEK_CUR ? m->Position + offset
                                     : m->Bytes.size() + offset;
  return m->Position;
}
int TiffClose(thandle_t) {
  return 0;
}
toff_t TiffSize(thandle_t h) {
  return static_cast<TTiffMemory*>(h)->Bytes.size();
}
int TiffMap(thandle_t, void**, toff_t*) {
  return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

TIFF* TiffOpen(TTiffMemory& memory, const char* mode) {
  memory.Position = 0;
  return TIFFClientOpen("memory", mode, &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                        TiffMap, TiffUnmap);
}

// Red, green, blue rows of the picture, as libtiff is given them.
const std::vector<uint8_t>& RGBRows() {
  static std::vector<uint8_t> rgb = [] {
    std::vector<uint8_t> v(kRowBytes * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
      SwapRedBlue(Picture().ScanLine(y), v.data() + kRowBytes * y, kWidth);
    return v;
  }();
  return rgb;
}

// An RGB file of the picture; rowsPerStrip 0 writes one strip, kLibtiffStrips the strips
// of libtiff's default size (about 8 KB: one row of this picture).
void LibtiffWrite(TTiffMemory& memory, uint16_t compression, uint32_t rowsPerStrip,
                  uint16_t predictor = 1) {
  memory.Bytes.clear();
  TIFF* tif = TiffOpen(memory, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t{kWidth});
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t{kHeight});
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
  const uint32_t rows = rowsPerStrip == kLibtiffStrips ? TIFFDefaultStripSize(tif, 0)
                        : rowsPerStrip                 ? rowsPerStrip
                                                       : kHeight;
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  const uint8_t* rgb = RGBRows().data();
  for (uint32_t s = 0; s * rows < kHeight; ++s) {
    const uint32_t n = std::min<uint32_t>(rows, kHeight - s * rows);
    TIFFWriteEncodedStrip(tif, s, const_cast<uint8_t*>(rgb + kRowBytes * rows * s),
                          static_cast<tmsize_t>(kRowBytes * n));
  }
  TIFFClose(tif);
}

// PackBits files are written in libtiff's default strips, each row packed on its own.
constexpr uint32_t kPackBitsRows = kLibtiffStrips;

TTiffMemory& PackBitsFile() {
  static TTiffMemory memory = [] {
    TTiffMemory m;
    LibtiffWrite(m, COMPRESSION_PACKBITS, kPackBitsRows);
    return m;
  }();
  return memory;
}

void LibtiffDecode(benchmark::State& state, TTiffMemory& memory) {
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    TIFF* tif = TiffOpen(memory, "r");
    pixels.resize(kRowBytes * kHeight);
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    const tmsize_t stripSize = TIFFStripSize(tif);
    for (tstrip_t s = 0; s < strips; ++s)
      TIFFReadEncodedStrip(tif, s, pixels.data() + stripSize * s, -1);
    TIFFClose(tif);
    benchmark::DoNotOptimize(pixels.data());
    Release(pixels);  // a fresh image each time, as our decoders make
  }
  SetRate(state);
  SetBytes(state, memory.Bytes.size());
}

void Libtiff_TIFF_Decode_None(benchmark::State& state) {
  TTiffMemory memory;
  memory.Bytes = Encoded("tiff", MakeTIFF).Bytes();
  LibtiffDecode(state, memory);
}
void Libtiff_TIFF_Decode_PackBits(benchmark::State& state) {
  LibtiffDecode(state, PackBitsFile());
}
void Trel_TIFF_Decode_PackBits(benchmark::State& state) {
  TMemoryStream file;
  file.WriteBuffer(PackBitsFile().Bytes.data(), static_cast<int64_t>(PackBitsFile().Bytes.size()));
  Decode<TTIFFFile>(state, file);
}

// Into a fresh buffer each time, as our encoders write into a fresh stream, or (reuse)
// into one that has the room already.
void LibtiffEncode(benchmark::State& state, uint16_t compression, uint32_t rowsPerStrip,
                   bool reuse = false, uint16_t predictor = 1) {
  RGBRows();
  TTiffMemory memory;
  if (reuse) LibtiffWrite(memory, compression, rowsPerStrip, predictor);
  for (auto _ : state) {
    if (!reuse) {
      Release(memory.Bytes);
      memory.Bytes.reserve(PackBitsBound(kRowBytes) * kHeight + 4096);
    }
    LibtiffWrite(memory, compression, rowsPerStrip, predictor);
  }
  SetRate(state);
  SetBytes(state, memory.Bytes.size());
}
void Libtiff_TIFF_Encode_None(benchmark::State& state) {
  LibtiffEncode(state, COMPRESSION_NONE, 0);
}
void Libtiff_TIFF_Encode_PackBits(benchmark::State& state) {
  LibtiffEncode(state, COMPRESSION_PACKBITS, kPackBitsRows);
}
void Libtiff_TIFF_Encode_None_Reused(benchmark::State& state) {
  LibtiffEncode(state, COMPRESSION_NONE, 0, true);
}
void Libtiff_TIFF_Encode_PackBits_Reused(benchmark::State& state) {
  LibtiffEncode(state, COMPRESSION_PACKBITS, kPackBitsRows, true);
}

// LZW and Deflate files as libtiff writes them, in its default strips.
TTiffMemory& CompressedFile(uint16_t compression, uint16_t predictor) {
  static std::map<std::pair<uint16_t, uint16_t>, TTiffMemory> files;
  TTiffMemory& file = files[{compression, predictor}];
  if (file.Bytes.empty()) LibtiffWrite(file, compression, kLibtiffStrips, predictor);
  return file;
}

void TrelDecodeLibtiffFile(benchmark::State& state, const TTiffMemory& memory) {
  TMemoryStream file;
  file.WriteBuffer(memory.Bytes.data(), static_cast<int64_t>(memory.Bytes.size()));
  Decode<TTIFFFile>(state, file);
}

void Trel_TIFF_Decode_LZW(benchmark::State& state) {
  TrelDecodeLibtiffFile(state, CompressedFile(COMPRESSION_LZW, PREDICTOR_HORIZONTAL));
}
void Libtiff_TIFF_Decode_LZW(benchmark::State& state) {
  LibtiffDecode(state, CompressedFile(COMPRESSION_LZW, PREDICTOR_HORIZONTAL));
}
void Trel_TIFF_Decode_Deflate(benchmark::State& state) {
  TrelDecodeLibtiffFile(state, CompressedFile(COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL));
}
void Libtiff_TIFF_Decode_Deflate(benchmark::State& state) {
  LibtiffDecode(state, CompressedFile(COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL));
}

// The LZW decoder alone over the raw strips of a file without the predictor.
void Trel_TIFF_LZW_Decoder(benchmark::State& state) {
  TTiffMemory& memory = CompressedFile(COMPRESSION_LZW, PREDICTOR_NONE);
  std::vector<std::vector<uint8_t>> strips;
  TIFF* tif = TiffOpen(memory, "r");
  const tmsize_t stripSize = TIFFStripSize(tif);
  for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
    std::vector<uint8_t> raw(TIFFGetStrileByteCount(tif, s));
    TIFFReadRawStrip(tif, s, raw.data(), static_cast<tmsize_t>(raw.size()));
    strips.push_back(std::move(raw));
  }
  TIFFClose(tif);
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    pixels.resize(kRowBytes * kHeight);
    uint64_t at = 0;
    for (const std::vector<uint8_t>& raw : strips) {
      const uint64_t need = std::min<uint64_t>(stripSize, pixels.size() - at);
      at += DecodeTIFFLZW(raw.data(), raw.size(), pixels.data() + at, need).Written;
    }
    benchmark::DoNotOptimize(pixels.data());
    Release(pixels);
  }
  SetRate(state);
  SetBytes(state, memory.Bytes.size());
}
void Libtiff_TIFF_LZW_Decoder(benchmark::State& state) {
  LibtiffDecode(state, CompressedFile(COMPRESSION_LZW, PREDICTOR_NONE));
}

void TrelEncode(benchmark::State& state, TTiffCompression compression) {
  TTIFFFile codec;
  codec.SetSaveCompression(compression);
  codec.AssignBitmap(Picture());
  size_t size = 0;
  for (auto _ : state) {
    TMemoryStream out;
    codec.SaveToStream(out);
    size = static_cast<size_t>(out.Size());
  }
  SetRate(state);
  SetBytes(state, size);
}
void Trel_TIFF_Encode_LZW(benchmark::State& state) {
  TrelEncode(state, tcLZW);
}
void Libtiff_TIFF_Encode_LZW(benchmark::State& state) {
  LibtiffEncode(state, COMPRESSION_LZW, kLibtiffStrips, false, PREDICTOR_HORIZONTAL);
}
void Trel_TIFF_Encode_Deflate(benchmark::State& state) {
  TrelEncode(state, tcDeflate);
}
void Libtiff_TIFF_Encode_Deflate(benchmark::State& state) {
  LibtiffEncode(state, COMPRESSION_ADOBE_DEFLATE, kLibtiffStrips, false, PREDICTOR_HORIZONTAL);
}

TREL_BENCH(Trel_TIFF_Decode_LZW);
TREL_BENCH(Libtiff_TIFF_Decode_LZW);
TREL_BENCH(Trel_TIFF_Decode_Deflate);
TREL_BENCH_ALL_CORES(Trel_TIFF_Decode_LZW);
TREL_BENCH_ALL_CORES(Trel_TIFF_Decode_Deflate);
TREL_BENCH(Libtiff_TIFF_Decode_Deflate);
TREL_BENCH(Trel_TIFF_LZW_Decoder);
TREL_BENCH(Libtiff_TIFF_LZW_Decoder);
TREL_BENCH(Trel_TIFF_Encode_LZW);
TREL_BENCH(Libtiff_TIFF_Encode_LZW);
TREL_BENCH(Trel_TIFF_Encode_Deflate);
TREL_BENCH_ALL_CORES(Trel_TIFF_Encode_Deflate);
TREL_BENCH(Libtiff_TIFF_Encode_Deflate);
TREL_BENCH(Trel_TIFF_Decode_PackBits);
TREL_BENCH(Libtiff_TIFF_Decode_None);
TREL_BENCH(Libtiff_TIFF_Decode_PackBits);
TREL_BENCH(Libtiff_TIFF_Encode_None);
TREL_BENCH(Libtiff_TIFF_Encode_PackBits);
TREL_BENCH(Libtiff_TIFF_Encode_None_Reused);
TREL_BENCH(Libtiff_TIFF_Encode_PackBits_Reused);

#endif  // TREL_BENCH_LIBTIFF

// ---- libpng

#ifdef TREL_BENCH_LIBPNG

struct TPngReadSource {
  const uint8_t* Data;
  size_t Size, Position;
};

void PngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<TPngReadSource*>(png_get_io_ptr(png));
  if (count > source->Size - source->Position) png_error(png, "read past the end");
  std::memcpy(out, source->Data + source->Position, count);
  source->Position += count;
}

void PngWrite(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

void PngFlush(png_structp) {}

// Decodes into blue, green, red rows as our bitmap holds them.
void Libpng_PNG_Decode(benchmark::State& state) {
  TMemoryStream& file = Encoded("png", MakePNG);
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    TPngReadSource source{file.Memory(), static_cast<size_t>(file.Size()), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      state.SkipWithError("libpng failed to read the file");
      return;
    }
    png_set_read_fn(png, &source, PngRead);
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    pixels.resize(png_get_rowbytes(png, info) * png_get_image_height(png, info));
    for (uint32_t y = 0; y < png_get_image_height(png, info); ++y)
      png_read_row(png, pixels.data() + kRowBytes * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
    Release(pixels);
  }
  SetRate(state);
  SetBytes(state, static_cast<size_t>(file.Size()));
}

// zlib's default level and our default filter set (None, Sub, Average, Paeth); libpng
// chooses among them with its own heuristic. Its default strategy for filtered rows is
// Z_FILTERED; ours is zlib's default, which is set here too.
void Libpng_PNG_Encode(benchmark::State& state) {
  const TBitmap& picture = Picture();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      state.SkipWithError("libpng failed to write the file");
      return;
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_AVG | PNG_FILTER_PAETH);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int32_t y = 0; y < kHeight; ++y)
      png_write_row(png, const_cast<uint8_t*>(picture.ScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
  }
  SetRate(state);
  SetBytes(state, out.size());
}

TREL_BENCH(Libpng_PNG_Decode);
TREL_BENCH(Libpng_PNG_Encode);

#endif  // TREL_BENCH_LIBPNG

// ---- OpenCV and libvips: the same files from and to memory

// Each peer decodes our files into a fresh image of its own and encodes into a fresh
// buffer, as our codecs do; both at their default threads and at one thread. TIFF is
// uncompressed both ways. PNG is written at zlib's level 6 with zlib's default strategy
// (OpenCV's default is level 1 with Z_RLE), OpenCV with libpng's own filter choice,
// libvips with the four filters ours choose among (None, Sub, Average, Paeth).

#ifdef TREL_BENCH_OPENCV

// The picture as an OpenCV image over its own copy of the rows (blue, green, red).
const cv::Mat& OpenCVPicture() {
  static const cv::Mat picture = [] {
    cv::Mat mat(kHeight, kWidth, CV_8UC3);
    for (int32_t y = 0; y < kHeight; ++y) std::memcpy(mat.ptr(y), Picture().ScanLine(y), kRowBytes);
    return mat;
  }();
  return picture;
}

void OpenCVDecode(benchmark::State& state, TMemoryStream& file, int threads) {
  cv::setNumThreads(threads);
  const cv::Mat bytes(1, static_cast<int>(file.Size()), CV_8UC1, file.Memory());
  for (auto _ : state) {
    cv::Mat image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    if (image.empty()) state.SkipWithError("OpenCV could not decode the file");
    benchmark::DoNotOptimize(image.data);
  }
  cv::setNumThreads(-1);
  SetRate(state);
  SetBytes(state, static_cast<size_t>(file.Size()));
}

void OpenCVEncode(benchmark::State& state, const char* ext, const std::vector<int>& params,
                  int threads) {
  cv::setNumThreads(threads);
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uchar> out;  // fresh, as our encoders' streams are
    if (!cv::imencode(ext, OpenCVPicture(), out, params))
      state.SkipWithError("OpenCV could not encode the file");
    size = out.size();
  }
  cv::setNumThreads(-1);
  SetRate(state);
  SetBytes(state, size);
}

const std::vector<int> kOpenCVTIFF = {cv::IMWRITE_TIFF_COMPRESSION, 1};
const std::vector<int> kOpenCVPNG = {cv::IMWRITE_PNG_COMPRESSION, 6, cv::IMWRITE_PNG_STRATEGY,
                                     cv::IMWRITE_PNG_STRATEGY_DEFAULT};

void OpenCV_TIFF_Decode(benchmark::State& state) {
  OpenCVDecode(state, Encoded("tiff", MakeTIFF), -1);
}
void OpenCV_TIFF_Decode_1Thread(benchmark::State& state) {
  OpenCVDecode(state, Encoded("tiff", MakeTIFF), 1);
}
void OpenCV_TIFF_Encode(benchmark::State& state) {
  OpenCVEncode(state, ".tif", kOpenCVTIFF, -1);
}
void OpenCV_TIFF_Encode_1Thread(benchmark::State& state) {
  OpenCVEncode(state, ".tif", kOpenCVTIFF, 1);
}
void OpenCV_PNG_Decode(benchmark::State& state) {
  OpenCVDecode(state, Encoded("png", MakePNG), -1);
}
void OpenCV_PNG_Decode_1Thread(benchmark::State& state) {
  OpenCVDecode(state, Encoded("png", MakePNG), 1);
}
void OpenCV_PNG_Encode(benchmark::State& state) {
  OpenCVEncode(state, ".png", kOpenCVPNG, -1);
}
void OpenCV_PNG_Encode_1Thread(benchmark::State& state) {
  OpenCVEncode(state, ".png", kOpenCVPNG, 1);
}

TREL_BENCH(OpenCV_TIFF_Decode);
TREL_BENCH(OpenCV_TIFF_Decode_1Thread);
TREL_BENCH(OpenCV_TIFF_Encode);
TREL_BENCH(OpenCV_TIFF_Encode_1Thread);
TREL_BENCH(OpenCV_PNG_Decode);
TREL_BENCH(OpenCV_PNG_Decode_1Thread);
TREL_BENCH(OpenCV_PNG_Encode);
TREL_BENCH(OpenCV_PNG_Encode_1Thread);

#endif  // TREL_BENCH_OPENCV

#ifdef TREL_BENCH_VIPS

// threads 0: libvips's default.
void VipsThreads(int threads) {
  vips_concurrency_set(threads);
}

// Decoded to a fresh block of pixels in memory, the whole image.
void VipsDecode(benchmark::State& state, TMemoryStream& file, int threads) {
  VipsThreads(threads);
  for (auto _ : state) {
    VipsImage* image = vips_image_new_from_buffer(file.Memory(), static_cast<size_t>(file.Size()),
                                                  "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    size_t size = 0;
    void* pixels = image ? vips_image_write_to_memory(image, &size) : nullptr;
    if (!pixels) state.SkipWithError("libvips could not decode the file");
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    if (image) g_object_unref(image);
  }
  VipsThreads(0);
  SetRate(state);
  SetBytes(state, static_cast<size_t>(file.Size()));
}

// Encoded from an image over the picture's rows into a fresh buffer.
template <class TSave>
void VipsEncode(benchmark::State& state, TSave save, int threads) {
  VipsThreads(threads);
  static std::vector<uint8_t> rgb = [] {
    std::vector<uint8_t> pixels(kRowBytes * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
      SwapRedBlue(Picture().ScanLine(y), &pixels[kRowBytes * y], kWidth);
    return pixels;
  }();
  size_t size = 0;
  for (auto _ : state) {
    VipsImage* image =
        vips_image_new_from_memory(rgb.data(), rgb.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
    void* out = nullptr;
    size_t length = 0;
    if (!image || save(image, &out, &length) != 0) state.SkipWithError("libvips could not encode");
    size = length;
    g_free(out);
    if (image) g_object_unref(image);
  }
  VipsThreads(0);
  SetRate(state);
  SetBytes(state, size);
}

int VipsTIFF(VipsImage* image, void** out, size_t* length) {
  return vips_tiffsave_buffer(image, out, length, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_NONE,
                              nullptr);
}
int VipsPNG(VipsImage* image, void** out, size_t* length) {
  const int filters = VIPS_FOREIGN_PNG_FILTER_NONE | VIPS_FOREIGN_PNG_FILTER_SUB |
                      VIPS_FOREIGN_PNG_FILTER_AVG | VIPS_FOREIGN_PNG_FILTER_PAETH;
  return vips_pngsave_buffer(image, out, length, "compression", 6, "filter", filters, nullptr);
}

void Vips_TIFF_Decode(benchmark::State& state) {
  VipsDecode(state, Encoded("tiff", MakeTIFF), 0);
}
void Vips_TIFF_Decode_1Thread(benchmark::State& state) {
  VipsDecode(state, Encoded("tiff", MakeTIFF), 1);
}
void Vips_TIFF_Encode(benchmark::State& state) {
  VipsEncode(state, VipsTIFF, 0);
}
void Vips_TIFF_Encode_1Thread(benchmark::State& state) {
  VipsEncode(state, VipsTIFF, 1);
}
void Vips_PNG_Decode(benchmark::State& state) {
  VipsDecode(state, Encoded("png", MakePNG), 0);
}
void Vips_PNG_Decode_1Thread(benchmark::State& state) {
  VipsDecode(state, Encoded("png", MakePNG), 1);
}
void Vips_PNG_Encode(benchmark::State& state) {
  VipsEncode(state, VipsPNG, 0);
}
void Vips_PNG_Encode_1Thread(benchmark::State& state) {
  VipsEncode(state, VipsPNG, 1);
}

TREL_BENCH(Vips_TIFF_Decode);
TREL_BENCH(Vips_TIFF_Decode_1Thread);
TREL_BENCH(Vips_TIFF_Encode);
TREL_BENCH(Vips_TIFF_Encode_1Thread);
TREL_BENCH(Vips_PNG_Decode);
TREL_BENCH(Vips_PNG_Decode_1Thread);
TREL_BENCH(Vips_PNG_Encode);
TREL_BENCH(Vips_PNG_Encode_1Thread);

#endif  // TREL_BENCH_VIPS

// ---- ratios

// Our benchmark, the peer that does the same (or the nearest) work.
struct TPair {
  const char* Ours;
  const char* Peer;
};

const TPair kPairs[] = {
    {"Trel_TIFF_Decode_None", "Libtiff_TIFF_Decode_None"},
    {"Trel_TIFF_Encode_None", "Libtiff_TIFF_Encode_None"},
    {"Trel_TIFF_Decode_PackBits", "Libtiff_TIFF_Decode_PackBits"},
    {"Trel_TIFF_Encode_PackBits", "Libtiff_TIFF_Encode_PackBits"},
    {"Trel_TIFF_Decode_LZW", "Libtiff_TIFF_Decode_LZW"},
    {"Trel_TIFF_Decode_Deflate", "Libtiff_TIFF_Decode_Deflate"},
    {"Trel_TIFF_LZW_Decoder", "Libtiff_TIFF_LZW_Decoder"},
    {"Trel_TIFF_Encode_LZW", "Libtiff_TIFF_Encode_LZW"},
    {"Trel_TIFF_Encode_Deflate", "Libtiff_TIFF_Encode_Deflate"},
    {"Trel_TIFF_Encode_Deflate_AllCores", "Libtiff_TIFF_Encode_Deflate"},
    {"Trel_TGA_Decode_None", "Libtiff_TIFF_Decode_None"},
    {"Trel_TGA_Encode_None", "Libtiff_TIFF_Encode_None"},
    {"Trel_TGA_Decode_RLE", "Libtiff_TIFF_Decode_PackBits"},
    {"Trel_PCX_Decode", "Libtiff_TIFF_Decode_PackBits"},
    {"Trel_PCX_Encode", "Libtiff_TIFF_Encode_PackBits"},
    {"Trel_TIFF_Encode_None_Reused", "Libtiff_TIFF_Encode_None_Reused"},
    {"Trel_TGA_Encode_None_Reused", "Libtiff_TIFF_Encode_None_Reused"},
    {"Trel_PCX_Encode_Reused", "Libtiff_TIFF_Encode_PackBits_Reused"},
    {"Trel_PNG_Decode", "Libpng_PNG_Decode"},
    {"Trel_PNG_Encode", "Libpng_PNG_Encode"},
    {"Trel_PNG_Encode_AllCores", "Libpng_PNG_Encode"},
    {"Trel_TIFF_Decode_None", "OpenCV_TIFF_Decode"},
    {"Trel_TIFF_Decode_None", "OpenCV_TIFF_Decode_1Thread"},
    {"Trel_TIFF_Decode_None", "Vips_TIFF_Decode"},
    {"Trel_TIFF_Decode_None", "Vips_TIFF_Decode_1Thread"},
    {"Trel_TIFF_Encode_None", "OpenCV_TIFF_Encode"},
    {"Trel_TIFF_Encode_None", "OpenCV_TIFF_Encode_1Thread"},
    {"Trel_TIFF_Encode_None", "Vips_TIFF_Encode"},
    {"Trel_TIFF_Encode_None", "Vips_TIFF_Encode_1Thread"},
    {"Trel_PNG_Decode", "OpenCV_PNG_Decode"},
    {"Trel_PNG_Decode", "OpenCV_PNG_Decode_1Thread"},
    {"Trel_PNG_Decode", "Vips_PNG_Decode"},
    {"Trel_PNG_Decode", "Vips_PNG_Decode_1Thread"},
    {"Trel_PNG_Encode", "OpenCV_PNG_Encode"},
    {"Trel_PNG_Encode", "OpenCV_PNG_Encode_1Thread"},
    {"Trel_PNG_Encode", "Vips_PNG_Encode"},
    {"Trel_PNG_Encode", "Vips_PNG_Encode_1Thread"},
    {"Trel_TIFF_Decode_None_AllCores", "OpenCV_TIFF_Decode"},
    {"Trel_TIFF_Decode_None_AllCores", "Vips_TIFF_Decode"},
    {"Trel_TIFF_Encode_None_AllCores", "OpenCV_TIFF_Encode"},
    {"Trel_TIFF_Encode_None_AllCores", "Vips_TIFF_Encode"},
    {"Trel_PNG_Decode_AllCores", "OpenCV_PNG_Decode"},
    {"Trel_PNG_Decode_AllCores", "Vips_PNG_Decode"},
    {"Trel_PNG_Encode_AllCores", "OpenCV_PNG_Encode"},
    {"Trel_PNG_Encode_AllCores", "Vips_PNG_Encode"},
};

// Passes every run on to the console and keeps the seconds per iteration and sizes.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions the median stands for the benchmark; it comes after the runs.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.iterations == 0) continue;
      const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
      FSeconds[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto mb = run.counters.find("MB");
      if (mb != run.counters.end()) FMegabytes[name] = mb->second.value;
      auto peak = run.counters.find("PeakMB");
      if (peak != run.counters.end()) FPeaks[name] = peak->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %9s %9s %-30s %9s %9s %7s\n", "ours", "s", "Mpix/s", "peer", "s", "Mpix/s",
                "ratio");
    for (const TPair& p : kPairs) {
      auto ours = FSeconds.find(p.Ours);
      if (ours == FSeconds.end()) continue;
      std::printf("%-28s %9.4f %9.1f", p.Ours, ours->second, kMegapixels / ours->second);
      auto peer = FSeconds.find(p.Peer);
      if (peer == FSeconds.end()) {
        std::printf("\n");
        continue;
      }
      std::printf(" %-30s %9.4f %9.1f %7.2f\n", p.Peer, peer->second, kMegapixels / peer->second,
                  peer->second / ours->second);
    }
    for (const char* name :
         {"Trel_PNG_Encode", "Libpng_PNG_Encode", "OpenCV_PNG_Encode", "Vips_PNG_Encode"}) {
      auto mb = FMegabytes.find(name);
      if (mb != FMegabytes.end()) std::printf("%-28s %9.2f MB\n", name, mb->second);
    }
    for (const char* name : {"Trel_PNG_Encode_Memory", "Trel_PNG_Encode_Memory_AllCores"}) {
      auto peak = FPeaks.find(name);
      if (peak != FPeaks.end())
        std::printf("%-28s %9.2f MB peak beyond the picture\n", name, peak->second);
    }
  }

 private:
  std::map<std::string, double> FSeconds, FMegabytes, FPeaks;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef TREL_BENCH_LIBTIFF
  // Our files end the Software text without a terminator, which libtiff warns about.
  TIFFSetWarningHandler(nullptr);
#endif
#ifdef TREL_BENCH_VIPS
  if (VIPS_INIT(argv[0]) != 0) return 1;
#endif
  // Medians of five runs unless the command line says otherwise: one run can be far off
  // on a machine that others share.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  bool given = false;
  for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!given) args.push_back(repetitions.data());
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Our rows run on one thread unless their name says all cores.
  SetThreadCount(1);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
