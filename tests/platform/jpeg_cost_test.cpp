// The cost of decoding a JPEG file follows its data: files whose header and scans ask for
// far more work than their data can pay for are refused before the picture is allocated,
// and real files (made by the format's own tools, and those of the corpus) still load.
#include <trel/platform/jpeg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <trel/platform/classes.h>
#include "support/address_space.h"
#include "support/bounded_run.h"
#include "support/corpus_files.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- a JPEG file put together marker by marker

// Entropy-coded bits, most significant first, with a zero byte stuffed after each 0xFF.
class TBitWriter {
 public:
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      FByte = static_cast<uint8_t>(FByte << 1 | (bits >> i & 1));
      if (++FFilled == 8) Emit();
    }
  }
  // Pads the last byte with one bits, as encoders do.
  Bytes Finish() {
    while (FFilled != 0) Put(1, 1);
    return FBytes;
  }

 private:
  void Emit() {
    FBytes.push_back(FByte);
    if (FByte == 0xFF) FBytes.push_back(0);
    FByte = 0;
    FFilled = 0;
  }
  Bytes FBytes;
  uint8_t FByte = 0;
  int FFilled = 0;
};

// The arithmetic coder of the format, for the decisions these files need: each context
// sees one value throughout, so its state only walks the fast chain of the probability
// table (a first LPS at state 0 switches the sense of the MPS).
class TArithmeticWriter {
 public:
  struct TContext {
    int state = 0;
    int mps = 0;
  };
  void Encode(TContext& context, int value) {
    static const uint32_t kQe[14] = {0x5a1d, 0x2586, 0x1114, 0x080b, 0x03d8, 0x01da, 0x00e5,
                                     0x006f, 0x0036, 0x001a, 0x000d, 0x0006, 0x0003, 0x0001};
    const uint32_t qe = kQe[context.state];
    FA -= qe;
    if (value != context.mps) {
      if (context.state != 0) std::abort();  // outside the chain these files use
      if (FA >= qe) {
        FC += FA;
        FA = qe;
      }
      context.mps ^= 1;
      context.state = 1;
    } else {
      if (FA >= 0x8000) return;
      if (FA < qe) {
        FC += FA;
        FA = qe;
      }
      context.state = std::min(context.state + 1, 13);
    }
    do {
      FA <<= 1;
      FC <<= 1;
      if (--FCt == 0) {
        ByteOut(FC >> 19);
        FC &= 0x7FFFF;
        FCt += 8;
      }
    } while (FA < 0x8000);
  }
  // The final bytes: the code value with the most trailing zero bits in the interval.
  Bytes Finish() {
    const uint32_t rounded = (FA - 1 + FC) & 0xFFFF0000u;
    FC = rounded < FC ? rounded + 0x8000 : rounded;
    FC <<= FCt;
    if (FC & 0xF8000000u)
      Carry();
    else
      Settle(-1);
    if (FC & 0x7FFF800u) {
      Zeros();
      Emit((FC >> 19) & 0xFF);
      if (FC & 0x7F800u) Emit((FC >> 11) & 0xFF);
    }
    return FBytes;
  }

 private:
  void ByteOut(uint32_t byte) {
    if (byte > 0xFF) {
      Carry();
      FBuffer = static_cast<int>(byte & 0xFF);
    } else if (byte == 0xFF) {
      ++FStacked;
    } else {
      Settle(static_cast<int>(byte));
    }
  }
  // A carry into the buffered byte turns the stacked 0xFF bytes into zeros.
  void Carry() {
    if (FBuffer >= 0) {
      Zeros();
      Emit(static_cast<uint32_t>(FBuffer + 1));
    }
    FZeros += FStacked;
    FStacked = 0;
  }
  // No carry can reach the buffered byte or the stacked ones any more: out they go.
  void Settle(int next) {
    if (FBuffer == 0) {
      ++FZeros;
    } else if (FBuffer > 0) {
      Zeros();
      Emit(static_cast<uint32_t>(FBuffer));
    }
    if (FStacked > 0) {
      Zeros();
      for (; FStacked > 0; --FStacked) Emit(0xFF);
    }
    FBuffer = next;
  }
  void Zeros() {
    for (; FZeros > 0; --FZeros) Emit(0);
  }
  void Emit(uint32_t byte) {
    FBytes.push_back(static_cast<uint8_t>(byte));
    if (byte == 0xFF) FBytes.push_back(0);
  }
  uint32_t FA = 0x10000, FC = 0;
  int FCt = 11, FBuffer = -1, FStacked = 0, FZeros = 0;
  Bytes FBytes;
};

