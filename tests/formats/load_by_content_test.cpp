// Loading by content: from memory and streams, files whose extension is wrong or missing,
// and the same rules, limits and error reporting as loading a file by its extension.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/classes.h>
#include "support/codec_fixtures.h"
#include "support/corpus_files.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A standard metafile (no placeable header) drawing a red rectangle in a 100 x 100 window.
Bytes Metafile() {
  Bytes records;
  auto record = [&](uint16_t function, std::vector<uint16_t> params) {
    Put32(records, 3 + static_cast<uint32_t>(params.size()));
    Put16(records, function);
    for (uint16_t p : params) Put16(records, p);
  };
  record(0x020B, {0, 0});                  // SetWindowOrg
  record(0x020C, {100, 100});              // SetWindowExt
  record(0x02FC, {0, 0x00FF, 0x0000, 0});  // CreateBrushIndirect: solid red
  record(0x012D, {0});                     // SelectObject
  record(0x041B, {80, 80, 20, 20});        // Rectangle
  record(0x0000, {});
  Bytes file;
  for (uint32_t v : {1u, 9u, 0x0300u}) Put16(file, v);
  Put32(file, static_cast<uint32_t>((18 + records.size()) / 2));
  Put16(file, 1);
  Put32(file, 7);
  Put16(file, 0);
  file.insert(file.end(), records.begin(), records.end());
  return file;
}

// A Photo-CD pack at the default resolution (768 x 512), its identification in place.
Bytes PhotoCD() {
  constexpr size_t kOffset = 196608;
  Bytes f(kOffset + size_t{768} * 512 * 3 / 2, 0);
  const std::string id = "PCD_IPI";
  std::copy(id.begin(), id.end(), f.begin() + 2048);
  f[72] = 8;  // landscape
  for (size_t i = kOffset; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7 / 3);
  return f;
}

// The bytes the library's own writer gives for ext.
Bytes Written(const std::string& ext, TPixelFormat format) {
  auto picture = testing::Pattern(37, 23, format);
  TMemoryStream stream;
  EXPECT_TRUE(SaveBMPToAnyStream(*picture, stream, ext)) << ext;
  return stream.Bytes();
}

struct TSample {
  std::string label;
  std::string ext;  // the format's own extension
  std::function<Bytes()> make;
};

std::vector<TSample> Samples() {
  return {
      {"PNG 24-bit", ".png", [] { return Written(".png", pf24bit); }},
      {"PNG 8-bit", ".png", [] { return Written(".png", pf8bit); }},
      {"JPEG", ".jpg", [] { return Written(".jpg", pf24bit); }},
      {"TIFF 24-bit", ".tif", [] { return Written(".tif", pf24bit); }},
      {"TIFF 4-bit", ".tif", [] { return Written(".tif", pf4bit); }},
      {"BMP 24-bit", ".bmp", [] { return Written(".bmp", pf24bit); }},
      {"BMP 1-bit", ".bmp", [] { return Written(".bmp", pf1bit); }},
      {"PCX 24-bit", ".pcx", [] { return Written(".pcx", pf24bit); }},
      {"PCX 8-bit", ".pcx", [] { return Written(".pcx", pf8bit); }},
      {"TGA 24-bit", ".tga", [] { return Written(".tga", pf24bit); }},
      {"TGA 8-bit", ".tga", [] { return Written(".tga", pf8bit); }},
      {"WMF", ".wmf", Metafile},
      {"Photo-CD", ".pcd", PhotoCD},
  };
}

void ExpectSamePicture(const TBitmap& expected, const TBitmap& actual, const std::string& what) {
  EXPECT_EQ(actual.PixelFormat(), expected.PixelFormat()) << what;
  testing::ExpectSamePixels(expected, actual, what);
}

// A small marked bitmap that a failed load must leave alone.
void MakeSentinel(TBitmap& bitmap) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(3, 2);
  bitmap.SetPixelColor(1, 1, clFuchsia);
}

bool IsSentinel(const TBitmap& bitmap) {
  return bitmap.Width() == 3 && bitmap.Height() == 2 && bitmap.GetPixelColor(1, 1) == clFuchsia;
}

class LoadByContent : public ::testing::Test {
 protected:
  void SetUp() override {
    TRELRaiseErrors = true;
    TRELFileErrorList.Clear();
    SetGenerateCRCState(false);
    FLimit = MaxBitmapPixels();
  }
  void TearDown() override {
    TRELRaiseErrors = true;
    TRELFileErrorList.Clear();
    SetGenerateCRCState(false);
    SetMaxBitmapPixels(FLimit);
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = FDir.File(name);
    testing::WriteFile(path, bytes);
    return path;
  }

