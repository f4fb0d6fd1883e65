// TMetafile: metafiles built here record by record load with the size of their header,
// draw what their records say, and bad data is refused.
#include <trel/platform/metafile.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <trel/formats/trel_files.h>
#include <trel/platform/classes.h>
#include <trel/platform/picture.h>
#include "support/address_space.h"

namespace trel {
namespace {

namespace fs = std::filesystem;

// Writes a metafile word by word.
class TWmfBuilder {
 public:
  void Word(int value) {
    FBytes.push_back(static_cast<uint8_t>(value & 0xFF));
    FBytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  }
  void DWord(uint32_t value) {
    Word(static_cast<int>(value & 0xFFFF));
    Word(static_cast<int>(value >> 16));
  }
  void Record(int function, const std::vector<int>& params) {
    DWord(static_cast<uint32_t>(3 + params.size()));
    Word(function);
    for (int p : params) Word(p);
    ++FRecords;
  }
  void Color(std::vector<int>& params, TColor color) {
    params.push_back(color & 0xFFFF);
    params.push_back((color >> 16) & 0xFFFF);
  }
  std::vector<uint8_t> Bytes() const { return FBytes; }
  std::vector<uint8_t> FBytes;
  int FRecords = 0;
};

struct TTestMetafile {
  int right = 1000, bottom = 500, inch = 1000;  // 96 x 48 pixels
  bool placeable = true;
  bool endRecord = true;
  int penWidth = 1;
  int mapMode = 0;  // 0: none set (text mode)
};

constexpr TColor kFill = clRed;
constexpr TColor kLine = clBlue;

// Puts the headers in front of the records.
std::vector<uint8_t> WrapRecords(const TWmfBuilder& body, const TTestMetafile& layout) {
  TWmfBuilder file;
  if (layout.placeable) {
    const std::vector<int> words = {0xCDD7,       0x9AC6,        0,           0, 0,
                                    layout.right, layout.bottom, layout.inch, 0, 0};
    int checksum = 0;
    for (int w : words) {
      file.Word(w);
      checksum ^= w;
    }
    file.Word(checksum);
  }
  const std::vector<uint8_t> records = body.Bytes();
  file.Word(1);       // memory metafile
  file.Word(9);       // header words
  file.Word(0x0300);  // version
  file.DWord(static_cast<uint32_t>(9 + records.size() / 2));
  file.Word(3);    // objects
  file.DWord(16);  // largest record
  file.Word(0);
  file.FBytes.insert(file.FBytes.end(), records.begin(), records.end());
  return file.Bytes();
}

// A red rectangle with a blue outline from (200, 100) to (800, 400) and a blue line
// across at y = 450, in a window of right x bottom units.
std::vector<uint8_t> BuildMetafile(const TTestMetafile& layout = {}) {
  TWmfBuilder body;
  if (layout.mapMode != 0) body.Record(0x0103, {layout.mapMode});  // SetMapMode
  body.Record(0x020B, {0, 0});                                     // SetWindowOrg
  body.Record(0x020C, {layout.bottom, layout.right});              // SetWindowExt (y, x)
  body.Record(0x0102, {1});                                        // SetBkMode transparent
  std::vector<int> brush = {0};                                    // BS_SOLID
  body.Color(brush, kFill);
  brush.push_back(0);
  body.Record(0x02FC, brush);                      // CreateBrushIndirect -> object 0
  body.Record(0x012D, {0});                        // SelectObject
  std::vector<int> pen = {0, layout.penWidth, 0};  // PS_SOLID
  body.Color(pen, kLine);
  body.Record(0x02FA, pen);                   // CreatePenIndirect -> object 1
  body.Record(0x012D, {1});                   // SelectObject
  body.Record(0x041B, {400, 800, 100, 200});  // Rectangle (bottom, right, top, left)
  body.Record(0x0214, {450, 0});              // MoveTo (y, x)
  body.Record(0x0213, {450, 1000});           // LineTo (y, x)
  if (layout.endRecord) body.Record(0x0000, {});
  return WrapRecords(body, layout);
}

void LoadBytes(TMetafile& metafile, const std::vector<uint8_t>& bytes) {
  TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  metafile.LoadFromStream(stream);
}

// Channels within 40 of the expected colour.
bool Near(TColor actual, TColor expected) {
  return std::abs(GetRValue(actual) - GetRValue(expected)) <= 40 &&
         std::abs(GetGValue(actual) - GetGValue(expected)) <= 40 &&
         std::abs(GetBValue(actual) - GetBValue(expected)) <= 40;
}

void ExpectDrawing(const TBitmap& bitmap, TColor background) {
  EXPECT_TRUE(Near(bitmap.GetPixelColor(48, 24), kFill))
      << std::hex << bitmap.GetPixelColor(48, 24);
  EXPECT_TRUE(Near(bitmap.GetPixelColor(30, 20), kFill));
  EXPECT_EQ(bitmap.GetPixelColor(3, 3), background);
  EXPECT_EQ(bitmap.GetPixelColor(90, 20), background);
  int lineRows = 0;  // the line at 450 of 500 units lies near row 43
  for (int y = 40; y < 47; ++y)
    if (Near(bitmap.GetPixelColor(10, y), kLine)) ++lineRows;
  EXPECT_GE(lineRows, 1);
}

TEST(Metafile, SizeComesFromThePlaceableHeader) {
  struct Case {
    int right, bottom, inch, width, height;
  };
  const Case cases[] = {{1000, 500, 1000, 96, 48},
                        {1440, 720, 1440, 96, 48},
                        {2540, 1270, 2540, 96, 48},
                        {500, 250, 100, 480, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inch);
    TTestMetafile layout;
    layout.right = c.right;
    layout.bottom = c.bottom;
    layout.inch = c.inch;
    TMetafile metafile;
    LoadBytes(metafile, BuildMetafile(layout));
    EXPECT_EQ(metafile.Width(), c.width);
    EXPECT_EQ(metafile.Height(), c.height);
    EXPECT_EQ(metafile.Inch(), c.inch);
  }
}

TEST(Metafile, DrawsItsRecordsIntoItsRectangle) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(format);
    TMetafile metafile;
    LoadBytes(metafile, BuildMetafile());
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(150, 70);
    bitmap.Canvas().Brush.Color = clLime;
    bitmap.Canvas().FillRect(Rect(0, 0, 150, 70));
    bitmap.Canvas().Draw(0, 0, metafile);
    ExpectDrawing(bitmap, clWhite);
    EXPECT_EQ(bitmap.GetPixelColor(100, 10), clLime);  // outside the metafile's rectangle
    EXPECT_EQ(bitmap.GetPixelColor(10, 50), clLime);
  }
}

