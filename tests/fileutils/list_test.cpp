// File record lists, masks, attributes, times, look-ups and tree scans.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <trel/fileutils/io_files.h>
#include <trel/platform/sysutils.h>
#include "fileutils_testdir.h"
#include "support/unprivileged.h"

namespace trel {
namespace {

// Fixture for the tests that need real files. ReadFiles leaves the process in the folder it has
// read, as ReadFilesTwoMasksInMaskOrder checks, so a test can end with the temporary folder as its
// current directory. That is why a guard for the working directory stands beside the folder.
class ListTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after dir on purpose: members are destroyed in reverse order, so this guard ends
  // while the temporary folder still exists. Swapping the two lines would remove the folder while
  // the process may still stand in it.
  CwdGuard cwd;
};

// Collects the names by index, so a comparison with the result checks the order of the records as
// well as which ones are there.
std::vector<std::string> Names(const TFileRecList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.GetFileName(i));
  return names;
}

std::vector<std::string> Strings(const TStringList& list) {
  std::vector<std::string> s;
  for (int32_t i = 0; i < list.Count(); ++i) s.push_back(list[i]);
  return s;
}

// Sets the modification time to a local date and time (nanoseconds added).
void SetLocalMTime(const std::string& name, int y, int mo, int d, int h, int mi, int s,
                   long nsec = 0) {
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0, so May 2020 becomes 120 and 4.
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving applies on that date. With the 0
  // left by the initialiser, a summer date would come out an hour off in zones that have it.
  t.tm_isdst = -1;
  struct timespec times[2];
  // Access and modification time get the same value; AccessorsAndOutOfRange relies on this when it
  // expects the two to agree.
  times[0].tv_sec = times[1].tv_sec = mktime(&t);
  times[0].tv_nsec = times[1].tv_nsec = nsec;
  // An ASSERT in a helper leaves the helper, not the calling test, and compiles here because the
  // function returns void.
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

TEST(Masks, PlatformWildcardRules) {
  struct Row {
    const char* name;
    const char* mask;
    bool match;
  };
  // The rules behind the rows: letter case is ignored, "*.*" also takes names without a dot, and
  // "data.*" takes plain "data". A "?" stands for exactly one character, so "a?.txt" takes
  // "ab.txt" but neither "a.txt" nor "abc.txt". In "img*1.p?g" the star covers the "0" of
  // "img01.png". An empty mask matches nothing.
  const Row rows[] = {
      {"photo.bmp", "*.*", true},       {"README", "*.*", true},
      {".hidden", "*.*", true},         {"a.b.c", "*.*", true},
      {"Photo.BMP", "*.bmp", true},     {"photo.bmp", "*.BMP", true},
      {"photo.bmpx", "*.bmp", false},   {"photo.jpg", "*.bmp", false},
      {"ab.txt", "a?.txt", true},       {"a.txt", "a?.txt", false},
      {"abc.txt", "a?.txt", false},     {"data", "data.*", true},
      {"data.tar.gz", "data.*", true},  {"x", "*", true},
      {"img01.png", "img*1.p?g", true}, {"img02.png", "img*1.p?g", false},
      {"anything", "", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(io_sys::MatchesMask(r.name, r.mask), r.match) << r.name << " / " << r.mask;
}

TEST_F(ListTest, AttributesFollowPosix) {
  std::string file = dir.Write("plain.txt", "x");
  std::string ro = dir.Write("locked.txt", "x");
  MakeReadOnly(ro);
  std::string hidden = dir.Write(".secret", "x");
  std::filesystem::create_directory(dir.Path("sub"));
  // A link to /dev/null serves as the system file, because creating a device node would need root.
  symlink("/dev/null", dir.Path("device").c_str());
  EXPECT_EQ(io_sys::FileGetAttr(file), faArchive);
  EXPECT_EQ(io_sys::FileGetAttr(ro), faArchive | faReadOnly);
  EXPECT_EQ(io_sys::FileGetAttr(hidden), faArchive | faHidden);
  EXPECT_EQ(io_sys::FileGetAttr(dir.Path("sub")), faDirectory);
  EXPECT_EQ(io_sys::FileGetAttr(dir.Path("sub/")), faDirectory);
  EXPECT_EQ(io_sys::FileGetAttr(dir.Path("device")), faSysFile);
  EXPECT_EQ(io_sys::FileGetAttr(dir.Path("missing")), -1);
  // The six flags must add up to faAnyFile exactly, so a flag that is changed or added has to be
  // matched there.
  EXPECT_EQ(Attributes[ftReadOnly] + Attributes[ftHidden] + Attributes[ftSystem] +
                Attributes[ftVolumeID] + Attributes[ftDirectory] + Attributes[ftArchive],
            faAnyFile);
  // ftNormal has no bit of its own, so a filter cannot find normal files by testing for a flag.
  // ReadFilesAttributeFilters shows what asking for it selects.
  EXPECT_EQ(Attributes[ftNormal], 0);
  // Clearing and setting read-only; links are never followed.
  EXPECT_TRUE(io_sys::FileSetAttr(ro, 0));
  EXPECT_FALSE(IsReadOnly(ro));
  EXPECT_TRUE(io_sys::FileSetAttr(file, faReadOnly));
  EXPECT_TRUE(IsReadOnly(file));
  EXPECT_FALSE(io_sys::FileSetAttr(dir.Path("device"), faReadOnly));
}

TEST(Times, PackedAndFileTimes) {
  // 2020-05-17 13:45:22 packs into date 0x50B1 and time 0x6DAB.
  TDateTime t = io_sys::EncodeDateTime(2020, 5, 17, 13, 45, 22, 0);
  // Dates are days counted from 1899-12-30 with the time of day as the fraction; floor drops the
  // 13:45:22 and leaves day 43968.
  EXPECT_DOUBLE_EQ(std::floor(t), 43968.0);
  int32_t packed = io_sys::DateTimeToFileDate(t);
  // The date half is (2020 - 1980) * 512 + 5 * 32 + 17 = 20657 = 0x50B1. The time half is 13 *
  // 2048 + 45 * 32 + 22 / 2 = 28075 = 0x6DAB. Seconds are stored halved, so the exact round trip
  // below works because 22 is even.
  EXPECT_EQ(static_cast<uint32_t>(packed), 0x50B16DABu);
  EXPECT_DOUBLE_EQ(io_sys::FileDateToDateTime(packed), t);
  // Odd seconds fall to the two-second step; dates outside 1980..2107 do not pack.
  EXPECT_DOUBLE_EQ(io_sys::FileDateToDateTime(io_sys::DateTimeToFileDate(
                       io_sys::EncodeDateTime(2020, 5, 17, 13, 45, 23, 0))),
                   t);
  // A date that cannot be packed gives 0, and 0 does not unpack either: the next line gets -1 for
  // it. The two directions thus use different failure values.
  EXPECT_EQ(io_sys::DateTimeToFileDate(io_sys::EncodeDateTime(1979, 12, 31, 0, 0, 0, 0)), 0);
  EXPECT_EQ(io_sys::FileDateToDateTime(0), -1);                                 // month 0
  EXPECT_EQ(io_sys::FileDateToDateTime(static_cast<int32_t>(0x505E0000)), -1);  // 30 February
  EXPECT_EQ(io_sys::FileDateToDateTime(static_cast<int32_t>(0x50B1C800)), -1);  // hour 25
  // Before 1899-12-30 the time of day still counts away from the day number.
  EXPECT_DOUBLE_EQ(io_sys::EncodeDateTime(1899, 12, 29, 12, 0, 0, 0), -1.5);
  // 64-bit file times: 1601-01-01 is tick 0; the Unix epoch is 116444736000000000.
  TFileTime ft = io_sys::UnixToFileTime(0, 0);
  // The two 32-bit halves are joined before comparing. A tick is 100 nanoseconds, and the 134774
  // days from 1601 to 1970 make 11644473600 seconds, times 10000000.
  EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ull);
}

TEST_F(ListTest, ReadFilesTwoMasksInMaskOrder) {
  for (const char* n : {"b.bmp", "a.jpg", "c.bmp", "d.txt", "e.JPG"}) dir.Write(n, "x");
  TFileRecList list;
  list.ReadFiles(dir.Root(), "*.bmp;*.jpg", {ftNormal}, srtNone);
  // The result is grouped by mask, and within a mask ordered by name. Both .bmp files therefore
  // come before "a.jpg", "e.JPG" matches in spite of its case, and "d.txt" fits neither mask.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"b.bmp", "c.bmp", "a.jpg", "e.JPG"}));
  EXPECT_EQ(list.GetFilePath(0), dir.Root());
  EXPECT_EQ(list.GetCompleteFileName(2), dir.Path("a.jpg"));
  // Reading a folder also makes it the current directory. Callers that go on using relative names
  // depend on this side effect.
  EXPECT_EQ(std::filesystem::current_path().string(), dir.Root());
  // A missing directory leaves the list as it was.
  list.ReadFiles(dir.Path("nowhere"), "*.*", {ftNormal}, srtNone);
  EXPECT_EQ(list.Count(), 4);
}

TEST_F(ListTest, ReadFilesAttributeFilters) {
  dir.Write("plain.txt", "x");
  MakeReadOnly(dir.Write("locked.txt", "x"));
  dir.Write(".hidden", "x");
  std::filesystem::create_directory(dir.Path("sub"));
  struct Row {
    const char* what;
    TFileType attrs;
    std::vector<std::string> names;
  };
  // Asking for read-only files demands that flag, while asking for normal files lets read-only
  // ones through and leaves out hidden files and folders. The archive filter skips ".hidden" too,
  // although FileGetAttr reports the archive flag for such a file. The directory filter also
  // returns "." and "..".
  const Row rows[] = {
      {"read-only", {ftReadOnly}, {"locked.txt"}},
      {"normal", {ftNormal}, {"locked.txt", "plain.txt"}},
      {"hidden", {ftHidden}, {".hidden"}},
      {"hidden+normal", {ftHidden, ftNormal}, {".hidden", "locked.txt", "plain.txt"}},
      {"directory", {ftDirectory}, {".", "..", "sub"}},
      {"archive", {ftArchive}, {"locked.txt", "plain.txt"}},
      {"system", {ftSystem}, {}},
  };
  for (const Row& r : rows) {
    TFileRecList list;
    // Sorting by name makes the outcome independent of the order in which the files were created.
    list.ReadFiles(dir.Root(), "*.*", r.attrs, srtName);
    EXPECT_EQ(Names(list), r.names) << r.what;
  }
}

TEST_F(ListTest, SortOrders) {
  // Names, sizes, dates and extensions in different orders.
  struct File {
    const char* name;
    size_t size;
    int day;
  };
  // Sizes rise as A, c, b, d and days as A, d, b, c, so sorting by the wrong key gives a different
  // list. The extensions "txt" and "TXT" are there to create a tie.
  const File files[] = {{"b.txt", 30, 3}, {"A.png", 10, 1}, {"c.TXT", 20, 4}, {"d.bmp", 40, 2}};
  for (const File& f : files) {
    std::string name = dir.Write(f.name, std::string(f.size, 'x'));
    SetLocalMTime(name, 2021, 3, f.day, 12, 0, 0);
  }
  struct Row {
    TSortOrder order;
    std::vector<std::string> names;
  };
  // In the extension row "b.txt" and "c.TXT" compare equal, since letter case does not count, and
  // appear in the order of the search.
  const Row rows[] = {
      {srtName, {"A.png", "b.txt", "c.TXT", "d.bmp"}},
      {srtSize, {"A.png", "c.TXT", "b.txt", "d.bmp"}},
      {srtDate, {"A.png", "d.bmp", "b.txt", "c.TXT"}},
      {srtExt, {"d.bmp", "A.png", "b.txt", "c.TXT"}},
      {srtNone, {"A.png", "b.txt", "c.TXT", "d.bmp"}},  // search order: by name in bytes
  };
  for (const Row& r : rows) {
    TFileRecList list;
    list.ReadFiles(dir.Root(), "*.*", {ftNormal}, r.order);
    EXPECT_EQ(Names(list), r.names) << r.order;
  }
  // The comparisons give -1, 0 and 1.
  TFileRecList list;
  list.ReadFiles(dir.Root(), "*.*", {ftNormal}, srtName);
  // After the name sort these are A.png (10 bytes, day 1), b.txt (30 bytes, day 3) and c.TXT (20
  // bytes, day 4), which gives the signs expected below.
  const TExtSearchRec &a = list.Items(0), &b = list.Items(1), &c = list.Items(2);
  EXPECT_EQ(SortName(&a, &b), -1);
  EXPECT_EQ(SortName(&b, &a), 1);
  EXPECT_EQ(SortName(&a, &a), 0);
  EXPECT_EQ(SortExt(&b, &c), 0);
  EXPECT_EQ(SortSize(&a, &b), -1);
  EXPECT_EQ(SortDate(&c, &b), 1);
}

TEST_F(ListTest, AccessorsAndOutOfRange) {
  std::string name = dir.Write("Photo.BMP", std::string(1234, 'x'));
  // The extra 250 ms separate the two kinds of time: GetFileDate must come back without them,
  // GetW32LastWriteTime with them. The tolerance of 1e-9 days used below is about 86 microseconds,
  // far finer than that fraction.
  SetLocalMTime(name, 2020, 5, 17, 13, 45, 22, 250000000);
  MakeReadOnly(name);
  TFileRecList list;
  list.ReadFiles(dir.Root(), "*.bmp", {ftNormal}, srtName);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetFileName(0), "Photo.BMP");
  EXPECT_EQ(list.GetFileNameWOPATH(0), "Photo.BMP");
  EXPECT_EQ(list.GetW32FileName(0), "Photo.BMP");
  EXPECT_EQ(list.GetW32AlternateFileName(0), "");
  EXPECT_EQ(list.GetFileSize(0), 1234);
  EXPECT_EQ(list.GetFileAttr(0), faArchive | faReadOnly);
  EXPECT_EQ(list.GetW32FileAttributes(0), faArchive | faReadOnly);
  TDateTime expected = io_sys::EncodeDateTime(2020, 5, 17, 13, 45, 22, 0);
  EXPECT_DOUBLE_EQ(list.GetFileDate(0), expected);
  // The 64-bit time keeps the milliseconds.
  EXPECT_NEAR(list.GetW32LastWriteTime(0), io_sys::EncodeDateTime(2020, 5, 17, 13, 45, 22, 250),
              1e-9);
  EXPECT_NEAR(list.GetW32LastAccessTime(0), list.GetW32LastWriteTime(0), 1e-9);
  EXPECT_GT(list.GetW32CreationTime(0), expected);  // birth (or change) time: just now
  const TExtSearchRec copy = list.GetSearchRec(0);
  EXPECT_EQ(copy.SearchRec.FindData.nFileSizeLow, 1234u);
  EXPECT_EQ(copy.Marker, 0);
  EXPECT_EQ(copy.Spare, 0);
  // The indices just before the first record, just past the last and far outside. Text getters
  // answer with an empty string and numeric ones with -1; GetSearchRec returns a whole record,
  // which has no such value, and throws instead.
  for (int32_t bad : {-1, 1, 1000}) {
    EXPECT_EQ(list.GetFileName(bad), "");
    EXPECT_EQ(list.GetFilePath(bad), "");
    EXPECT_EQ(list.GetCompleteFileName(bad), "");
    EXPECT_EQ(list.GetFileNameWOPATH(bad), "");
    EXPECT_EQ(list.GetFileSize(bad), -1);
    EXPECT_EQ(list.GetFileAttr(bad), -1);
    EXPECT_EQ(list.GetW32FileAttributes(bad), -1);
    EXPECT_EQ(list.GetFileDate(bad), -1);
    EXPECT_EQ(list.GetW32FileName(bad), "");
    EXPECT_EQ(list.GetW32AlternateFileName(bad), "");
    EXPECT_EQ(list.GetW32CreationTime(bad), -1);
    EXPECT_EQ(list.GetW32LastAccessTime(bad), -1);
    EXPECT_EQ(list.GetW32LastWriteTime(bad), -1);
    EXPECT_THROW(list.GetSearchRec(bad), EListError);
  }
}

TEST_F(ListTest, LookUpsAndAddedRecords) {
  dir.Write("Photo.BMP", "x");
  std::filesystem::create_directory(dir.Path("folder"));
  TFileRecList list;
  // A record read from disk needs an existing file: a folder and a missing name are both refused
  // and add nothing. AddExtFakeRec below takes a path that need not exist.
  EXPECT_TRUE(list.AddExtSearchRec(dir.Root(), "Photo.BMP"));
  EXPECT_FALSE(list.AddExtSearchRec(dir.Root(), "folder"));
  EXPECT_FALSE(list.AddExtSearchRec(dir.Root(), "missing.bmp"));
  EXPECT_TRUE(list.AddExtFakeRec("/virtual/dir", "sub/Added.txt", 77));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetFilePath(0), dir.Root());
  EXPECT_EQ(list.GetSearchRec(1).Marker, 77);
  EXPECT_EQ(list.GetW32FileName(1), "sub/Added.txt");
  EXPECT_EQ(list.GetFileDate(1), -1);  // a record not read from disk has no time
  EXPECT_EQ(list.GetFileNameWOPATH(1), "Added.txt");
  // The complete name joins the record's path with the bare file name, so the "sub/" kept in the
  // stored name does not appear in it.
  EXPECT_EQ(list.GetCompleteFileName(1), "/virtual/dir/Added.txt");

  EXPECT_EQ(list.GetIndexOfFileName("Photo.BMP"), 0);
  // Letter case counts for GetIndexOfFileName and GetIndexOfFileNameWOPATH, but not for the CI
  // variant or the look-up by complete name. The WOPATH look-up drops the folder of its argument,
  // so "/elsewhere/Added.txt" still finds record 1.
  EXPECT_EQ(list.GetIndexOfFileName("photo.bmp"), -1);
  EXPECT_EQ(list.GetIndexOfFileNameCI("photo.bmp"), 0);
  EXPECT_EQ(list.GetIndexOfFileNameWOPATH("/elsewhere/Added.txt"), 1);
  EXPECT_EQ(list.GetIndexOfFileNameWOPATH("added.txt"), -1);
  EXPECT_EQ(list.GetIndexOfCompleteFileName("/VIRTUAL/dir/added.TXT"), 1);
  EXPECT_EQ(list.GetIndexOfCompleteFileName("/virtual/Added.txt"), -1);
  EXPECT_EQ(list.GetIndexOfCompleteFileName(dir.Path("photo.bmp")), 0);

  // Names and directories that do not fit their fields are refused, not cut.
  EXPECT_FALSE(list.AddExtFakeRec("/d", std::string(260, 'n'), 1));
  EXPECT_TRUE(list.AddExtFakeRec("/d", std::string(259, 'n'), 1));
  EXPECT_FALSE(list.AddExtFakeRec(std::string(256, 'd'), "x", 1));
  // Two records from before plus the 259-character name; the refused calls left no partial record
  // behind.
  EXPECT_EQ(list.Count(), 3);
  list.ClearFileRecList();
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ListTest, DirectoryTooLongForRecordIsAnError) {
  std::string deep = dir.Root();
  while (deep.size() <= MaxRecPath) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  // The file sits in the deepest folder, so listing it takes a record whose path is longer than
  // MaxRecPath.
  std::ofstream(deep + "/f.txt") << "x";
  TFileRecList list;
  EXPECT_THROW(list.ReadFiles(deep, "*.*", {ftNormal}, srtNone), EInOutError);
  EXPECT_THROW(list.ScanTreeForFiles(dir.Root(), "*.*", srtNone), EInOutError);
  // The plain string list has no such limit.
  TStringList files;
  ScanTreeForFiles(files, dir.Root(), "");
  EXPECT_EQ(Strings(files), std::vector<std::string>{deep + "/f.txt"});
}

