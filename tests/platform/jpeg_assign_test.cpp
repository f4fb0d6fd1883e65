// TJPEGImage::Assign from a bitmap: the file is the one Compress writes with the settings
// in force at the save, and whatever happens to the bitmap after Assign leaves the
// picture as it was assigned (the image reads a 24-bit bitmap's rows in place until the
// bitmap changes; see TBitmap::Snapshot).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <trel/platform/classes.h>
#include <trel/platform/jpeg.h>
#include <trel/platform/snapshot.h>
#include "support/thread_counts.h"

namespace trel {
namespace {

struct TEncoding {
  const char* name;
  int quality;
  bool progressive;
  bool grey;
};
const TEncoding kEncodings[] = {{"quality 90", 90, false, false},
                                {"quality 35", 35, false, false},
                                {"progressive", 90, true, false},
                                {"grey", 75, false, true}};

void Configure(TJPEGImage& jpeg, const TEncoding& encoding) {
  jpeg.SetCompressionQuality(static_cast<TJPEGQualityRange>(encoding.quality));
  jpeg.SetProgressiveEncoding(encoding.progressive);
  jpeg.SetGrayscale(encoding.grey);
}

std::vector<uint8_t> Saved(TJPEGImage& jpeg) {
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  return stream.Bytes();
}

// The file Compress writes, which reads the rows of the bitmap it is given.
std::vector<uint8_t> Compressed(const TBitmap& bitmap, const TEncoding& encoding) {
  TJPEGImage jpeg;
  Configure(jpeg, encoding);
  jpeg.Compress(bitmap);
  return Saved(jpeg);
}

std::unique_ptr<TBitmap> Photo(int32_t width, int32_t height, uint32_t seed) {
  auto bitmap = std::make_unique<TBitmap>();
  testing::NoisyPhoto(*bitmap, width, height, seed);
  return bitmap;
}

// The settings count at the save, not at Assign, for every source format.
TEST(JPEGAssign, WritesWhatCompressWritesWithTheSettingsOfTheSave) {
  for (TPixelFormat format : {pf24bit, pf8bit, pf32bit, pfDevice}) {
    auto bitmap = Photo(131, 77, 5);
    bitmap->SetPixelFormat(format);
    for (const TEncoding& encoding : kEncodings) {
      SCOPED_TRACE(std::to_string(format) + " " + encoding.name);
      TJPEGImage jpeg;
      jpeg.Assign(*bitmap);
      Configure(jpeg, encoding);
      EXPECT_EQ(Saved(jpeg), Compressed(*bitmap, encoding));
    }
  }
}

// Every way a bitmap can change after Assign, and its destruction: the image still writes
// the picture as it was assigned.
TEST(JPEGAssign, KeepsThePictureWhateverHappensToTheBitmapAfterwards) {
  const TEncoding& encoding = kEncodings[0];
  struct TChange {
    const char* name;
    std::function<void(std::unique_ptr<TBitmap>&)> apply;
  };
  const TChange changes[] = {
      {"rows written", [](auto& b) { b->ScanLine(3)[7] ^= 0xFF; }},
      {"canvas drawing", [](auto& b) { b->Canvas().FillRect(Rect(0, 0, 40, 30)); }},
      {"pixel set", [](auto& b) { b->SetPixelColor(5, 5, clRed); }},
      {"new size", [](auto& b) { b->SetSize(20, 10); }},
      {"new format", [](auto& b) { b->SetPixelFormat(pf8bit); }},
      {"another picture assigned", [](auto& b) { b->Assign(*Photo(131, 77, 9)); }},
      {"pixels adopted",
       [](auto& b) { b->Adopt(4, 4, pf24bit, nullptr, std::vector<uint8_t>(48, 1)); }},
      {"taken over",
       [](auto& b) {
         TBitmap other;
         other.TakeOver(*b);
         other.ScanLine(0)[0] ^= 0xFF;
       }},
      {"taken over into it", [](auto& b) { b->TakeOver(*Photo(60, 60, 3)); }},
      {"exchanged", [](auto& b) { b->Exchange(*Photo(60, 60, 3)); }},
      {"destroyed", [](auto& b) { b.reset(); }},
  };
  auto reference = Photo(131, 77, 5);
  const std::vector<uint8_t> expected = Compressed(*reference, encoding);
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.name);
    auto bitmap = Photo(131, 77, 5);
    TJPEGImage jpeg, second;
    jpeg.Assign(*bitmap);
    second.Assign(jpeg);  // an image assigned from the first keeps it too
    change.apply(bitmap);
    Configure(jpeg, encoding);
    Configure(second, encoding);
    EXPECT_EQ(Saved(jpeg), expected);
    EXPECT_EQ(Saved(second), expected);
  }
}

// Reading the assigned picture back may go into the very bitmap it came from.
TEST(JPEGAssign, AssignsAndDrawsBackIntoItsOwnBitmap) {
  auto bitmap = Photo(40, 30, 2);
  TBitmap original;
  original.Assign(*bitmap);
  TJPEGImage jpeg;
  jpeg.Assign(*bitmap);
  bitmap->Canvas().FillRect(Rect(0, 0, 40, 30));
  bitmap->Canvas().Draw(0, 0, jpeg);
  EXPECT_EQ(bitmap->GetPixelColor(17, 11), original.GetPixelColor(17, 11));
  bitmap->SetSize(3, 3);
  bitmap->Assign(jpeg);
  ASSERT_EQ(bitmap->Width(), 40);
  for (int32_t y = 0; y < 30; ++y)
    EXPECT_EQ(std::vector<uint8_t>(bitmap->ScanLine(y), bitmap->ScanLine(y) + 120),
              std::vector<uint8_t>(original.ScanLine(y), original.ScanLine(y) + 120));
}

// One thread saves while another writes into the bitmap: the save gets the picture as it
// was assigned, and the writer waits for it or works on the bitmap alone.
TEST(JPEGAssign, ASaveAndAWriterOnAnotherThreadDoNotMeet) {
  const TEncoding& encoding = kEncodings[2];
  auto reference = Photo(900, 600, 4);
  const std::vector<uint8_t> expected = Compressed(*reference, encoding);
  for (int round = 0; round < 3; ++round) {
    auto bitmap = Photo(900, 600, 4);
    TJPEGImage jpeg;
    jpeg.Assign(*bitmap);
    Configure(jpeg, encoding);
    std::vector<uint8_t> saved;
    std::thread saver([&] { saved = Saved(jpeg); });
    for (int32_t y = 0; y < bitmap->Height(); ++y) bitmap->ScanLine(y)[0] = 0;
    saver.join();
    EXPECT_EQ(saved, expected);
  }
}

// The bitmap's own operations run their bands on several threads, each asking for rows:
// the first copies the picture for the image, the others wait for it.
TEST(JPEGAssign, APictureChangedOnManyThreadsIsCopiedOnce) {
  testing::ThreadCountScope threads;
  const TEncoding& encoding = kEncodings[0];
  auto reference = Photo(1200, 800, 8);
  const std::vector<uint8_t> expected = Compressed(*reference, encoding);
  for (int32_t count : {1, 2, 3, 8, 16}) {
    SCOPED_TRACE(count);
    SetThreadCount(count);
    auto bitmap = Photo(1200, 800, 8);
    TJPEGImage jpeg;
    jpeg.Assign(*bitmap);
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetPixelFormat(pf24bit);
    bitmap->Canvas().FillRect(Rect(0, 0, 1200, 800));
    Configure(jpeg, encoding);
    EXPECT_EQ(Saved(jpeg), expected);
  }
}

}  // namespace
}  // namespace trel
