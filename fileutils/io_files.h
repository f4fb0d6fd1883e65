// File utilities: file record lists and tree scans, file operations with confirmation
// prompts, directory synchronisation, drive information and the CRC-32 checksum.
//
// The file-system services follow the rules of the original platform on top of POSIX:
// search masks match names with '*' and '?' ignoring letter case ("*.*" matches every
// name); the attributes are read-only (no owner write permission), hidden (name starts
// with '.'), system (neither regular file nor directory), directory and archive (regular
// file); packed times are DOS date-time values in local time; "drives" are the mounted
// file systems. Paths use PathDelim ('/').
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/classes.h>

TREL_API_BEGIN
namespace trel {

// ---- Attributes ----

constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faVolumeID = 0x08;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faAnyFile = 0x3F;

enum TFileAttr { ftReadOnly, ftHidden, ftSystem, ftVolumeID, ftDirectory, ftArchive, ftNormal };

class TFileType {
 public:
  TFileType() = default;
  TFileType(std::initializer_list<TFileAttr> attrs) {
    for (TFileAttr a : attrs) FBits |= 1u << a;
  }
  bool Contains(TFileAttr a) const { return (FBits >> a) & 1u; }
  bool operator==(const TFileType& other) const { return FBits == other.FBits; }
  bool operator!=(const TFileType& other) const { return !(*this == other); }

 private:
  uint32_t FBits = 0;
};

// The attribute value of each member of TFileAttr, in its order.
extern const int32_t Attributes[7];

// ---- Records ----

// 100-nanosecond intervals since 1601-01-01 UTC.
struct TFileTime {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

// Longest name the system file name field holds (the field keeps a terminating zero).
constexpr size_t MaxFindFileName = 259;
// Longest directory the record's path field holds.
constexpr size_t MaxRecPath = 255;

struct TWin32FindData {
  uint32_t dwFileAttributes = 0;
  TFileTime ftCreationTime;
  TFileTime ftLastAccessTime;
  TFileTime ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  uint32_t dwReserved0 = 0;
  uint32_t dwReserved1 = 0;
  std::string cFileName;           // up to MaxFindFileName characters
  std::string cAlternateFileName;  // short 8.3 name; this system has none, so empty
};

struct TSearchRec {
  int32_t Time = 0;  // DOS packed date and time, local time; 0 when not representable
  int64_t Size = 0;  // 64-bit, so that files of 2 GiB and more report their size
  int32_t Attr = 0;
  std::string Name;
  int32_t ExcludeAttr = 0;
  intptr_t FindHandle = 0;
  TWin32FindData FindData;
};

struct TExtSearchRec {
  TSearchRec SearchRec;
  std::string Path;  // directory the file was found in, up to MaxRecPath characters
  int32_t Marker = 0;
  int32_t Spare = 0;
};

enum TSortOrder { srtName, srtSize, srtDate, srtNone, srtExt };

// Sort comparisons: -1, 0 or 1 for ascending order.
int32_t SortName(const TExtSearchRec* item1, const TExtSearchRec* item2);  // upper-case names
int32_t SortSize(const TExtSearchRec* item1, const TExtSearchRec* item2);
int32_t SortDate(const TExtSearchRec* item1, const TExtSearchRec* item2);  // packed times
int32_t SortExt(const TExtSearchRec* item1, const TExtSearchRec* item2);   // upper-case exts
using TFileRecCompare = int32_t (*)(const TExtSearchRec*, const TExtSearchRec*);

// Attached to each entry of the string lists that the tree scans fill.
class TExtInfo : public TObject {
 public:
  int32_t FInfo1 = 0;
  int32_t FInfo2 = 0;
  int32_t FInfo3 = 0;
};

// A list of file records; the list owns them.
class TFileRecList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The record at index; EListError "List index out of bounds (i)" outside the list.
  TExtSearchRec& Items(int32_t index);
  const TExtSearchRec& Items(int32_t index) const;

  // Accessors; an index outside the list gives "" or -1.
  std::string GetFileName(int32_t index) const;
  std::string GetFilePath(int32_t index) const;
  std::string GetCompleteFileName(int32_t index) const;  // path + '/' + last name component
  std::string GetFileNameWOPATH(int32_t index) const;
  int64_t GetFileSize(int32_t index) const;
  int32_t GetFileAttr(int32_t index) const;
  int64_t GetW32FileAttributes(int32_t index) const;
  TDateTime GetFileDate(int32_t index) const;  // also -1 when the packed time is 0
  std::string GetW32FileName(int32_t index) const;
  std::string GetW32AlternateFileName(int32_t index) const;
  // The file times in local time, with milliseconds.
  TDateTime GetW32CreationTime(int32_t index) const;
  TDateTime GetW32LastAccessTime(int32_t index) const;
  TDateTime GetW32LastWriteTime(int32_t index) const;
  // A copy of the record; EListError outside the list.
  TExtSearchRec GetSearchRec(int32_t index) const;

