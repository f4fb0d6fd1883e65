// trel info and trel convert across every format the library both reads and writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <trel/colors/trel_colors.h>
#include <trel/fileutils/io_files.h>
#include "cli_test_support.h"
#include "support/jpeg_exif.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::ReadFile;
using testing::RunTool;

const std::vector<std::string> kFormats = {"bmp", "jpg", "png", "tif", "tga", "pcx"};

std::string InfoLine(const std::string& path) {
  TBitmap bitmap;
  testing::LoadImageFile(path, bitmap);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", CRC32File(path));
  return path + "\t" + std::to_string(bitmap.Width()) + "\t" + std::to_string(bitmap.Height()) +
         "\t" + GetPixelformatString(bitmap.PixelFormat()) + "\t" + crc + "\n";
}

class ToolConvert : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

// The tool writes exactly the file the library writes from the same loaded image, and
// trel info describes it as the library sees it.
TEST_P(ToolConvert, WritesWhatTheLibraryWrites) {
  const auto& [from, to] = GetParam();
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 37, 23, 2);
  std::string input = dir.File("in." + from);
  testing::SaveImage(image, input);
  ASSERT_GT(ReadFile(input).size(), 0u) << "the library writes no ." << from;

  std::string output = dir.File("out." + to), reference = dir.File("ref." + to);
  auto run = RunTool({"convert", input, output});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  TBitmap loaded;
  testing::LoadImageFile(input, loaded);
  testing::SaveImage(loaded, reference);
  EXPECT_EQ(ReadFile(output), ReadFile(reference));

  auto info = RunTool({"info", input, output});
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_EQ(info.Out, InfoLine(input) + InfoLine(output));
}

INSTANTIATE_TEST_SUITE_P(Pairs, ToolConvert,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::ValuesIn(kFormats)),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_to_" + std::get<1>(info.param);
                         });

// --quality sets the JPEG compression quality of the outputs.
TEST(ToolConvertTypes, JpegQuality) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 40, 40);
  testing::SaveImage(image, dir.File("in.bmp"));
  auto run = RunTool({"convert", dir.File("in.bmp"), dir.File("q.jpg"), "--quality", "35"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  TBitmap loaded;
  testing::LoadImageFile(dir.File("in.bmp"), loaded);
  defJPEGQualityRange = 35;
  testing::SaveImage(loaded, dir.File("ref.jpg"));
  defJPEGQualityRange = 90;
  EXPECT_EQ(ReadFile(dir.File("q.jpg")), ReadFile(dir.File("ref.jpg")));
  EXPECT_EQ(RunTool({"convert", dir.File("in.bmp"), dir.File("x.jpg"), "--quality", "0"}).ExitCode,
            2);
}

// --auto-orient turns a photo upright as its EXIF orientation says before the operation
// (here an orientation 6 photo, stored a quarter turn anticlockwise); without it the
// pixels stay as stored.
TEST(ToolConvertTypes, AutoOrientTurnsPhotosUpright) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 40, 24);
  testing::SaveImage(image, dir.File("plain.jpg"));
  const std::string plain = ReadFile(dir.File("plain.jpg"));
  const std::vector<uint8_t> bytes(plain.begin(), plain.end());
  const std::vector<uint8_t> tagged =
      testing::WithSegment(bytes, testing::ExifOrientationSegment(6, false));
  testing::WriteFile(dir.File("photo.jpg"), std::string(tagged.begin(), tagged.end()));
  TBitmap stored, expected;
  testing::LoadImageFile(dir.File("photo.jpg"), stored);
  expected.Assign(stored);
  ApplyImgOrientation(expected, 6);

  ASSERT_EQ(RunTool({"convert", dir.File("photo.jpg"), dir.File("upright.bmp"), "--auto-orient"})
                .ExitCode,
            0);
  ASSERT_EQ(RunTool({"convert", dir.File("photo.jpg"), dir.File("as-stored.bmp")}).ExitCode, 0);
  TBitmap upright, asStored;
  testing::LoadImageFile(dir.File("upright.bmp"), upright);
  testing::LoadImageFile(dir.File("as-stored.bmp"), asStored);
  EXPECT_EQ(upright.Width(), 24);
  EXPECT_EQ(upright.Height(), 40);
  EXPECT_TRUE(testing::SamePixels(expected, upright)) << "turned upright";
  EXPECT_TRUE(testing::SamePixels(stored, asStored)) << "as stored";
}