TEST_F(ListTest, UnreachableDirectoryRaises) {
  chmod(dir.Root().c_str(), 0755);  // reachable for an unprivileged reader
  std::filesystem::create_directory(dir.Path("closed"));
  chmod(dir.Path("closed").c_str(), 0);
  // Root is not held back by permission bits, so the folder with mode 0 would open for it; the
  // check has to run without those rights.
  EXPECT_TRUE(trel::testing::RunUnprivileged([&] {
    TFileRecList list;
    // Listing the parent must succeed even though it contains the closed folder. This call is
    // outside the try block, so an exception here cannot pass for the expected one.
    list.ReadFiles(dir.Root(), "*.*", {ftNormal, ftDirectory}, srtNone);
    try {
      list.ReadFiles(dir.Path("closed"), "*.*", {ftNormal}, srtNone);
    } catch (const EInOutError&) {
      // A folder that exists but cannot be entered raises, whereas a missing one is passed over
      // and leaves the list unchanged.
      return true;
    }
    return false;
  }));
}

// Builds the tree that the scan tests share: files at the root, in "b", in "b/d" and in "f", one
// of them hidden, plus an empty folder. Six names end in .txt. They are written out of order, so
// an expected sequence cannot come from the order of creation.
class TreeTest : public ListTest {
 protected:
  void SetUp() override {
    for (const char* n : {"z.txt", "a.txt", "p.bmp", "b/c.txt", "b/d/e.txt", "b/d/q.bmp", "f/g.txt",
                          "f/.h.txt", "x.jpg"})
      dir.Write(n, "x");
    std::filesystem::create_directory(dir.Path("empty"));
    // A link back to the root must not make the walk loop.
    symlink(dir.Root().c_str(), dir.Path("b/loop").c_str());
  }
};