  testing::TempDir FDir;
  int64_t FLimit = 0;
};

// Every format loads from memory as from its file, and a file whose extension is wrong
// (another format's, or one no format has) or missing loads by its content.
TEST_F(LoadByContent, MemoryAndWronglyNamedFilesLoadTheSamePixelsAsTheFile) {
  for (const TSample& sample : Samples()) {
    SCOPED_TRACE(sample.label);
    const Bytes bytes = sample.make();
    TBitmap fromFile;
    LoadAnyImageToBMP(fromFile, Write("picture" + sample.ext, bytes), false, 0, 0);
    ASSERT_FALSE(fromFile.Empty());
    const int32_t width = GetProcessedWidth(), height = GetProcessedHeight();

    TBitmap fromMemory;
    LoadAnyImageFromMemory(fromMemory, bytes.data(), bytes.size());
    ExpectSamePicture(fromFile, fromMemory, "from memory");
    EXPECT_EQ(GetProcessedWidth(), width);
    EXPECT_EQ(GetProcessedHeight(), height);

    const std::string other = sample.ext == ".jpg" ? ".png" : ".jpg";
    for (const std::string& name :
         std::vector<std::string>{"named" + other, "named.tiff", "named.txt", "named"}) {
      TBitmap misnamed;
      LoadAnyImageToBMP(misnamed, Write(name, bytes), false, 0, 0);
      ExpectSamePicture(fromFile, misnamed, name);
    }
  }
}

// The table is consistent: each extension names one format, every readable format has a
// signature check and a header reader, and the bytes of each sample are claimed by their
// own format and by no format tried before it.
TEST_F(LoadByContent, TheTableNamesEachFormatOnceAndSignaturesDoNotOverlap) {
  std::set<std::string> extensions;
  for (const TImageFormat& format : ImageFormats()) {
    SCOPED_TRACE(format.Name);
    EXPECT_TRUE(format.CanRead());
    EXPECT_NE(format.HasSignature, nullptr);
    EXPECT_NE(format.ReadInfo, nullptr);
    for (const std::string& ext : format.Extensions) {
      EXPECT_TRUE(extensions.insert(ext).second) << ext << " names two formats";
      EXPECT_EQ(ext, "." + LowerCase(ext.substr(1)));
      EXPECT_EQ(FindImageFormat("x" + UpperCase(ext)), &format);
    }
  }
  for (const TSample& sample : Samples()) {
    SCOPED_TRACE(sample.label);
    const Bytes bytes = sample.make();
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(FindImageFormatByContent(stream), FindImageFormat(sample.ext));
    EXPECT_EQ(stream.Position(), 0);
  }
}

// What ImageMagick writes loads the same from memory as from its file.
TEST_F(LoadByContent, FilesOfAnotherWriterLoadTheSameFromMemory) {
  if (!testing::HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string source = Write("source.bmp", Written(".bmp", pf24bit));
  for (const char* ext : {".png", ".jpg", ".tif", ".bmp", ".tga", ".pcx"}) {
    SCOPED_TRACE(ext);
    const std::string made = FDir.File(std::string("magick") + ext);
    ASSERT_EQ(std::system(("convert '" + source + "' '" + made + "'").c_str()), 0);
    TBitmap fromFile, fromMemory;
    LoadAnyImageToBMP(fromFile, made, false, 0, 0);
    ASSERT_EQ(fromFile.Width(), 37);
    TMemoryStream bytes;
    bytes.LoadFromFile(made);
    LoadAnyImageFromMemory(fromMemory, bytes.Memory(), static_cast<size_t>(bytes.Size()));
    ExpectSamePicture(fromFile, fromMemory, ext);
  }
}

// Every corpus file that loads cleanly by its extension loads the same from memory, so
// each signature check takes every file its reader takes.
TEST_F(LoadByContent, CorpusFilesLoadTheSameFromMemory) {
  const fs::path corpus = testing::ExternalCorpus();
  if (corpus.empty()) GTEST_SKIP() << "the test corpus is not there";
  int compared = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(corpus)) {
    const std::string file = entry.path().string();
    if (!entry.is_regular_file() || !FindImageFormat(file)) continue;
    TBitmap fromFile;
    TRELRaiseErrors = false;
    TRELFileErrorList.Clear();
    try {
      LoadAnyImageToBMP(fromFile, file, false, 0, 0);
    } catch (const Exception&) {
      continue;
    }
    if (TRELFileErrorList.Count() != 0 || fromFile.Empty()) continue;
    SCOPED_TRACE(file);
    TMemoryStream bytes;
    bytes.LoadFromFile(file);
    TBitmap fromMemory;
    TRELRaiseErrors = true;
    LoadAnyImageFromMemory(fromMemory, bytes.Memory(), static_cast<size_t>(bytes.Size()));
    ExpectSamePicture(fromFile, fromMemory, "from memory");
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

// A stream is read from its start wherever it stands, and checksums cover its bytes.
TEST_F(LoadByContent, StreamsAreReadWholeAndChecksummed) {
  const Bytes bytes = Written(".png", pf24bit);
  SetGenerateCRCState(true);
  TBitmap fromFile;
  LoadAnyImageToBMP(fromFile, Write("same.png", bytes), false, 0, 0);
  const uint32_t fileCRC = GetProcessedCRC();
  ASSERT_NE(fileCRC, 0u);

  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));  // now at its end
  TBitmap fromStream;
  LoadAnyImageFromStream(fromStream, stream);
  ExpectSamePicture(fromFile, fromStream, "from a stream");
  EXPECT_EQ(GetProcessedCRC(), fileCRC);
}

