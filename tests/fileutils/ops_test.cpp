// Path helpers and file operations with scripted answers to their prompts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <trel/fileutils/io_files.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>
#include "fileutils_testdir.h"

namespace trel {
namespace {

// Fixture for operations that may ask the user. amOvrAll is a global that keeps the last answer to
// a read-only question, so it is cleared before and after each test; an All left over would
// silence questions that the next test expects. The working directory guard is declared last and
// so ends before the folder goes.
class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override { amOvrAll = 0; }
  void TearDown() override { amOvrAll = 0; }
  TempDir dir;
  CwdGuard cwd;
};

TEST(PathHelpers, Table) {
  EXPECT_EQ(ExtAddBackSlash("/a/b"), "/a/b/");
  EXPECT_EQ(ExtAddBackSlash("/a/b/"), "/a/b/");
  // Empty text stays empty; a slash added here would turn "no folder" into the root. For the same
  // reason the root keeps its slash when slashes are removed below.
  EXPECT_EQ(ExtAddBackSlash(""), "");
  EXPECT_EQ(ExtRemoveBackSlash("/a/b/"), "/a/b");
  EXPECT_EQ(ExtRemoveBackSlash("/a/b"), "/a/b");
  EXPECT_EQ(ExtRemoveBackSlash("/"), "/");
  // GetFDrive and GetFPath split a name after its second character: "/home/x" gives "/h" and
  // "ome/x". A name too short for its part yields an empty string.
  EXPECT_EQ(GetFDrive("/h"), "/h");
  EXPECT_EQ(GetFDrive("/"), "");
  EXPECT_EQ(GetFPath("/home/x"), "ome/x");
  EXPECT_EQ(GetFPath("ab"), "");
  EXPECT_EQ(GetLastPathPart("/home/user/docs/"), "docs");
  EXPECT_EQ(GetLastPathPart("/home/user/file.txt"), "file.txt");
  // The part is removed but the slash before it stays, so another name can be appended directly.
  EXPECT_EQ(DeleteLastPathPart("/home/user/docs/"), "/home/user/");
  EXPECT_EQ(DeleteLastPathPart("/home/user/file.txt"), "/home/user/");
  EXPECT_TRUE(CompareDirectory("/Home/User", "/home/user/"));
  EXPECT_FALSE(CompareDirectory("/home/user", "/home/use"));
  // True when the second folder is the first one or lies below it, whatever the letter case or a
  // slash at the end. The match must end at a path delimiter, which is what keeps "/x/abc" out.
  EXPECT_TRUE(CompareDirectorySub("/x/ab", "/X/AB/c/d"));
  EXPECT_TRUE(CompareDirectorySub("/x/ab/", "/x/ab"));
  EXPECT_FALSE(CompareDirectorySub("/x/ab", "/x/abc"));  // a sibling, not a subdirectory
  EXPECT_FALSE(CompareDirectorySub("/x/ab", "/x"));
  EXPECT_EQ(ExtFillUpWithZero(7, 3), "007");
  EXPECT_EQ(ExtFillUpWithZero(123, 3), "123");
  // A number with more digits than the width gives an empty string rather than a cut one. For
  // negative numbers the zeros go after the sign, which takes up one of the places.
  EXPECT_EQ(ExtFillUpWithZero(1234, 3), "");
  EXPECT_EQ(ExtFillUpWithZero(-5, 3), "-05");
  EXPECT_EQ(ExtFillUpWithZero(0, 0), "");
}

TEST(PathHelpers, CutDirectory) {
  const std::string p40 = "/data/projects/2024/photos/holiday/a.jpg";  // 40 characters
  ASSERT_EQ(p40.size(), 40u);
  // The text up to the first delimiter and the text from the last one are kept, with ".." between
  // them. The maximum decides whether to cut, not how long the result gets: below, a limit of 5
  // still gives the 20 characters of "relative/../name.txt".
  EXPECT_EQ(CutDirectory(p40, 30), "/../a.jpg");
  EXPECT_EQ(CutDirectory(p40, 41), p40);
  EXPECT_EQ(CutDirectory(p40, 40), "/../a.jpg");  // not shorter than the maximum
  // A trailing delimiter: the last part runs from the delimiter before it.
  EXPECT_EQ(CutDirectory("/data/projects/photos/", 10), "/../photos/");
  EXPECT_EQ(CutDirectory("relative/long/name.txt", 5), "relative/../name.txt");
  // Without a delimiter there is nothing to cut between, so the name comes back whole even though
  // it is over the limit.
  EXPECT_EQ(CutDirectory("no-delimiter-at-all.txt", 5), "no-delimiter-at-all.txt");
  // Long paths are handled like short ones.
  std::string longPath = "/" + std::string(300, 'd') + "/file.txt";
  EXPECT_EQ(CutDirectory(longPath, 30), "/../file.txt");
}

TEST_F(OpsTest, CreateDirAndDirExists) {
  std::string deep = dir.Path("a/b/c");
  // Missing parents are created along the way. True means that something was created, which is why
  // the same folder gives false two lines on.
  EXPECT_TRUE(ExtCreateDir(deep));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_FALSE(ExtCreateDir(deep + "/"));  // already there
  dir.Write("file", "x");
  // A plain file in the middle of the path stops the creation.
  EXPECT_FALSE(ExtCreateDir(dir.Path("file/sub")));
  EXPECT_FALSE(ExtCreateDir(""));
  EXPECT_TRUE(ExtFileDirExists(deep));
  std::filesystem::create_directory(dir.Path(".hidden"));
  EXPECT_TRUE(ExtFileDirExists(dir.Path(".hidden")));
  EXPECT_FALSE(ExtFileDirExists(dir.Path("file")));
  EXPECT_FALSE(ExtFileDirExists(dir.Path("missing")));
}

TEST_F(OpsTest, FileQueries) {
  std::string f = dir.Write("f.bin", std::string(300, 'x'));
  EXPECT_EQ(ExtGetFileSize(f), 300);
  EXPECT_EQ(ExtGetFileSize(dir.Path("missing")), -1);
  ASSERT_EQ(chdir(dir.Root().c_str()), 0);
  EXPECT_EQ(ExtGetFileSize("f.bin"), 300);  // relative names are expanded
  EXPECT_EQ(ExtFileDateTime(dir.Path("missing")), -1);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  time_t now = st.st_mtim.tv_sec;
  struct tm local;
  localtime_r(&now, &local);
  // The expected time is rounded down to the two-second step of packed file times: 23 / 2 * 2 =
  // 22.
  TDateTime expected = io_sys::EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                              local.tm_hour, local.tm_min, local.tm_sec / 2 * 2, 0);
  EXPECT_DOUBLE_EQ(ExtFileDateTime(f), expected);
  MakeReadOnly(f);
  EXPECT_TRUE(ExtHasAttr(f, faReadOnly | faArchive));
  // All the flags asked for must be set; read-only alone is not enough here.
  EXPECT_FALSE(ExtHasAttr(f, faReadOnly | faHidden));
  // FileGetAttr gives -1 for a missing file, a value with all bits set, so a plain mask test would
  // answer true here.
  EXPECT_FALSE(ExtHasAttr(dir.Path("missing"), 0));  // a missing file has no attributes
  EXPECT_EQ(ExtGetTempPath(), "");
  EXPECT_EQ(ExtExecuteFile("x", "y", "z", 1), 0);
}

