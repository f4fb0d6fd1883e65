/// @file
/// File utilities: file record lists and tree scans, file operations with confirmation
/// prompts, directory synchronisation, drive information and the CRC-32 checksum.
///
/// The file-system services follow the rules of the original platform on top of POSIX:
/// search masks match names with '*' and '?' ignoring letter case ("*.*" matches every
/// name); the attributes are read-only (no owner write permission), hidden (name starts
/// with '.'), system (neither regular file nor directory), directory and archive (regular
/// file); packed times are DOS date-time values in local time; "drives" are the mounted
/// file systems. Paths use PathDelim ('/').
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

/// @name Attribute bits of a file (TSearchRec::Attr)
///@{
constexpr int32_t faReadOnly = 0x01;   ///< no write permission for the owner
constexpr int32_t faHidden = 0x02;     ///< the name starts with '.'
constexpr int32_t faSysFile = 0x04;    ///< neither a regular file nor a folder
constexpr int32_t faVolumeID = 0x08;   ///< a volume label (never set on this system)
constexpr int32_t faDirectory = 0x10;  ///< a folder
constexpr int32_t faArchive = 0x20;    ///< a regular file
constexpr int32_t faAnyFile = 0x3F;    ///< every bit: list every kind of entry
///@}

/// The kinds of entry a listing asks for (ReadFiles); Attributes gives each one's bit.
enum TFileAttr {
  ftReadOnly,   ///< read-only files (faReadOnly)
  ftHidden,     ///< hidden entries (faHidden)
  ftSystem,     ///< system entries (faSysFile)
  ftVolumeID,   ///< volume labels (faVolumeID)
  ftDirectory,  ///< folders (faDirectory)
  ftArchive,    ///< regular files (faArchive)
  ftNormal      ///< files without other attributes (no bit)
};

/// A set of TFileAttr values.
class TFileType {
 public:
  /// The empty set.
  TFileType() = default;
  /// The set of the attributes listed.
  TFileType(std::initializer_list<TFileAttr> attrs) {
    for (TFileAttr a : attrs) FBits |= 1u << a;
  }
  /// True when a is in the set.
  bool Contains(TFileAttr a) const { return (FBits >> a) & 1u; }
  /// Same members.
  bool operator==(const TFileType& other) const { return FBits == other.FBits; }
  bool operator!=(const TFileType& other) const { return !(*this == other); }

 private:
  uint32_t FBits = 0;
};

/// The attribute value of each member of TFileAttr, in its order.
extern const int32_t Attributes[7];

// ---- Records ----

/// 100-nanosecond intervals since 1601-01-01 UTC.
struct TFileTime {
  uint32_t dwLowDateTime = 0;   ///< low 32 bits
  uint32_t dwHighDateTime = 0;  ///< high 32 bits
};

/// Longest name the system file name field holds (the field keeps a terminating zero).
constexpr size_t MaxFindFileName = 259;
/// Longest directory the record's path field holds.
constexpr size_t MaxRecPath = 255;

/// What the system reports of a found file, in the original platform's layout.
struct TWin32FindData {
  uint32_t dwFileAttributes = 0;   ///< the attribute bits (faReadOnly and kin)
  TFileTime ftCreationTime;        ///< status change time (this system keeps no creation time)
  TFileTime ftLastAccessTime;      ///< last access
  TFileTime ftLastWriteTime;       ///< last modification
  uint32_t nFileSizeHigh = 0;      ///< high 32 bits of the size
  uint32_t nFileSizeLow = 0;       ///< low 32 bits of the size
  uint32_t dwReserved0 = 0;        ///< 0
  uint32_t dwReserved1 = 0;        ///< 0
  std::string cFileName;           ///< up to MaxFindFileName characters
  std::string cAlternateFileName;  ///< short 8.3 name; this system has none, so empty
};

/// One found file.
struct TSearchRec {
  int32_t Time = 0;         ///< DOS packed date and time, local time; 0 when not representable
  int64_t Size = 0;         ///< 64-bit, so that files of 2 GiB and more report their size
  int32_t Attr = 0;         ///< attribute bits (faReadOnly and kin)
  std::string Name;         ///< the name, without its folder
  int32_t ExcludeAttr = 0;  ///< attributes the search left out
  intptr_t FindHandle = 0;  ///< the search's handle (0: none)
  TWin32FindData FindData;  ///< the system's record of the file
};

