// The synchronisations of two folders and of two trees. Copies never replace: a file
// that appears in the destination during the sync wins. Both open every folder relative
// to its parent without following links, so that a link planted in either folder or
// tree, before or during the sync, never leads a copy out of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <trel/fileutils/io_files.h>
#include <trel/fileutils/io_files_internal.h>
#include <trel/platform/sysutils.h>

namespace trel {
namespace {

using io_sys::TCopyOutcome;
using io_sys::TCopyResult;
using io_sys::TFd;

bool Report(const TSyncProgress& progress, int32_t maximum, int32_t position) {
  return !progress || progress(0, maximum, position);
}

// A failed copy raises, so that a sync never looks complete when it is not. A source
// that is not a regular file (or is gone) is skipped and an existing destination kept.
void CheckCopied(const TCopyResult& result, const std::string& source, const std::string& target) {
  std::string reason = std::generic_category().message(result.Error);
  if (result.Outcome == TCopyOutcome::ReadFailed)
    throw EReadError("Cannot read \"" + source + "\": " + reason);
  if (result.Outcome == TCopyOutcome::WriteFailed)
    throw EWriteError("Cannot copy \"" + source + "\" to \"" + target + "\": " + reason);
}

// ---- Trees ----

// A file of a tree: its folders below the root, its name, and whether it was a regular
// file when scanned (FIFOs and devices are listed like the tree scans do, never opened).
struct TTreeFile {
  std::vector<std::string> Folders;
  std::string Name;
  bool Regular;
};

struct TFolderEntry {
  std::string Name;
  mode_t Type;  // S_IFDIR, S_IFLNK, S_IFREG, ...: links are not followed
};

std::vector<TFolderEntry> ReadFolder(int dirFd) {
  std::vector<TFolderEntry> entries;
  int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (!dir) {
    if (copy >= 0) close(copy);
    return entries;
  }
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    struct stat st;
    if (name == "." || name == ".." || fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    entries.push_back({std::move(name), st.st_mode & S_IFMT});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const TFolderEntry& a, const TFolderEntry& b) { return a.Name < b.Name; });
  return entries;
}

// Depth first in the order of the tree scans: the files of a folder for each mask part
// in turn, then each subfolder in name order. Links are neither listed nor entered.
void ScanFolder(int dirFd, std::vector<std::string>& folders, const std::vector<std::string>& parts,
                std::vector<TTreeFile>& files) {
  std::vector<TFolderEntry> entries = ReadFolder(dirFd);
  for (const std::string& part : parts) {
    for (const TFolderEntry& e : entries) {
      if (e.Type != S_IFDIR && e.Type != S_IFLNK && io_sys::MatchesMask(e.Name, part))
        files.push_back({folders, e.Name, e.Type == S_IFREG});
    }
  }
  for (const TFolderEntry& e : entries) {
    if (e.Type != S_IFDIR) continue;
    TFd sub = io_sys::OpenFolderAt(dirFd, e.Name, true);
    if (!sub.Valid()) continue;
    folders.push_back(e.Name);
    ScanFolder(sub.Get(), folders, parts, files);
    folders.pop_back();
  }
}

std::vector<TTreeFile> ScanTree(const TFd& root, const std::string& mask) {
  std::vector<TTreeFile> files;
  std::vector<std::string> folders;
  if (root.Valid()) ScanFolder(root.Get(), folders, io_sys::MaskParts(mask), files);
  return files;
}

// The file's folder below a root, each step opened without following a link; with
// create, missing folders are made. Invalid with errno set when a step fails.
TFd OpenFolders(int rootFd, const std::vector<std::string>& folders, bool create) {
  TFd dir(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  for (const std::string& name : folders) {
    if (!dir.Valid()) break;
    TFd next = io_sys::OpenFolderAt(dir.Get(), name, true);
    if (!next.Valid() && errno == ENOENT && create &&
        (mkdirat(dir.Get(), name.c_str(), 0777) == 0 || errno == EEXIST))
      next = io_sys::OpenFolderAt(dir.Get(), name, true);
    int error = errno;
    dir = std::move(next);
    errno = error;
  }
  return dir;
}

// A tree's root as the caller names it (links in that name are the caller's choice).
TFd OpenRoot(const std::string& root, bool create) {
  TFd fd = io_sys::OpenFolderAt(AT_FDCWD, root, false);
  if (!fd.Valid() && errno == ENOENT && create) {
    ExtCreateDir(root);
    fd = io_sys::OpenFolderAt(AT_FDCWD, root, false);
  }
  return fd;
}

std::string RelativeName(const TTreeFile& file) {
  std::string name;
  for (const std::string& folder : file.Folders) name += folder + PathDelim;
  return name + file.Name;
}

// The folder of the files in hand, kept open while the next files lie in it too (the
// scan lists a folder's files together). Opened without following links.
class TFolderCache {
 public:
  explicit TFolderCache(const TFd& root) : FRoot(root) {}
  // The folder's descriptor, or -1 with errno set.
  int Open(const std::vector<std::string>& folders, bool create) {
    if (FFolder.Valid() && folders == FFolders) return FFolder.Get();
    FFolder = OpenFolders(FRoot.Get(), folders, create);
    FFolders = folders;
    return FFolder.Get();
  }

 private:
  const TFd& FRoot;
  TFd FFolder;
  std::vector<std::string> FFolders;
};

// A link or a file in the place of a folder is neither followed nor replaced: the file
// is skipped. Any other failure to reach the destination folder raises.
bool DestinationFolderUsable(int dirFd, const std::string& source, const std::string& target) {
  if (dirFd >= 0) return true;
  if (errno == ELOOP || errno == ENOTDIR) return false;
  CheckCopied({TCopyOutcome::WriteFailed, errno}, source, target);
  return false;
}

void CopyTreeFile(const TTreeFile& file, TFolderCache& from, TFolderCache& to,
                  const std::string& source, const std::string& target) {
  if (!file.Regular) return;
  // An existing destination entry wins and costs nothing more.
  int toDir = to.Open(file.Folders, false);
  struct stat st;
  if (toDir >= 0 && fstatat(toDir, file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return;
  if (toDir < 0 && errno != ENOENT && !DestinationFolderUsable(toDir, source, target)) return;
  int fromDir = from.Open(file.Folders, false);
  TFd in;
  if (fromDir >= 0) in = io_sys::OpenRegularFileAt(fromDir, file.Name, true, st);
  if (!in.Valid()) return;  // gone, a link, or not a regular file
  if (toDir < 0) toDir = to.Open(file.Folders, true);
  if (!DestinationFolderUsable(toDir, source, target)) return;
  CheckCopied(io_sys::CopyFileAt(in.Get(), st, toDir, file.Name, false), source, target);
}

// The listed files that the other folder lacks, copied through folder descriptors as the
// tree passes copy them: a link in either folder is neither followed nor replaced.
void SyncPass(const std::string& fromDir, const TFileRecList& from, const std::string& toDir,
              const TFileRecList& to, const TSyncProgress& progress) {
  const TFd fromFd = OpenRoot(fromDir, false), toFd = OpenRoot(toDir, false);
  const int toError = errno;
  TFolderCache fromFolder(fromFd), toFolder(toFd);
  for (int32_t i = 0; i < from.Count(); ++i) {
    TTreeFile file{{}, from.GetFileNameWOPATH(i), !(from.GetFileAttr(i) & faSysFile)};
    if (file.Regular && to.GetIndexOfFileNameWOPATH(file.Name) < 0) {
      std::string source = ExtAddBackSlash(fromDir) + file.Name;
      std::string target = ExtAddBackSlash(toDir) + file.Name;
      if (!toFd.Valid()) CheckCopied({TCopyOutcome::WriteFailed, toError}, source, target);
      CopyTreeFile(file, fromFolder, toFolder, source, target);
    }
    if (!Report(progress, from.Count() - 1, i)) return;
  }
}

void TreePass(const std::string& fromRoot, const TFd& fromFd, const std::vector<TTreeFile>& files,
              const std::string& toRoot, TFd& toFd, const TSyncProgress& progress) {
  TFolderCache from(fromFd), to(toFd);
  const auto last = static_cast<int32_t>(files.size()) - 1;
  for (int32_t i = 0; i <= last; ++i) {
    if (!Report(progress, last, i)) return;
    const TTreeFile& file = files[static_cast<size_t>(i)];
    std::string source = fromRoot + RelativeName(file), target = toRoot + RelativeName(file);
    if (!toFd.Valid()) toFd = OpenRoot(toRoot, true);
    if (!toFd.Valid()) CheckCopied({TCopyOutcome::WriteFailed, errno}, source, target);
    CopyTreeFile(file, from, to, source, target);
  }
}

}  // namespace

void SyncTwoDirectories(const std::string& dir1, const std::string& dir2, const std::string& mask,
                        TFileType attrs, TSyncMode mode, const TSyncProgress& progress) {
  // Listing makes each directory current in turn, so relative names are fixed first.
  std::string first = io_sys::ExpandFileName(dir1), second = io_sys::ExpandFileName(dir2);
  TFileRecList list1, list2;
  list1.ReadFiles(first, mask, attrs, srtNone);
  list2.ReadFiles(second, mask, attrs, srtNone);
  if (mode != syDstToSrc) SyncPass(first, list1, second, list2, progress);
  if (mode != sySrcToDst) SyncPass(second, list2, first, list1, progress);
}

void SyncTwoTrees(const std::string& dir1, const std::string& dir2, const std::string& mask,
                  TFileType /*attrs*/, TSyncMode mode, const TSyncProgress& progress) {
  std::string root1 = ExtAddBackSlash(io_sys::ExpandFileName(dir1.empty() ? "." : dir1));
  std::string root2 = ExtAddBackSlash(io_sys::ExpandFileName(dir2.empty() ? "." : dir2));
  const std::string scanMask = mask.empty() ? "*.*" : mask;
  TFd fd1 = OpenRoot(root1, false), fd2 = OpenRoot(root2, false);
  // Both trees are scanned first, so the second pass does not copy back the first's work.
  std::vector<TTreeFile> tree1 = ScanTree(fd1, scanMask), tree2 = ScanTree(fd2, scanMask);
  if (mode != syDstToSrc) TreePass(root1, fd1, tree1, root2, fd2, progress);
  if (mode != sySrcToDst) TreePass(root2, fd2, tree2, root1, fd1, progress);
}

}  // namespace trel
