// The copies, moves and synchronisations against what a hostile user or a full disk does:
// symbolic links planted in a tree, files that appear during a sync, FIFOs and devices
// among the sources, a file system that fills up and a source that cannot be removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <trel/fileutils/io_files.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>
#include "fileutils_testdir.h"

namespace trel {
namespace {

// Ends the test program with a message when an operation blocks, so that a regression
// fails instead of hanging (opening a FIFO for reading waits for a writer forever).
class HangWatchdog {
 public:
  explicit HangWatchdog(unsigned seconds) {
    signal(SIGALRM, &OnAlarm);
    alarm(seconds);
  }
  ~HangWatchdog() {
    alarm(0);
    signal(SIGALRM, SIG_DFL);
  }
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

 private:
  static void OnAlarm(int) {
    const char message[] = "\nFAILED: a file operation blocked (FIFO or device opened?)\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(3);
  }
};

bool WriteProcFile(const char* name, const std::string& text) {
  int fd = open(name, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// Root gets a private mount namespace directly; other users through a user namespace
// in which they are root.
bool EnterPrivateMountNamespace() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

constexpr int kCannotMount = 77;

// Runs body in a child process that sees a tmpfs of the given size at mountPoint, in a
// private mount namespace, so that nothing stays mounted whatever happens. The child
// prints its own failures; the test fails here when it reports any, and is skipped on a
// machine where no tmpfs can be mounted.
void WithSmallFileSystem(const std::string& mountPoint, int kilobytes,
                         const std::function<void()>& body) {
  std::filesystem::create_directories(mountPoint);
  fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (!EnterPrivateMountNamespace() ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0)
      _exit(kCannotMount);
    body();
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root or unprivileged user namespaces)";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the scenario failed in its child process (see above); wait status " << status;
}

bool RemountReadOnly(const std::string& mountPoint) {
  return mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Every entry of a folder, hidden ones and links included, without descending.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override { amOvrAll = 0; }
  void TearDown() override { amOvrAll = 0; }
  TempDir dir;
  CwdGuard cwd;
};

// ---- Planted links ----

TEST_F(HostileTest, TreeSyncNeverFollowsLinksPlantedInEitherTree) {
  dir.Write("one/top.txt", "top");
  dir.Write("one/sub/a.txt", "a");
  dir.Write("one/kept.txt", "mine");
  dir.Write("outside/secret.txt", "secret");
  std::filesystem::create_directories(dir.Path("victim"));
  std::filesystem::create_directories(dir.Path("two"));
  std::string precious = dir.Write("precious.txt", "precious");
  // The destination: a folder link out of the tree, and a file link onto a victim file.
  ASSERT_EQ(symlink(dir.Path("victim").c_str(), dir.Path("two/sub").c_str()), 0);
  ASSERT_EQ(symlink(precious.c_str(), dir.Path("two/kept.txt").c_str()), 0);
  // The source: links to files and folders outside the tree.
  ASSERT_EQ(symlink(dir.Path("outside/secret.txt").c_str(), dir.Path("one/leak.txt").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("outside").c_str(), dir.Path("one/leakdir").c_str()), 0);

  SyncTwoTrees(dir.Path("one"), dir.Path("two"), "*.*", {}, syBoth, nullptr);

  EXPECT_EQ(Entries(dir.Path("victim")), Names{});
  EXPECT_EQ(dir.Read("precious.txt"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("two/sub")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("two/kept.txt")));
  EXPECT_EQ(dir.Read("two/top.txt"), "top");
  // Nothing from outside the source tree reaches the destination.
  EXPECT_FALSE(dir.Exists("two/leak.txt"));
  EXPECT_FALSE(dir.Exists("two/leakdir"));
  // The reverse pass does not copy the destination's links back either.
  EXPECT_EQ(Entries(dir.Path("one")), (Names{"kept.txt", "leak.txt", "leakdir", "sub", "top.txt"}));
  EXPECT_EQ(Entries(dir.Path("one/sub")), Names{"a.txt"});
}

// Both synchronisations, both ways: a link to a file or a folder in the source arrives
// nowhere, and a link in the destination is neither replaced nor copied back.
TEST_F(HostileTest, SyncsNeitherFollowNorCopyLinks) {
  using TSync = void (*)(const std::string&, const std::string&, const std::string&, TFileType,
                         TSyncMode, const TSyncProgress&);
  const struct {
    const char* name;
    TSync sync;
    TFileType attrs;
  } syncs[] = {{"SyncTwoDirectories", SyncTwoDirectories, {ftNormal}},
               {"SyncTwoTrees", SyncTwoTrees, {}}};
  for (const auto& s : syncs) {
    SCOPED_TRACE(s.name);
    TempDir d;
    d.Write("one/top.txt", "top");
    d.Write("one/kept.txt", "mine");
    d.Write("two/back.txt", "back");
    d.Write("secret/s.txt", "secret");
    const std::string precious = d.Write("precious.txt", "precious");
    ASSERT_EQ(symlink("../secret/s.txt", d.Path("one/leak.txt").c_str()), 0);
    ASSERT_EQ(symlink(d.Path("secret").c_str(), d.Path("one/leakdir").c_str()), 0);
    ASSERT_EQ(symlink(precious.c_str(), d.Path("two/kept.txt").c_str()), 0);
    ASSERT_EQ(symlink(precious.c_str(), d.Path("two/link.txt").c_str()), 0);
    ASSERT_EQ(symlink(d.Path("secret").c_str(), d.Path("two/linkdir").c_str()), 0);

    s.sync(d.Path("one"), d.Path("two"), "*.*", s.attrs, syBoth, nullptr);

    EXPECT_EQ(Entries(d.Path("two")),
              (Names{"back.txt", "kept.txt", "link.txt", "linkdir", "top.txt"}));
    EXPECT_EQ(Entries(d.Path("one")),
              (Names{"back.txt", "kept.txt", "leak.txt", "leakdir", "top.txt"}));
    EXPECT_EQ(d.Read("two/top.txt"), "top");
    EXPECT_EQ(d.Read("one/back.txt"), "back");
    for (const char* link : {"one/leak.txt", "one/leakdir", "two/kept.txt", "two/link.txt"})
      EXPECT_TRUE(std::filesystem::is_symlink(d.Path(link))) << link;
    EXPECT_EQ(d.Read("precious.txt"), "precious");
    EXPECT_EQ(Entries(d.Path("secret")), Names{"s.txt"});
  }
}

TEST_F(HostileTest, TreeSyncDoesNotFollowAFolderSwappedForALinkDuringTheSync) {
  dir.Write("one/0.txt", "first");
  dir.Write("one/sub/deep/a.txt", "a");
  std::filesystem::create_directories(dir.Path("two/sub"));
  std::filesystem::create_directories(dir.Path("victim/deep"));
  // After the scans and before the second file, the destination's folder becomes a link.
  auto swap = [&](int32_t, int32_t, int32_t position) {
    if (position == 1) {
      std::filesystem::rename(dir.Path("two/sub"), dir.Path("moved-away"));
      EXPECT_EQ(symlink(dir.Path("victim").c_str(), dir.Path("two/sub").c_str()), 0);
    }
    return true;
  };
  SyncTwoTrees(dir.Path("one"), dir.Path("two"), "*.*", {}, sySrcToDst, swap);
  EXPECT_EQ(dir.Read("two/0.txt"), "first");
  EXPECT_EQ(Entries(dir.Path("victim/deep")), Names{});
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("two/sub")));
}

// ---- A destination that appears after the listing ----

TEST_F(HostileTest, DirectorySyncKeepsAFileThatAppearedAfterTheListing) {
  dir.Write("one/a.txt", "copy of a");
  dir.Write("one/b.txt", "copy of b");
  std::filesystem::create_directories(dir.Path("two"));
  // The callback runs after the first file: another program then writes b.txt.
  auto appear = [&](int32_t, int32_t, int32_t position) {
    if (position == 0) dir.Write("two/b.txt", "theirs");
    return true;
  };
  SyncTwoDirectories(dir.Path("one"), dir.Path("two"), "*.txt", {ftNormal}, sySrcToDst, appear);
  EXPECT_EQ(dir.Read("two/a.txt"), "copy of a");
  EXPECT_EQ(dir.Read("two/b.txt"), "theirs");
  EXPECT_EQ(Entries(dir.Path("two")), (Names{"a.txt", "b.txt"}));  // no temporary left
}

// ---- FIFOs and devices among the sources ----

TEST_F(HostileTest, CopiesRefuseFifosAndDevicesWithoutBlocking) {
  HangWatchdog watchdog(20);
  std::string fifo = dir.Path("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string destination = dir.Write("dst.txt", "old");
  for (const std::string& source : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
    EXPECT_FALSE(ExtCopyFile(source, destination, false)) << source;
    EXPECT_EQ(dir.Read("dst.txt"), "old") << source;
  }
  EXPECT_EQ(CRC32File(fifo), 0u);  // not a file to checksum, and no wait for a writer
  EXPECT_EQ(Entries(dir.Root()), (Names{"dst.txt", "pipe.txt"}));
}

TEST_F(HostileTest, SyncsSkipFifosWithoutBlocking) {
  HangWatchdog watchdog(20);
  dir.Write("one/a.txt", "a");
  dir.Write("one/sub/b.txt", "b");
  ASSERT_EQ(mkfifo(dir.Path("one/pipe.txt").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(dir.Path("one/sub/pipe.txt").c_str(), 0644), 0);
  std::filesystem::create_directories(dir.Path("flat"));
  std::filesystem::create_directories(dir.Path("tree"));
  // A file that is regular when listed becomes a FIFO before its turn comes.
  const std::string swapped = dir.Path("one/swapped.txt");
  auto swapForFifo = [&](int32_t, int32_t, int32_t position) {
    if (position == 0) {
      unlink(swapped.c_str());
      EXPECT_EQ(mkfifo(swapped.c_str(), 0644), 0);
    }
    return true;
  };
  // System files asked for: the FIFOs are listed, and skipped when it comes to copying.
  dir.Write("one/swapped.txt", "regular");
  SyncTwoDirectories(dir.Path("one"), dir.Path("flat"), "*.*", {ftNormal, ftSystem}, sySrcToDst,
                     swapForFifo);
  EXPECT_EQ(Entries(dir.Path("flat")), Names{"a.txt"});
  unlink(swapped.c_str());
  dir.Write("one/swapped.txt", "regular");
  SyncTwoTrees(dir.Path("one"), dir.Path("tree"), "*.*", {}, sySrcToDst, swapForFifo);
  EXPECT_EQ(Entries(dir.Path("tree")), (Names{"a.txt", "sub"}));
  EXPECT_EQ(Entries(dir.Path("tree/sub")), Names{"b.txt"});
}

// ---- A full file system ----

const std::string kOld = "the old destination, which must survive";

TEST_F(HostileTest, CopiesOntoAFullFileSystemFailAndKeepTheDestination) {
  std::string big = dir.Write("src/big.bin", std::string(1 << 20, 'x'));
  dir.Write("src/a-small.txt", "small");
  std::string full = dir.Path("full");
  WithSmallFileSystem(full, 256, [&] {
    std::string keep = full + "/big.bin";
    { std::ofstream(keep) << kOld; }
    EXPECT_FALSE(ExtCopyFile(big, keep, false));
    EXPECT_FALSE(ExtMoveFile(big, keep, false));
    EXPECT_EQ(dir.Read("full/big.bin"), kOld);
    EXPECT_EQ(dir.Read("src/big.bin"), std::string(1 << 20, 'x'));
    EXPECT_EQ(Entries(full), Names{"big.bin"});
    unlink(keep.c_str());

    // The synchronisations raise with the system's message; what they copied before
    // stays, the failed copy leaves nothing behind.
    try {
      SyncTwoDirectories(dir.Path("src"), full, "*.*", {ftNormal}, sySrcToDst, nullptr);
      ADD_FAILURE() << "SyncTwoDirectories did not report the full disk";
    } catch (const EWriteError& e) {
      EXPECT_NE(e.Message().find("No space left on device"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("big.bin"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Entries(full), Names{"a-small.txt"});
    unlink((full + "/a-small.txt").c_str());
    std::filesystem::create_directories(dir.Path("tree/sub"));
    std::filesystem::rename(big, dir.Path("tree/sub/big.bin"));
    EXPECT_THROW(SyncTwoTrees(dir.Path("tree"), full, "*.*", {}, sySrcToDst, nullptr), EWriteError);
    EXPECT_EQ(Entries(full), Names{"sub"});
    EXPECT_EQ(Entries(full + "/sub"), Names{});
  });
}

// ---- A source that cannot be removed ----

TEST_F(HostileTest, MoveAcrossFileSystemsKeepsTheDestinationWhenTheSourceStays) {
  std::string mounted = dir.Path("mounted");
  std::string destination = dir.Write("dst/b.txt", kOld);
  WithSmallFileSystem(mounted, 1024, [&] {
    std::string source = mounted + "/a.txt";
    { std::ofstream(source) << "new"; }
    ASSERT_TRUE(RemountReadOnly(mounted));
    EXPECT_FALSE(ExtMoveFile(source, destination, false));
    {
      ScriptedDialogs dialogs({mrYes});  // overwrite?
      EXPECT_FALSE(ExtMoveFile(source, destination, true));
    }
    EXPECT_FALSE(ExtMoveFile(source, dir.Path("dst/new.txt"), false));
    EXPECT_EQ(dir.Read("dst/b.txt"), kOld);
    EXPECT_EQ(dir.Read("mounted/a.txt"), "new");
    EXPECT_EQ(Entries(dir.Path("dst")), Names{"b.txt"});
  });
}

TEST_F(HostileTest, MoveAcrossFileSystemsReplacesAndLeavesNothingBehind) {
  std::string mounted = dir.Path("mounted");
  std::string destination = dir.Write("dst/b.txt", kOld);
  WithSmallFileSystem(mounted, 1024, [&] {
    std::string source = mounted + "/a.txt";
    { std::ofstream(source) << "new"; }
    EXPECT_TRUE(ExtMoveFile(source, destination, false));
    EXPECT_EQ(dir.Read("dst/b.txt"), "new");
    EXPECT_EQ(Entries(mounted), Names{});
    EXPECT_EQ(Entries(dir.Path("dst")), Names{"b.txt"});
  });
}

}  // namespace
}  // namespace trel