// Content no format reads goes through the error switch, both ways, and leaves the bitmap.
TEST_F(LoadByContent, UnknownDataIsReportedThroughTheSwitch) {
  const std::string kMessage = "The data is not a picture this library reads";
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"one byte", {0x89}},
      {"zeros", Bytes(4096, 0)},
      {"empty", {}},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    TBitmap bitmap;
    MakeSentinel(bitmap);
    TRELRaiseErrors = true;
    try {
      LoadAnyImageFromMemory(bitmap, bytes.data(), bytes.size());
      ADD_FAILURE() << "no exception";
    } catch (const EGraphicFormat& e) {
      EXPECT_EQ(e.Message(), kMessage);
    }
    EXPECT_TRUE(IsSentinel(bitmap));

    TRELRaiseErrors = false;
    TRELFileErrorList.Clear();
    EXPECT_NO_THROW(LoadAnyImageFromMemory(bitmap, bytes.data(), bytes.size()));
    ASSERT_EQ(TRELFileErrorList.Count(), 1);
    EXPECT_EQ(TRELFileErrorList[0], kMessage);
    EXPECT_TRUE(IsSentinel(bitmap));
    EXPECT_EQ(GetProcessedWidth(), 0);
  }
  TRELRaiseErrors = true;
  TBitmap bitmap;
  EXPECT_THROW(LoadAnyImageFromMemory(bitmap, nullptr, 0), EGraphicFormat);
}

// The pixel limit holds for memory loads: every codec refuses the picture before it
// takes the caller's bitmap.
TEST_F(LoadByContent, ThePixelLimitAppliesToMemoryLoads) {
  for (const TSample& sample : Samples()) {
    SCOPED_TRACE(sample.label);
    const Bytes bytes = sample.make();
    SetMaxBitmapPixels(200);
    TBitmap bitmap;
    MakeSentinel(bitmap);
    EXPECT_THROW(LoadAnyImageFromMemory(bitmap, bytes.data(), bytes.size()), Exception);
    // The JPEG branch gives a 1 x 1 bitmap on failure; the others keep it.
    EXPECT_LE(int64_t{bitmap.Width()} * bitmap.Height(), 200);
    SetMaxBitmapPixels(FLimit);
  }
}

// Cut buffers give the codec's error (or what the codec reads of them), never a crash or
// an exception from outside the library.
TEST_F(LoadByContent, TruncatedBuffersFailCleanly) {
  for (const TSample& sample : Samples()) {
    SCOPED_TRACE(sample.label);
    const Bytes bytes = sample.make();
    for (size_t size : {size_t{1}, size_t{4}, size_t{20}, size_t{200}, size_t{2100},
                        bytes.size() / 2, bytes.size() - 1}) {
      if (size >= bytes.size()) continue;
      SCOPED_TRACE(size);
      for (bool raise : {true, false}) {
        TRELRaiseErrors = raise;
        TBitmap bitmap;
        try {
          LoadAnyImageFromMemory(bitmap, bytes.data(), size);
        } catch (const Exception&) {
        }
      }
      TRELFileErrorList.Clear();
    }
  }
}

}  // namespace
}  // namespace trel