TEST_F(TreeTest, StringListScanIsDepthFirst) {
  TStringList files;
  // The stale entry must be gone afterwards: a scan replaces the contents of the list it is given.
  files.AddObject("stale", std::make_shared<TExtInfo>());
  ScanTreeForFiles(files, dir.Root(), "*.txt;*.bmp");
  const std::string r = dir.Root() + "/";
  // Each folder is finished before its subfolders: first the files of the first mask by name, then
  // those of the second, then the folders by name. So "p.bmp" follows "z.txt" but precedes
  // everything in "b".
  EXPECT_EQ(Strings(files), (std::vector<std::string>{
                                r + "a.txt", r + "z.txt", r + "p.bmp", r + "b/c.txt",
                                r + "b/d/e.txt", r + "b/d/q.bmp", r + "f/.h.txt", r + "f/g.txt"}));
  for (int32_t i = 0; i < files.Count(); ++i) {
    // Each entry owns a TExtInfo whose three numbers start at 0, so callers can cast the object
    // and use it without filling it first.
    auto* info = dynamic_cast<TExtInfo*>(files.Objects(i));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->FInfo1 | info->FInfo2 | info->FInfo3, 0);
  }
  // The default mask lists every file; an empty start is the current directory.
  ASSERT_EQ(chdir(dir.Path("f").c_str()), 0);
  ScanTreeForFiles(files, "", "");
  // The names come back absolute although the start was empty, and the eight earlier entries are
  // gone.
  EXPECT_EQ(Strings(files), (std::vector<std::string>{r + "f/.h.txt", r + "f/g.txt"}));
  ClearStringListWObjects(files);
  EXPECT_EQ(files.Count(), 0);
}