  // First matching index or -1.
  int32_t GetIndexOfFileName(const std::string& name) const;
  int32_t GetIndexOfFileNameCI(const std::string& name) const;
  int32_t GetIndexOfFileNameWOPATH(const std::string& name) const;
  int32_t GetIndexOfCompleteFileName(const std::string& fullName) const;

  // Lists the directory for each ";"-separated part of the mask in turn. Nothing happens
  // when the directory does not exist. The directory becomes the current directory
  // (EInOutError when it cannot); a directory longer than MaxRecPath raises EInOutError.
  void ReadFiles(const std::string& directory, const std::string& mask, TFileType attrs,
                 TSortOrder order);
  // All files of the tree (mask default "*.*"), depth first; path = directory + '/'.
  // Directories deeper than MaxRecPath characters raise EInOutError.
  void ScanTreeForFiles(const std::string& startDir, const std::string& mask, TSortOrder order);
  // Adds the first file (not a directory) found under directory + name; path = directory.
  bool AddExtSearchRec(const std::string& directory, const std::string& name);
  // Adds a record not read from disk: time 0, marker = flag. False (nothing added) when
  // the name or the directory does not fit its field.
  bool AddExtFakeRec(const std::string& directory, const std::string& name, int32_t flag);
  void ClearFileRecList();

  // Sorts with the comparison; records that compare equal keep their order.
  void Sort(TFileRecCompare compare);
  void SortBy(TSortOrder order);
  void Add(const TExtSearchRec& rec) { FItems.push_back(std::make_unique<TExtSearchRec>(rec)); }
  void Delete(int32_t index);

 private:
  const TExtSearchRec* Rec(int32_t index) const;
  std::vector<std::unique_ptr<TExtSearchRec>> FItems;
};

// Each cell holds one unsigned 32-bit value.
class TIntegerList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  uint32_t Items(int32_t index) const;  // EListError outside the list
  int32_t AddInteger(uint32_t value);
  int32_t FindInteger(uint32_t value) const;  // index of the last cell with it, -1 if none
  // Removes the cell; later cells move up by one. EListError outside the list.
  void DeleteInteger(int32_t index);
  void ClearIntegerList() { FItems.clear(); }

 private:
  std::vector<uint32_t> FItems;
};

// Fill a string list with full paths, each entry carrying a new TExtInfo.
void ScanTreeForFiles(TStringList& list, const std::string& startDir, const std::string& mask);
// Subdirectories (without trailing '/') of each directory before descending into them.
void ScanTreeForPaths(TStringList& list, const std::string& startDir);

// ---- Path helpers ----

std::string ExtAddBackSlash(const std::string& path);  // "" stays ""
// Drops one trailing '/'; the root "/" stays as it is.
std::string ExtRemoveBackSlash(const std::string& path);
void ClearStringListWObjects(TStringList& list);
std::string GetFDrive(const std::string& path);
std::string GetFPath(const std::string& path);
std::string GetLastPathPart(const std::string& path);
std::string DeleteLastPathPart(const std::string& path);
std::string CutDirectory(const std::string& path, int32_t maxLength);
bool CompareDirectory(const std::string& a, const std::string& b);
// True when b is a or lies inside it (whole components, letter case ignored).
bool CompareDirectorySub(const std::string& a, const std::string& b);
std::string ExtFillUpWithZero(int64_t value, int32_t width);

// ---- File operations ----

// The remembered answer of the read-only prompts; 8 (All) skips them.
extern int32_t amOvrAll;

bool ExtFileDirExists(const std::string& path);
bool ExtCreateDir(const std::string& path);
// Copies regular files only (a FIFO or a device is refused, never waited on); false when
// the copy fails, which leaves the destination as it was.
bool ExtCopyFile(const std::string& source, const std::string& destination, bool confirm);
// False when the move fails, which leaves the source and the destination as they were.
bool ExtMoveFile(const std::string& source, const std::string& destination, bool confirm);
// mode is the caller's remembered answer of the "Delete" question (8 = All).
bool ExtDeleteFile(const std::string& name, int32_t& mode, bool toRecycleBin);
bool ExtRenameFile(const std::string& oldName, const std::string& newName);
bool SwitchTwoFiles(const std::string& a, const std::string& b);
// Renames fileName so that it sorts just before nextName; the new name, or "" when the
// rename was not possible.
std::string RenameInsertFile(const std::string& directory, const std::string& fileName,
                             const std::string& nextName, char unused);
int64_t ExtGetFileSize(const std::string& name);
TDateTime ExtFileDateTime(const std::string& name);  // -1 when there is no such file
bool ExtHasAttr(const std::string& name, uint16_t attributes);
// Moves the file to the user's trash; false when it could not be moved there.
bool DeleteToRecycleBin(const std::string& name);
std::string ExtGetTempFileName(const std::string& prefix, const std::string& directory);
std::string ExtGetTempPath();
int32_t ExtExecuteFile(const std::string& name, const std::string& params,
                       const std::string& directory, int32_t show);