TEST(Metafile, DrawScalesIntoTheRectangleAndClips) {
  TMetafile metafile;
  LoadBytes(metafile, BuildMetafile());
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(100, 60);
  // Twice the size, shifted partly off the bitmap: only the visible part is drawn.
  bitmap.Canvas().StretchDraw(Rect(-96, -48, 96, 48), metafile);
  EXPECT_TRUE(Near(bitmap.GetPixelColor(0, 0), kFill));  // centre of the rectangle
  EXPECT_EQ(bitmap.GetPixelColor(60, 20), clWhite);      // right of it
  EXPECT_EQ(bitmap.GetPixelColor(50, 55), clWhite);      // below the drawing
}

TEST(Metafile, PlainMetafilesAndMissingEndRecordsLoad) {
  TTestMetafile plain;
  plain.placeable = false;
  TMetafile metafile;
  LoadBytes(metafile, BuildMetafile(plain));
  EXPECT_GT(metafile.Width(), 0);
  EXPECT_GT(metafile.Height(), 0);
  EXPECT_EQ(metafile.Inch(), 0);

  TTestMetafile noEnd;
  noEnd.endRecord = false;
  TMetafile open;
  LoadBytes(open, BuildMetafile(noEnd));
  TBitmap bitmap;
  bitmap.Assign(open);
  EXPECT_EQ(bitmap.Width(), 96);
  ExpectDrawing(bitmap, clWhite);
}

