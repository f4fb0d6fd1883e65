// The bytes every writer of the dispatcher produces and the bitmaps its readers make of
// them, fixed as checksums: a change to how pixels travel between the file, the codec
// and the bitmap must not change a single byte. Each case is also saved through every
// route (stream, file, codec object), which must agree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <trel/formats/trel_files.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include "support/codec_fixtures.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

// 64-bit FNV-1a, fed piece by piece.
class THash {
 public:
  // Each byte is XORed in before the multiplication, the order that makes this FNV-1a and not
  // FNV-1. The state carries over between calls, so adding "ab" gives the same value as adding "a"
  // and then "b"; piece boundaries leave no trace. A count of zero changes nothing and never
  // touches data.
  void Add(const void* data, size_t count) {
    for (const uint8_t* p = static_cast<const uint8_t*>(data); count > 0; --count, ++p)
      FValue = (FValue ^ *p) * 0x100000001B3ull;
  }
  // Hashes the value's bytes as they lie in memory, so the result depends on byte order and on the
  // deduced type: 37 as a four-byte little-endian integer feeds 25 00 00 00, as an eight-byte one
  // four more zeros. Changing a getter's return type therefore changes the checksums. A type with
  // padding bytes would make them unstable.
  template <class T>
  void AddValue(T value) {
    Add(&value, sizeof value);
  }
  uint64_t Value() const { return FValue; }

 private:
  // The FNV offset basis, which is also the checksum of no bytes at all.
  uint64_t FValue = 0xCBF29CE484222325ull;
};

uint64_t HashOf(const std::vector<uint8_t>& bytes) {
  THash hash;
  hash.Add(bytes.data(), bytes.size());
  return hash.Value();
}

// Everything a load hands to the caller: size, format, palette, transparency and every
// byte of every row, padding included.
uint64_t HashOf(const TBitmap& bitmap) {
  THash hash;
  hash.AddValue(bitmap.Width());
  hash.AddValue(bitmap.Height());
  // The cast pins the enum to four bytes, whatever its underlying type.
  hash.AddValue(static_cast<int32_t>(bitmap.PixelFormat()));
  // A bitmap without a palette adds nothing here, not even a zero count.
  if (bitmap.Palette())
    for (const TPaletteEntry& e : bitmap.Palette().Entries()) hash.AddValue(e);
  hash.AddValue(bitmap.Transparent());
  // Hashed even when the transparent flag is off, so a reader that leaves a different colour
  // behind is noticed.
  hash.AddValue(bitmap.TransparentColor());
  // Rows are fetched by index, so the order they have in memory doesn't matter. At 24 bits a
  // 37-pixel row holds 111 bytes of colour; what RowBytes counts beyond them is hashed too, so
  // readers must leave the padding the same on each run.
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    hash.Add(bitmap.ScanLine(y), static_cast<size_t>(bitmap.RowBytes()));
  return hash.Value();
}

// Stream buffer iterators take the bytes raw, without skipping whitespace. A file that can't be
// opened gives an empty vector, which the callers see as a difference from the stream's bytes.
std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Name is the first half of a key in Golden(), so renaming a case orphans its checksums. The rows
// are brace-initialized by position: keep the order of the fields.
struct TGoldenCase {
  std::string Name;
  int32_t Width, Height;
  TPixelFormat Format;
  bool Transparent;
};

// Eleven cases, which with the eight rows of kWriters make the 88 entries of Golden(). A case
// added here needs eight new ones.
std::vector<TGoldenCase> Cases() {
  std::vector<TGoldenCase> cases;
  const std::pair<const char*, TPixelFormat> formats[] = {
      {"device", pfDevice}, {"1bit", pf1bit},   {"4bit", pf4bit},   {"8bit", pf8bit},
      {"15bit", pf15bit},   {"16bit", pf16bit}, {"24bit", pf24bit}, {"32bit", pf32bit}};
  // Width 37 leaves rows that end inside a byte or off a four-byte boundary: 37 bits are 4 bytes
  // and 5 bits, 37 nibbles are 18 and a half bytes, and 37 pixels of 24 bits are 111 bytes.
  for (const auto& [name, format] : formats)
    cases.push_back({std::string("odd_") + name, 37, 23, format, false});
  cases.push_back({"transparent_24bit", 19, 11, pf24bit, true});
  // Large enough for the huge-page buffers and for several read pieces of TIFF strips.
  cases.push_back({"large_24bit", 1999, 1501, pf24bit, false});
  // 3001 x 2999 is 8,999,999 pixels at one byte each, close to the 9,001,497 colour bytes of the
  // 24-bit case above, but with a palette.
  cases.push_back({"large_8bit", 3001, 2999, pf8bit, false});
  return cases;
}

