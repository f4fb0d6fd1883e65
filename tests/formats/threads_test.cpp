// The codecs give the same file bytes and the same decoded pixels on any number of
// threads as on one, on pictures tall enough for several bands and with odd widths.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/trel_png.h"
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::NoisyPhoto;
using testing::PixelBytes;
using testing::ThreadCountScope;

constexpr int32_t kThreadCounts[] = {2, 3, 8, 16};

std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
  const auto* data = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(data, data + stream.Size());
}

// run() gives the bytes to compare; they must be alike on every thread count.
void ExpectSameBytes(const std::string& name, const std::function<std::vector<uint8_t>()>& run) {
  SCOPED_TRACE(name);
  ThreadCountScope scope;
  SetThreadCount(1);
  const std::vector<uint8_t> sequential = run();
  ASSERT_FALSE(sequential.empty());
  for (int32_t threads : kThreadCounts) {
    SetThreadCount(threads);
    EXPECT_TRUE(run() == sequential) << threads << " threads: bytes differ";
  }
}

// A picture of the given format: the noisy photo, or noisy palette indices.
void Picture(TBitmap& bitmap, TPixelFormat format, int32_t width, int32_t height) {
  if (format == pf24bit) {
    NoisyPhoto(bitmap, width, height, 11);
    return;
  }
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(width, height);
  std::mt19937 random(5);
  const int64_t rowBytes = (int64_t{width} * BitsPerPixel(format) + 7) / 8;
  for (int32_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < rowBytes; ++x)
      // Runs of equal bytes beside noise, so that every filter wins somewhere.
      bitmap.ScanLine(y)[x] =
          (x / 16 + y) % 3 ? static_cast<uint8_t>(x / 40 + y / 9) : static_cast<uint8_t>(random());
}

TEST(CodecThreads, PNGEncodingWithEveryFilterSet) {
  const struct {
    TPixelFormat format;
    int32_t width, height;
  } pictures[] = {{pf24bit, 1001, 257},
                  {pf8bit, 2001, 391},
                  {pf4bit, 3001, 611},
                  {pf1bit, 1001, 901},
                  {pf24bit, 3001, 1999}};
  const TEncodeFilterSet sets[] = {
      {efNone}, {efSub}, {efPaeth}, {efNone, efSub, efUp, efAverage, efPaeth}};
  for (const auto& p : pictures)
    for (size_t s = 0; s < std::size(sets); ++s) {
      // The large picture needs more than one buffer of filtered rows: all filters only.
      if (p.height > 1000 && s + 1 < std::size(sets)) continue;
      TBitmap picture;
      Picture(picture, p.format, p.width, p.height);
      ExpectSameBytes(std::to_string(BitsPerPixel(p.format)) + " bits, " + std::to_string(p.width) +
                          " wide, filter set " + std::to_string(s),
                      [&] {
                        TPNGImage png;
                        png.Assign(picture);
                        png.SetFilter(sets[s]);
                        TMemoryStream out;
                        png.SaveToStream(out);
                        // The file gives the picture back.
                        out.SetPosition(0);
                        TPNGImage loaded;
                        loaded.LoadFromStream(out);
                        EXPECT_TRUE(PixelBytes(loaded) == PixelBytes(picture));
                        return StreamBytes(out);
                      });
    }
}

}  // namespace
}  // namespace trel
