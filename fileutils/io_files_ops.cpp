// Path helpers, file operations with confirmation prompts, the file swap and the insert
// rename.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <trel/fileutils/io_const.h>
#include <trel/fileutils/io_files.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>

namespace trel {

int32_t amOvrAll = 0;

namespace {

std::string Fmt(const char* text, const std::string& name) {
  std::string s = text;
  size_t at = s.find("%s");
  return at == std::string::npos ? s : s.replace(at, 2, name);
}

bool SameText(const std::string& a, const std::string& b) {
  return UpperCase(a) == UpperCase(b);
}

bool EntryExists(const std::string& name) {
  struct stat st;
  return !name.empty() && lstat(name.c_str(), &st) == 0;
}

bool IsReadOnlyFile(int32_t attr) {
  return attr != -1 && (attr & faReadOnly);
}

// The shared read-only question. The answer is remembered in amOvrAll; Yes and All make
// the file writable. The result says whether the operation goes on: a No keeps the file
// as it is and the operation does not touch it.
bool ReadOnlyPrompt(const std::string& name, const char* question) {
  int32_t attr = io_sys::FileGetAttr(name);
  if (amOvrAll != mrAll)
    amOvrAll = MessageDlg(Fmt(question, name), mtWarning, {mbYes, mbNo, mbAll}, 0);
  if (amOvrAll != mrYes && amOvrAll != mrAll) return false;
  io_sys::FileSetAttr(name, attr & ~faReadOnly);
  return true;
}

bool AskOverwrite(const std::string& name) {
  return MessageDlg(Fmt(SIoOverwrite, name), mtWarning, {mbYes, mbNo}, 0) == mrYes;
}

}  // namespace

// ---- Path helpers ----

std::string ExtAddBackSlash(const std::string& path) {
  if (path.empty() || path.back() == PathDelim) return path;
  return path + PathDelim;
}

std::string ExtRemoveBackSlash(const std::string& path) {
  if (path.size() > 1 && path.back() == PathDelim) return path.substr(0, path.size() - 1);
  return path;
}

std::string GetFDrive(const std::string& path) {
  return path.size() < 2 ? std::string() : path.substr(0, 2);
}

std::string GetFPath(const std::string& path) {
  return path.size() < 3 ? std::string() : path.substr(2);
}

std::string GetLastPathPart(const std::string& path) {
  return ExtractFileName(ExtRemoveBackSlash(path));
}

std::string DeleteLastPathPart(const std::string& path) {
  return ExtractFilePath(ExtRemoveBackSlash(path));
}

std::string CutDirectory(const std::string& path, int32_t maxLength) {
  if (static_cast<int64_t>(path.size()) < maxLength) return path;
  size_t first = path.find(PathDelim);
  if (first == std::string::npos) return path;  // nothing to cut at
  std::string head = path.substr(0, first + 1);
  size_t last = path.size() >= 2 ? path.rfind(PathDelim, path.size() - 2) : std::string::npos;
  if (last == std::string::npos) return head;
  return head + ".." + path.substr(last);
}

bool CompareDirectory(const std::string& a, const std::string& b) {
  return SameText(ExtAddBackSlash(a), ExtAddBackSlash(b));
}

bool CompareDirectorySub(const std::string& a, const std::string& b) {
  // Compared with both delimiters in place, so "/x/ab" does not contain "/x/abc".
  std::string dir = ExtAddBackSlash(a);
  std::string sub = ExtAddBackSlash(b);
  return !dir.empty() && sub.size() >= dir.size() && SameText(sub.substr(0, dir.size()), dir);
}

std::string ExtFillUpWithZero(int64_t value, int32_t width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string sign = value < 0 ? "-" : "";
  int64_t pad = static_cast<int64_t>(width) - static_cast<int64_t>(sign.size() + digits.size());
  if (pad < 0) return std::string();
  return sign + std::string(static_cast<size_t>(pad), '0') + digits;
}

// ---- File operations ----

bool ExtFileDirExists(const std::string& path) {
  int32_t attr = io_sys::FileGetAttr(path);
  return attr != -1 && (attr & faDirectory);
}

bool ExtCreateDir(const std::string& path) {
  std::string full = ExtRemoveBackSlash(path);
  if (full.empty()) return false;
  bool created = false;
  for (size_t pos = full.find(PathDelim, 1);; pos = full.find(PathDelim, pos + 1)) {
    std::string part = full.substr(0, pos);
    if (!DirectoryExists(part)) {
      if (mkdir(part.c_str(), 0777) != 0) return false;
      created = true;
    }
    if (pos == std::string::npos) return created;
  }
}

bool ExtCopyFile(const std::string& source, const std::string& destination, bool confirm) {
  if (SameText(source, destination)) return false;
  if (FileExists(destination) && confirm && !AskOverwrite(destination)) return false;
  // The copy goes to a new file that then replaces the destination, so a failed copy
  // leaves the old destination in place.
  return io_sys::CopyFileReplace(source, destination, false);
}

bool ExtMoveFile(const std::string& source, const std::string& destination, bool confirm) {
  if (SameText(source, destination)) return false;
  if (io_sys::MoveFileNoReplace(source, destination)) return true;
  int32_t attr = io_sys::FileGetAttr(source);
  if (attr == -1) return false;
  if (!confirm) return io_sys::MoveFileReplace(source, destination);
  if (IsReadOnlyFile(attr) && !ReadOnlyPrompt(source, SIoReadOnlyMove)) return false;
  if (!FileExists(destination) || !AskOverwrite(destination)) return false;
  if (!io_sys::MoveFileReplace(source, destination)) return false;
  io_sys::FileSetAttr(destination, attr);
  return true;
}

bool ExtDeleteFile(const std::string& name, int32_t& mode, bool toRecycleBin) {
  if (mode != mrAll)
    mode = MessageDlg(Fmt(SIoDelete, name), mtConfirmation, {mbYes, mbNo, mbAll}, 0);
  if ((mode != mrYes && mode != mrAll) || !FileExists(name)) return false;
  if (IsReadOnlyFile(io_sys::FileGetAttr(name)) && !ReadOnlyPrompt(name, SIoReadOnlyDelete))
    return false;
  return toRecycleBin ? DeleteToRecycleBin(name) : io_sys::DeleteFileDirect(name);
}

bool ExtRenameFile(const std::string& oldName, const std::string& newName) {
  if (!FileExists(oldName) || SameText(oldName, newName)) return false;
  int32_t attr = io_sys::FileGetAttr(oldName);
  if (IsReadOnlyFile(attr) && !ReadOnlyPrompt(oldName, SIoReadOnlyRename)) return false;
  // Never replaces an existing file of the new name.
  bool ok = io_sys::MoveFileNoReplace(oldName, newName);
  io_sys::FileSetAttr(ok ? newName : oldName, attr);
  return ok;
}

bool SwitchTwoFiles(const std::string& a, const std::string& b) {
  if (!FileExists(a) || !FileExists(b)) return false;
  const std::string t1 = SIoSwapTemp1, t2 = SIoSwapTemp2;
  // The copies are created new: an existing file or link of those names stops the swap.
  if (!io_sys::CopyFileReplace(a, t1, true)) return false;
  if (!io_sys::CopyFileReplace(b, t2, true)) {
    unlink(t1.c_str());
    return false;
  }
  auto abandon = [&]() {
    unlink(t1.c_str());
    unlink(t2.c_str());
    return false;
  };
  for (const std::string& name : {a, b}) {
    if (IsReadOnlyFile(io_sys::FileGetAttr(name)) && !ReadOnlyPrompt(name, SIoReadOnlyDelete))
      return abandon();
  }
  // Each step replaces one file whole, so a failure leaves both contents on disk.
  if (!io_sys::MoveFileReplace(t1, b)) return abandon();
  if (io_sys::MoveFileReplace(t2, a)) return true;
  // b already holds a's contents: put b's back, or keep its copy in t2 if even that fails.
  io_sys::MoveFileReplace(t2, b);
  return false;
}

namespace {

// The part before the first '.'; empty for a name without one.
std::string BaseOf(const std::string& name) {
  size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

// A byte usable in a file name, or -1.
int NameChar(int code) {
  if (code <= 0 || code > 255 || code == PathDelim) return -1;
  return code;
}

}  // namespace

std::string RenameInsertFile(const std::string& directory, const std::string& fileName,
                             const std::string& nextName, char /*unused*/) {
  std::string dir = io_sys::ExpandFileName(directory.empty() ? "." : directory);
  if (DirectoryExists(dir) && chdir(dir.c_str()) != 0)
    throw EInOutError("Cannot change the current directory to \"" + directory + "\"");
  TFileRecList list;
  list.ReadFiles(dir, "*.*", {ftReadOnly, ftHidden, ftSystem, ftNormal}, srtName);
  std::string file = ExtractFileName(fileName);
  std::string next = ExtractFileName(nextName);
  std::string n = BaseOf(next);
  int32_t at = list.GetIndexOfFileName(next);
  std::string p = BaseOf(list.GetFileName(at < 0 ? -1 : at - 1));
  if (p.empty()) p = n;
  // Without a base there is no character to change.
  if (p.empty()) return std::string();
  auto last = static_cast<unsigned char>(p.back());
  int nextLast = n.empty() ? -1 : static_cast<unsigned char>(n.back());
  int up = NameChar(last + 1), down = NameChar(last - 1);
  std::string ext = ExtractFileExt(file);
  std::string b = p;
  int fill = -1;  // appended while the name is taken; -1: no further attempt
  if (p.size() == n.size() && last < nextLast) {
    b += std::string(2, static_cast<char>(last));
    fill = down;
  } else {
    if (up < 0) return std::string();
    b.back() = static_cast<char>(up);
    if (p.size() == n.size())
      fill = down;
    else if (p.size() < n.size())
      fill = last;
  }
  const bool mayAppend = p.size() <= n.size();
  while (EntryExists(b + ext)) {
    if (!mayAppend) break;
    if (fill < 0 || b.size() + ext.size() >= 255) return std::string();
    b += static_cast<char>(fill);
  }
  amOvrAll = mrAll;
  std::string newName = b + ext;
  return ExtRenameFile(file, newName) ? newName : std::string();
}

int64_t ExtGetFileSize(const std::string& name) {
  std::vector<TSearchRec> found = io_sys::FindFiles(io_sys::ExpandFileName(name), faAnyFile);
  return found.empty() ? -1 : found.front().Size;
}

TDateTime ExtFileDateTime(const std::string& name) {
  struct stat st;
  if (!FileExists(name) || stat(name.c_str(), &st) != 0) return -1;
  time_t mtime = st.st_mtim.tv_sec;
  struct tm local;
  if (!localtime_r(&mtime, &local)) return -1;
  // The age has the two-second steps of the packed file time.
  int32_t packed = io_sys::DateTimeToFileDate(
      io_sys::EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec, 0));
  return packed == 0 ? -1 : io_sys::FileDateToDateTime(packed);
}

bool ExtHasAttr(const std::string& name, uint16_t attributes) {
  int32_t attr = io_sys::FileGetAttr(name);
  return attr != -1 && (attr & attributes) == attributes;
}

std::string ExtGetTempPath() {
  return std::string();
}

int32_t ExtExecuteFile(const std::string&, const std::string&, const std::string&, int32_t) {
  return 0;
}

}  // namespace trel