std::unique_ptr<TBitmap> CaseBitmap(const TGoldenCase& c) {
  // The device format stores pixels as 24 bits do.
  std::unique_ptr<TBitmap> bitmap =
      testing::Pattern(c.Width, c.Height, c.Format == pfDevice ? pf24bit : c.Format);
  // Turns the 24-bit pattern into the device format for that case; for the others the pattern was
  // already requested in this format. The odd_device and odd_24bit rows of Golden() are equal for
  // each writer.
  bitmap->SetPixelFormat(c.Format);
  if (c.Transparent) {
    // The colour is read from the finished picture, after the format is set, so at least pixel (2,
    // 3) matches it.
    bitmap->SetTransparentColor(bitmap->GetPixelColor(2, 3));
    bitmap->SetTransparent(true);
  }
  return bitmap;
}

// Name is the second half of a golden key and Ext picks the writer. Compression isn't passed to
// any call: the tests put it into the global defTIFFCompression before saving, which is all that
// tells the four TIFF rows apart.
struct TWriter {
  std::string Name;
  std::string Ext;
  TTiffCompression Compression;
};

const TWriter kWriters[] = {
    {"bmp", ".bmp", tcNone},    {"png", ".png", tcNone},
    {"tga", ".tga", tcNone},    {"pcx", ".pcx", tcNone},
    {"tif", ".tif", tcNone},    {"tif_packbits", ".tif", tcPackBits},
    {"tif_lzw", ".tif", tcLZW}, {"tif_deflate", ".tif", tcDeflate},
};

// Saved through a codec object's own SaveToFile, where the format has one.
bool SaveThroughCodecObject(const std::string& ext, TBitmap& bitmap, const std::string& name) {
  if (ext == ".tif") {
    // No compression is given here. The file can match the stream for a row such as tif_lzw only
    // with defTIFFCompression already set by the caller.
    TTIFFFile codec;
    codec.AssignBitmap(bitmap);
    codec.SaveToFile(name);
  } else if (ext == ".tga") {
    TTGAFile codec;
    codec.AssignBitmap(bitmap);
    codec.SaveToFile(name);
  } else if (ext == ".pcx") {
    TPCXFile codec;
    codec.AssignBitmap(bitmap);
    codec.SaveToFile(name);
  } else if (ext == ".png") {
    TPNGImage png;
    png.Assign(bitmap);
    png.SaveToFile(name);
  } else {
    // Reached for ".bmp". False means that there is no such route to compare, not that a save
    // failed.
    return false;
  }
  return true;
}

