// Inputs the fuzz targets found, and the pixel limit across every image reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_pcd.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include <trel/platform/graphics.h>
#include <trel/platform/jpeg.h>

namespace trel {
namespace {

using Bytes = std::vector<uint8_t>;

// Sets the pixel limit for one test and restores it afterwards.
struct PixelLimit {
  explicit PixelLimit(int64_t pixels) : FOld(MaxBitmapPixels()) { SetMaxBitmapPixels(pixels); }
  ~PixelLimit() { SetMaxBitmapPixels(FOld); }
  int64_t FOld;
};

TMemoryStream StreamOf(const Bytes& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

// Loads with the codec object and returns the raised message ("" for none) and the size
// of the codec's bitmap.
template <typename Codec>
std::string LoadWith(const Bytes& bytes, int32_t& width, int32_t& height) {
  Codec codec;
  TMemoryStream stream = StreamOf(bytes);
  std::string message;
  try {
    codec.LoadFromStream(stream);
  } catch (const Exception& e) {
    message = e.Message();
  }
  width = codec.Bitmap().Width();
  height = codec.Bitmap().Height();
  return message;
}

// The same for readers that are bitmaps themselves.
template <typename Image>
std::string LoadImage(const Bytes& bytes, int32_t& width, int32_t& height) {
  Image image;
  TMemoryStream stream = StreamOf(bytes);
  std::string message;
  try {
    image.LoadFromStream(stream);
  } catch (const Exception& e) {
    message = e.Message();
  }
  width = image.Width();
  height = image.Height();
  return message;
}

std::unique_ptr<TBitmap> Picture(int32_t w, int32_t h, TPixelFormat format) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixelColor(x, y, RGB(x * 9, y * 7, x + y));
  b->SetPixelFormat(format);
  return b;
}

template <typename Codec>
Bytes Written(const TBitmap& bitmap) {
  Codec codec;
  codec.AssignBitmap(bitmap);
  TMemoryStream stream;
  codec.SaveToStream(stream);
  return stream.Bytes();
}

Bytes Saved(TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(stream);
  return stream.Bytes();
}

// A Photo-CD file of the smallest resolution (192 x 128), upright.
Bytes PhotoCD() {
  Bytes f(8192 + 192 * 128 * 3 / 2, 128);
  f[72] = 8;
  return f;
}

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A 128-byte PCX header and nothing else.
Bytes PCXHeader(uint8_t version, uint8_t bits, uint8_t planes, uint16_t w, uint16_t h,
                uint16_t bytesPerLine) {
  Bytes b(128, 0);
  b[0] = 10, b[1] = version, b[2] = 1, b[3] = bits;
  b[8] = static_cast<uint8_t>(w - 1), b[9] = static_cast<uint8_t>((w - 1) >> 8);
  b[10] = static_cast<uint8_t>(h - 1), b[11] = static_cast<uint8_t>((h - 1) >> 8);
  b[65] = planes;
  b[66] = static_cast<uint8_t>(bytesPerLine), b[67] = static_cast<uint8_t>(bytesPerLine >> 8);
  return b;
}

// Headers of layouts and versions that are sized but never decoded used to allocate their
// bitmap from the header alone: 16384 x 16384 pixels from 128 bytes.
TEST(FuzzRegressions, PCXHeaderAloneDoesNotSizeTheBitmap) {
  struct Row {
    const char* name;
    Bytes file;
    std::string error;
  };
  const Row rows[] = {
      {"version 6", PCXHeader(6, 8, 3, 16384, 16384, 16384), "Invalid PCX Version (Ver.5 needed)"},
      {"2 bits in 1 plane", PCXHeader(5, 2, 1, 16384, 16384, 4096), "PCX Error"},
      {"no planes, no bytes per line", PCXHeader(5, 0, 0, 16384, 16384, 0), "PCX Error"},
  };
  for (const Row& row : rows) {
    int32_t w = -1, h = -1;
    EXPECT_EQ(LoadWith<TPCXFile>(row.file, w, h), row.error) << row.name;
    EXPECT_EQ(int64_t{w} * h, 0) << row.name;
  }
  // A body that holds the rows loads.
  Bytes small = PCXHeader(5, 2, 1, 9, 3, 3);
  small.resize(small.size() + 9, 0);
  int32_t w = 0, h = 0;
  EXPECT_EQ(LoadWith<TPCXFile>(small, w, h), "");
  EXPECT_EQ(w, 9);
  EXPECT_EQ(h, 3);
}

// An Intel TIFF of 6 x 5 grey pixels whose strip offsets have the given type and count.
Bytes TIFFWithStripOffsets(uint16_t type, uint32_t count) {
  Bytes b = {'I', 'I', 42, 0};
  Put32(b, 8);
  const uint32_t entries[][4] = {{256, 3, 1, 6}, {257, 3, 1, 5},        {258, 3, 1, 8},
                                 {262, 3, 1, 1}, {273, type, count, 8}, {278, 3, 1, 1},
                                 {279, 4, 1, 30}};
  Put16(b, 7);
  for (const auto& e : entries) {
    Put16(b, e[0]);
    Put16(b, e[1]);
    Put32(b, e[2]);
    Put32(b, e[3]);
  }
  Put32(b, 0);
  b.resize(b.size() + 30, 0x55);
  return b;
}

// The strip byte counts were sized by the offsets' count before the offsets were known
// to be in the file: 16 GiB for the first of these.
TEST(FuzzRegressions, TIFFStripTablesAreCheckedBeforeAllocating) {
  struct Row {
    const char* name;
    uint16_t type;
    uint32_t count;
  };
  const Row rows[] = {{"unknown type", 0xFF, 0xFFFFFE03u},
                      {"unknown type, few strips", 85, 5},
                      {"LONG offsets beyond the file", 4, 0x40000000u}};
  for (const Row& row : rows) {
    int32_t w = -1, h = -1;
    const std::string message =
        LoadWith<TTIFFFile>(TIFFWithStripOffsets(row.type, row.count), w, h);
    EXPECT_TRUE(message == "TIFF: Invalid strip layout" ||
                message == "TIFF: Unexpected end of file")
        << row.name << ": " << message;
    EXPECT_EQ(int64_t{w} * h, 0) << row.name;
  }
}

TEST(FuzzRegressions, EveryImageReaderRefusesImagesAboveThePixelLimit) {
  auto picture = Picture(40, 30, pf24bit);  // 1200 pixels
  TPNGImage png;
  png.Assign(*picture);
  TJPEGImage jpeg;
  jpeg.Assign(*picture);
  struct Row {
    const char* name;
    Bytes file;
    std::function<std::string(const Bytes&, int32_t&, int32_t&)> load;
    int64_t pixels;
  };
  const Row rows[] = {
      {"BMP", Saved(*picture), LoadImage<TBitmap>, 1200},
      {"JPEG", Saved(jpeg),
       [](const Bytes& f, int32_t& w, int32_t& h) {
         // The header is read at load, the pixels when the image is first drawn.
         TJPEGImage image;
         TBitmap decoded;
         TMemoryStream stream = StreamOf(f);
         std::string message;
         try {
           image.LoadFromStream(stream);
           decoded.Assign(image);
         } catch (const Exception& e) {
           message = e.Message();
         }
         w = decoded.Width();
         h = decoded.Height();
         return message;
       },
       1200},
      {"PCX", Written<TPCXFile>(*picture), LoadWith<TPCXFile>, 1200},
      {"TGA", Written<TTGAFile>(*picture), LoadWith<TTGAFile>, 1200},
      {"TIFF", Written<TTIFFFile>(*picture), LoadWith<TTIFFFile>, 1200},
      {"PNG", Saved(png), LoadImage<TPNGImage>, 1200},
      {"Photo-CD", PhotoCD(),
       [](const Bytes& f, int32_t& w, int32_t& h) {
         TPCDFile pcd;  // sets PCDSize to 3
         PCDSize = 1;
         TMemoryStream stream = StreamOf(f);
         std::string message;
         try {
           pcd.LoadFromStream(stream);
         } catch (const Exception& e) {
           message = e.Message();
         }
         w = pcd.Bitmap().Width();
         h = pcd.Bitmap().Height();
         return message;
       },
       192 * 128},
  };
  for (const Row& row : rows) {
    int32_t w = -1, h = -1;
    {
      PixelLimit limit(row.pixels);
      EXPECT_EQ(row.load(row.file, w, h), "") << row.name << " at the limit";
      EXPECT_EQ(int64_t{w} * h, row.pixels) << row.name;
    }
    PixelLimit limit(row.pixels - 1);
    const std::string message = row.load(row.file, w, h);
    EXPECT_NE(message.find("exceeds the limit of " + std::to_string(row.pixels - 1) + " pixels"),
              std::string::npos)
        << row.name << ": " << message;
    EXPECT_EQ(int64_t{w} * h, 0) << row.name << ": no image above the limit";
  }
}

}  // namespace
}  // namespace trel