TEST_F(TreeTest, PathScanListsSubdirectoriesBeforeDescending) {
  TStringList paths;
  ScanTreeForPaths(paths, dir.Root() + "/");
  const std::string r = dir.Root() + "/";
  // All folders of one level come before the first descent, so "b/d" follows "f". The start folder
  // itself and the link "b/loop" are not listed, and the slash at the end of the start path is not
  // doubled.
  EXPECT_EQ(Strings(paths), (std::vector<std::string>{r + "b", r + "empty", r + "f", r + "b/d"}));
  for (int32_t i = 0; i < paths.Count(); ++i)
    EXPECT_NE(dynamic_cast<TExtInfo*>(paths.Objects(i)), nullptr);
}

TEST_F(TreeTest, RecordListScanSortsAndKeepsDirectories) {
  TFileRecList list;
  list.AddExtFakeRec("/old", "old", 1);
  list.ScanTreeForFiles(dir.Root(), "*.txt", srtNone);
  const std::string r = dir.Root() + "/";
  ASSERT_EQ(list.Count(), 6);
  // Paths from a tree scan end with a slash, unlike those from ReadFiles, which keeps the folder
  // as it was passed.
  EXPECT_EQ(list.GetFilePath(0), r);
  EXPECT_EQ(list.GetCompleteFileName(2), r + "b/c.txt");
  EXPECT_EQ(list.GetFilePath(3), r + "b/d/");
  EXPECT_EQ(list.GetCompleteFileName(4), r + "f/.h.txt");
  list.ScanTreeForFiles(dir.Root(), "*.txt", srtName);
  // The sort runs over the whole tree by bare file name, so files of different folders mix. The
  // count shows that the second scan replaced the first.
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{".h.txt", "a.txt", "c.txt", "e.txt", "g.txt", "z.txt"}));
}

TEST(IntegerList, CellsAndLookUp) {
  TIntegerList list;
  EXPECT_EQ(list.AddInteger(5), 0);
  list.AddInteger(7);
  list.AddInteger(5);
  list.AddInteger(0xFFFFFFFFu);
  // With 5 stored at 0 and 2 the last position wins, so the search runs from the end. Once cell 2
  // is deleted, the same look-up gives 0.
  EXPECT_EQ(list.FindInteger(5), 2);
  EXPECT_EQ(list.FindInteger(7), 1);
  // The largest 32-bit value is an ordinary entry and must not be confused with the -1 that means
  // not found.
  EXPECT_EQ(list.FindInteger(0xFFFFFFFFu), 3);
  EXPECT_EQ(list.FindInteger(6), -1);
  list.DeleteInteger(2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.FindInteger(5), 0);
  // Deleting cell 2 moved the last value down from index 3, so index 3 is now out of range and
  // raises.
  EXPECT_EQ(list.Items(2), 0xFFFFFFFFu);
  EXPECT_THROW(list.DeleteInteger(3), EListError);
  EXPECT_THROW(list.Items(-1), EListError);
  list.ClearIntegerList();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FindInteger(7), -1);
}

}  // namespace
}  // namespace trel