TEST(Metafile, SaveWritesWhatWasLoaded) {
  const std::vector<uint8_t> bytes = BuildMetafile();
  TMetafile metafile;
  LoadBytes(metafile, bytes);
  TMemoryStream out;
  metafile.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), bytes);
  TMetafile copy;
  copy.Assign(metafile);
  EXPECT_EQ(copy.Width(), 96);
  EXPECT_EQ(copy.Height(), 48);
}

TEST(Metafile, BadDataIsRefusedAndChangesNothing) {
  const std::vector<uint8_t> good = BuildMetafile();
  std::vector<uint8_t> zeroInch = good;
  zeroInch[14] = zeroInch[15] = 0;
  std::vector<uint8_t> badVersion = good;
  badVersion[22 + 4] = 0x77;
  std::vector<uint8_t> longRecord = good;
  longRecord[22 + 18] = 0xFF;  // first record claims 65535 words
  longRecord[22 + 19] = 0xFF;
  std::vector<uint8_t> shortRecord = good;
  shortRecord[22 + 18] = 1;  // a record shorter than its own header
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"text", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 't', 'a', 'f', 'i', 'l', 'e'}},
      {"placeable header only", std::vector<uint8_t>(good.begin(), good.begin() + 22)},
      {"cut in a record", std::vector<uint8_t>(good.begin(), good.begin() + 63)},
      {"zero units per inch", zeroInch},
      {"unknown version", badVersion},
      {"record past the end", longRecord},
      {"record shorter than its header", shortRecord}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TMetafile metafile;
    LoadBytes(metafile, good);
    EXPECT_THROW(LoadBytes(metafile, bytes), EInvalidGraphic);
    EXPECT_EQ(metafile.Width(), 96);
    EXPECT_EQ(metafile.Height(), 48);
  }
}

// Polygons, ellipses, clipping, dashed pens and text make the gd device allocate
// more than the image itself; the sanitizer build checks that all of it is freed.
TEST(Metafile, ShapesClippingAndTextPlay) {
  TWmfBuilder body;
  body.Record(0x020B, {0, 0});
  body.Record(0x020C, {500, 1000});
  std::vector<int> brush = {0};
  body.Color(brush, clLime);
  brush.push_back(0);
  body.Record(0x02FC, brush);
  body.Record(0x012D, {0});
  std::vector<int> pen = {1, 1, 0};  // PS_DASH
  body.Color(pen, kLine);
  body.Record(0x02FA, pen);
  body.Record(0x012D, {1});
  body.Record(0x0416, {500, 500, 0, 0});                  // IntersectClipRect: left half
  body.Record(0x0324, {3, 100, 450, 500, 50, 900, 450});  // Polygon
  body.Record(0x0418, {300, 600, 200, 400});              // Ellipse
  body.Record(0x02FB, {40, 0, 0, 0, 400, 0, 0, 0, 0, 'A' | ('r' << 8), 'i' | ('a' << 8), 'l',
                       0});  // CreateFontIndirect "Arial"
  body.Record(0x012D, {2});
  body.Record(0x0521, {2, 'H' | ('i' << 8), 300, 100});  // TextOut
  body.Record(0x0000, {});
  TMetafile metafile;
  LoadBytes(metafile, WrapRecords(body, {}));
  TBitmap bitmap;
  bitmap.Assign(metafile);
  ASSERT_EQ(bitmap.Width(), 96);
  EXPECT_TRUE(Near(bitmap.GetPixelColor(30, 38), clLime));  // inside, left of the clip edge
  EXPECT_EQ(bitmap.GetPixelColor(66, 38), clWhite);         // inside, but clipped away
}