// Checksums of the files written and of the bitmaps read back, made with the library as
// it was before pixels stopped being copied on their way.
const std::map<std::string, std::pair<uint64_t, uint64_t>>& Golden() {
  // Keyed by case name, a dot and writer name; the first number is for the file, the second for
  // the bitmap loaded from it. Equal second numbers mean equal bitmaps: odd_32bit loads from .bmp
  // with a checksum of its own, while its other seven rows repeat both numbers of odd_24bit. Built
  // once, on the first call, so the returned reference and iterators into it stay valid.
  static const std::map<std::string, std::pair<uint64_t, uint64_t>> golden = {
      {"odd_device.bmp", {0x7DED5AA728144DC2ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_device.png", {0xDFB77B926863E4B7ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_device.tga", {0xBEC20F7421BDEC55ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_device.pcx", {0xCFEB6C89C21E748Dull, 0x4F8C56EBC0AA5334ull}},
      {"odd_device.tif", {0x9CE236A503289733ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_device.tif_packbits", {0xEDC7C0FA2D7B18D0ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_device.tif_lzw", {0x157E7F0A355A0A9Dull, 0x4F8C56EBC0AA5334ull}},
      {"odd_device.tif_deflate", {0x2D4F1DBAC2FD6F7Cull, 0x4F8C56EBC0AA5334ull}},
      {"odd_1bit.bmp", {0xF4B858E90A5A6CB1ull, 0x649216718C406630ull}},
      {"odd_1bit.png", {0xA0D637A13597E28Cull, 0x649216718C406630ull}},
      {"odd_1bit.tga", {0xD55D7F7C8DC01957ull, 0x21B6BF4779026E8Eull}},
      {"odd_1bit.pcx", {0xD6A7951DBC71B6EAull, 0x278D90C33FD58FCCull}},
      {"odd_1bit.tif", {0x55D63D7DF43C2B8Dull, 0x4CF3771310E21704ull}},
      {"odd_1bit.tif_packbits", {0xE9C4C9A91B7E1CAFull, 0x4CF3771310E21704ull}},
      {"odd_1bit.tif_lzw", {0xB04FF4B023C5C79Full, 0x4CF3771310E21704ull}},
      {"odd_1bit.tif_deflate", {0xC4F62F98A8745005ull, 0x4CF3771310E21704ull}},
      {"odd_4bit.bmp", {0x6900D14040A1D21Cull, 0x4FDD3E9BE205EBA1ull}},
      {"odd_4bit.png", {0x4648F5560F255E85ull, 0x4FDD3E9BE205EBA1ull}},
      {"odd_4bit.tga", {0xA88AB96845FC36F4ull, 0x2E34E76F4AC173CBull}},
      {"odd_4bit.pcx", {0x1E6EFBAA56E54DC7ull, 0x4FDD3E9BE205EBA1ull}},
      {"odd_4bit.tif", {0xEBB1DC343EA74D28ull, 0x4FDD3E9BE205EBA1ull}},
      {"odd_4bit.tif_packbits", {0xA41A436B36F16406ull, 0x4FDD3E9BE205EBA1ull}},
      {"odd_4bit.tif_lzw", {0x62BDFB4494EF286Cull, 0x4FDD3E9BE205EBA1ull}},
      {"odd_4bit.tif_deflate", {0x1CE60E4F67262E8Dull, 0x4FDD3E9BE205EBA1ull}},
      {"odd_8bit.bmp", {0x7A3FE3D19C129103ull, 0x4CA0F5C633E9744Bull}},
      {"odd_8bit.png", {0x898D639DA64F3A99ull, 0x4CA0F5C633E9744Bull}},
      {"odd_8bit.tga", {0x5CED39A3437C6984ull, 0x4CA0F5C633E9744Bull}},
      {"odd_8bit.pcx", {0xDD6B15FA9C592362ull, 0x4CA0F5C633E9744Bull}},
      {"odd_8bit.tif", {0xC3F9967994F78EBFull, 0x4CA0F5C633E9744Bull}},
      {"odd_8bit.tif_packbits", {0x04D01A0BAB5E0EF7ull, 0x4CA0F5C633E9744Bull}},
      {"odd_8bit.tif_lzw", {0x07FD2A1221342DE7ull, 0x4CA0F5C633E9744Bull}},
      {"odd_8bit.tif_deflate", {0xE1954CF1A2C1D6C8ull, 0x4CA0F5C633E9744Bull}},
      {"odd_15bit.bmp", {0x4F0ABAAA35673BEBull, 0x7B2144A2ADE9501Dull}},
      {"odd_15bit.png", {0x23828C2DE651DCB0ull, 0xBCF4141DD5C42524ull}},
      {"odd_15bit.tga", {0x874CE6989668B2E2ull, 0xBCF4141DD5C42524ull}},
      {"odd_15bit.pcx", {0xD33D79E5559283E8ull, 0xBCF4141DD5C42524ull}},
      {"odd_15bit.tif", {0x0C194CCEFCAF92ECull, 0xBCF4141DD5C42524ull}},
      {"odd_15bit.tif_packbits", {0xA0DEE560A505C1B9ull, 0xBCF4141DD5C42524ull}},
      {"odd_15bit.tif_lzw", {0x90C0479966671E34ull, 0xBCF4141DD5C42524ull}},
      {"odd_15bit.tif_deflate", {0xCA0AA546A8837638ull, 0xBCF4141DD5C42524ull}},
      {"odd_16bit.bmp", {0xAFD7C08B0884FCF8ull, 0x7F04EC6D74E52F9Aull}},
      {"odd_16bit.png", {0xA49A70985D99CC87ull, 0xE61CB4A615072120ull}},
      {"odd_16bit.tga", {0x9CB523228256BA86ull, 0xE61CB4A615072120ull}},
      {"odd_16bit.pcx", {0x192066D1AEBC4D0Cull, 0xE61CB4A615072120ull}},
      {"odd_16bit.tif", {0xE52241B4A9275794ull, 0xE61CB4A615072120ull}},
      {"odd_16bit.tif_packbits", {0x4455A84AD516B397ull, 0xE61CB4A615072120ull}},
      {"odd_16bit.tif_lzw", {0xBCD5EAA217A578B8ull, 0xE61CB4A615072120ull}},
      {"odd_16bit.tif_deflate", {0xB323E8E2D493717Eull, 0xE61CB4A615072120ull}},
      {"odd_24bit.bmp", {0x7DED5AA728144DC2ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_24bit.png", {0xDFB77B926863E4B7ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_24bit.tga", {0xBEC20F7421BDEC55ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_24bit.pcx", {0xCFEB6C89C21E748Dull, 0x4F8C56EBC0AA5334ull}},
      {"odd_24bit.tif", {0x9CE236A503289733ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_24bit.tif_packbits", {0xEDC7C0FA2D7B18D0ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_24bit.tif_lzw", {0x157E7F0A355A0A9Dull, 0x4F8C56EBC0AA5334ull}},
      {"odd_24bit.tif_deflate", {0x2D4F1DBAC2FD6F7Cull, 0x4F8C56EBC0AA5334ull}},
      {"odd_32bit.bmp", {0xCF0A6F8037AABF7Aull, 0xA48A6FCD2046029Bull}},
      {"odd_32bit.png", {0xDFB77B926863E4B7ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_32bit.tga", {0xBEC20F7421BDEC55ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_32bit.pcx", {0xCFEB6C89C21E748Dull, 0x4F8C56EBC0AA5334ull}},
      {"odd_32bit.tif", {0x9CE236A503289733ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_32bit.tif_packbits", {0xEDC7C0FA2D7B18D0ull, 0x4F8C56EBC0AA5334ull}},
      {"odd_32bit.tif_lzw", {0x157E7F0A355A0A9Dull, 0x4F8C56EBC0AA5334ull}},
      {"odd_32bit.tif_deflate", {0x2D4F1DBAC2FD6F7Cull, 0x4F8C56EBC0AA5334ull}},
      {"transparent_24bit.bmp", {0x5676D223E817F871ull, 0xA2D167D00AF51BABull}},
      {"transparent_24bit.png", {0xD5477CFAF87C080Cull, 0xB1556CFF67B55489ull}},
      {"transparent_24bit.tga", {0x1E0221E7D1327E26ull, 0xA2D167D00AF51BABull}},
      {"transparent_24bit.pcx", {0x0DCA4018C68BB3D2ull, 0xA2D167D00AF51BABull}},
      {"transparent_24bit.tif", {0xF0161A07658884B5ull, 0xA2D167D00AF51BABull}},
      {"transparent_24bit.tif_packbits", {0x3AB11C6A5DD1C811ull, 0xA2D167D00AF51BABull}},
      {"transparent_24bit.tif_lzw", {0x3AD031EB7FF86CFBull, 0xA2D167D00AF51BABull}},
      {"transparent_24bit.tif_deflate", {0xF4B9D4091211F777ull, 0xA2D167D00AF51BABull}},
      {"large_24bit.bmp", {0x4F475711CA9EA440ull, 0x02048345FD6EA0ECull}},
      {"large_24bit.png", {0xFD5A13914354F448ull, 0x02048345FD6EA0ECull}},
      {"large_24bit.tga", {0x5EC0BDC7953CF1E1ull, 0x02048345FD6EA0ECull}},
      {"large_24bit.pcx", {0xE644DC51E9E1B75Full, 0x02048345FD6EA0ECull}},
      {"large_24bit.tif", {0x381F8522B8317CE9ull, 0x02048345FD6EA0ECull}},
      {"large_24bit.tif_packbits", {0xBF6E4F3C3B8762E2ull, 0x02048345FD6EA0ECull}},
      {"large_24bit.tif_lzw", {0xD569546F3710FE1Eull, 0x02048345FD6EA0ECull}},
      {"large_24bit.tif_deflate", {0xBCF76D2925E7828Cull, 0x02048345FD6EA0ECull}},
      {"large_8bit.bmp", {0x0955C253118B7923ull, 0x82836B8D2D9BD9B3ull}},
      {"large_8bit.png", {0x3055EE90E806D408ull, 0x82836B8D2D9BD9B3ull}},
      {"large_8bit.tga", {0xD030960148DDCBD0ull, 0x82836B8D2D9BD9B3ull}},
      {"large_8bit.pcx", {0x03B1EDDB503C59F5ull, 0x82836B8D2D9BD9B3ull}},
      {"large_8bit.tif", {0x47E304E55AF5215Eull, 0x82836B8D2D9BD9B3ull}},
      {"large_8bit.tif_packbits", {0xC207C7395AC95BA5ull, 0x82836B8D2D9BD9B3ull}},
      {"large_8bit.tif_lzw", {0x32C81B8DA83E455Cull, 0x82836B8D2D9BD9B3ull}},
      {"large_8bit.tif_deflate", {0x6184C4F409C50A85ull, 0x82836B8D2D9BD9B3ull}},
  };
  return golden;
}

class GoldenOutputs : public ::testing::Test {
 protected:
  // The compression is global to the process and would leak into tests that run later. TearDown
  // also runs when an ASSERT leaves a test early.
  void TearDown() override { defTIFFCompression = tcNone; }
  testing::TempDir FDir;
};

TEST_F(GoldenOutputs, EveryWriterAndReaderKeepsItsBytes) {
  std::string missing;
  for (const TGoldenCase& c : Cases()) {
    std::unique_ptr<TBitmap> source = CaseBitmap(c);
    // Taken before the first save and compared after each writer, so a writer that alters its
    // source is caught before the next one saves from it.
    const uint64_t sourceHash = HashOf(*source);
    for (const TWriter& w : kWriters) {
      const std::string key = c.Name + "." + w.Name;
      SCOPED_TRACE(key);
      // Has to come before all three saves below, which are expected to agree on it.
      defTIFFCompression = w.Compression;
      TMemoryStream stream;
      ASSERT_TRUE(SaveBMPToAnyStream(*source, stream, w.Ext));
      const std::vector<uint8_t>& written = stream.Bytes();
      const std::string file = FDir.File(key + w.Ext);
      SaveBMPToAnyFile(*source, file, 0, 0);
      EXPECT_EQ(FileBytes(file), written) << "the dispatcher's file differs from its stream";
      // The extra ".codec" keeps this file from overwriting the dispatcher's, while the extension
      // stays last.
      const std::string viaCodec = FDir.File(key + ".codec" + w.Ext);
      if (SaveThroughCodecObject(w.Ext, *source, viaCodec)) {
        EXPECT_EQ(FileBytes(viaCodec), written) << "the codec object's file differs";
      }
      EXPECT_EQ(HashOf(*source), sourceHash) << "saving changed the bitmap";

      TBitmap loaded;
      LoadAnyImageToBMP(loaded, file, false, 0, 0);
      const std::pair<uint64_t, uint64_t> actual{HashOf(written), HashOf(loaded)};
      auto expected = Golden().find(key);
      if (expected == Golden().end()) {
        // The line takes 60 characters besides the key. The longest key now,
        // transparent_24bit.tif_packbits, has 30, so 90 and the terminator fit; snprintf would cut
        // a key of more than 67 characters short.
        char line[128];
        std::snprintf(line, sizeof line, "      {\"%s\", {0x%016llXull, 0x%016llXull}},\n",
                      key.c_str(), static_cast<unsigned long long>(actual.first),
                      static_cast<unsigned long long>(actual.second));
        missing += line;
        // Goes on to the next writer, so one run collects all the missing rows, printed at the end
        // in the form Golden() takes them.
        continue;
      }
      // Two separate checks: if only the second fails, the file is as before and the change lies
      // in reading it.
      EXPECT_EQ(actual.first, expected->second.first) << "the written bytes changed";
      EXPECT_EQ(actual.second, expected->second.second) << "the bitmap read back changed";
    }
  }
  EXPECT_TRUE(missing.empty()) << "cases without checksums:\n" << missing;
}

// A PNG image handed to the dispatcher is a bitmap with chunks of its own: its saves and
// loads still go through its Assign, which takes the chunks along.
TEST_F(GoldenOutputs, APNGImageKeepsItsChunksThroughTheDispatcher) {
  TPNGImage png;
  png.Assign(*CaseBitmap({"odd_24bit", 37, 23, pf24bit, false}));
  // PNG wants IHDR first and gAMA before the pixel data, so the chunk is inserted near the front
  // instead of appended. The cast relies on InsertClass returning a chunk of the class it was
  // given.
  auto& gamma = static_cast<TChunkGAMA&>(png.Chunks().InsertClass(1, TChunkGAMA::Class()));
  gamma.SetValue(45455);
  TMemoryStream own, dispatched;
  // The image's own save is the reference for the dispatcher's output.
  png.SaveToStream(own);
  ASSERT_TRUE(SaveBMPToAnyStream(png, dispatched, ".png"));
  EXPECT_EQ(dispatched.Bytes(), own.Bytes());
  EXPECT_EQ(png.Width(), 37) << "the image lost its pixels";

  // The chunks of the file read come along too.
  const std::string file = FDir.File("chunks.png");
  SaveBMPToAnyFile(png, file, 0, 0);
  TPNGImage loaded;
  LoadAnyImageToBMP(loaded, file, false, 0, 0);
  // HashOf sees only the bitmap side of the image, so the chunk has to be looked up and compared
  // by itself.
  TChunkGAMA* found = loaded.Chunks().Find<TChunkGAMA>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetValue(), 45455u);
  EXPECT_EQ(HashOf(loaded), HashOf(png));
}

// What save writes into a pipe at fifo, read on this thread while another one saves.
std::vector<uint8_t> BytesThroughPipe(const std::string& fifo, const std::function<void()>& save) {
  std::vector<uint8_t> bytes;
  // Opened before the writer thread starts. With O_NONBLOCK a read-only open of a pipe succeeds at
  // once without a writer; a blocking one would wait, and hang for good if save never opened the
  // pipe.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) return bytes;
  std::atomic<bool> done = false;
  // save runs on this thread, and an exception leaving it would end the process, so the callback
  // has to catch what it throws. Saving needs its own thread because a pipe holds little: once it
  // is full, the writer blocks until the loop below drains it.
  std::thread writer([&] {
    save();
    done = true;
  });
  uint8_t chunk[65536];
  for (;;) {
    pollfd wait{reader, POLLIN, 0};
    // Waits at most 10 ms, so the flag is looked at again even if nothing arrives. The result is
    // ignored, since read tells data, end and "nothing yet" apart.
    poll(&wait, 1, 10);
    // Before the writer opens and after it closes, the pipe reads as ended.
    const bool finished = done;
    // The flag must be read before the pipe. The other way round, the writer could send its last
    // bytes and finish between an empty read and the check, and those bytes would be lost.
    const ssize_t got = read(reader, chunk, sizeof chunk);
    // A negative result, as when the writer has the pipe open but has sent nothing yet, adds
    // nothing and the loop goes round again.
    if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (got == 0 && finished) break;
  }
  // After the join, what save wrote into its caller's variables, such as the error text, can be
  // read without a race.
  writer.join();
  close(reader);
  return bytes;
}

// A pipe takes no seek: every writer still sends it the bytes it writes into a file.
TEST_F(GoldenOutputs, APipeGetsTheBytesOfAFile) {
  for (const TGoldenCase& c : Cases()) {
    // One true-colour and one palette picture, and one of about 9 MB that can't fit into the pipe
    // at once, so its writer has to wait for the reader.
    if (c.Name != "odd_24bit" && c.Name != "odd_8bit" && c.Name != "large_24bit") continue;
    std::unique_ptr<TBitmap> source = CaseBitmap(c);
    for (const TWriter& w : kWriters) {
      SCOPED_TRACE(c.Name + "." + w.Name);
      defTIFFCompression = w.Compression;
      TMemoryStream stream;
      ASSERT_TRUE(SaveBMPToAnyStream(*source, stream, w.Ext));
      const std::string fifo = FDir.File(c.Name + "." + w.Name + w.Ext);
      // mkfifo fails on a name that exists, so each case and writer gets its own. The extension
      // still has to pick the writer.
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      std::string error;
      std::vector<uint8_t> piped = BytesThroughPipe(fifo, [&] {
        try {
          SaveBMPToAnyFile(*source, fifo, 0, 0);
        } catch (const Exception& e) {
          // Set on the writer thread and checked after BytesThroughPipe has joined it.
          error = e.Message();
        }
      });
      EXPECT_EQ(error, "");
      // The sizes in the message show whether bytes went missing or merely differ.
      EXPECT_TRUE(piped == stream.Bytes())
          << piped.size() << " bytes through the pipe, " << stream.Bytes().size() << " into memory";
    }
  }
}

}  // namespace
}  // namespace trel
