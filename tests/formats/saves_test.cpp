// Saving through the dispatcher and the codec objects: a failed save raises with the
// system's message and leaves an existing file as it was; empty bitmaps are refused;
// loading a pipe fails at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_metadata.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include "support/address_space.h"
#include "support/bounded_run.h"
#include "support/file_size_limit.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

std::string Contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Picture(TBitmap& bitmap, int32_t width, int32_t height) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      bitmap.ScanLine(y)[3 * x + (x + y) % 3] = static_cast<uint8_t>(x * 7 + y * 3);
}

// Every way of saving an image: the dispatcher by extension and the codec objects that
// have a SaveToFile of their own.
struct TImageSaver {
  std::string Name;
  std::string Ext;
  std::function<void(TBitmap&, const std::string&)> Save;
};

template <class TCodec>
std::function<void(TBitmap&, const std::string&)> ThroughCodec() {
  return [](TBitmap& bitmap, const std::string& name) {
    TCodec codec;
    codec.AssignBitmap(bitmap);
    codec.SaveToFile(name);
  };
}

std::vector<TImageSaver> ImageSavers() {
  std::vector<TImageSaver> savers;
  for (const char* ext : {".bmp", ".jpg", ".png", ".tif", ".tga", ".pcx"})
    savers.push_back({std::string("Any") + ext, ext, [](TBitmap& bitmap, const std::string& n) {
                        SaveBMPToAnyFile(bitmap, n, 0, 0);
                      }});
  savers.push_back({"TIFFFile", ".tif", ThroughCodec<TTIFFFile>()});
  savers.push_back({"TGAFile", ".tga", ThroughCodec<TTGAFile>()});
  savers.push_back({"PCXFile", ".pcx", ThroughCodec<TPCXFile>()});
  return savers;
}

// /dev/full through a link that carries the extension: a small image fails at the last
// flush, a large one during the writes.
TEST(ImageSaves, FullDiskRaisesTheSystemsMessage) {
  struct stat info {};
  if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode))
    GTEST_SKIP() << "/dev/full is not available";
  testing::TempDir dir;
  for (const TImageSaver& saver : ImageSavers()) {
    std::string link = dir.File("full" + saver.Name + saver.Ext);
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    for (int32_t size : {4, 600}) {
      SCOPED_TRACE(saver.Name + " " + std::to_string(size));
      TBitmap bitmap;
      Picture(bitmap, size, size);
      try {
        saver.Save(bitmap, link);
        ADD_FAILURE() << "saving to a full disk succeeded";
      } catch (const EWriteError& e) {
        EXPECT_NE(e.Message().find(std::strerror(ENOSPC)), std::string::npos) << e.Message();
      }
    }
  }
}

// A save that fails part-way (a write error) or before it starts (an empty bitmap)
// leaves the old file byte for byte and nothing else in the folder.
TEST(ImageSaves, FailureKeepsTheOldFile) {
  for (const TImageSaver& saver : ImageSavers()) {
    SCOPED_TRACE(saver.Name);
    testing::TempDir dir;
    std::string name = dir.File("keep" + saver.Ext);
    TBitmap small, large;
    Picture(small, 8, 8);
    Picture(large, 700, 700);
    saver.Save(small, name);
    std::string before = Contents(name);
    ASSERT_FALSE(before.empty());
    {
      testing::FileSizeLimit limit(4096);
      EXPECT_THROW(saver.Save(large, name), EWriteError);
    }
    for (auto [width, height] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
      TBitmap empty;
      empty.SetPixelFormat(pf24bit);
      empty.SetSize(width, height);
      try {
        saver.Save(empty, name);
        ADD_FAILURE() << "an empty bitmap was saved";
      } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Cannot save an empty bitmap");
      }
    }
    EXPECT_EQ(Contents(name), before);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"keep" + saver.Ext});
  }
}

// A pipe named like an image is refused at once, whatever the error switch says.
// Peak memory of a save of a 4000 x 3000 noise picture, in files of the save's size, with
// or without blocks to embed; measured in a child of its own, above the allocator's largest
// mmap threshold (32 MiB), so that freed buffers leave the resident memory at once.
std::string SavePeakInFiles(const std::string& file, bool blocks) {
  return testing::RunWithin(120, [&] {
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(4000, 3000);
    uint32_t seed = 1;
    for (int32_t y = 0; y < picture.Height(); ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (int64_t i = 0; i < 3 * int64_t{picture.Width()}; ++i)
        row[i] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    }
    if (blocks) SaveImgMetadata.ICCProfile.assign(4000, 0x41);  // carried as it is
    const int64_t peak = testing::PeakMemoryOf([&] { SaveBMPToAnyFile(picture, file, 0, 0); });
    const auto size = static_cast<double>(std::filesystem::file_size(file));
    return peak < 0 ? std::string("unknown") : std::to_string(peak / size);
  });
}

// Embedding blocks holds the file a few times at most: the encoder's bytes (which exiv2
// reads in place), the file exiv2 writes beside them and the slack of exiv2's growing
// buffer; nothing else is copied (a copy more would pass 4 files). The save without
// blocks streams to the file and holds only the encoder's pieces in flight.
TEST(ImageSaves, EmbeddingBlocksHoldsTheFileAFewTimesAtMost) {
  if (testing::kAddressSanitizer || testing::kThreadSanitizer)
    GTEST_SKIP() << "the sanitizer's memory says nothing here";
  testing::TempDir dir;
  for (const char* ext : {".tif", ".png"}) {
    SCOPED_TRACE(ext);
    const std::string file = dir.File(std::string("blocks") + ext);
    const std::string plain = SavePeakInFiles(file, false);
    const std::string embedded = SavePeakInFiles(file, true);
    if (plain == "unknown" || embedded == "unknown")
      GTEST_SKIP() << "the system cannot reset the peak memory";
    EXPECT_LT(std::stod(embedded), 3.75) << "files with blocks: " << embedded;
    EXPECT_LT(std::stod(plain), 1.5) << "files without blocks: " << plain;
  }
}

TEST(ImageLoads, PipeIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  for (const char* ext : {".bmp", ".jpg", ".png", ".tif", ".tga", ".pcx", ".pcd", ".wmf"}) {
    std::string fifo = dir.File(std::string("pipe") + ext);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (bool raise : {true, false}) {
      SCOPED_TRACE(std::string(ext) + (raise ? " raising" : " collecting"));
      std::string result = testing::RunWithin(10, [&] {
        TRELRaiseErrors = raise;
        TBitmap bitmap;
        LoadAnyImageToBMP(bitmap, fifo, false, 0, 0);
        return std::string("returned");
      });
      EXPECT_NE(result, "timed out");
    }
  }
}

}  // namespace
}  // namespace trel
