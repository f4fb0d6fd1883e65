// File record lists, directory listings, tree scans and the integer list.
#include <unistd.h>

#include <algorithm>

#include <trel/fileutils/io_files.h>
#include <trel/fileutils/io_files_internal.h>
#include <trel/platform/sysutils.h>

namespace trel {

// Collects files into sortable records or string lists and keeps a list of integers. ReadFiles
// lists one directory by making it the current one, while the tree scans leave the current
// directory alone and go down through WalkTree or WalkPaths with paths built from the start
// directory. Masks are split at semicolons and each part is searched in turn. TFileRecList owns
// its records through pointers; its getters return an empty or -1 value for a bad index, whereas
// Items, GetSearchRec and Delete throw.
std::vector<std::string> io_sys::MaskParts(const std::string& mask) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    // "*.c;;*.h" gives "*.c" and "*.h"; the empty part between the semicolons is dropped.
    size_t semi = mask.find(';', start);
    std::string part =
        mask.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    if (!part.empty()) parts.push_back(part);
    if (semi == std::string::npos) return parts;
    start = semi + 1;
  }
}

namespace {

[[noreturn]] void IndexError(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Compares instead of subtracting, because a 64-bit difference can overflow or lose its sign when
// cut to 32 bits.
int32_t Sign(int64_t a, int64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t CompareStr(const std::string& a, const std::string& b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The current directory belongs to the whole process, so this affects relative paths in every
// thread. Nothing here changes it back.
void ChangeDirectory(const std::string& directory) {
  if (chdir(directory.c_str()) != 0)
    throw EInOutError("Cannot change the current directory to \"" + directory + "\"");
}

// A path of exactly MaxRecPath bytes still passes.
void CheckRecPath(const std::string& directory) {
  if (directory.size() > MaxRecPath)
    throw EInOutError("Path too long for a file record: \"" + directory + "\"");
}

// The start of a tree scan: the given directory or the current one, with a delimiter.
std::string ScanRoot(const std::string& startDir) {
  // WalkTree and WalkPaths append names directly to the directory, so it must end with a
  // delimiter.
  return ExtAddBackSlash(startDir.empty() ? io_sys::ExpandFileName(".") : startDir);
}

// Without this default an empty mask would split into no parts and the scan would find no files.
std::string ScanMask(const std::string& mask) {
  return mask.empty() ? "*.*" : mask;
}

// Depth-first walk: fileFound for every file of each directory (mask parts in order),
// then each subdirectory in name order.
template <typename OnFile>
void WalkTree(const std::string& dir, const std::vector<std::string>& parts, OnFile& onFile) {
  // Parts are searched independently, so a file matching two of them is reported twice: "*.c;a.*"
  // gives a.c two times.
  for (const std::string& part : parts) {
    for (const TSearchRec& rec : io_sys::FindFiles(dir + part, faAnyFile)) {
      // The search asks for every kind of entry, so directories and volume labels are dropped
      // here.
      if (!(rec.Attr & (faDirectory | faVolumeID))) onFile(dir, rec);
    }
  }
  // Subdirectories are entered whether or not their names match the mask.
  for (const std::string& sub : io_sys::FindSubdirectories(dir))
    WalkTree(dir + sub + PathDelim, parts, onFile);
}

}  // namespace

// ---- Sort comparisons ----

int32_t SortName(const TExtSearchRec* item1, const TExtSearchRec* item2) {
  return CompareStr(UpperCase(item1->SearchRec.Name), UpperCase(item2->SearchRec.Name));
}

int32_t SortSize(const TExtSearchRec* item1, const TExtSearchRec* item2) {
  return Sign(item1->SearchRec.Size, item2->SearchRec.Size);
}

int32_t SortDate(const TExtSearchRec* item1, const TExtSearchRec* item2) {
  return Sign(item1->SearchRec.Time, item2->SearchRec.Time);
}

int32_t SortExt(const TExtSearchRec* item1, const TExtSearchRec* item2) {
  return CompareStr(UpperCase(ExtractFileExt(item1->SearchRec.Name)),
                    UpperCase(ExtractFileExt(item2->SearchRec.Name)));
}

// ---- TFileRecList ----

const TExtSearchRec* TFileRecList::Rec(int32_t index) const {
  // Null for a negative or too large index; the getters below rely on this as their only range
  // check.
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

// The reference outlives sorting, which moves only the pointers, but not Delete or
// ClearFileRecList.
TExtSearchRec& TFileRecList::Items(int32_t index) {
  if (!Rec(index)) IndexError(index);
  return *FItems[static_cast<size_t>(index)];
}

const TExtSearchRec& TFileRecList::Items(int32_t index) const {
  if (!Rec(index)) IndexError(index);
  return *FItems[static_cast<size_t>(index)];
}

std::string TFileRecList::GetFileName(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? r->SearchRec.Name : std::string();
}

std::string TFileRecList::GetFilePath(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? r->Path : std::string();
}

std::string TFileRecList::GetCompleteFileName(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  // A stored name may contain folders, so only its last component is joined to the path.
  return r ? ExtAddBackSlash(r->Path) + ExtractFileName(r->SearchRec.Name) : std::string();
}

std::string TFileRecList::GetFileNameWOPATH(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? ExtractFileName(r->SearchRec.Name) : std::string();
}

// -1 marks a bad index, because 0 is the size of an empty file.
int64_t TFileRecList::GetFileSize(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? r->SearchRec.Size : -1;
}

// -1 has every bit set, so compare with it before testing single attributes.
int32_t TFileRecList::GetFileAttr(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? r->SearchRec.Attr : -1;
}

int64_t TFileRecList::GetW32FileAttributes(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? static_cast<int64_t>(r->SearchRec.FindData.dwFileAttributes) : -1;
}

TDateTime TFileRecList::GetFileDate(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  // A time of 0 counts as no date and gives the same -1 as a bad index.
  if (!r || r->SearchRec.Time == 0) return -1;
  return io_sys::FileDateToDateTime(r->SearchRec.Time);
}

std::string TFileRecList::GetW32FileName(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? r->SearchRec.FindData.cFileName : std::string();
}

std::string TFileRecList::GetW32AlternateFileName(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? r->SearchRec.FindData.cAlternateFileName : std::string();
}

TDateTime TFileRecList::GetW32CreationTime(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? io_sys::FileTimeToLocalDateTime(r->SearchRec.FindData.ftCreationTime) : -1;
}

TDateTime TFileRecList::GetW32LastAccessTime(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? io_sys::FileTimeToLocalDateTime(r->SearchRec.FindData.ftLastAccessTime) : -1;
}

TDateTime TFileRecList::GetW32LastWriteTime(int32_t index) const {
  const TExtSearchRec* r = Rec(index);
  return r ? io_sys::FileTimeToLocalDateTime(r->SearchRec.FindData.ftLastWriteTime) : -1;
}

// Returns a copy, so changes to it do not reach the list.
TExtSearchRec TFileRecList::GetSearchRec(int32_t index) const {
  return Items(index);
}

// Exact, case-sensitive match on the stored name; the first of several wins.
int32_t TFileRecList::GetIndexOfFileName(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)]->SearchRec.Name == name) return i;
  return -1;
}

int32_t TFileRecList::GetIndexOfFileNameCI(const std::string& name) const {
  std::string lower = LowerCase(name);
  for (int32_t i = 0; i < Count(); ++i)
    if (LowerCase(FItems[static_cast<size_t>(i)]->SearchRec.Name) == lower) return i;
  return -1;
}

int32_t TFileRecList::GetIndexOfFileNameWOPATH(const std::string& name) const {
  // Both sides are cut to the last component, so "sub/x.txt" finds a record named "x.txt".
  std::string last = ExtractFileName(name);
  for (int32_t i = 0; i < Count(); ++i)
    if (GetFileNameWOPATH(i) == last) return i;
  return -1;
}

int32_t TFileRecList::GetIndexOfCompleteFileName(const std::string& fullName) const {
  std::string name = UpperCase(ExtractFileName(fullName));
  // Both directories get a final delimiter and upper case before comparing, so "/tmp/A.TXT" finds
  // a.txt stored with the path "/tmp".
  std::string dir = UpperCase(ExtAddBackSlash(ExtractFilePath(fullName)));
  for (int32_t i = 0; i < Count(); ++i) {
    if (UpperCase(GetFileNameWOPATH(i)) == name &&
        UpperCase(ExtAddBackSlash(FItems[static_cast<size_t>(i)]->Path)) == dir)
      return i;
  }
  return -1;
}

void TFileRecList::ReadFiles(const std::string& directory, const std::string& mask, TFileType attrs,
                             TSortOrder order) {
  // A missing directory leaves the old records in the list, so the caller cannot tell this from a
  // fresh listing.
  if (!DirectoryExists(directory)) return;
  CheckRecPath(directory);
  int32_t searchAttr = 0;
  // Each attribute is visited once, so adding works like OR as long as the table holds distinct
  // bits.
  for (int a = ftReadOnly; a < ftNormal; ++a)
    if (attrs.Contains(static_cast<TFileAttr>(a))) searchAttr += Attributes[a];
  // Done before the list is cleared: if it throws, the old records remain.
  ChangeDirectory(directory);
  ClearFileRecList();
  bool all = attrs.Contains(ftNormal);
  // The directory is now the current one, so the parts are searched relative to it.
  for (const std::string& part : io_sys::MaskParts(mask)) {
    for (TSearchRec& found : io_sys::FindFiles(part, searchAttr)) {
      // With ftNormal everything the search returns is taken. Without it an entry needs at least
      // one requested attribute, so plain files are left out.
      if (!all && !(found.Attr & searchAttr)) continue;
      auto rec = std::make_unique<TExtSearchRec>();
      rec->SearchRec = std::move(found);
      rec->Path = directory;
      FItems.push_back(std::move(rec));
    }
  }
  // Sorted once after all parts; with srtNone the records stay in the order of the mask parts.
  SortBy(order);
}

void TFileRecList::ScanTreeForFiles(const std::string& startDir, const std::string& mask,
                                    TSortOrder order) {
  // Cleared before the walk, so an exception on the way leaves the records found so far, unsorted.
  ClearFileRecList();
  auto onFile = [this](const std::string& dir, const TSearchRec& found) {
    CheckRecPath(dir);
    auto rec = std::make_unique<TExtSearchRec>();
    rec->SearchRec = found;
    rec->Path = dir;
    FItems.push_back(std::move(rec));
  };
  WalkTree(ScanRoot(startDir), io_sys::MaskParts(ScanMask(mask)), onFile);
  SortBy(order);
}

// Appends without sorting again. False when the path is too long, nothing matches or the first
// match is a directory; it throws when the directory cannot be entered. Once entered, it stays
// current even if the result is false.
bool TFileRecList::AddExtSearchRec(const std::string& directory, const std::string& name) {
  if (directory.size() > MaxRecPath) return false;
  ChangeDirectory(directory);
  std::vector<TSearchRec> found = io_sys::FindFiles(name, faAnyFile);
  if (found.empty() || (found.front().Attr & (faDirectory | faVolumeID))) return false;
  auto rec = std::make_unique<TExtSearchRec>();
  rec->SearchRec = std::move(found.front());
  rec->Path = directory;
  FItems.push_back(std::move(rec));
  return true;
}

// Adds a record without looking at the disk; the file need not exist.
bool TFileRecList::AddExtFakeRec(const std::string& directory, const std::string& name,
                                 int32_t flag) {
  if (name.size() > MaxFindFileName || directory.size() > MaxRecPath) return false;
  auto rec = std::make_unique<TExtSearchRec>();
  rec->SearchRec.Name = name;
  // Set along with Name so that GetFileName and GetW32FileName agree.
  rec->SearchRec.FindData.cFileName = name;
  rec->Path = directory;
  rec->Marker = flag;
  FItems.push_back(std::move(rec));
  return true;
}

void TFileRecList::ClearFileRecList() {
  FItems.clear();
}

void TFileRecList::Sort(TFileRecCompare compare) {
  std::stable_sort(
      FItems.begin(), FItems.end(),
      [compare](const std::unique_ptr<TExtSearchRec>& a, const std::unique_ptr<TExtSearchRec>& b) {
        // Only a negative result puts a before b; 0 keeps their present order.
        return compare(a.get(), b.get()) < 0;
      });
}

void TFileRecList::SortBy(TSortOrder order) {
  switch (order) {
    case srtName:
      Sort(SortName);
      break;
    case srtSize:
      Sort(SortSize);
      break;
    case srtDate:
      Sort(SortDate);
      break;
    case srtExt:
      // The sort is stable: equal extensions stay in name order.
      Sort(SortName);
      // b.c, a.h, a.c become a.c, a.h, b.c by name, then a.c, b.c, a.h by extension.
      Sort(SortExt);
      break;
    case srtNone:
      break;
  }
}

void TFileRecList::Delete(int32_t index) {
  if (!Rec(index)) IndexError(index);
  // Later records move down by one, so delete several from the highest index down.
  FItems.erase(FItems.begin() + index);
}

// ---- TIntegerList ----

uint32_t TIntegerList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return FItems[static_cast<size_t>(index)];
}