// Drawing time grows with the square of the pen width; a hostile width must not stall
// the player, and a capped pen still covers what it would.
TEST(Metafile, HugePenWidthsDrawQuickly) {
  for (int width : {0x7FFF, 0xFFFF}) {
    TTestMetafile layout;
    layout.penWidth = width;
    TMetafile metafile;
    LoadBytes(metafile, BuildMetafile(layout));
    TBitmap bitmap;
    bitmap.Assign(metafile);
    EXPECT_TRUE(Near(bitmap.GetPixelColor(48, 24), kLine));
    TMemoryStream saved;  // the file itself keeps its width
    metafile.SaveToStream(saved);
    EXPECT_EQ(saved.Bytes(), BuildMetafile(layout));
  }
}

// In the anisotropic and isotropic mapping modes the window fills a device area of
// libwmf's own choosing; the placeable frame still shows the whole window.
TEST(Metafile, PlaceableFrameShowsTheWholeWindowInEveryMappingMode) {
  for (int mode : {1, 7, 8}) {  // text, isotropic, anisotropic
    SCOPED_TRACE(mode);
    TTestMetafile layout;
    layout.mapMode = mode;
    TMetafile metafile;
    LoadBytes(metafile, BuildMetafile(layout));
    TBitmap bitmap;
    bitmap.Assign(metafile);
    ASSERT_EQ(bitmap.Width(), 96);
    ExpectDrawing(bitmap, clWhite);
    EXPECT_TRUE(Near(bitmap.GetPixelColor(70, 35), kFill));  // the lower right of the fill
    EXPECT_EQ(bitmap.GetPixelColor(90, 45), clWhite);
  }
}

