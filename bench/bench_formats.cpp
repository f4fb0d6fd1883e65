// Codecs on a 6000 x 4000 24-bit photo-like picture, from and to memory, beside libtiff,
// libpng, OpenCV and libvips where they are installed, interleaved round by round (see
// bench_compare.h). libtiff reads the same TIFF files and writes the same strips with the
// same compression; libpng reads the PNG file trel writes and writes one at trel's zlib
// level with trel's filter set; OpenCV and libvips decode the same files and encode the same
// picture. libtiff and libpng have no threads of their own. Debian's libtiff codes Deflate
// with libdeflate; trel goes through zlib.
//
// TGA and PCX have no peer among those libraries: libtiff's nearest work stands beside them
// (uncompressed TIFF beside uncompressed TGA, PackBits TIFF beside run-length TGA and PCX),
// shown but not counted in the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "bench/bench_compare.h"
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
using trel::bench::kWidth;
using trel::bench::Picture;
using trel::bench::Register;
using trel::bench::SetRate;
using trel::bench::TPeer;

constexpr size_t kRowBytes = 3 * kWidth;

void SetBytes(benchmark::State& state, size_t bytes) {
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Gives the vector's memory back (v = {} would only empty it), so that the next run of a
// peer starts on fresh memory, as trel's do with a fresh image or stream.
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

// trel's whole-file writer in the given compression, into a fresh stream each time.
void EncodeTIFF(benchmark::State& state, TTiffCompression compression) {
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

void TrelDecodePNG(benchmark::State& state) {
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

void TrelEncodePNG(benchmark::State& state) {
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

void RegisterTrel() {
  Register("Trel", "TIFF_Decode_None",
           [](benchmark::State& state) { Decode<TTIFFFile>(state, Encoded("tiff", MakeTIFF)); });
  Register("Trel", "TIFF_Encode_None", [](benchmark::State& state) { Encode<TTIFFFile>(state); });
  Register("Trel", "TIFF_Encode_None_Reused",
           [](benchmark::State& state) { Encode<TTIFFFile>(state, true); });
  Register(
      "Trel", "TIFF_Decode_YCbCr",
      [](benchmark::State& state) {
        Decode<TTIFFFile>(
            state, Encoded("tiff-ycbcr", [](TMemoryStream& out) { MakeRawTIFF(out, 6, 8); }));
      },
      "OpenCV reads it through libtiff's RGBA interface, which converts YCbCr too");
  Register(
      "Trel", "TIFF_Decode_16Bit",
      [](benchmark::State& state) {
        Decode<TTIFFFile>(state,
                          Encoded("tiff-16", [](TMemoryStream& out) { MakeRawTIFF(out, 2, 16); }));
      },
      "both make 8-bit BGR pixels of the 16-bit samples");
  Register("Trel", "TGA_Decode_None",
           [](benchmark::State& state) { Decode<TTGAFile>(state, Encoded("tga", MakeTGA)); });
  Register("Trel", "TGA_Encode_None", [](benchmark::State& state) { Encode<TTGAFile>(state); });
  Register("Trel", "TGA_Encode_None_Reused",
           [](benchmark::State& state) { Encode<TTGAFile>(state, true); });
  Register("Trel", "TGA_Decode_RLE", [](benchmark::State& state) {
    Decode<TTGAFile>(state, Encoded("tga-rle", MakeRLETGA));
  });
  Register("Trel", "PCX_Decode",
           [](benchmark::State& state) { Decode<TPCXFile>(state, Encoded("pcx", MakePCX)); });
  Register("Trel", "PCX_Encode", [](benchmark::State& state) { Encode<TPCXFile>(state); });
  Register("Trel", "PCX_Encode_Reused",
           [](benchmark::State& state) { Encode<TPCXFile>(state, true); });
  Register("Trel", "TIFF_Encode_PackBits",
           [](benchmark::State& state) { EncodeTIFF(state, tcPackBits); });
  Register("Trel", "TIFF_Encode_LZW", [](benchmark::State& state) { EncodeTIFF(state, tcLZW); });
  Register("Trel", "TIFF_Encode_Deflate",
           [](benchmark::State& state) { EncodeTIFF(state, tcDeflate); });
  Register("Trel", "PNG_Decode", TrelDecodePNG);
  Register("Trel", "PNG_Encode", TrelEncodePNG,
           "zlib level 6, default strategy; libpng and OpenCV choose among the filters with "
           "libpng's heuristic, trel and libvips with their own");
}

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

// The PackBits file the decoders read, in libtiff's default strips.
TTiffMemory& PackBitsFile() {
  static TTiffMemory memory = [] {
    TTiffMemory m;
    LibtiffWrite(m, COMPRESSION_PACKBITS, kLibtiffStrips);
    return m;
  }();
  return memory;
}

void LibtiffDecode(benchmark::State& state, const TTiffMemory& file) {
  TTiffMemory memory = file;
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
    Release(pixels);  // a fresh image each time, as trel's decoders make
  }
  SetRate(state);
  SetBytes(state, memory.Bytes.size());
}

TTiffMemory AsTiffMemory(TMemoryStream& stream) {
  TTiffMemory memory;
  memory.Bytes = stream.Bytes();
  return memory;
}

// Strips of trel's writer: about 128 KB of rows each.
constexpr uint32_t kTrelStripRows = (1u << 17) / kRowBytes;

// Into a fresh buffer each time, as trel's encoders write into a fresh stream, or (reuse)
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

// trel's LZW decoder alone over the raw strips of a file without the predictor.
void TrelLZWDecoder(benchmark::State& state) {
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

// The TIFF files that libtiff writes, read by trel and by libtiff.
void RegisterLibtiffFiles() {
  for (const auto& [name, compression] : {std::pair{"TIFF_Decode_LZW", COMPRESSION_LZW},
                                          {"TIFF_Decode_Deflate", COMPRESSION_ADOBE_DEFLATE}}) {
    const uint16_t kind = compression;
    Register("Trel", name, [kind](benchmark::State& state) {
      TrelDecodeLibtiffFile(state, CompressedFile(kind, PREDICTOR_HORIZONTAL));
    });
    Register("Libtiff", name, [kind](benchmark::State& state) {
      LibtiffDecode(state, CompressedFile(kind, PREDICTOR_HORIZONTAL));
    });
  }
  Register("Trel", "TIFF_Decode_PackBits",
           [](benchmark::State& state) { TrelDecodeLibtiffFile(state, PackBitsFile()); });
  Register("Libtiff", "TIFF_Decode_PackBits",
           [](benchmark::State& state) { LibtiffDecode(state, PackBitsFile()); });
  Register("Trel", "TIFF_LZW_Decoder", TrelLZWDecoder);
  Register(
      "Libtiff", "TIFF_LZW_Decoder",
      [](benchmark::State& state) {
        LibtiffDecode(state, CompressedFile(COMPRESSION_LZW, PREDICTOR_NONE));
      },
      "trel's LZW decoder alone on the raw strips; libtiff reading them, which is little more");
}

// libtiff beside trel's rows; the TGA and PCX rows get its nearest work, not counted.
void RegisterLibtiff() {
  const auto decodeNone = [](benchmark::State& state) {
    LibtiffDecode(state, AsTiffMemory(Encoded("tiff", MakeTIFF)));
  };
  const auto decodePackBits = [](benchmark::State& state) { LibtiffDecode(state, PackBitsFile()); };
  const auto encodeNone = [](benchmark::State& state) {
    LibtiffEncode(state, COMPRESSION_NONE, 0);
  };
  const auto encodeNoneReused = [](benchmark::State& state) {
    LibtiffEncode(state, COMPRESSION_NONE, 0, true);
  };
  const auto encodePackBits = [](benchmark::State& state) {
    LibtiffEncode(state, COMPRESSION_PACKBITS, kTrelStripRows);
  };
  const auto encodePackBitsReused = [](benchmark::State& state) {
    LibtiffEncode(state, COMPRESSION_PACKBITS, kTrelStripRows, true);
  };
  Register("Libtiff", "TIFF_Decode_None", decodeNone);
  Register("Libtiff", "TIFF_Encode_None", encodeNone);
  Register("Libtiff", "TIFF_Encode_None_Reused", encodeNoneReused);
  Register("Libtiff", "TIFF_Encode_PackBits", encodePackBits,
           "both write the whole file into a fresh buffer, in strips of 7 rows (about 128 KB) "
           "as trel's writer cuts them, each row packed on its own");
  Register(
      "Libtiff", "TIFF_Encode_LZW",
      [](benchmark::State& state) {
        LibtiffEncode(state, COMPRESSION_LZW, kTrelStripRows, false, PREDICTOR_HORIZONTAL);
      },
      "horizontal predictor, trel's strips of 7 rows");
  Register(
      "Libtiff", "TIFF_Encode_Deflate",
      [](benchmark::State& state) {
        LibtiffEncode(state, COMPRESSION_ADOBE_DEFLATE, kTrelStripRows, false,
                      PREDICTOR_HORIZONTAL);
      },
      "horizontal predictor, trel's strips of 7 rows; libtiff through libdeflate, trel zlib");
  const char* noTGA =
      "no peer: none of these libraries reads or writes TGA (libvips only through "
      "ImageMagick); libtiff's uncompressed TIFF is the nearest work (*)";
  const char* noRLE =
      "no peer: none of these libraries reads or writes TGA or PCX; libtiff's PackBits TIFF "
      "(rows packed on their own) is the nearest work (*)";
  Register("Libtiff", "TGA_Decode_None", decodeNone, noTGA, TPeer::Nearest);
  Register("Libtiff", "TGA_Encode_None", encodeNone, noTGA, TPeer::Nearest);
  Register("Libtiff", "TGA_Encode_None_Reused", encodeNoneReused, noTGA, TPeer::Nearest);
  Register("Libtiff", "TGA_Decode_RLE", decodePackBits, noRLE, TPeer::Nearest);
  Register("Libtiff", "PCX_Decode", decodePackBits, noRLE, TPeer::Nearest);
  Register("Libtiff", "PCX_Encode", encodePackBits, noRLE, TPeer::Nearest);
  Register("Libtiff", "PCX_Encode_Reused", encodePackBitsReused, noRLE, TPeer::Nearest);
}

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
void LibpngDecode(benchmark::State& state) {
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
void LibpngEncode(benchmark::State& state) {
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

void RegisterLibpng() {
  Register("Libpng", "PNG_Decode", LibpngDecode);
  Register("Libpng", "PNG_Encode", LibpngEncode);
}

#endif  // TREL_BENCH_LIBPNG

// ---- OpenCV and libvips: the same files from and to memory

// Each peer decodes trel's files into a fresh image of its own and encodes into a fresh
// buffer, as trel's codecs do. TIFF is uncompressed both ways. PNG is written at zlib's
// level 6 with zlib's default strategy (OpenCV's default is level 1 with Z_RLE), OpenCV
// with libpng's own filter choice, libvips with the four filters trel chooses among (None,
// Sub, Average, Paeth).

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

void OpenCVDecode(benchmark::State& state, TMemoryStream& file) {
  const cv::Mat bytes(1, static_cast<int>(file.Size()), CV_8UC1, file.Memory());
  for (auto _ : state) {
    cv::Mat image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    if (image.empty()) state.SkipWithError("OpenCV could not decode the file");
    benchmark::DoNotOptimize(image.data);
  }
  SetRate(state);
  SetBytes(state, static_cast<size_t>(file.Size()));
}

void OpenCVEncode(benchmark::State& state, const char* ext, const std::vector<int>& params) {
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uchar> out;  // fresh, as trel's encoders' streams are
    if (!cv::imencode(ext, OpenCVPicture(), out, params))
      state.SkipWithError("OpenCV could not encode the file");
    size = out.size();
  }
  SetRate(state);
  SetBytes(state, size);
}

void RegisterOpenCV() {
  const std::vector<int> tiff = {cv::IMWRITE_TIFF_COMPRESSION, 1};
  const std::vector<int> png = {cv::IMWRITE_PNG_COMPRESSION, 6, cv::IMWRITE_PNG_STRATEGY,
                                cv::IMWRITE_PNG_STRATEGY_DEFAULT};
  Register("OpenCV", "TIFF_Decode_None",
           [](benchmark::State& state) { OpenCVDecode(state, Encoded("tiff", MakeTIFF)); });
  Register("OpenCV", "TIFF_Decode_YCbCr", [](benchmark::State& state) {
    OpenCVDecode(state, Encoded("tiff-ycbcr", [](TMemoryStream& out) { MakeRawTIFF(out, 6, 8); }));
  });
  Register("OpenCV", "TIFF_Decode_16Bit", [](benchmark::State& state) {
    OpenCVDecode(state, Encoded("tiff-16", [](TMemoryStream& out) { MakeRawTIFF(out, 2, 16); }));
  });
  Register("OpenCV", "TIFF_Encode_None",
           [tiff](benchmark::State& state) { OpenCVEncode(state, ".tif", tiff); });
  Register("OpenCV", "PNG_Decode",
           [](benchmark::State& state) { OpenCVDecode(state, Encoded("png", MakePNG)); });
  Register("OpenCV", "PNG_Encode",
           [png](benchmark::State& state) { OpenCVEncode(state, ".png", png); });
}

#endif  // TREL_BENCH_OPENCV

#ifdef TREL_BENCH_VIPS

// Decoded to a fresh block of pixels in memory, the whole image.
void VipsDecode(benchmark::State& state, TMemoryStream& file) {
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
  SetRate(state);
  SetBytes(state, static_cast<size_t>(file.Size()));
}

// Encoded from an image over the picture's rows into a fresh buffer.
template <class TSave>
void VipsEncode(benchmark::State& state, TSave save) {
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

void RegisterVips() {
  Register("Vips", "TIFF_Decode_None",
           [](benchmark::State& state) { VipsDecode(state, Encoded("tiff", MakeTIFF)); });
  Register("Vips", "TIFF_Encode_None",
           [](benchmark::State& state) { VipsEncode(state, VipsTIFF); });
  Register("Vips", "PNG_Decode",
           [](benchmark::State& state) { VipsDecode(state, Encoded("png", MakePNG)); });
  Register("Vips", "PNG_Encode", [](benchmark::State& state) { VipsEncode(state, VipsPNG); });
}

#endif  // TREL_BENCH_VIPS

}  // namespace

int main(int argc, char** argv) {
  RegisterTrel();
#ifdef TREL_BENCH_LIBTIFF
  // trel's files end the Software text without a terminator, which libtiff warns about.
  TIFFSetWarningHandler(nullptr);
  RegisterLibtiffFiles();
  RegisterLibtiff();
#endif
#ifdef TREL_BENCH_LIBPNG
  RegisterLibpng();
#endif
#ifdef TREL_BENCH_OPENCV
  RegisterOpenCV();
#endif
#ifdef TREL_BENCH_VIPS
  RegisterVips();
#endif
  return trel::bench::RunComparison(argc, argv);
}