/// A found file with the folder it was found in.
struct TExtSearchRec {
  TSearchRec SearchRec;  ///< the file
  std::string Path;      ///< directory the file was found in, up to MaxRecPath characters
  int32_t Marker = 0;    ///< the caller's mark (AddExtFakeRec's flag)
  int32_t Spare = 0;     ///< free for the caller
};

/// How TFileRecList sorts its records.
enum TSortOrder {
  srtName,  ///< by name (SortName)
  srtSize,  ///< by size (SortSize)
  srtDate,  ///< by packed time (SortDate)
  srtNone,  ///< as listed
  srtExt    ///< by extension (SortExt)
};

/// @name Sort comparisons: -1, 0 or 1 for ascending order
///@{
int32_t SortName(const TExtSearchRec* item1, const TExtSearchRec* item2);  ///< upper-case names
int32_t SortSize(const TExtSearchRec* item1, const TExtSearchRec* item2);  ///< sizes
int32_t SortDate(const TExtSearchRec* item1, const TExtSearchRec* item2);  ///< packed times
int32_t SortExt(const TExtSearchRec* item1, const TExtSearchRec* item2);   ///< upper-case exts
///@}
/// A comparison for TFileRecList::Sort, as SortName and its kin.
using TFileRecCompare = int32_t (*)(const TExtSearchRec*, const TExtSearchRec*);

/// Attached to each entry of the string lists that the tree scans fill.
class TExtInfo : public TObject {
 public:
  int32_t FInfo1 = 0;  ///< free for the caller, 0 at start
  int32_t FInfo2 = 0;  ///< free for the caller, 0 at start
  int32_t FInfo3 = 0;  ///< free for the caller, 0 at start
};

/// A list of file records; the list owns them.
class TFileRecList {
 public:
  /// Number of records.
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  /// The record at index; EListError "List index out of bounds (i)" outside the list.
  TExtSearchRec& Items(int32_t index);
  /// Read-only Items.
  const TExtSearchRec& Items(int32_t index) const;

  /// @name Accessors
  /// An index outside the list gives "" or -1.
  ///@{
  std::string GetFileName(int32_t index) const;              ///< the record's name
  std::string GetFilePath(int32_t index) const;              ///< the folder it was found in
  std::string GetCompleteFileName(int32_t index) const;      ///< path + '/' + last name component
  std::string GetFileNameWOPATH(int32_t index) const;        ///< the last component of the name
  int64_t GetFileSize(int32_t index) const;                  ///< size in bytes
  int32_t GetFileAttr(int32_t index) const;                  ///< attribute bits
  int64_t GetW32FileAttributes(int32_t index) const;         ///< the system's attribute bits
  TDateTime GetFileDate(int32_t index) const;                ///< also -1 when the packed time is 0
  std::string GetW32FileName(int32_t index) const;           ///< the system's name of the file
  std::string GetW32AlternateFileName(int32_t index) const;  ///< the short name: ""
  ///@}
  /// @name File times
  /// The file times in local time, with milliseconds.
  ///@{
  TDateTime GetW32CreationTime(int32_t index) const;    ///< status change time
  TDateTime GetW32LastAccessTime(int32_t index) const;  ///< last access
  TDateTime GetW32LastWriteTime(int32_t index) const;   ///< last modification
  ///@}
  /// A copy of the record; EListError outside the list.
  TExtSearchRec GetSearchRec(int32_t index) const;

  /// @name Look-ups
  /// First matching index or -1.
  ///@{
  int32_t GetIndexOfFileName(const std::string& name) const;    ///< name equal, letter case kept
  int32_t GetIndexOfFileNameCI(const std::string& name) const;  ///< letter case ignored
  /// The last name component equal, letter case kept.
  int32_t GetIndexOfFileNameWOPATH(const std::string& name) const;
  /// A full path: its last component and its folder equal to the record's, letter case
  /// ignored.
  int32_t GetIndexOfCompleteFileName(const std::string& fullName) const;
  ///@}