// A grey picture's file: one component (id 1, tables 0), segments appended in order.
class TJpegBuilder {
 public:
  TJpegBuilder() : FBytes{0xFF, 0xD8} {}
  TJpegBuilder& Segment(uint8_t marker, const Bytes& body) {
    const size_t length = body.size() + 2;
    FBytes.insert(FBytes.end(),
                  {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    FBytes.insert(FBytes.end(), body.begin(), body.end());
    return *this;
  }
  // A quantization table of ones and the frame header of the given kind.
  TJpegBuilder& Frame(uint8_t marker, uint16_t width, uint16_t height) {
    Bytes table(65, 1);
    table[0] = 0;
    Segment(0xDB, table);
    return Segment(marker,
                   {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                    static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0});
  }
  // A Huffman table (class 0 DC, 1 AC; id 0) that codes one symbol with the code 0.
  TJpegBuilder& OneCodeTable(uint8_t tableClass, uint8_t symbol) {
    Bytes body(17, 0);
    body[0] = static_cast<uint8_t>(tableClass << 4);
    body[1] = 1;  // one code of one bit
    body.push_back(symbol);
    return Segment(0xC4, body);
  }
  TJpegBuilder& Scan(uint8_t first, uint8_t last, const Bytes& data) {
    Segment(0xDA, {1, 1, 0x00, first, last, 0x00});
    FBytes.insert(FBytes.end(), data.begin(), data.end());
    return *this;
  }
  Bytes End() {
    Bytes file = FBytes;
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
  }

 private:
  Bytes FBytes;
};

constexpr uint16_t kSide = 16384;  // the largest square the default pixel limit allows
constexpr uint32_t kBlocks = (kSide / 8) * (kSide / 8);
constexpr uint8_t kSOF2 = 0xC2, kSOF9 = 0xC9, kSOF10 = 0xCA;

// DC first scan, Huffman: a one-bit code (difference 0) for every block.
Bytes HuffmanFlatDC() {
  return Bytes(kBlocks / 8, 0);
}

// AC first scan, Huffman: end-of-band runs of 32767 blocks (the one-bit code of symbol
// 0xE0, then fourteen one bits) until every block is covered.
Bytes HuffmanEndOfBands() {
  TBitWriter bits;
  for (uint32_t covered = 0; covered < kBlocks; covered += 32767) bits.Put(0x3FFF, 15);
  return bits.Finish();
}

// Progressive scans, arithmetic: every DC difference 0, or every band ending at once.
Bytes ArithmeticFlat(bool acScan) {
  TArithmeticWriter coder;
  TArithmeticWriter::TContext context;
  for (uint32_t block = 0; block < kBlocks; ++block) coder.Encode(context, acScan ? 1 : 0);
  return coder.Finish();
}

// Sequential, arithmetic: per block a DC difference of 0, then the end of the block.
Bytes ArithmeticFlatSequential() {
  TArithmeticWriter coder;
  TArithmeticWriter::TContext dc, ac;
  for (uint32_t block = 0; block < kBlocks; ++block) {
    coder.Encode(dc, 0);
    coder.Encode(ac, 1);
  }
  return coder.Finish();
}

Bytes HuffmanManyScans() {
  TJpegBuilder file;
  file.Frame(kSOF2, kSide, kSide).OneCodeTable(0, 0x00).Scan(0, 0, HuffmanFlatDC());
  file.OneCodeTable(1, 0xE0);
  const Bytes bands = HuffmanEndOfBands();
  for (int i = 0; i < 999; ++i) file.Scan(1, 63, bands);
  return file.End();
}

Bytes ArithmeticManyScans() {
  TJpegBuilder file;
  file.Frame(kSOF10, kSide, kSide).Scan(0, 0, ArithmeticFlat(false));
  const Bytes bands = ArithmeticFlat(true);
  for (int i = 0; i < 1001; ++i) file.Scan(1, 63, bands);
  return file.End();
}

Bytes ArithmeticSequential() {
  return TJpegBuilder().Frame(kSOF9, kSide, kSide).Scan(0, 63, ArithmeticFlatSequential()).End();
}

// What a decode of bytes gives, in a child within the limits: "decoded" or the message.
std::string DecodeWithinLimits(const Bytes& bytes) {
  return testing::RunWithin(10, [&] {
    testing::LimitAddressSpace(256);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TJPEGImage image;
    TBitmap decoded;
    try {
      image.LoadFromStream(stream);
      decoded.Assign(image);
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("decoded");
  });
}

// Each file costs a pass over 4 Mi blocks per scan; the picture and the coefficients of
// 16384 x 16384 take 1.25 GiB. Refused first, they take neither.
TEST(JPEGCost, WorkTheDataCannotPayForIsRefusedBeforeAllocating) {
  const struct {
    const char* name;
    Bytes file;
    size_t maxSize;
    std::string reason;
  } cases[] = {
      {"Huffman, DC at one bit a block, 999 AC scans of end-of-band runs", HuffmanManyScans(),
       1 << 20, "JPEG error: Too many scans for the data: a picture of 16384x16384 in "},
      {"arithmetic, DC scan and 1001 AC scans", ArithmeticManyScans(), 20000,
       "JPEG error: Too little data for a picture of 16384x16384"},
      {"arithmetic, sequential", ArithmeticSequential(), 200,
       "JPEG error: Too little data for a picture of 16384x16384"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_LE(row.file.size(), row.maxSize);
    const std::string outcome = DecodeWithinLimits(row.file);
    EXPECT_EQ(outcome.substr(0, row.reason.size()), row.reason) << outcome;
  }
}

// The same scans over a picture small enough to need no data of its own: each scan is
// still a pass, and a thousand of them are more than the data pays for.
TEST(JPEGCost, ArithmeticScansAreBoundedByTheDataToo) {
  Bytes file = ArithmeticManyScans();
  // 16384 x 16384 becomes 8192 x 8192 (1 Mi blocks); the scans' data still decodes, as
  // arithmetic decoding reads zeros past the end of a scan's data.
  file[2 + 2 + 67 + 5] = 0x20;
  file[2 + 2 + 67 + 7] = 0x20;
  const std::string outcome = DecodeWithinLimits(file);
  EXPECT_EQ(outcome.rfind("JPEG error: Too many scans for the data: a picture of 8192x8192", 0), 0u)
      << outcome;
}

// ---- real files keep loading

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A picture with detail everywhere (a gradient with a fixed pattern of noise), as PPM.
void WritePhotoPPM(const std::string& path, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>(noise >> 27);
      const char rgb[3] = {static_cast<char>((x * 255 / width + n) & 0xFF),
                           static_cast<char>((y * 255 / height + n) & 0xFF),
                           static_cast<char>((128 + x - y + n) & 0xFF)};
      out.write(rgb, 3);
    }
}

void WriteFlatPGM(const std::string& path, int side) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << side << ' ' << side << "\n255\n";
  const std::string row(static_cast<size_t>(side), static_cast<char>(128));
  for (int y = 0; y < side; ++y) out.write(row.data(), side);
}

TEST(JPEGCost, FilesOfTheFormatsOwnToolsStillDecode) {
  if (!HaveTool("cjpeg") || !HaveTool("jpegtran") || !HaveTool("convert"))
    GTEST_SKIP() << "cjpeg, jpegtran or ImageMagick's convert is not installed";
  testing::TempDir dir;
  WritePhotoPPM(dir.File("photo.ppm"), 640, 480);
  WriteFlatPGM(dir.File("flat.pgm"), 4096);
  const std::string photo = dir.File("photo.ppm"), flat = dir.File("flat.pgm");
  const struct {
    const char* name;
    std::string command;  // writes out.jpg
    int width;
  } cases[] = {
      {"cjpeg -progressive", "cjpeg -progressive " + photo, 640},
      {"cjpeg -arithmetic", "cjpeg -arithmetic " + photo, 640},
      {"cjpeg -arithmetic -progressive", "cjpeg -arithmetic -progressive " + photo, 640},
      {"jpegtran -arithmetic", "cjpeg " + photo + " | jpegtran -arithmetic", 640},
      {"jpegtran -progressive -arithmetic",
       "cjpeg -quality 30 " + photo + " | jpegtran -progressive -arithmetic", 640},
      {"flat, cjpeg -arithmetic", "cjpeg -arithmetic " + flat, 4096},
      {"flat, cjpeg -arithmetic -progressive", "cjpeg -arithmetic -progressive " + flat, 4096},
      {"flat, cjpeg -progressive -quality 1", "cjpeg -progressive -quality 1 " + flat, 4096},
      {"ImageMagick, interlaced", "convert " + photo + " -interlace JPEG jpeg:-", 640},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string out = dir.File("out.jpg");
    ASSERT_EQ(std::system((row.command + " > " + out).c_str()), 0);
    TJPEGImage image;
    image.LoadFromFile(out);
    TBitmap decoded;
    ASSERT_NO_THROW(decoded.Assign(image));
    EXPECT_EQ(decoded.Width(), row.width);
  }
}

// Whether djpeg decodes the file without an error or a warning.
bool DjpegDecodesCleanly(const fs::path& file) {
  return std::system(("djpeg '" + file.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

// Every JPEG file of the corpus decodes, or fails; where it fails for its cost, djpeg
// finds it damaged too (a truncated file is short of data for its size).
TEST(JPEGCost, CorpusFilesAreRefusedForTheirCostOnlyWhenDamaged) {
  const fs::path corpus = testing::ExternalCorpus();
  if (corpus.empty()) GTEST_SKIP() << "the shared corpus is absent";
  if (!HaveTool("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  int decoded = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".jpg" && ext != ".jpeg")) continue;
    SCOPED_TRACE(entry.path().string());
    try {
      TJPEGImage image;
      image.LoadFromFile(entry.path().string());
      TBitmap bitmap;
      bitmap.Assign(image);
      ++decoded;
    } catch (const Exception& e) {
      const bool forCost = e.Message().find("Too little data") != std::string::npos ||
                           e.Message().find("Too many scans") != std::string::npos;
      if (forCost) {
        EXPECT_FALSE(DjpegDecodesCleanly(entry.path())) << e.Message();
      }
    }
  }
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace trel