TEST_F(OpsTest, TempFileNames) {
  std::string a = ExtGetTempFileName("abc", dir.Root());
  // Same prefix and folder as before, yet a different name, because the first call has already
  // created its file. The size of 0 checked below shows that the name is reserved on disk and not
  // just made up.
  std::string b = ExtGetTempFileName("abc", dir.Root());
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(ExtractFilePath(a), dir.Root() + "/");
  EXPECT_EQ(ExtractFileName(a).substr(0, 3), "abc");
  EXPECT_EQ(ExtractFileExt(a), ".tmp");
  EXPECT_EQ(FileSizeOf(a), 0);
  EXPECT_EQ(ExtGetTempFileName("abc", dir.Path("missing")), "");
  // A prefix with a path in it is refused, so the file cannot end up outside the given folder.
  EXPECT_EQ(ExtGetTempFileName("../x", dir.Root()), "");
  // No directory: the system's temporary folder.
  std::string sys = ExtGetTempFileName("trelio", "");
  ASSERT_FALSE(sys.empty());
  EXPECT_TRUE(FileExists(sys));
  // This file lies outside the test's own folder, so the test has to remove it itself.
  unlink(sys.c_str());
}

TEST_F(OpsTest, CopyFile) {
  std::string src = dir.Write("src.txt", "source");
  std::string dst = dir.Path("dst.txt");
  {
    ScriptedDialogs dialogs;  // no question when the destination is new
    EXPECT_TRUE(ExtCopyFile(src, dst, true));
  }
  EXPECT_EQ(dir.Read("dst.txt"), "source");
  // Onto its own name, also in other letter case: false, and untouched.
  EXPECT_FALSE(ExtCopyFile(src, src, false));
  // Names that differ only in letter case count as the same file, even where the file system would
  // keep two.
  EXPECT_FALSE(ExtCopyFile(src, dir.Path("SRC.TXT"), false));
  EXPECT_EQ(dir.Read("src.txt"), "source");
  // Existing destination: No keeps it, Yes overwrites.
  dir.Write("dst.txt", "old");
  {
    ScriptedDialogs dialogs({mrNo});
    // Declining is reported as false, just like a failed copy; a caller cannot tell the two apart
    // by the result.
    EXPECT_FALSE(ExtCopyFile(src, dst, true));
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    EXPECT_EQ(dialogs.Asked[0].Message, dst + " already exists, try to overwrite ?");
    EXPECT_EQ(dialogs.Asked[0].Type, mtWarning);
    EXPECT_EQ(dialogs.Asked[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
  }
  EXPECT_EQ(dir.Read("dst.txt"), "old");
  {
    ScriptedDialogs dialogs({mrYes});
    EXPECT_TRUE(ExtCopyFile(src, dst, true));
  }
  EXPECT_EQ(dir.Read("dst.txt"), "source");
  // Without confirmation a read-only destination is replaced silently; the copy keeps
  // the source's permissions.
  dir.Write("dst.txt", "old");
  MakeReadOnly(dst);
  EXPECT_TRUE(ExtCopyFile(src, dst, false));
  EXPECT_EQ(dir.Read("dst.txt"), "source");
  // The read-only flag belonged to the replaced file. The new one takes the permissions of the
  // writable source.
  EXPECT_FALSE(IsReadOnly(dst));
  // A failed copy leaves the destination as it was.
  EXPECT_FALSE(ExtCopyFile(dir.Path("missing"), dst, false));
  // A folder is not accepted as a source.
  EXPECT_FALSE(ExtCopyFile(dir.Root(), dst, false));
  EXPECT_EQ(dir.Read("dst.txt"), "source");
  EXPECT_FALSE(ExtCopyFile(src, dir.Path("nowhere/dst.txt"), false));
  // The same file under another spelling is not copied onto itself.
  EXPECT_FALSE(ExtCopyFile(src, dir.Root() + "/./src.txt", false));
  EXPECT_EQ(dir.Read("src.txt"), "source");
  // No temporary is left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Root())) entries += e.exists();
  // The source and the destination are all that remain after the successful and the failed copies.
  EXPECT_EQ(entries, 2);
}

TEST_F(OpsTest, CopyKeepsModificationTime) {
  std::string src = dir.Write("src.txt", "x");
  // The first entry is the access time, the second the modification time. They differ, so mixing
  // them up would show, and the half second shows whether the copy keeps nanoseconds.
  struct timespec times[2] = {{1000000000, 0}, {1234567890, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  ASSERT_TRUE(ExtCopyFile(src, dir.Path("copy.txt"), false));
  struct stat st;
  ASSERT_EQ(stat(dir.Path("copy.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

TEST_F(OpsTest, MoveFile) {
  std::string a = dir.Write("a.txt", "A");
  std::string b = dir.Path("b.txt");
  {
    ScriptedDialogs dialogs;
    EXPECT_TRUE(ExtMoveFile(a, b, true));  // a plain rename needs no question
  }
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_EQ(dir.Read("b.txt"), "A");
  // As with copying, a destination that differs only in letter case is refused.
  EXPECT_FALSE(ExtMoveFile(b, dir.Path("B.TXT"), false));

  // Destination exists: No keeps both, Yes replaces.
  dir.Write("a.txt", "new");
  {
    ScriptedDialogs dialogs({mrNo});
    // No scripted answer is needed for the source, which is writable; the overwrite question comes
    // first and No leaves both files alone.
    EXPECT_FALSE(ExtMoveFile(a, b, true));
    EXPECT_EQ(dialogs.Asked[0].Message, b + " already exists, try to overwrite ?");
  }
  EXPECT_EQ(dir.Read("a.txt"), "new");
  EXPECT_EQ(dir.Read("b.txt"), "A");
  {
    ScriptedDialogs dialogs({mrYes});
    EXPECT_TRUE(ExtMoveFile(a, b, true));
  }
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_EQ(dir.Read("b.txt"), "new");

  // Without confirmation the destination is replaced, read-only or not.
  dir.Write("a.txt", "third");
  MakeReadOnly(b);
  EXPECT_TRUE(ExtMoveFile(a, b, false));
  EXPECT_EQ(dir.Read("b.txt"), "third");

  // A failed move keeps the destination.
  EXPECT_FALSE(ExtMoveFile(dir.Path("missing"), b, false));
  EXPECT_FALSE(ExtMoveFile(dir.Path("missing"), b, true));
  EXPECT_EQ(dir.Read("b.txt"), "third");
  // The same file under another spelling is neither lost nor doubled.
  EXPECT_FALSE(ExtMoveFile(b, dir.Root() + "/./b.txt", true));
  // Without confirmation the same call reports success, with confirmation it reports failure. In
  // both cases the file stays where it is with its contents.
  EXPECT_TRUE(ExtMoveFile(b, dir.Root() + "/./b.txt", false));
  EXPECT_EQ(dir.Read("b.txt"), "third");
}

// A second file system for moves that cannot be plain renames.
std::string OtherFileSystemDir(const std::string& near) {
  struct stat a, b;
  // Equal st_dev values mean one file system, where a plain rename would do and the copying path
  // would go untested. That case, a missing /dev/shm and one without write access all give an
  // empty string, and the test is skipped.
  if (stat(near.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
      access("/dev/shm", W_OK) != 0)
    return std::string();
  // mkdtemp writes the generated name over the X characters, so this must be a modifiable array
  // and not a pointer to a literal.
  char templ[] = "/dev/shm/trel_fileutils_XXXXXX";
  return mkdtemp(templ) ? std::string(templ) : std::string();
}

TEST_F(OpsTest, MoveAcrossFileSystems) {
  std::string other = OtherFileSystemDir(dir.Root());
  if (other.empty()) GTEST_SKIP() << "no second writable file system at /dev/shm";
  // The folder lies outside the fixture's own, so this local object removes it. Its destructor
  // also runs when an ASSERT leaves the test early.
  struct Cleanup {
    std::string path;
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{other};
  std::string a = dir.Write("a.txt", "A");
  MakeReadOnly(a);
  std::string target = other + "/a.txt";
  // The source is read-only, yet no answers are scripted: with a new destination the move asks
  // nothing, across file systems too.
  EXPECT_TRUE(ExtMoveFile(a, target, true));
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_TRUE(IsReadOnly(target));
  // Back onto an existing file: No keeps both sides, Yes replaces.
  dir.Write("a.txt", "old");
  {
    ScriptedDialogs dialogs({mrYes, mrNo});  // read-only source, then overwrite
    EXPECT_FALSE(ExtMoveFile(target, a, true));
  }
  EXPECT_EQ(dir.Read("a.txt"), "old");
  // After No the source must still be there. Such a move has to copy and then delete, so the
  // deletion may come only once the destination is settled.
  EXPECT_TRUE(std::filesystem::exists(target));
  {
    ScriptedDialogs dialogs({mrYes});
    EXPECT_TRUE(ExtMoveFile(target, a, true));
  }
  EXPECT_EQ(dir.Read("a.txt"), "A");
  EXPECT_FALSE(std::filesystem::exists(target));
  // A move that cannot complete keeps the source.
  EXPECT_FALSE(ExtMoveFile(a, other + "/missing/a.txt", false));
  EXPECT_EQ(dir.Read("a.txt"), "A");
  // Renames across file systems work as well, and never replace.
  std::string kept = other + "/kept.txt";
  std::ofstream(kept) << "kept";
  // The destination exists, so the rename is refused; the next line uses a free name on the same
  // file system and succeeds.
  EXPECT_FALSE(ExtRenameFile(a, kept));
  EXPECT_TRUE(ExtRenameFile(a, other + "/renamed.txt"));
  EXPECT_FALSE(dir.Exists("a.txt"));
}

TEST_F(OpsTest, MoveReadOnlySourcePrompts) {
  std::string a = dir.Write("a.txt", "A");
  std::string b = dir.Write("b.txt", "B");
  MakeReadOnly(a);
  {
    ScriptedDialogs dialogs({mrNo});  // "No" to the read-only question stops the move
    // The read-only question comes before the overwrite question, so one No ends the move with a
    // single dialog.
    EXPECT_FALSE(ExtMoveFile(a, b, true));
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    EXPECT_EQ(dialogs.Asked[0].Message, a + " is read-only, try to move ?");
    EXPECT_EQ(dialogs.Asked[0].Type, mtWarning);
    EXPECT_EQ(dialogs.Asked[0].Buttons, (TMsgDlgButtons{mbYes, mbNo, mbAll}));
  }
  // The answer is kept in the global whatever it was; All is the one that suppresses later
  // questions.
  EXPECT_EQ(amOvrAll, mrNo);
  EXPECT_TRUE(IsReadOnly(a));
  EXPECT_EQ(dir.Read("b.txt"), "B");
  {
    ScriptedDialogs dialogs({mrAll, mrYes});
    // All settles the read-only question alone. The overwrite question has no All button and is
    // still asked, hence the second answer.
    EXPECT_TRUE(ExtMoveFile(a, b, true));
  }
  EXPECT_EQ(amOvrAll, mrAll);
  EXPECT_EQ(dir.Read("b.txt"), "A");
  EXPECT_TRUE(IsReadOnly(b));  // the source's attributes go with it
  // With All remembered no read-only question comes again.
  std::string c = dir.Write("c.txt", "C");
  MakeReadOnly(c);
  {
    ScriptedDialogs dialogs({mrYes});
    EXPECT_TRUE(ExtMoveFile(c, b, true));
    // The one question left is the overwrite of b.txt; the read-only one for c.txt is covered by
    // the remembered All.
    EXPECT_EQ(dialogs.Asked.size(), 1u);
  }
  EXPECT_EQ(dir.Read("b.txt"), "C");
}

TEST_F(OpsTest, DeleteFile) {
  std::string f = dir.Write("f.txt", "x");
  // Passed by reference: ExtDeleteFile stores the answer here, and the caller hands the same
  // variable to the next call. That is how one All carries through a series.
  int32_t mode = 0;
  {
    ScriptedDialogs dialogs({mrNo});
    EXPECT_FALSE(ExtDeleteFile(f, mode, false));
    EXPECT_EQ(dialogs.Asked[0].Message, "Delete " + f + " ?");
    EXPECT_EQ(dialogs.Asked[0].Type, mtConfirmation);
    EXPECT_EQ(dialogs.Asked[0].Buttons, (TMsgDlgButtons{mbYes, mbNo, mbAll}));
  }
  EXPECT_EQ(mode, mrNo);
  EXPECT_TRUE(dir.Exists("f.txt"));
  {
    ScriptedDialogs dialogs({mrYes});
    EXPECT_TRUE(ExtDeleteFile(f, mode, false));
  }
  EXPECT_EQ(mode, mrYes);
  EXPECT_FALSE(dir.Exists("f.txt"));
  // All answers once for a series.
  std::vector<std::string> series = {dir.Write("1", "1"), dir.Write("2", "2"), dir.Write("3")};
  mode = 0;
  {
    ScriptedDialogs dialogs({mrAll});
    // The first file brings up the dialog and sets mode to mrAll; the other two are deleted
    // without a question.
    for (const std::string& name : series) EXPECT_TRUE(ExtDeleteFile(name, mode, false));
    EXPECT_EQ(dialogs.Asked.size(), 1u);
  }
  EXPECT_FALSE(dir.Exists("3"));
  // Yes for a missing file: false.
  mode = mrAll;
  EXPECT_FALSE(ExtDeleteFile(dir.Path("missing"), mode, false));
  // With mode still at mrAll no question comes up, so the false stems from the deletion itself,
  // which does not take folders.
  EXPECT_FALSE(ExtDeleteFile(dir.Root(), mode, false));
}

TEST_F(OpsTest, DeleteReadOnlyFile) {
  std::string f = dir.Write("ro.txt", "x");
  MakeReadOnly(f);
  // All in mode answers the ordinary delete question, but not the read-only one, which depends on
  // amOvrAll. One dialog therefore still appears.
  int32_t mode = mrAll;
  {
    ScriptedDialogs dialogs({mrNo});
    EXPECT_FALSE(ExtDeleteFile(f, mode, false));
    EXPECT_EQ(dialogs.Asked[0].Message, f + " is read-only, try to delete ?");
  }
  EXPECT_TRUE(dir.Exists("ro.txt"));
  {
    ScriptedDialogs dialogs({mrYes});
    EXPECT_TRUE(ExtDeleteFile(f, mode, false));
  }
  EXPECT_FALSE(dir.Exists("ro.txt"));
  // amOvrAll = 8: no read-only question at all.
  f = dir.Write("ro2.txt", "x");
  MakeReadOnly(f);
  amOvrAll = mrAll;
  {
    ScriptedDialogs dialogs;
    // Both questions are now switched off, mode for the deletion and amOvrAll for the read-only
    // flag, so the script can be empty.
    EXPECT_TRUE(ExtDeleteFile(f, mode, false));
  }
  EXPECT_FALSE(dir.Exists("ro2.txt"));
  // The direct deletion itself refuses a read-only file, as the original platform does.
  f = dir.Write("ro3.txt", "x");
  MakeReadOnly(f);
  // A POSIX unlink looks at the folder's permissions and would remove the file, so this refusal
  // has to come from an explicit check. ExtDeleteFile must get past it once the user has agreed.
  EXPECT_FALSE(io_sys::DeleteFileDirect(f));
  EXPECT_TRUE(dir.Exists("ro3.txt"));
}

TEST_F(OpsTest, RenameFile) {
  std::string a = dir.Write("a.txt", "A");
  std::string b = dir.Path("b.txt");
  EXPECT_TRUE(ExtRenameFile(a, b));
  EXPECT_EQ(dir.Read("b.txt"), "A");
  EXPECT_FALSE(ExtRenameFile(a, b));                  // old name gone
  EXPECT_FALSE(ExtRenameFile(b, dir.Path("B.txt")));  // same name ignoring case
  // An existing file of the new name is never replaced.
  dir.Write("c.txt", "C");
  // A plain POSIX rename would replace c.txt without notice, so the existing name has to be ruled
  // out.
  EXPECT_FALSE(ExtRenameFile(b, dir.Path("c.txt")));
  EXPECT_EQ(dir.Read("b.txt"), "A");
  EXPECT_EQ(dir.Read("c.txt"), "C");
  // Read-only: the question, and the attribute kept by the renamed file.
  MakeReadOnly(b);
  {
    ScriptedDialogs dialogs({mrNo});
    EXPECT_FALSE(ExtRenameFile(b, dir.Path("d.txt")));
    EXPECT_EQ(dialogs.Asked[0].Message, b + " is read-only, try to rename ?");
  }
  EXPECT_TRUE(dir.Exists("b.txt"));
  EXPECT_TRUE(IsReadOnly(b));
  {
    ScriptedDialogs dialogs({mrYes});
    EXPECT_TRUE(ExtRenameFile(b, dir.Path("d.txt")));
  }
  EXPECT_TRUE(IsReadOnly(dir.Path("d.txt")));
  // A failed rename gives the old file its attributes back.
  {
    ScriptedDialogs dialogs({mrYes});
    // The user agreed, but c.txt is in the way, so the rename fails after the question has been
    // answered.
    EXPECT_FALSE(ExtRenameFile(dir.Path("d.txt"), dir.Path("c.txt")));
  }
  EXPECT_TRUE(IsReadOnly(dir.Path("d.txt")));
}

TEST_F(OpsTest, SwitchTwoFiles) {
  std::string a = dir.Write("a.txt", "contents of a");
  std::string b = dir.Write("sub/b.txt", "B");
  // The two temporary copies, ~tmp1.tmp and ~tmp2.tmp, are made in the current directory. Moving
  // into the test folder keeps them there, where the checks below look for them.
  ASSERT_EQ(chdir(dir.Root().c_str()), 0);
  {
    ScriptedDialogs dialogs;
    // The contents change places while the names stay, also when the files are in different
    // folders.
    EXPECT_TRUE(SwitchTwoFiles(a, b));
  }
  EXPECT_EQ(dir.Read("a.txt"), "B");
  EXPECT_EQ(dir.Read("sub/b.txt"), "contents of a");
  EXPECT_FALSE(dir.Exists("~tmp1.tmp"));
  EXPECT_FALSE(dir.Exists("~tmp2.tmp"));
  // A missing partner ends the switch before the existing file is touched.
  EXPECT_FALSE(SwitchTwoFiles(a, dir.Path("missing")));
  EXPECT_EQ(dir.Read("a.txt"), "B");
}

TEST_F(OpsTest, SwitchTwoFilesDoesNotFollowPlantedLinks) {
  std::string a = dir.Write("a.txt", "A");
  std::string b = dir.Write("b.txt", "B");
  std::string victim = dir.Write("victim.txt", "precious");
  ASSERT_EQ(chdir(dir.Root().c_str()), 0);
  // The link takes the second temporary name, so the first copy has already been made when the
  // switch has to give up, and it must be undone.
  ASSERT_EQ(symlink(victim.c_str(), "~tmp2.tmp"), 0);
  EXPECT_FALSE(SwitchTwoFiles(a, b));
  EXPECT_EQ(dir.Read("victim.txt"), "precious");
  EXPECT_EQ(dir.Read("a.txt"), "A");
  EXPECT_EQ(dir.Read("b.txt"), "B");
  EXPECT_FALSE(dir.Exists("~tmp1.tmp"));  // its own first copy is cleaned up
  // A leftover file of that name is kept as well.
  unlink("~tmp2.tmp");
  // This time the first name is taken. The clean-up may delete only what the call itself created,
  // so the file found there stays.
  dir.Write("~tmp1.tmp", "left over");
  EXPECT_FALSE(SwitchTwoFiles(a, b));
  EXPECT_EQ(dir.Read("~tmp1.tmp"), "left over");
}

TEST_F(OpsTest, SwitchTwoFilesReadOnlyPrompt) {
  std::string a = dir.Write("a.txt", "A");
  std::string b = dir.Write("b.txt", "B");
  MakeReadOnly(b);
  ASSERT_EQ(chdir(dir.Root().c_str()), 0);
  {
    ScriptedDialogs dialogs({mrNo});
    EXPECT_FALSE(SwitchTwoFiles(a, b));
    // The question speaks of deleting because the switch removes the original files before putting
    // the copies in their place.
    EXPECT_EQ(dialogs.Asked[0].Message, b + " is read-only, try to delete ?");
  }
  // Although a.txt is writable and nobody asked about it, the No given for b.txt must leave it
  // unchanged too.
  EXPECT_EQ(dir.Read("a.txt"), "A");
  EXPECT_EQ(dir.Read("b.txt"), "B");
  EXPECT_FALSE(dir.Exists("~tmp1.tmp"));
  EXPECT_FALSE(dir.Exists("~tmp2.tmp"));
  {
    ScriptedDialogs dialogs({mrYes});
    EXPECT_TRUE(SwitchTwoFiles(a, b));
  }
  EXPECT_EQ(dir.Read("a.txt"), "B");
  EXPECT_EQ(dir.Read("b.txt"), "A");
  EXPECT_TRUE(IsReadOnly(a));  // attributes travel with the contents
}

TEST_F(OpsTest, RenameInsertFileTable) {
  struct Row {
    const char* what;
    std::vector<std::string> files;  // a trailing '/' makes a directory, left out of listings
    const char* file;
    const char* next;
    const char* expected;  // "" when nothing may be renamed
  };
  // When the neighbours' names are equally long, the last character of the one before is added
  // twice, "img1" to "img111", and if that is taken the character below it, "img1110". Below '0'
  // comes '/', which ends the attempt. In the other cases the last character goes up by one: "a7"
  // to "a8", "p1" to "p2", "aaaa" to "aaab". The extension is the moved file's own.
  const Row rows[] = {
      {"equal length, last character smaller",
       {"img1.jpg", "img3.jpg"},
       "x.jpg",
       "img3.jpg",
       "img111.jpg"},
      {"equal length, taken: append the character before",
       {"img1.jpg", "img3.jpg", "img111.jpg/"},
       "x.jpg",
       "img3.jpg",
       "img1110.jpg"},
      {"equal length otherwise (next is first)", {"a7.jpg"}, "z.png", "a7.jpg", "a8.png"},
      {"equal length otherwise, taken", {"a7.jpg", "a8.png"}, "z.png", "a7.jpg", "a86.png"},
      {"shorter", {"p1.jpg", "pic22.jpg"}, "zz.png", "pic22.jpg", "p2.png"},
      {"shorter, taken", {"p1.jpg", "pic22.jpg", "p2.png/"}, "zz.png", "pic22.jpg", "p21.png"},
      {"longer", {"aaaa.jpg", "ab.jpg"}, "zz.gif", "ab.jpg", "aaab.gif"},
      {"longer, taken: not replaced", {"aaaa.jpg", "ab.jpg", "aaab.gif/"}, "zz.gif", "ab.jpg", ""},
      {"a '/' would be appended", {"img0.jpg", "img3.jpg", "img000.jpg/"}, "x.jpg", "img3.jpg", ""},
      {"no base at all", {"README", "TODO"}, "x.txt", "TODO", ""},
  };
  for (const Row& r : rows) {
    TempDir d;
    // RenameInsertFile leaves the process in the folder it worked on. Declared after d, this guard
    // ends first, before the row's folder is removed.
    CwdGuard keep;
    for (const std::string& f : r.files) {
      if (f.back() == '/')
        std::filesystem::create_directory(d.Path(f));
      else
        d.Write(f, "other");
    }
    d.Write(r.file, "moving");
    // A successful rename leaves amOvrAll at mrAll, so each row has to clear it or the check below
    // would pass on the value of an earlier row.
    amOvrAll = 0;
    ScriptedDialogs dialogs;
    std::string result = RenameInsertFile(d.Root(), r.file, r.next, 'x');
    EXPECT_EQ(result, r.expected) << r.what;
    if (*r.expected) {
      EXPECT_EQ(amOvrAll, mrAll) << r.what;
      EXPECT_EQ(d.Read(r.expected), "moving") << r.what;
      EXPECT_FALSE(d.Exists(r.file)) << r.what;
    } else {
      // An empty result means that nothing was renamed, so the file must still be found under its
      // old name.
      EXPECT_EQ(d.Read(r.file), "moving") << r.what;
    }
    for (const std::string& f : r.files) {
      if (f.back() != '/') {
        // The neighbours must keep both name and contents; inserting a file renames that file
        // alone.
        EXPECT_EQ(d.Read(f), "other") << r.what;
      }
    }
  }
}

TEST_F(OpsTest, RenameInsertFileReadOnlyAndRelative) {
  dir.Write("sub/b1.jpg", "1");
  dir.Write("sub/b3.jpg", "3");
  std::string f = dir.Write("sub/new.jpg", "n");
  MakeReadOnly(f);
  ASSERT_EQ(chdir(dir.Root().c_str()), 0);
  ScriptedDialogs dialogs;  // amOvrAll is set to All first: no question
  // The folder is relative while both file names are absolute, and the result is a bare name. "b1"
  // and "b3" are equally long, so "b1" plus "11" gives "b111".
  EXPECT_EQ(RenameInsertFile("sub", f, dir.Path("sub/b3.jpg"), ' '), "b111.jpg");
  EXPECT_TRUE(IsReadOnly(dir.Path("sub/b111.jpg")));
  // The call moves the process into "sub"; a relative path such as "sub" used after it would be
  // looked up inside that folder.
  EXPECT_EQ(std::filesystem::current_path().string(), dir.Path("sub"));
}

}  // namespace
}  // namespace trel