  /// Lists the directory for each ";"-separated part of the mask in turn. Nothing happens
  /// when the directory does not exist. The directory becomes the current directory
  /// (EInOutError when it cannot); a directory longer than MaxRecPath raises EInOutError.
  void ReadFiles(const std::string& directory, const std::string& mask, TFileType attrs,
                 TSortOrder order);
  /// All files of the tree (mask default "*.*"), depth first; path = directory + '/'.
  /// Directories deeper than MaxRecPath characters raise EInOutError.
  void ScanTreeForFiles(const std::string& startDir, const std::string& mask, TSortOrder order);
  /// Adds the first file (not a directory) found under directory + name; path = directory.
  bool AddExtSearchRec(const std::string& directory, const std::string& name);
  /// Adds a record not read from disk: time 0, marker = flag. False (nothing added) when
  /// the name or the directory does not fit its field.
  bool AddExtFakeRec(const std::string& directory, const std::string& name, int32_t flag);
  /// Releases every record and empties the list.
  void ClearFileRecList();

  /// Sorts with the comparison; records that compare equal keep their order.
  void Sort(TFileRecCompare compare);
  /// Sort with the comparison of order (srtNone keeps the order).
  void SortBy(TSortOrder order);
  /// Appends a copy of rec.
  void Add(const TExtSearchRec& rec) { FItems.push_back(std::make_unique<TExtSearchRec>(rec)); }
  /// Removes record index (EListError outside the list).
  void Delete(int32_t index);

 private:
  const TExtSearchRec* Rec(int32_t index) const;
  std::vector<std::unique_ptr<TExtSearchRec>> FItems;
};

/// Each cell holds one unsigned 32-bit value.
class TIntegerList {
 public:
  /// Number of cells.
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  uint32_t Items(int32_t index) const;  ///< EListError outside the list
  /// Stores value in a new cell at the end; the result is its index.
  int32_t AddInteger(uint32_t value);
  int32_t FindInteger(uint32_t value) const;  ///< index of the last cell with it, -1 if none
  /// Removes the cell; later cells move up by one. EListError outside the list.
  void DeleteInteger(int32_t index);
  /// Empties the list.
  void ClearIntegerList() { FItems.clear(); }

 private:
  std::vector<uint32_t> FItems;
};

/// Fill a string list with full paths, each entry carrying a new TExtInfo.
void ScanTreeForFiles(TStringList& list, const std::string& startDir, const std::string& mask);
/// Subdirectories (without trailing '/') of each directory before descending into them.
void ScanTreeForPaths(TStringList& list, const std::string& startDir);

// ---- Path helpers ----

/// path with a trailing '/' added when it has none.
std::string ExtAddBackSlash(const std::string& path);  ///< "" stays ""
/// Drops one trailing '/'; the root "/" stays as it is.
std::string ExtRemoveBackSlash(const std::string& path);
/// Lets go of every object attached to the list's entries and empties the list.
void ClearStringListWObjects(TStringList& list);
/// The first two characters of path ("" when it is shorter).
std::string GetFDrive(const std::string& path);
/// path from its third character on ("" when it is shorter than 3).
std::string GetFPath(const std::string& path);
/// The last component, after removing a trailing '/'.
std::string GetLastPathPart(const std::string& path);
/// Everything up to and including the last '/', after removing a trailing '/'.
std::string DeleteLastPathPart(const std::string& path);
/// path when shorter than maxLength; else its first part, "..", and its last component,
/// for showing a long path in a narrow place.
std::string CutDirectory(const std::string& path, int32_t maxLength);
/// True when both name the same folder: equal with a trailing '/', letter case ignored.
bool CompareDirectory(const std::string& a, const std::string& b);
/// True when b is a or lies inside it (whole components, letter case ignored).
bool CompareDirectorySub(const std::string& a, const std::string& b);
/// value in decimal padded with zeros on the left to width ("" when it is wider):
/// (7, 3) gives "007".
std::string ExtFillUpWithZero(int64_t value, int32_t width);

// ---- File operations ----

/// The remembered answer of the read-only prompts; 8 (All) skips them.
extern int32_t amOvrAll;

