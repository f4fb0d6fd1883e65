// Inputs the fuzz targets found in the platform's readers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <trel/platform/graphics.h>
#include <trel/platform/metafile.h>
#include "support/address_space.h"

namespace trel {
namespace {

using Bytes = std::vector<uint8_t>;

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
  testing::LimitAddressSpace(1024);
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

// Draws the file into 64 x 64 pixels under a 5 s alarm and exits with 0 when the
// drawing finished (an alarm kills the child, which fails the test instead of hanging).
[[noreturn]] void DrawWithinAlarm(const Bytes& bytes) {
  alarm(5);  // a few milliseconds when the fill is bounded, 7 s and more when not
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  try {
    TMetafile metafile;
    metafile.LoadFromStream(stream);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(64, 64);
    bitmap.Canvas().StretchDraw(Rect(0, 0, 64, 64), metafile);
  } catch (const Exception&) {
  }
  std::exit(0);
}

// Placeable headers whose frame is a sliver (one unit high, or 17 x 20 units at 57440
// units an inch): mapping that frame onto the image blew a 60-unit rectangle and its
// pen up to billions of painted pixels (7 s, 13 s and 60 s to draw).
TEST(FuzzRegressionsMetafile, SliverFrameDoesNotFillBillionsOfPixels) {
  const Bytes inputs[] = {
      {0xD7, 0xCD, 0xC6, 0x9A, 0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00, 0x64, 0x00, 0x01, 0x00,
       0x60, 0xE0, 0x00, 0x18, 0x86, 0x60, 0x71, 0x57, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03,
       0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
       0x00, 0x00, 0x0B, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1B, 0x04,
       0x50, 0x00, 0x50, 0x00, 0x14, 0x00, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x50},
      {0xD7, 0xCD, 0xC6, 0x9A, 0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00, 0x64, 0xFF, 0xFF, 0xFF, 0xFF,
       0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x71, 0x57, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x28, 0x00,
       0x00, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0B,
       0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x04, 0x00, 0x00, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1B, 0x04, 0x50,
       0x00, 0x50, 0x00, 0x14, 0x00, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00,
       0x00, 0x00, 0x03, 0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x00, 0x05, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0xD7, 0xCD, 0xC6, 0x9A, 0xD7, 0x00, 0x14, 0x00, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00,
       0x60, 0xE0, 0x00, 0x18, 0x86, 0x60, 0x71, 0x57, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03,
       0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
       0x00, 0x00, 0x0B, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1B, 0x04,
       0x50, 0x00, 0x50, 0x00, 0x14, 0x00, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x50},
  };
  for (const Bytes& input : inputs)
    EXPECT_EXIT(DrawWithinAlarm(input), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace trel
