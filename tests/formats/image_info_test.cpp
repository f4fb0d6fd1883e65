// The header readers: the size and pixel format a full load gives, read without the
// pixels, over the corpus and over files of the library's own writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/classes.h>
#include "support/codec_fixtures.h"
#include "support/corpus_files.h"

namespace trel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

TMemoryStream StreamOf(const Bytes& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return stream;
}

// A full load with errors collected: true when it gave a picture without a complaint.
bool LoadsCleanly(const std::string& file, TBitmap& bitmap) {
  TRELRaiseErrors = false;
  TRELFileErrorList.Clear();
  bool clean = false;
  try {
    LoadAnyImageToBMP(bitmap, file, false, 0, 0);
    clean = TRELFileErrorList.Count() == 0 && !bitmap.Empty();
  } catch (const Exception&) {
  }
  TRELRaiseErrors = true;
  TRELFileErrorList.Clear();
  return clean;
}

// Every corpus file that loads has its header read with the same width, height and
// pixel format, through the format that loaded it, with alpha loaded and without.
class ImageInfoOverTheCorpus : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { LoadAlphaChannel = GetParam(); }
  void TearDown() override { LoadAlphaChannel = false; }
};

TEST_P(ImageInfoOverTheCorpus, AgreesWithAFullLoad) {
  const fs::path corpus = testing::ExternalCorpus();
  if (corpus.empty()) GTEST_SKIP() << "the test corpus is not there";
  std::map<std::string, int> compared;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = entry.path().string();
    const TImageFormat* named = FindImageFormat(file);
    if (!named) continue;
    TBitmap loaded;
    if (!LoadsCleanly(file, loaded)) continue;
    SCOPED_TRACE(file);
    TImageInfo info;
    const TImageFormat* format = ReadImageFileInfo(file, info);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(info.Width, loaded.Width());
    EXPECT_EQ(info.Height, loaded.Height());
    EXPECT_EQ(info.PixelFormat, loaded.PixelFormat());
    ++compared[format->Name];
  }
  std::string summary;
  for (const auto& [name, count] : compared) summary += " " + name + " " + std::to_string(count);
  std::printf("header read like the load:%s\n", summary.c_str());
  for (const char* name : {"PNG", "JPEG", "TIFF", "BMP", "WMF", "PCX", "TGA"})
    EXPECT_GT(compared[name], 0) << "no " << name << " file of the corpus was compared";
}

INSTANTIATE_TEST_SUITE_P(Alpha, ImageInfoOverTheCorpus, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AlphaLoaded" : "AlphaDropped";
                         });

// Each format's reader, from memory, agrees with a load of the same bytes.
TEST(ImageInfo, AgreesWithAMemoryLoadForEveryWriter) {
  for (const TImageFormat& format : ImageFormats()) {
    if (!format.CanWrite()) continue;
    for (TPixelFormat pixels : {pf1bit, pf4bit, pf8bit, pf24bit}) {
      SCOPED_TRACE(format.Name + " " + std::to_string(pixels));
      auto picture = testing::Pattern(41, 17, pixels);
      TMemoryStream saved;
      ASSERT_TRUE(SaveBMPToAnyStream(*picture, saved, format.Extensions.front()));
      TBitmap loaded;
      LoadAnyImageFromMemory(loaded, saved.Memory(), static_cast<size_t>(saved.Size()));
      TImageInfo info;
      EXPECT_EQ(ReadImageInfo(saved, info), &format);
      EXPECT_EQ(info.Width, loaded.Width());
      EXPECT_EQ(info.Height, loaded.Height());
      EXPECT_EQ(info.PixelFormat, loaded.PixelFormat());
    }
  }
}

// Headers that no loader takes, cut ones and ones over the pixel limit read as nothing,
// the info unchanged and nothing reported.
TEST(ImageInfo, RefusedHeadersLeaveTheInfo) {
  auto picture = testing::Pattern(30, 20, pf24bit);
  const int64_t limit = MaxBitmapPixels();
  for (const TImageFormat& format : ImageFormats()) {
    if (!format.CanWrite()) continue;
    SCOPED_TRACE(format.Name);
    TMemoryStream saved;
    SaveBMPToAnyStream(*picture, saved, format.Extensions.front());
    const Bytes& bytes = saved.Bytes();
    TImageInfo info{7, 8, pf15bit};
    for (size_t cut : {size_t{0}, size_t{3}, size_t{12}}) {
      // A JPEG XL codestream says its size and channels in fewer than 12 bytes.
      if (cut == 12 && format.Name == "JPEG XL") continue;
      TMemoryStream part = StreamOf(Bytes(bytes.begin(), bytes.begin() + cut));
      EXPECT_EQ(ReadImageInfo(part, info), nullptr) << cut;
    }
    SetMaxBitmapPixels(599);
    EXPECT_EQ(ReadImageInfo(saved, info), nullptr);
    SetMaxBitmapPixels(limit);
    EXPECT_EQ(info.Width, 7);
    EXPECT_EQ(info.PixelFormat, pf15bit);
    EXPECT_EQ(TRELFileErrorList.Count(), 0);
  }
  TMemoryStream text = StreamOf({'n', 'o', 't', 'e', 's'});
  TImageInfo info;
  EXPECT_EQ(ReadImageInfo(text, info), nullptr);
}

// A file's header is read by its content when the extension is wrong, as a load does.
TEST(ImageInfo, FilesAreChosenAsTheLoaderChooses) {
  auto picture = testing::Pattern(30, 20, pf8bit);
  const std::string name = testing::TempPath("info_png_named.jpg");
  SaveBMPToAnyFile(*picture, testing::TempPath("info_source.png"), 0, 0);
  fs::copy_file(testing::TempPath("info_source.png"), name, fs::copy_options::overwrite_existing);
  TImageInfo info;
  const TImageFormat* format = ReadImageFileInfo(name, info);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Name, "PNG");
  EXPECT_EQ(info.Width, 30);
  EXPECT_EQ(info.PixelFormat, pf8bit);
  EXPECT_THROW(ReadImageFileInfo(testing::TempPath("info_missing.png"), info), EFOpenError);
  fs::remove(name);
  fs::remove(testing::TempPath("info_source.png"));
}

}  // namespace
}  // namespace trel