/// True when path is a folder (with no other attribute).
bool ExtFileDirExists(const std::string& path);
/// Creates every missing folder of path from the root down; true when at least one was
/// created, false when the path existed or a creation failed (it stops there).
bool ExtCreateDir(const std::string& path);
/// Copies regular files only (a FIFO or a device is refused, never waited on); false when
/// the copy fails, which leaves the destination as it was.
bool ExtCopyFile(const std::string& source, const std::string& destination, bool confirm);
/// False when the move fails, which leaves the source and the destination as they were.
bool ExtMoveFile(const std::string& source, const std::string& destination, bool confirm);
/// mode is the caller's remembered answer of the "Delete" question (8 = All).
bool ExtDeleteFile(const std::string& name, int32_t& mode, bool toRecycleBin);
/// Renames an existing file (a read-only one after the prompt); false when the names are
/// equal (letter case ignored), the file is missing or the rename fails. The attributes
/// follow the file.
bool ExtRenameFile(const std::string& oldName, const std::string& newName);
/// Exchanges the contents of two files through the temporaries SIoSwapTemp1 and
/// SIoSwapTemp2 in the current folder (created exclusively); false when a copy fails.
bool SwitchTwoFiles(const std::string& a, const std::string& b);
/// Renames fileName so that it sorts just before nextName; the new name, or "" when the
/// rename was not possible.
std::string RenameInsertFile(const std::string& directory, const std::string& fileName,
                             const std::string& nextName, char unused);
/// Size in bytes of the file, -1 when there is none.
int64_t ExtGetFileSize(const std::string& name);
TDateTime ExtFileDateTime(const std::string& name);  ///< -1 when there is no such file
/// True when the file has every attribute bit given.
bool ExtHasAttr(const std::string& name, uint16_t attributes);
/// Moves the file to the user's trash; false when it could not be moved there.
bool DeleteToRecycleBin(const std::string& name);
/// Full name of a new, empty, uniquely named file created in directory with prefix; ""
/// on failure.
std::string ExtGetTempFileName(const std::string& prefix, const std::string& directory);
/// Does nothing: "".
std::string ExtGetTempPath();
/// Does nothing and returns 0; nothing ever reaches a shell.
int32_t ExtExecuteFile(const std::string& name, const std::string& params,
                       const std::string& directory, int32_t show);

// ---- Drives ----

/// One mounted file system of drive_table.
struct dtable_entry {
  std::string drive;    ///< mount point
  uint32_t serial = 0;  ///< the file system's id (from statvfs)
  std::string label;    ///< its label ("" when it has none)
};

/// The mounted file systems, filled by GetDriveInfo. Shared by the process: fill it
/// before other threads read it.
extern std::array<dtable_entry, 31> drive_table;
/// Entries of drive_table in use.
extern int32_t drive_table_count;

/// Label of the file system holding path ("" on failure).
std::string GetVolumeName(const std::string& path);
/// Serial (file-system id) of the file system holding path, 0 on failure.
uint32_t GetVolumeID(const std::string& path);
/// Label and serial at once; false on failure.
bool GetVolumeIDName(const std::string& path, std::string& label, uint32_t& serial);
/// The serial as decimal text and the label ("*" when empty) of drive; false (serial text
/// "", label "*") when they cannot be read.
bool IsDriveRemovable(const std::string& drive, std::string& serialText, std::string& label);
/// Fills drive_table and drive_table_count with the mounted file systems.
void GetDriveInfo();
/// True when some entry of drive_table has label (letter case ignored).
bool IsVolumeAvailable(const std::string& label);
/// Re-reads serial and label of the first entry of drive_table whose drive starts with
/// driveLetter (upper case), if any.
void RetrieveDriveInfo(char driveLetter);

// ---- Synchronisation ----

/// Which way a synchronisation copies.
enum TSyncMode {
  syBoth,      ///< both ways: each side gets the files it lacks
  sySrcToDst,  ///< from the first folder to the second
  syDstToSrc   ///< from the second folder to the first
};
/// (minimum, maximum, position); false stops the current pass. Empty: no reports.
using TSyncProgress = std::function<bool(int32_t, int32_t, int32_t)>;

// Both copy only regular files and never replace a file of the other side, also one that
// appeared after the listing. A copy that fails raises EWriteError (EReadError when the
// source cannot be read) with the system's message; it leaves nothing behind, and the
// files copied before it stay. Links in the folders and trees are neither followed nor
// copied.

