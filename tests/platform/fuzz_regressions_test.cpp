// Inputs the fuzz targets found in the platform's readers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/graphics.h"
#include "platform/metafile.h"

namespace trel {
namespace {

using Bytes = std::vector<uint8_t>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A standard metafile (no placeable header) drawing a red rectangle in a 100 x 100
// window, its header claiming the given largest record.
Bytes Metafile(uint32_t largestRecord) {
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
  Put32(file, largestRecord);
  Put16(file, 0);
  file.insert(file.end(), records.begin(), records.end());
  return file;
}

// Loads, draws into 50 x 50 pixels and returns the centre pixel.
TColor LoadAndDraw(const Bytes& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TMetafile metafile;
  metafile.LoadFromStream(stream);
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(50, 50);
  bitmap.Canvas().StretchDraw(Rect(0, 0, 50, 50), metafile);
  TMemoryStream saved;  // the file keeps its own header
  metafile.SaveToStream(saved);
  if (saved.Bytes() != bytes) return clNone;
  return bitmap.GetPixelColor(25, 25);
}

// Loads and draws the file in an address space that allows 1 GiB more than the process
// uses, then exits with 0 when the rectangle was drawn.
[[noreturn]] void DrawWithLittleAddressSpace(const Bytes& bytes) {
  if (!kAddressSanitizer) {  // the sanitizer's own allocator ignores the limit
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    rlimit space;
    space.rlim_cur = space.rlim_max =
        static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1ull << 30);
    if (pages > 0) setrlimit(RLIMIT_AS, &space);
  }
  bool drawn = false;
  try {
    drawn = LoadAndDraw(bytes) == clRed;
  } catch (const Exception&) {
  }
  std::exit(drawn ? 0 : 1);
}

// libwmf allocated the header's largest record (here 2.7 GB) before reading anything;
// with the address space limited that allocation fails and the file was refused.
TEST(FuzzRegressionsMetafile, HugeLargestRecordInTheHeaderIsNotAllocated) {
  ASSERT_EQ(LoadAndDraw(Metafile(7)), clRed);
  EXPECT_EXIT(DrawWithLittleAddressSpace(Metafile(0x51000007u)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trel
