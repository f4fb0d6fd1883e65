// Saving files: the checked close, the replacement through a temporary, and reads that
// refuse pipes and devices instead of waiting on them.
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

#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>
#include <trel/platform/jpeg.h>
#include "support/bounded_run.h"
#include "support/file_size_limit.h"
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

bool HasDevFull() {
  struct stat info {};
  return stat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode) && access("/dev/full", W_OK) == 0;
}

const std::string kNoSpace = std::strerror(ENOSPC);

// Each way the platform layer saves a file, given the number of bytes to write.
struct TSaver {
  const char* Name;
  std::function<void(const std::string& fileName, size_t bytes)> Save;
};

void SaveBitmapOfAbout(TGraphic& graphic, size_t bytes) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(64, static_cast<int32_t>(std::max<size_t>(1, bytes / 192)));
  graphic.Assign(bitmap);
}

std::vector<TSaver> Savers() {
  return {
      {"FileSaveStream",
       [](const std::string& name, size_t bytes) {
         TFileSaveStream stream(name);
         stream.WriteBuffer(std::string(bytes, 'x').data(), static_cast<int64_t>(bytes));
         stream.Commit();
       }},
      {"MemoryStream",
       [](const std::string& name, size_t bytes) {
         TMemoryStream memory;
         memory.SetSize(static_cast<int64_t>(bytes));
         memory.SaveToFile(name);
       }},
      {"StringList",
       [](const std::string& name, size_t bytes) {
         TStringList list;
         list.Add(std::string(bytes, 'y'));
         list.SaveToFile(name);
       }},
      {"Bitmap",
       [](const std::string& name, size_t bytes) {
         TBitmap bitmap;
         SaveBitmapOfAbout(bitmap, bytes);
         bitmap.SaveToFile(name);
       }},
      {"JPEGImage",
       [](const std::string& name, size_t bytes) {
         TJPEGImage jpeg;
         SaveBitmapOfAbout(jpeg, bytes * 8);
         jpeg.SaveToFile(name);
       }},
  };
}

// A full disk shows at the last flush for a small file and during the writes for a large
// one; both are a write error with the system's message, for every way of saving.
TEST(FullDisk, EverySaveReportsTheSystemsMessage) {
  if (!HasDevFull()) GTEST_SKIP() << "/dev/full is not available";
  for (const TSaver& saver : Savers()) {
    for (size_t bytes : {size_t{100}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(saver.Name) + ", " + std::to_string(bytes) + " bytes");
      try {
        saver.Save("/dev/full", bytes);
        ADD_FAILURE() << "saving to a full disk succeeded";
      } catch (const EWriteError& e) {
        EXPECT_NE(e.Message().find(kNoSpace), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("/dev/full"), std::string::npos) << e.Message();
      }
    }
  }
  struct stat info {};
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "a device is written, never replaced";
}

// The plain file stream reports a failed flush from Close(), and again when asked once
// more, instead of letting its destructor drop it.
TEST(FullDisk, FileStreamCloseRaises) {
  if (!HasDevFull()) GTEST_SKIP() << "/dev/full is not available";
  TFileStream stream("/dev/full", fmOpenWrite);
  stream.WriteBuffer("abc", 3);
  EXPECT_THROW(stream.Close(), EWriteError);
  EXPECT_THROW(stream.Close(), EWriteError);
  EXPECT_EQ(stream.Write("d", 1), 0) << "a closed stream moves nothing";
}

// A save cut short by a file size limit (a write error, the signal ignored) leaves the
// old file byte for byte and no temporary; the limit is lifted afterwards.
TEST(FailedSave, OldFileStaysAndNoTemporaryIsLeft) {
  for (const TSaver& saver : Savers()) {
    SCOPED_TRACE(saver.Name);
    testing::TempDir dir;
    std::string name = dir.File("kept.bin");
    saver.Save(name, 100);
    std::string before = Contents(name);
    ASSERT_FALSE(before.empty());
    {
      testing::FileSizeLimit limit(4096);
      EXPECT_THROW(saver.Save(name, size_t{1} << 20), EWriteError);
    }
    EXPECT_EQ(Contents(name), before);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"kept.bin"});
  }
}

TEST(FailedSave, UnfinishedStreamLeavesNothing) {
  testing::TempDir dir;
  std::string name = dir.File("old.txt");
  std::ofstream(name) << "old";
  {
    TFileSaveStream stream(name);
    EXPECT_NE(stream.TemporaryName(), "");
    EXPECT_EQ(stream.TemporaryName().rfind(dir.Path() + "/.", 0), 0u) << "beside the file";
    stream.WriteBuffer("new", 3);
  }
  EXPECT_EQ(Contents(name), "old");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"old.txt"});
  EXPECT_THROW(TFileSaveStream(dir.File("missing/x.txt")), EFCreateError);
  EXPECT_THROW(TFileSaveStream(dir.Path()), EFCreateError) << "a folder is no file";
}

// The new file keeps the old one's permission bits but never its set-id bits; a new
// file has the mode the umask leaves; a link stays and the file it names is replaced,
// unless the caller asks for the link itself to be replaced.
TEST(Replacement, ModesAndLinks) {
  testing::TempDir dir;
  std::string name = dir.File("mode.bin");
  TStringList list;
  list.Add("one");
  list.SaveToFile(name);
  mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);

  ASSERT_EQ(chmod(name.c_str(), 06741), 0);
  list.SaveToFile(name);
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0741u);

  std::string link = dir.File("link.bin");
  ASSERT_EQ(symlink("mode.bin", link.c_str()), 0);
  list.Add("two");
  list.SaveToFile(link);
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(Contents(name), "one\ntwo\n");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"link.bin", "mode.bin"}));

  // Asked to, the stream puts a new file in the link's place and leaves the other alone.
  TFileSaveStream replacing(link, TFileSaveStream::lpReplaceLinks);
  replacing.WriteBuffer("new", 3);
  replacing.Commit();
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
  EXPECT_EQ(Contents(link), "new");
  EXPECT_EQ(Contents(name), "one\ntwo\n");
}

// Every reader opens without waiting and refuses what is not a regular file; a pipe
// with no writer would otherwise block the open (and one with a writer the read) forever.
TEST(NonRegularFiles, ReadersRefusePipesAndDevices) {
  testing::TempDir dir;
  std::string fifo = dir.File("pipe.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::pair<const char*, std::function<void(const std::string&)>>> readers = {
      {"FileStream", [](const std::string& n) { TFileStream(n, fmOpenRead); }},
      {"MemoryStream", [](const std::string& n) { TMemoryStream().LoadFromFile(n); }},
      {"StringList", [](const std::string& n) { TStringList().LoadFromFile(n); }},
      {"Bitmap", [](const std::string& n) { TBitmap().LoadFromFile(n); }},
  };
  for (const auto& [reader, load] : readers) {
    for (const std::string& name : {fifo, std::string("/dev/zero")}) {
      SCOPED_TRACE(std::string(reader) + " " + name);
      std::string result = testing::RunWithin(10, [&, &load = load] {
        try {
          load(name);
        } catch (const EFOpenError& e) {
          return e.Message();
        }
        return std::string("no error");
      });
      EXPECT_NE(result.find("not a regular file"), std::string::npos) << result;
    }
  }
  std::string error;
  EXPECT_EQ(OpenRegularFileForReading(fifo, error), -1);
  EXPECT_EQ(error, "not a regular file");
  EXPECT_EQ(OpenRegularFileForReading(dir.File("none"), error), -1);
  EXPECT_EQ(error, std::strerror(ENOENT));
}

}  // namespace
}  // namespace trel