/// Copies the files of one folder that the other lacks (by name, letter case kept), in
/// the direction of mode, listing both with mask and attrs. Only regular files are
/// copied (links in either folder are neither followed nor copied), never over a file
/// of the other side, also one that appeared after the listing. A copy that fails raises
/// EWriteError (EReadError when the source cannot be read) with the system's message; it
/// leaves nothing behind, and the files copied before it stay.
void SyncTwoDirectories(const std::string& dir1, const std::string& dir2, const std::string& mask,
                        TFileType attrs, TSyncMode mode, const TSyncProgress& progress);
/// SyncTwoDirectories over whole trees: missing folders are created, and the trees are
/// walked without following any link in them (also one swapped in during the sync).
void SyncTwoTrees(const std::string& dir1, const std::string& dir2, const std::string& mask,
                  TFileType attrs, TSyncMode mode, const TSyncProgress& progress);

// ---- CRC-32 (reflected polynomial $EDB88320) ----

/// The buffer type CRC32 accepts: up to 32768 bytes, of which `count` are used.
using TCRCBuffer = std::array<uint8_t, 32768>;

/// Byte-wise table of the checksum; filled once by MakeCRCTable.
extern uint32_t crc_table[256];
/// True once MakeCRCTable has filled crc_table.
extern bool crc32tablecreated;

/// Fills crc_table on the first call; later calls do nothing.
void MakeCRCTable();
/// Feeds count bytes of the buffer to the running value, without an initial value or a
/// final inversion. A count outside 0..32768 is clipped to that range.
uint32_t CRC32(uint32_t crc, const TCRCBuffer& buffer, int32_t count);
/// The same for any block of memory (count < 0 feeds nothing).
uint32_t CRC32(uint32_t crc, const void* buffer, int64_t count);
/// Standard CRC-32 of a whole file; 0 when no such file exists. A file that exists but
/// cannot be opened raises EFOpenError, a failing read EReadError.
uint32_t CRC32File(const std::string& fileName);

// ---- The file-system services underneath (POSIX stand-ins) ----
/// The file-system services underneath the file utilities (POSIX stand-ins for the
/// original platform's).
namespace io_sys {

/// Mask rules of the original platform: '*' any run, '?' one character, letter case
/// ignored, and a mask ending in ".*" also matches the name without that extension.
bool MatchesMask(const std::string& name, const std::string& mask);
/// Attribute value of a file or directory, -1 when there is none.
int32_t FileGetAttr(const std::string& name);
/// Applies the read-only bit (the only one this system can change); false on failure
/// and for symbolic links, which are never followed.
bool FileSetAttr(const std::string& name, int32_t attr);
/// Entries of the directory part of pattern matching its name part, sorted by name, with
/// the platform's rule for attr: entries that are hidden, system or directories are
/// listed only when attr asks for them.
std::vector<TSearchRec> FindFiles(const std::string& pattern, int32_t attr);
/// Names of the subdirectories of a directory (without "." and ".."), sorted; symbolic
/// links to directories are left out so that a tree walk cannot loop.
std::vector<std::string> FindSubdirectories(const std::string& directory);
/// The name made absolute against the current directory (no links resolved).
std::string ExpandFileName(const std::string& name);
/// DOS packed times in local time; 0 outside 1980..2107.
int32_t DateTimeToFileDate(TDateTime value);
TDateTime FileDateToDateTime(int32_t fileDate);  ///< -1 for an invalid value
/// The TDateTime of a date and time of day.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);
/// A POSIX time (seconds and nanoseconds since 1970, UTC) as a TFileTime.
TFileTime UnixToFileTime(int64_t seconds, int64_t nanoseconds);
/// A TFileTime in local time, with milliseconds.
TDateTime FileTimeToLocalDateTime(const TFileTime& time);
/// Copies contents, permissions and times of a regular file into a new file next to the
/// destination, synced, and then puts it in place; the destination is untouched when
/// anything fails.
bool CopyFileReplace(const std::string& source, const std::string& destination, bool failIfExists);
/// Renames without replacing an existing destination; across file systems the file is
/// copied and the source removed only after the copy is complete.
bool MoveFileNoReplace(const std::string& source, const std::string& destination);
/// The same, replacing the destination (a file) when it exists; across file systems the
/// old destination is put back when the source cannot be removed.
bool MoveFileReplace(const std::string& source, const std::string& destination);
/// Deletes a file; like the original platform, refuses a read-only one.
bool DeleteFileDirect(const std::string& name);

}  // namespace io_sys

}  // namespace trel
TREL_API_END