// The placeable header's frame moved away from the records' window (as some writers
// store it): the frame gives the size, the window what fills it.
TEST(Metafile, TheRecordsWindowFillsAFrameStoredElsewhere) {
  std::vector<uint8_t> bytes = BuildMetafile();
  const auto word = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  const auto put = [&](size_t at, int value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  for (size_t at : {6, 10}) put(at, word(at) + 10866);  // left, right
  for (size_t at : {8, 12}) put(at, word(at) + 9154);   // top, bottom
  int checksum = 0;
  for (size_t at = 0; at < 20; at += 2) checksum ^= word(at);
  put(20, checksum);
  TMetafile metafile;
  LoadBytes(metafile, bytes);
  TBitmap bitmap;
  bitmap.Assign(metafile);
  ASSERT_EQ(bitmap.Width(), 96);
  ExpectDrawing(bitmap, clWhite);
}

// Records that each fill a frame of 8192 x 8192 pixels (a hundred rectangles: 6.7
// billion pixel operations, a minute of libwmf's time; or polygons that every row of
// the frame meets at 16000 edges) are played at a smaller size and stretched: the draw
// finishes in seconds (the alarm fails the test otherwise), within 1 GiB more address
// space than the process uses, and shows the fill.
[[noreturn]] void DrawFullFramesLimited(const std::vector<uint8_t>& bytes) {
  alarm(20);
  testing::LimitAddressSpace(1024);
  bool filled = false;
  try {
    TMetafile metafile;
    LoadBytes(metafile, bytes);
    TBitmap bitmap;
    bitmap.Assign(metafile);
    filled = bitmap.Width() == 8192 && Near(bitmap.GetPixelColor(4000, 4000), kFill) &&
             Near(bitmap.GetPixelColor(4000, 8000), kFill);
  } catch (const Exception&) {
  }
  std::exit(filled ? 0 : 1);
}

TEST(Metafile, DrawingCostIsBoundedBeforePlaying) {
  const auto withFill = [](const std::function<void(TWmfBuilder&)>& records) {
    TWmfBuilder body;
    std::vector<int> brush = {0};
    body.Color(brush, kFill);
    brush.push_back(0);
    body.Record(0x02FC, brush);
    body.Record(0x012D, {0});
    records(body);
    body.Record(0x0000, {});
    TTestMetafile layout;
    layout.right = layout.bottom = 8192;
    layout.inch = 96;
    return WrapRecords(body, layout);
  };
  // A hundred rectangles over the whole frame (1,468 bytes).
  const std::vector<uint8_t> rectangles = withFill([](TWmfBuilder& body) {
    for (int i = 0; i < 100; ++i) body.Record(0x041B, {8192, 8192, 0, 0});
  });
  // Polygons over the whole frame with 16000 points each, which every row meets.
  const std::vector<uint8_t> polygons = withFill([](TWmfBuilder& body) {
    std::vector<int> points = {16000};
    for (int i = 0; i < 8000; ++i) points.insert(points.end(), {0, i * 8192 / 7999});
    for (int i = 7999; i >= 0; --i) points.insert(points.end(), {8192, i * 8192 / 7999});
    for (int i = 0; i < 14; ++i) body.Record(0x0324, points);  // Polygon
  });
  for (const auto* bytes : {&rectangles, &polygons}) {
    ASSERT_LT(bytes->size(), 1u << 20);
    EXPECT_EXIT(DrawFullFramesLimited(*bytes), ::testing::ExitedWithCode(0), "");
  }
}

// Frames of hundreds of millions of pixels behind a hundred bytes of records (none, or
// one rectangle) are played at what the records can fill and stretched: the picture
// itself is all the memory the draw takes beyond a few megabytes, and it ends in seconds
// (the alarm fails the test otherwise).
[[noreturn]] void DrawBigFrameLimited(const std::vector<uint8_t>& bytes, int32_t width,
                                      int32_t height, bool rectangle) {
  alarm(20);
  const uint64_t pictureMiB = (uint64_t{3} * static_cast<uint32_t>(width) * height >> 20) + 1;
  testing::LimitAddressSpace(pictureMiB + 160);
  bool drawn = false;
  try {
    TMetafile metafile;
    LoadBytes(metafile, bytes);
    TBitmap bitmap;
    bitmap.Assign(metafile);
    const TColor middle = bitmap.GetPixelColor(width / 2, height / 2);
    drawn = bitmap.Width() == width && bitmap.Height() == height &&
            (rectangle ? Near(middle, kFill) : middle == clWhite) &&
            bitmap.GetPixelColor(width - 1, height - 1) == clWhite;
  } catch (const Exception&) {
  }
  std::exit(drawn ? 0 : 1);
}

TEST(Metafile, PicturesTheRecordsCannotFillArePlayedSmaller) {
  struct Case {
    int width, height;
    bool rectangle;
    size_t bytes;
  } cases[] = {{16384, 16384, false, 66}, {26014, 8292, true, 102}, {11846, 11712, true, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TWmfBuilder body;
    body.Record(0x020B, {0, 0});               // SetWindowOrg
    body.Record(0x020C, {c.height, c.width});  // SetWindowExt (y, x)
    if (c.rectangle) {
      std::vector<int> brush = {0};
      body.Color(brush, kFill);
      brush.push_back(0);
      body.Record(0x02FC, brush);  // CreateBrushIndirect
      body.Record(0x012D, {0});    // SelectObject
      body.Record(0x041B, {c.height * 3 / 4, c.width * 3 / 4, c.height / 4, c.width / 4});
    }
    body.Record(0x0000, {});
    TTestMetafile layout;
    layout.right = c.width;
    layout.bottom = c.height;
    layout.inch = 96;
    const std::vector<uint8_t> bytes = WrapRecords(body, layout);
    ASSERT_EQ(bytes.size(), c.bytes);
    EXPECT_EXIT(DrawBigFrameLimited(bytes, c.width, c.height, c.rectangle),
                ::testing::ExitedWithCode(0), "");
  }
}

// libwmf's own examples in anisotropic mode (a banner and a test sheet), a formula and
// Pillow's drawing, whose records draw past their window, against
// ImageMagick's rendering: both brought down to 8 x 8 grey cells, which shows where the
// drawing lies (an enlarged corner differs by far more) but not the fonts each uses.
TEST(Metafile, CorpusExamplesShowTheWholePictureAsImageMagickDoes) {
  const fs::path folder = fs::path(TREL_CORPUS_DIR) / "external" / "libwmf" / "examples";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  if (std::system("convert -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's convert is not installed";
  const fs::path dir = fs::temp_directory_path() / ("trel_wmf_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto cells = [&](const std::string& input, const std::string& name) {
    const std::string raw = (dir / (name + ".gray")).string();
    const std::string command = "convert '" + input + "' -resize '8x8!' -colorspace gray " +
                                "-depth 8 'gray:" + raw + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::vector<uint8_t>();
    std::ifstream in(raw, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  // drawing.wmf and formula3.wmf draw past their window: the drawing is shown whole.
  const fs::path drawing = folder / "../../pillow/Tests/images/drawing.wmf";
  for (const fs::path& path :
       {folder / "Eg.wmf", folder / "fulltest.wmf", folder / "formula3.wmf", drawing}) {
    const std::string name = path.stem().string();
    SCOPED_TRACE(name);
    const std::string file = path.string();
    TMetafile metafile;
    metafile.LoadFromFile(file);
    TBitmap ours;
    ours.Assign(metafile);
    const std::string ourFile = (dir / (name + ".bmp")).string();
    ours.SaveToFile(ourFile);
    const std::vector<uint8_t> mine = cells(ourFile, name + "-ours");
    const std::vector<uint8_t> theirs = cells(file, name + "-magick");
    ASSERT_EQ(mine.size(), 64u);
    ASSERT_EQ(theirs.size(), 64u);
    int total = 0;
    for (size_t i = 0; i < 64; ++i) total += std::abs(mine[i] - theirs[i]);
    EXPECT_LE(total / 64, 14) << "mean difference of the grey cells";  // a corner: 19 to 58
  }
  fs::remove_all(dir);
}

// Bytes changed all over a valid file: every outcome is a picture or EInvalidGraphic.
TEST(Metafile, CorruptedBytesNeverCrash) {
  const std::vector<uint8_t> good = BuildMetafile();
  for (size_t pos = 0; pos < good.size(); ++pos) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bytes = good;
      bytes[pos] = value;
      TMetafile metafile;
      try {
        LoadBytes(metafile, bytes);
        TBitmap bitmap;
        bitmap.SetSize(std::min(metafile.Width(), 200), std::min(metafile.Height(), 200));
        bitmap.Canvas().Draw(0, 0, metafile);
      } catch (const EInvalidGraphic&) {
      }
    }
  }
}

TEST(Metafile, IsRegisteredAndLoadsThroughTheDispatcher) {
  const TFileFormat* format = TPicture::FindFormat("wmf");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "Metafiles");
  EXPECT_EQ(format->Create()->ClassName(), "TMetafile");

  const fs::path path = fs::temp_directory_path() / "trel_metafile_dispatch.WMF";
  {
    TMemoryStream stream;
    const std::vector<uint8_t> bytes = BuildMetafile();
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SaveToFile(path.string());
  }
  // The bitmap keeps its pixel format and gets the metafile's size and drawing.
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(5, 5);
  LoadAnyImageToBMP(bitmap, path.string(), false, 0, 0);
  fs::remove(path);
  EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
  ASSERT_EQ(bitmap.Width(), 96);
  ASSERT_EQ(bitmap.Height(), 48);
  EXPECT_EQ(GetProcessedWidth(), 96);
  EXPECT_EQ(GetProcessedHeight(), 48);
  EXPECT_TRUE(Near(bitmap.GetPixelColor(48, 24), kFill));
}

}  // namespace
}  // namespace trel
