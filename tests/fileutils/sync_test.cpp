// Directory and tree synchronisation, the trash, drives and the dispatcher's checksum.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <trel/core/trel_basedef.h>
#include <trel/fileutils/io_files.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/graphics.h>
#include <trel/platform/sysutils.h>
#include "fileutils_testdir.h"

namespace trel {
namespace {

// The trash of this test program lives in a temporary home, set before anything asks
// GLib for the user's folders (it reads them once), so the real trash stays untouched.
class TrashHome : public ::testing::Environment {
 public:
  // Returns the pointer by reference so SetUp and TearDown can assign it. It is null before SetUp
  // and after TearDown, so only code running inside a test may dereference it.
  static TempDir*& Home() {
    static TempDir* home = nullptr;
    return home;
  }
  void SetUp() override {
    Home() = new TempDir();
    setenv("HOME", Home()->Root().c_str(), 1);
    // GLib keeps the user's trash under XDG_DATA_HOME, which is why the trash tests look in
    // data/Trash below this home.
    setenv("XDG_DATA_HOME", Home()->Path("data").c_str(), 1);
  }
  void TearDown() override {
    delete Home();
    Home() = nullptr;
  }
};
// Registration has to happen before the tests run, and initialising this constant does that.
// Googletest takes ownership of the environment, so nothing here may delete it.
const auto* const kTrashHome = ::testing::AddGlobalTestEnvironment(new TrashHome);

class SyncTest : public ::testing::Test {
 protected:
  // This setting outlives a single test, so it is zeroed before each one to keep a value left by
  // an earlier test from leaking in.
  void SetUp() override { amOvrAll = 0; }
  TempDir dir;
  // Declared after dir, so it is destroyed first, while the temporary directory still exists. One
  // test below changes into that directory.
  CwdGuard cwd;
};

// Lists everything below root as sorted relative paths, directories ending in a slash. The
// iteration order is unspecified, so comparisons need the sort. Root must come without a trailing
// slash, because its length plus one separator is cut off: with root "/t/one", "/t/one/sub"
// becomes "sub/".
std::vector<std::string> Listing(const std::string& root) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    names.push_back(e.path().string().substr(root.size() + 1) + (e.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

TEST_F(SyncTest, DirectoriesBothWaysMakeTheUnion) {
  dir.Write("one/a.txt", "a1");
  dir.Write("one/both.txt", "from one");
  dir.Write("one/skip.dat", "x");
  dir.Write("two/b.txt", "b2");
  dir.Write("two/both.txt", "from two");
  ScriptedDialogs dialogs;
  std::vector<int32_t> positions;
  SyncTwoDirectories(dir.Path("one"), dir.Path("two"), "*.txt", {ftNormal}, syBoth,
                     [&](int32_t lo, int32_t hi, int32_t pos) {
                       EXPECT_EQ(lo, 0);
                       // Packs both numbers into one: 101 means hi 1, pos 1. The second pass also
                       // expects hi 1, so it counts b.txt and both.txt but not the a.txt that the
                       // first pass has just copied into the directory.
                       positions.push_back(hi * 100 + pos);
                       return true;
                     });
  EXPECT_EQ(Listing(dir.Path("one")), (Names{"a.txt", "b.txt", "both.txt", "skip.dat"}));
  EXPECT_EQ(Listing(dir.Path("two")), (Names{"a.txt", "b.txt", "both.txt"}));
  // Files on both sides are neither compared nor copied.
  EXPECT_EQ(dir.Read("one/both.txt"), "from one");
  EXPECT_EQ(dir.Read("two/both.txt"), "from two");
  EXPECT_EQ(dir.Read("two/a.txt"), "a1");
  // One report after each file of each pass: (0, count - 1, index).
  EXPECT_EQ(positions, (std::vector<int32_t>{100, 101, 100, 101}));
}

TEST_F(SyncTest, DirectoryModesAndStoppingCallback) {
  struct Row {
    TSyncMode mode;
    Names one, two;
  };
  const Row rows[] = {
      {sySrcToDst, {"a.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}},
      {syDstToSrc, {"a.txt", "b.txt", "c.txt"}, {"b.txt"}},
  };
  for (const Row& r : rows) {
    // A fresh directory pair for each row, so files copied by one mode cannot satisfy the next.
    TempDir d;
    d.Write("one/a.txt");
    d.Write("one/c.txt");
    d.Write("two/b.txt");
    SyncTwoDirectories(d.Path("one"), d.Path("two"), "*.*", {ftNormal}, r.mode, nullptr);
    EXPECT_EQ(Listing(d.Path("one")), r.one) << r.mode;
    EXPECT_EQ(Listing(d.Path("two")), r.two) << r.mode;
  }
  // A callback that answers false after the first file stops that pass only.
  dir.Write("one/a.txt");
  dir.Write("one/b.txt");
  dir.Write("one/c.txt");
  dir.Write("two/x.txt");
  dir.Write("two/y.txt");
  int calls = 0;
  SyncTwoDirectories(dir.Path("one"), dir.Path("two"), "*.*", {ftNormal}, syBoth,
                     [&](int32_t, int32_t, int32_t pos) {
                       ++calls;
                       // Positions start at 0, so this is false on the first call. The report
                       // follows the copy, so each pass has already copied one file when it stops:
                       // a.txt one way, x.txt the other. Two calls in total show that the second
                       // pass still ran.
                       return pos < 0;
                     });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Listing(dir.Path("two")), (Names{"a.txt", "x.txt", "y.txt"}));
  EXPECT_EQ(Listing(dir.Path("one")), (Names{"a.txt", "b.txt", "c.txt", "x.txt"}));
}

TEST_F(SyncTest, RelativeDirectoriesStayRelativeToTheCaller) {
  dir.Write("one/a.txt", "a");
  std::filesystem::create_directory(dir.Path("two"));
  // The names passed below are resolved against this directory, so the copy succeeds only if they
  // keep that meaning throughout the call.
  ASSERT_EQ(chdir(dir.Root().c_str()), 0);
  SyncTwoDirectories("one", "two", "*.*", {ftNormal}, sySrcToDst, nullptr);
  EXPECT_EQ(dir.Read("two/a.txt"), "a");
}

TEST_F(SyncTest, TreesBothWays) {
  dir.Write("one/a.txt", "a");
  dir.Write("one/sub/deep/d.txt", "d");
  dir.Write("one/same.txt", "one");
  dir.Write("two/other/o.txt", "o");
  dir.Write("two/same.txt", "two");
  dir.Write("two/sub/deep/d.txt", "kept");
  dir.Write("two/skip.bin", "s");
  // One root has a trailing slash and the other has none; both spellings must give the same
  // result.
  SyncTwoTrees(dir.Path("one"), dir.Path("two") + "/", "*.txt", {}, syBoth, nullptr);
  Names both{"a.txt", "other/", "other/o.txt", "same.txt", "sub/", "sub/deep/", "sub/deep/d.txt"};
  EXPECT_EQ(Listing(dir.Path("one")), both);
  // Index 4 is the sorted place of skip.bin, between same.txt and sub/. The mask leaves it out of
  // the copy, so it appears on this side only.
  both.insert(both.begin() + 4, "skip.bin");
  EXPECT_EQ(Listing(dir.Path("two")), both);
  EXPECT_EQ(dir.Read("one/same.txt"), "one");
  EXPECT_EQ(dir.Read("two/sub/deep/d.txt"), "kept");
  EXPECT_EQ(dir.Read("one/other/o.txt"), "o");
}

TEST_F(SyncTest, TreeCallbackComesBeforeEachFile) {
  dir.Write("one/a.txt");
  dir.Write("one/b.txt");
  dir.Write("one/s/c.txt");
  std::filesystem::create_directory(dir.Path("two"));
  std::vector<int32_t> seen;
  SyncTwoTrees(dir.Path("one"), dir.Path("two"), "", {}, sySrcToDst,
               [&](int32_t lo, int32_t hi, int32_t pos) {
                 EXPECT_EQ(lo, 0);
                 EXPECT_EQ(hi, 2);
                 seen.push_back(pos);
                 // True for position 0 and false for position 1. As the call precedes the copy,
                 // a.txt is copied, b.txt is not, and s/c.txt is never reached. The upper bound of
                 // 2 covers all three files of the tree, including the one in the subdirectory.
                 return pos < 1;
               });
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Listing(dir.Path("two")), (Names{"a.txt"}));
}

// ---- Trash ----

std::string ReadAll(const std::string& name) {
  // A file that cannot be opened reads as an empty string, so a missing trash entry shows up as a
  // failed comparison.
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SyncTest, DeleteToRecycleBinKeepsATrashRecord) {
  const std::string trash = TrashHome::Home()->Path("data/Trash");
  std::string name = dir.Write("Holiday Photo.jpg", "pixels");
  ASSERT_TRUE(DeleteToRecycleBin(name));
  EXPECT_FALSE(dir.Exists("Holiday Photo.jpg"));
  EXPECT_EQ(ReadAll(trash + "/files/Holiday Photo.jpg"), "pixels");
  std::string info = ReadAll(trash + "/info/Holiday Photo.jpg.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  // The trash record stores the path percent-encoded, so the space becomes %20. The root is used
  // as it stands and must therefore hold no character that needs escaping.
  std::string escaped = dir.Root() + "/Holiday%20Photo.jpg";
  EXPECT_NE(info.find("Path=" + escaped), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  // A second file of the same name gets its own entry; a missing file fails.
  dir.Write("Holiday Photo.jpg", "again");
  EXPECT_TRUE(DeleteToRecycleBin(dir.Path("Holiday Photo.jpg")));
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(trash + "/info")) entries += e.exists();
  // Counts the whole trash, which all tests of this program share. The number holds only while no
  // earlier test has trashed anything, so tests that do belong after this one.
  EXPECT_EQ(entries, 2);
  EXPECT_FALSE(DeleteToRecycleBin(dir.Path("missing.jpg")));
  EXPECT_FALSE(DeleteToRecycleBin(""));
}

TEST_F(SyncTest, DeleteFileToRecycleBin) {
  const std::string trash = TrashHome::Home()->Path("data/Trash");
  // A name no other test trashes, so the entry keeps it unchanged in the shared trash.
  std::string name = dir.Write("doc-to-trash.txt", "words");
  MakeReadOnly(name);
  int32_t mode = 0;
  ScriptedDialogs dialogs({mrYes, mrYes});  // "Delete ...?" and the read-only question
  EXPECT_TRUE(ExtDeleteFile(name, mode, true));
  EXPECT_EQ(dialogs.Asked.size(), 2u);
  EXPECT_FALSE(dir.Exists("doc-to-trash.txt"));
  EXPECT_EQ(ReadAll(trash + "/files/doc-to-trash.txt"), "words");
  EXPECT_TRUE(std::filesystem::exists(trash + "/info/doc-to-trash.txt.trashinfo"));
}

// ---- Drives ----

uint32_t FsId(const std::string& path) {
  struct statvfs v;
  // Zero stands for failure, the same value GetVolumeID is expected to give for a missing path.
  if (statvfs(path.c_str(), &v) != 0) return 0;
  auto id = static_cast<uint64_t>(v.f_fsid);
  // Folds the 64-bit id into 32 bits by XORing its halves: 0x0000000100000003 gives 2. An id that
  // fits in 32 bits stays unchanged. The serials in the drive table must be folded the same way to
  // match.
  return static_cast<uint32_t>(id ^ (id >> 32));
}

TEST_F(SyncTest, DriveTableHoldsTheMountedFileSystems) {
  GetDriveInfo();
  // Fatal, because the code below indexes entry 0.
  ASSERT_GE(drive_table_count, 1);
  ASSERT_LE(drive_table_count, 30);
  bool root = false;
  for (int32_t i = 0; i < drive_table_count; ++i) {
    const dtable_entry& e = drive_table[static_cast<size_t>(i)];
    EXPECT_EQ(e.drive[0], '/') << e.drive;
    EXPECT_EQ(e.serial, FsId(e.drive)) << e.drive;
    // Compares with every earlier entry, so no mount path may be listed twice.
    for (int32_t j = 0; j < i; ++j) EXPECT_NE(drive_table[static_cast<size_t>(j)].drive, e.drive);
    root = root || e.drive == "/";
  }
  EXPECT_TRUE(root);
  // The slot just past the last entry must have an empty path, which marks the end of the table.
  EXPECT_TRUE(drive_table[static_cast<size_t>(drive_table_count)].drive.empty());
  EXPECT_FALSE(IsVolumeAvailable("no such volume label 1234"));
  // A label that some entry has is found in any letter case.
  drive_table[0].label = "Backup";
  EXPECT_TRUE(IsVolumeAvailable("BACKUP"));
  // Re-reading an entry restores what the system reports.
  RetrieveDriveInfo(drive_table[0].drive[0]);
  EXPECT_EQ(drive_table[0].label, GetVolumeName(drive_table[0].drive));
  EXPECT_EQ(drive_table[0].serial, FsId(drive_table[0].drive));
}

TEST_F(SyncTest, VolumeQueries) {
  std::string file = dir.Write("f.txt", "x");
  uint32_t serial = 1;
  std::string label = "unchanged";
  EXPECT_TRUE(GetVolumeIDName(file, label, serial));
  // The file lies in this directory, so both must report the same file system.
  EXPECT_EQ(serial, FsId(dir.Root()));
  EXPECT_EQ(GetVolumeID(dir.Root()), serial);
  EXPECT_EQ(GetVolumeName(dir.Root()), label);
  // Known values show that a failed GetVolumeIDName leaves its outputs alone. The two single-value
  // queries have no success flag and answer 0 or an empty string instead.
  serial = 5;
  label = "kept";
  EXPECT_FALSE(GetVolumeIDName(dir.Path("missing/x"), label, serial));
  EXPECT_EQ(serial, 5u);
  EXPECT_EQ(label, "kept");
  EXPECT_EQ(GetVolumeID(dir.Path("missing")), 0u);
  EXPECT_EQ(GetVolumeName(dir.Path("missing")), "");

  std::string serialText, driveLabel;
  EXPECT_TRUE(IsDriveRemovable("/", serialText, driveLabel));
  EXPECT_EQ(serialText, std::to_string(FsId("/")));
  EXPECT_FALSE(driveLabel.empty());  // "*" when the volume has no label
  // Unlike GetVolumeIDName, this call overwrites both outputs on failure, replacing the values
  // from the successful call above.
  EXPECT_FALSE(IsDriveRemovable(dir.Path("missing"), serialText, driveLabel));
  EXPECT_EQ(serialText, "");
  EXPECT_EQ(driveLabel, "*");
}

// ---- The dispatcher's checksum ----

TEST_F(SyncTest, LoaderChecksumsEveryExistingFile) {
  // These nine digits are the standard CRC-32 check input, whose checksum is 0xCBF43926. They are
  // also no image, so one file serves both the decoding failure and the checksum.
  std::string text = dir.Write("digits.txt", "123456789");
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetWidth(3);
  bmp.SetHeight(2);
  std::string image = dir.Path("tiny.bmp");
  bmp.SaveToFile(image);
  // The switch is global, so its state is saved here and put back at the end for later tests.
  bool before = GetGenerateCRCState();
  SetGenerateCRCState(true);
  TBitmap loaded;
  // A file no codec reads is reported, and still checksummed.
  EXPECT_THROW(LoadAnyImageToBMP(loaded, text, false, 0, 0), EGraphicFormat);
  EXPECT_EQ(GetProcessedCRC(), 0xCBF43926u);
  LoadAnyImageToBMP(loaded, image, false, 0, 0);
  EXPECT_EQ(GetProcessedCRC(), CRC32File(image));
  // Rules out the comparison above passing because both sides are zero.
  EXPECT_NE(GetProcessedCRC(), 0u);
  EXPECT_THROW(LoadAnyImageToBMP(loaded, dir.Path("missing.bmp"), false, 0, 0), EGraphicFormat);
  // A missing file must clear the checksum left by the previous image.
  EXPECT_EQ(GetProcessedCRC(), 0u);
  SetGenerateCRCState(false);
  EXPECT_THROW(LoadAnyImageToBMP(loaded, text, false, 0, 0), EGraphicFormat);
  // With the switch off, the same text must leave 0 here instead of its checksum.
  EXPECT_EQ(GetProcessedCRC(), 0u);
  SetGenerateCRCState(before);
}

}  // namespace
}  // namespace trel