// Duplicates are kept; the result is the index of the new value.
int32_t TIntegerList::AddInteger(uint32_t value) {
  FItems.push_back(value);
  return Count() - 1;
}

// Searches from the end, so in 5, 7, 5 the value 5 is found at index 2.
int32_t TIntegerList::FindInteger(uint32_t value) const {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (FItems[static_cast<size_t>(i)] == value) return i;
  return -1;
}

void TIntegerList::DeleteInteger(int32_t index) {
  if (index < 0 || index >= Count()) IndexError(index);
  FItems.erase(FItems.begin() + index);
}

// ---- String-list scans ----

void ScanTreeForFiles(TStringList& list, const std::string& startDir, const std::string& mask) {
  ClearStringListWObjects(list);
  auto onFile = [&list](const std::string& dir, const TSearchRec& found) {
    // Each string is the directory joined with the file name, and each gets its own TExtInfo.
    list.AddObject(dir + found.Name, std::make_shared<TExtInfo>());
  };
  WalkTree(ScanRoot(startDir), io_sys::MaskParts(ScanMask(mask)), onFile);
}

namespace {

void WalkPaths(TStringList& list, const std::string& dir) {
  std::vector<std::string> subs = io_sys::FindSubdirectories(dir);
  // All subdirectories of one level are listed before any is entered: with a holding x, and b
  // beside it, the order is a, b, a/x. The start directory itself is not listed.
  for (const std::string& sub : subs) list.AddObject(dir + sub, std::make_shared<TExtInfo>());
  for (const std::string& sub : subs) WalkPaths(list, dir + sub + PathDelim);
}

}  // namespace

void ScanTreeForPaths(TStringList& list, const std::string& startDir) {
  ClearStringListWObjects(list);
  WalkPaths(list, ScanRoot(startDir));
}

void ClearStringListWObjects(TStringList& list) {
  // The attached objects are released before the strings go.
  for (int32_t i = list.Count() - 1; i >= 0; --i) list.SetObjects(i, nullptr);
  list.Clear();
}

}  // namespace trel