// The long names read as the short ones: a .jpeg the tool wrote, a .tiff as scanners and
// other programs name their files. --auto-orient reads the orientation of each photo
// itself, so a .jpeg after a turned .jpg in one run stays as stored.
TEST(ToolConvertTypes, LongExtensionsReadLikeShortOnes) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 40, 24);
  testing::SaveImage(image, dir.File("in.bmp"));
  ASSERT_EQ(RunTool({"convert", dir.File("in.bmp"), dir.File("photo.jpeg")}).ExitCode, 0);
  ASSERT_EQ(RunTool({"convert", dir.File("in.bmp"), dir.File("scan.tif")}).ExitCode, 0);
  testing::WriteFile(dir.File("photo.jpg"), ReadFile(dir.File("photo.jpeg")));
  testing::WriteFile(dir.File("scan.tiff"), ReadFile(dir.File("scan.tif")));
  for (const char* stem : {"photo", "scan"}) {
    const std::string base = dir.File(stem);
    const std::string shortName = base + (stem[0] == 'p' ? ".jpg" : ".tif");
    const std::string longName = base + (stem[0] == 'p' ? ".jpeg" : ".tiff");
    auto run = RunTool({"convert", longName, base + "-long.bmp"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_EQ(RunTool({"convert", shortName, base + "-short.bmp"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(base + "-long.bmp"), ReadFile(base + "-short.bmp")) << longName;
  }

  const std::string plain = ReadFile(dir.File("photo.jpg"));
  const std::vector<uint8_t> tagged = testing::WithSegment(
      std::vector<uint8_t>(plain.begin(), plain.end()), testing::ExifOrientationSegment(6, false));
  testing::WriteFile(dir.File("turned.jpg"), std::string(tagged.begin(), tagged.end()));
  testing::WriteFile(dir.File("turned2.jpeg"), std::string(tagged.begin(), tagged.end()));
  const std::string out = dir.File("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  auto batch = RunTool({"convert", "-o", out, "--format", "bmp", "--auto-orient",
                        dir.File("turned.jpg"), dir.File("photo.jpeg"), dir.File("turned2.jpeg")});
  ASSERT_EQ(batch.ExitCode, 0) << batch.Err;
  for (const auto& [name, width] :
       {std::pair{"turned.bmp", 24}, std::pair{"photo.bmp", 40}, std::pair{"turned2.bmp", 24}}) {
    TBitmap loaded;
    testing::LoadImageFile(out + "/" + name, loaded);
    EXPECT_EQ(loaded.Width(), width) << name;
  }
}

// Palette images keep their depth through formats that store it.
TEST(ToolInfo, ReportsPaletteDepth) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 16, 12);
  image.SetPixelFormat(pf8bit);
  testing::SaveImage(image, dir.File("p.bmp"));
  auto run = RunTool({"convert", dir.File("p.bmp"), dir.File("p.png")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  auto info = RunTool({"info", dir.File("p.png")});
  EXPECT_EQ(info.Out, InfoLine(dir.File("p.png")));
  EXPECT_NE(info.Out.find("\t8 bit\t"), std::string::npos) << info.Out;
}

// Files that cannot be read are named, the others still reported, exit status 1.
TEST(ToolInfo, UnreadableFilesAmongGoodOnes) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 6, 6);
  testing::SaveImage(image, dir.File("a.bmp"));
  testing::WriteFile(dir.File("notes.txt"), "text");
  testing::WriteFile(dir.File("empty.tga"), "");
  auto run = RunTool({"info", dir.File("missing.bmp"), dir.File("a.bmp"), dir.File("notes.txt"),
                      dir.File("empty.tga")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, InfoLine(dir.File("a.bmp")));
  for (const char* name : {"missing.bmp", "notes.txt", "empty.tga"})
    EXPECT_NE(run.Err.find(name), std::string::npos) << name << "\n" << run.Err;
}

// An output type the library cannot write is refused before anything is written.
TEST(ToolConvertTypes, UnwritableOutputTypeIsBadUsage) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 6, 6);
  testing::SaveImage(image, dir.File("a.bmp"));
  for (const char* name : {"out.wmf", "out.pcd", "out"}) {
    auto run = RunTool({"convert", dir.File("a.bmp"), dir.File(name)});
    EXPECT_EQ(run.ExitCode, 2) << name;
  }
  EXPECT_EQ(testing::FolderNames(dir.Path()), std::vector<std::string>{"a.bmp"});
}

}  // namespace
}  // namespace trel