// ---- Drives ----

struct dtable_entry {
  std::string drive;  // mount point
  uint32_t serial = 0;
  std::string label;
};

extern std::array<dtable_entry, 31> drive_table;
extern int32_t drive_table_count;

std::string GetVolumeName(const std::string& path);
uint32_t GetVolumeID(const std::string& path);
bool GetVolumeIDName(const std::string& path, std::string& label, uint32_t& serial);
bool IsDriveRemovable(const std::string& drive, std::string& serialText, std::string& label);
void GetDriveInfo();
bool IsVolumeAvailable(const std::string& label);
void RetrieveDriveInfo(char driveLetter);

// ---- Synchronisation ----

enum TSyncMode { syBoth, sySrcToDst, syDstToSrc };
// (minimum, maximum, position); false stops the current pass. Empty: no reports.
using TSyncProgress = std::function<bool(int32_t, int32_t, int32_t)>;

// Both copy only regular files and never replace a file of the other side, also one that
// appeared after the listing. A copy that fails raises EWriteError (EReadError when the
// source cannot be read) with the system's message; it leaves nothing behind, and the
// files copied before it stay. The trees are walked without following any link in them.

void SyncTwoDirectories(const std::string& dir1, const std::string& dir2, const std::string& mask,
                        TFileType attrs, TSyncMode mode, const TSyncProgress& progress);
void SyncTwoTrees(const std::string& dir1, const std::string& dir2, const std::string& mask,
                  TFileType attrs, TSyncMode mode, const TSyncProgress& progress);

// ---- CRC-32 (reflected polynomial $EDB88320) ----

// The buffer type CRC32 accepts: up to 32768 bytes, of which `count` are used.
using TCRCBuffer = std::array<uint8_t, 32768>;

// Byte-wise table of the checksum; filled once by MakeCRCTable.
extern uint32_t crc_table[256];
extern bool crc32tablecreated;

// Fills crc_table on the first call; later calls do nothing.
void MakeCRCTable();
// Feeds count bytes of the buffer to the running value, without an initial value or a
// final inversion. A count outside 0..32768 is clipped to that range.
uint32_t CRC32(uint32_t crc, const TCRCBuffer& buffer, int32_t count);
// The same for any block of memory (count < 0 feeds nothing).
uint32_t CRC32(uint32_t crc, const void* buffer, int64_t count);
// Standard CRC-32 of a whole file; 0 when no such file exists. A file that exists but
// cannot be opened raises EFOpenError, a failing read EReadError.
uint32_t CRC32File(const std::string& fileName);

// ---- The file-system services underneath (POSIX stand-ins) ----
namespace io_sys {

// Mask rules of the original platform: '*' any run, '?' one character, letter case
// ignored, and a mask ending in ".*" also matches the name without that extension.
bool MatchesMask(const std::string& name, const std::string& mask);
// Attribute value of a file or directory, -1 when there is none.
int32_t FileGetAttr(const std::string& name);
// Applies the read-only bit (the only one this system can change); false on failure
// and for symbolic links, which are never followed.
bool FileSetAttr(const std::string& name, int32_t attr);
// Entries of the directory part of pattern matching its name part, sorted by name, with
// the platform's rule for attr: entries that are hidden, system or directories are
// listed only when attr asks for them.
std::vector<TSearchRec> FindFiles(const std::string& pattern, int32_t attr);
// Names of the subdirectories of a directory (without "." and ".."), sorted; symbolic
// links to directories are left out so that a tree walk cannot loop.
std::vector<std::string> FindSubdirectories(const std::string& directory);
// The name made absolute against the current directory (no links resolved).
std::string ExpandFileName(const std::string& name);
// DOS packed times in local time; 0 outside 1980..2107.
int32_t DateTimeToFileDate(TDateTime value);
TDateTime FileDateToDateTime(int32_t fileDate);  // -1 for an invalid value
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);
TFileTime UnixToFileTime(int64_t seconds, int64_t nanoseconds);
TDateTime FileTimeToLocalDateTime(const TFileTime& time);
// Copies contents, permissions and times of a regular file into a new file next to the
// destination, synced, and then puts it in place; the destination is untouched when
// anything fails.
bool CopyFileReplace(const std::string& source, const std::string& destination, bool failIfExists);
// Renames without replacing an existing destination; across file systems the file is
// copied and the source removed only after the copy is complete.
bool MoveFileNoReplace(const std::string& source, const std::string& destination);
// The same, replacing the destination (a file) when it exists; across file systems the
// old destination is put back when the source cannot be removed.
bool MoveFileReplace(const std::string& source, const std::string& destination);
// Deletes a file; like the original platform, refuses a read-only one.
bool DeleteFileDirect(const std::string& name);

}  // namespace io_sys

}  // namespace trel
TREL_API_END
