// Streams and string lists of the platform runtime.
#include <trel/platform/classes.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <utility>

#include <trel/platform/buffers.h>

namespace trel {

// ---- TStream ----

int64_t TStream::Size() {
  // Measures by seeking to the end and back, so the stream has to be seekable; the caller's
  // position is restored.
  int64_t position = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count succeeds without calling Read. A short read throws, although the bytes it did get
  // have already been consumed.
  if (count < 0 || (count > 0 && Read(buffer, count) != count))
    throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0) throw EWriteError("Stream write error");
  if (count > 0 && Write(buffer, count) != count) throw EWriteError(WriteErrorText());
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count < 0) throw EReadError("Stream read error");
  // Zero means the whole source from its start, not nothing; a positive count copies from the
  // source's current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 64 * 1024;
  // The buffer is no larger than the copy: 100 bytes allocate 100, while 200 KiB pass through as
  // three chunks of 64 KiB and one of 8 KiB.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kChunk)));
  for (int64_t left = count; left > 0;) {
    int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream ----

// A position before the start or past the end transfers nothing, as on the original.
int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = static_cast<int64_t>(FData.size());
  if (count <= 0 || FPosition < 0 || FPosition >= size) return 0;
  // With 10 bytes stored and the position at 7, a request for 5 returns 3.
  int64_t n = std::min(count, size - FPosition);
  std::copy_n(FData.data() + FPosition, n, static_cast<uint8_t*>(buffer));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  int64_t end = 0;
  // The end is computed with an overflow check before anything changes, so a refused write leaves
  // data and position as they were.
  if (count <= 0 || FPosition < 0 || __builtin_add_overflow(FPosition, count, &end)) return 0;
  if (end > static_cast<int64_t>(FData.size())) {
    try {
      // Grow geometrically, large streams on huge pages where the system offers them.
      if (static_cast<size_t>(end) > FData.capacity())
        ReserveImageBuffer(FData, std::max(static_cast<size_t>(end), 2 * FData.capacity()));
      // A position past the old end leaves a gap that resize fills with zeros: size 4, position 10
      // and count 2 give 12 bytes, of which 4 to 9 are zero.
      FData.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      return 0;  // WriteBuffer turns this into EWriteError
    } catch (const std::length_error&) {
      return 0;
    }
  }
  std::copy_n(static_cast<const uint8_t*>(buffer), count, FData.data() + FPosition);
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0
                 : origin == soCurrent ? FPosition
                                       : static_cast<int64_t>(FData.size());
  int64_t target = 0;
  // An overflowing target keeps the old position. Negative targets and targets past the end are
  // stored as they are, and Read and Write deal with them when they are called.
  if (__builtin_add_overflow(base, offset, &target)) return FPosition;
  FPosition = target;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  try {
    // Reserves exactly the requested size, unlike Write, which at least doubles the capacity to
    // keep repeated small writes cheap.
    if (static_cast<size_t>(size) > FData.capacity())
      ReserveImageBuffer(FData, static_cast<size_t>(size));
    FData.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    throw EOutOfResources("Out of memory while expanding memory stream");
  }
  // After shrinking, the position is pulled back to the new end; growing leaves it where it was.
  if (FPosition > size) FPosition = size;
}

void TMemoryStream::Reserve(int64_t bytes) {
  // Negative requests also return here, so the cast to size_t below sees positive values only.
  if (bytes <= static_cast<int64_t>(FData.capacity())) return;
  try {
    ReserveImageBuffer(FData, static_cast<size_t>(bytes));
  } catch (const std::exception&) {
    throw EOutOfResources("Out of memory while expanding memory stream");
  }
}

void TMemoryStream::Clear() {
  FData.clear();
  // clear() alone keeps the capacity; this asks for the memory to be given back.
  FData.shrink_to_fit();
  FPosition = 0;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
  std::vector<uint8_t> bytes = std::move(FData);
  // Resets the position too, so the stream can be used again as an empty one.
  Clear();
  return bytes;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  int64_t size = stream.Size();
  // Reads into a separate vector, so a failed read leaves the current contents alone. A negative
  // size gives an empty vector here and then makes ReadBuffer throw.
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(size, 0)));
  stream.ReadBuffer(data.data(), size);
  FData = std::move(data);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& stream) {
  // Writes the whole contents wherever FPosition stands, and does not move it.
  stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileSaveStream file(fileName);
  SaveToStream(file);
  // Without this call the destructor of file removes the temporary, so an exception while writing
  // leaves an existing regular target as it was.
  file.Commit();
}

// ---- TFileStream ----

namespace {

constexpr const char* kNotRegular = "not a regular file";

std::string Quoted(const std::string& fileName) {
  return "\"" + fileName + "\"";
}

// Clears the O_NONBLOCK an open was made with, so that reads and writes wait as usual.
bool MakeBlocking(int descriptor) {
  // The current flags are read first so that clearing one bit keeps the others.
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens without waiting for a pipe's other end or a device; the descriptor blocks again
// once it is known what it is. -1 with errno set, or with notRegular set when mustBeRegular
// and the file is something else.
int OpenChecked(const std::string& fileName, int flags, bool mustBeRegular, bool& notRegular) {
  notRegular = false;
  int descriptor = open(fileName.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  struct stat info {};
  bool ok = fstat(descriptor, &info) == 0;
  // Directories are refused whatever mustBeRegular says, because opening one for reading succeeds.
  if (ok && (S_ISDIR(info.st_mode) || (mustBeRegular && !S_ISREG(info.st_mode)))) {
    notRegular = true;
    ok = false;
  }
  if (ok) ok = MakeBlocking(descriptor);
  if (!ok) {
    // close may overwrite errno, and the callers build their messages from it.
    int error = errno;
    close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

}  // namespace

int OpenRegularFileForReading(const std::string& fileName, std::string& error) {
  bool notRegular = false;
  int descriptor = OpenChecked(fileName, O_RDONLY, true, notRegular);
  // notRegular is checked first, since errno describes nothing useful when the open itself
  // succeeded. On success error is left untouched and the caller owns the descriptor.
  if (descriptor < 0) error = notRegular ? kNotRegular : std::strerror(errno);
  return descriptor;
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  bool create = mode == fmCreate;
  int flags = 0;
  const char* stdioMode = "rb";
  if (create) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
    // The low two bits of mode choose the access in the branches below; fmCreate is compared as a
    // whole before them.
    stdioMode = "w+b";
  } else if ((mode & 3) == fmOpenWrite) {
    flags = O_WRONLY;
    stdioMode = "wb";  // on an existing descriptor "w" does not truncate
  } else if ((mode & 3) == fmOpenReadWrite) {
    flags = O_RDWR;
    stdioMode = "r+b";
  } else {
    flags = O_RDONLY;
  }
  bool notRegular = false;
  // Only read-only opens insist on a regular file, so output may still go to a device or a pipe.
  int descriptor = OpenChecked(fileName, flags, flags == O_RDONLY, notRegular);
  std::string reason = notRegular ? std::string(": ") + kNotRegular : "";
  if (descriptor < 0 && create)
    throw EFCreateError("Cannot create file " + Quoted(fileName) + reason);
  if (descriptor < 0) throw EFOpenError("Cannot open file " + Quoted(fileName) + reason);
  Attach(descriptor, stdioMode, create);
}

// Takes over an open descriptor, which is closed even if this constructor throws. Failures are
// reported as creation errors.
TFileStream::TFileStream(int descriptor, const std::string& fileName, const char* stdioMode)
    : FFileName(fileName) {
  Attach(descriptor, stdioMode, true);
}

void TFileStream::Attach(int descriptor, const char* stdioMode, bool create) {
  FFile = fdopen(descriptor, stdioMode);
  if (FFile) return;
  // A failed fdopen leaves the descriptor open, and the destructor will not run for an object
  // whose constructor throws, so it is closed here.
  close(descriptor);
  if (create) throw EFCreateError("Cannot create file " + Quoted(FFileName));
  throw EFOpenError("Cannot open file " + Quoted(FFileName));
}

TFileStream::~TFileStream() {
  // Errors are lost here; a caller that must know whether the data was written calls Close first.
  if (FFile) std::fclose(FFile);
}

void TFileStream::Close() {
  if (!FFile) {
    // A repeated Close reports the earlier failure again instead of seeming to succeed.
    if (FCloseErrno != 0) RaiseCloseError();
    return;
  }
  // FFile is cleared before anything can throw, so the destructor does not close the same file
  // twice.
  std::FILE* file = std::exchange(FFile, nullptr);
  int error = 0;
  // The error flag counts only after a write, so a failed read is not reported as a write error.
  // The errno saved by Write is preferred, because later calls may have changed the current one.
  if (std::fflush(file) != 0 || (FWritten && std::ferror(file)))
    error = FWriteErrno != 0 ? FWriteErrno : errno;
  // The data must be on the disk before anyone renames the file into place.
  struct stat info {};
  int descriptor = fileno(file);
  // Pipes and many devices do not support fsync, so only regular files that were written are
  // synced.
  if (error == 0 && FWritten && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
      fsync(descriptor) != 0)
    error = errno;
  // Runs after an earlier error as well, to release the descriptor; the first error is the one
  // reported.
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error == 0) return;
  FCloseErrno = error;
  RaiseCloseError();
}

void TFileStream::RaiseCloseError() const {
  throw EWriteError("Cannot write file " + Quoted(FFileName) + ": " + std::strerror(FCloseErrno));
}

std::string TFileStream::WriteErrorText() const {
  if (FWriteErrno == 0) return TStream::WriteErrorText();
  return "Cannot write file " + Quoted(FFileName) + ": " + std::strerror(FWriteErrno);
}

void TFileStream::Switch(bool writing) {
  // The C standard requires a positioning call between reading and writing on the same stream.
  // Seeking by 0 satisfies it without moving.
  if (writing != FWriting) {
    std::fseek(FFile, 0, SEEK_CUR);
    FWriting = writing;
  }
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || !FFile) return 0;
  Switch(false);
  // A short count means either end of file or an error; ReadBuffer treats both as EReadError.
  return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), FFile));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (!FFile) {
    // Recorded so that WriteBuffer's message can give a reason for a write after Close.
    FWriteErrno = EBADF;
    return 0;
  }
  Switch(true);
  FWritten = true;
  // fwrite need not set errno on failure, so a stale value is cleared first and EIO stands in when
  // none is set. Success may only mean that the data is in the stdio buffer; a later disk error
  // then surfaces in Close.
  errno = 0;
  size_t written = std::fwrite(buffer, 1, static_cast<size_t>(count), FFile);
  if (written != static_cast<size_t>(count)) FWriteErrno = errno != 0 ? errno : EIO;
  return static_cast<int64_t>(written);
}

// Returns the new position, or -1 (position unchanged) when the target is invalid.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!FFile) return -1;
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  // A plain position query skips fseeko, which would write out pending output.
  if (offset == 0 && origin == soCurrent) return static_cast<int64_t>(ftello(FFile));
  if (fseeko(FFile, static_cast<off_t>(offset), whence) != 0) return -1;
  return static_cast<int64_t>(ftello(FFile));
}

void TFileStream::SetSize(int64_t size) {
  int64_t position = Position();
  // Buffered bytes are flushed before the cut; otherwise a later flush could write them past the
  // new end and grow the file again.
  if (size < 0 || !FFile || std::fflush(FFile) != 0 ||
      ftruncate(fileno(FFile), static_cast<off_t>(size)) != 0)
    throw EWriteError("Stream write error");
  SetPosition(std::min(position, size));
}

// ---- TFileSaveStream ----

namespace {

// "a.bmp" gives ".", "/a.bmp" gives "/" and "/x/a.bmp" gives "/x".
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file ".<name>.XXXXXX" beside target, created exclusively and never through a link.
int CreateTemporaryBeside(const std::string& target, mode_t mode, std::string& name) {
  constexpr size_t kMaxStem = 200;  // room for the suffix within a file name's 255 bytes
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The temporary shares the target's folder because rename cannot cross file systems. The longest
  // name takes 208 bytes: a dot, 200 of the base name, a dot and 6 letters.
  std::string stem = FolderOf(target) + "/." + BaseOf(target).substr(0, kMaxStem) + ".";
  thread_local std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a name collision is retried. Other errors return at once with errno set, and after 100
    // collisions errno is still EEXIST.
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// Makes the rename itself durable; the file is in place already, so a failure is not one
// of the save.
void SyncFolder(const std::string& folder) {
  int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

[[noreturn]] void RaiseCreateError(const std::string& fileName, int error) {
  throw EFCreateError("Cannot create file " + Quoted(fileName) + ": " + std::strerror(error));
}

}  // namespace

// Decides where the data goes before the stream exists. A regular or new target gets a temporary
// beside it, to be renamed by Commit; a device or pipe is opened directly and Temporary stays
// empty. Failures throw EFCreateError with the name the caller gave, not the resolved one.
TFileSaveStream::TPlan TFileSaveStream::Prepare(const std::string& fileName, TLinkPolicy links) {
  TPlan plan{fileName, fileName, "", -1, "w+b"};
  struct stat info {};
  bool link = lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (link && links == lpFollowLinks) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(fileName.c_str(), nullptr),
                                                         &std::free);
    // A dangling link does not resolve, so Target stays the given path.
    if (resolved) plan.Target = resolved.get();
  }
  // A link that is replaced says nothing about the new file: it gets the default mode.
  bool exists = !(link && links == lpReplaceLinks) && stat(plan.Target.c_str(), &info) == 0;
  // Refused now, because otherwise the rename would fail only after all the data had been written.
  if (exists && S_ISDIR(info.st_mode)) RaiseCreateError(fileName, EISDIR);
  if (exists && !S_ISREG(info.st_mode)) {
    bool notRegular = false;
    // Renaming a file over a device or pipe would replace the node itself, so the data is written
    // into it.
    plan.Descriptor = OpenChecked(plan.Target, O_WRONLY | O_TRUNC, false, notRegular);
    if (plan.Descriptor < 0) RaiseCreateError(fileName, errno);
    plan.StdioMode = "wb";
    return plan;
  }
  // A new file gets the mode the umask allows; a replaced one its permission bits,
  // without set-user-id, set-group-id and sticky bits.
  plan.Descriptor = CreateTemporaryBeside(plan.Target, exists ? 0600 : 0666, plan.Temporary);
  if (plan.Descriptor < 0) RaiseCreateError(fileName, errno);
  // The mode passed to open is cut by the umask, so the old bits are set explicitly: with umask
  // 077, a 0644 file would otherwise become 0600.
  if (exists && fchmod(plan.Descriptor, info.st_mode & 0777) != 0) {
    int error = errno;
    // No object owns the plan yet, so the descriptor and the temporary are released here.
    close(plan.Descriptor);
    unlink(plan.Temporary.c_str());
    RaiseCreateError(fileName, error);
  }
  return plan;
}

// Prepare has to run before the base class is constructed, which needs its descriptor; delegating
// to the private plan gives that order.
TFileSaveStream::TFileSaveStream(const std::string& fileName, TLinkPolicy links)
    : TFileSaveStream(Prepare(fileName, links)) {}

TFileSaveStream::TFileSaveStream(const TPlan& plan)
    : TFileStream(plan.Descriptor, plan.FileName, plan.StdioMode),
      FTarget(plan.Target),
      FTemporary(plan.Temporary) {}

TFileSaveStream::~TFileSaveStream() {
  // A non-empty name means that Commit did not finish. The file may still be open here, which
  // POSIX allows; the base destructor closes it afterwards.
  if (!FTemporary.empty()) unlink(FTemporary.c_str());
}

void TFileSaveStream::Commit() {
  // Close flushes and syncs before the rename, so the target's name does not come to refer to data
  // still unwritten. If it throws, FTemporary is still set and the destructor removes the file.
  Close();
  // Empty for a target written directly, and after a successful Commit, which makes a second call
  // harmless.
  if (FTemporary.empty()) return;
  // rename swaps the file in one step, so others opening the name get either the old file or the
  // complete new one.
  if (rename(FTemporary.c_str(), FTarget.c_str()) != 0)
    throw EWriteError("Cannot replace file " + Quoted(FileName()) + ": " + std::strerror(errno));
  // From here the destructor has nothing to remove.
  FTemporary.clear();
  SyncFolder(FolderOf(FTarget));
}

// ---- TStringList ----

namespace {

// Letter case ignored (ASCII), as the original compares list entries.
int CompareText(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "ab" before "ABC".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

[[noreturn]] void IndexError(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

[[noreturn]] void SortedError() {
  throw EListError("Operation not allowed on sorted list");
}

}  // namespace

const TStringList::TItem& TStringList::Item(int32_t index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return FItems[static_cast<size_t>(index)];
}

const std::string& TStringList::Strings(int32_t index) const {
  return Item(index).FString;
}

TObject* TStringList::Objects(int32_t index) const {
  return Item(index).FObject.get();
}

void TStringList::SetStrings(int32_t index, const std::string& value) {
  // Changing a text in place could break the order that the binary search in AddObject depends on.
  // SetObjects has no such check, because objects do not affect the order.
  if (Sorted) SortedError();
  // Called for its bounds check; the result is not needed.
  Item(index);
  FItems[static_cast<size_t>(index)].FString = value;
}

void TStringList::SetObjects(int32_t index, std::shared_ptr<TObject> object) {
  Item(index);
  FItems[static_cast<size_t>(index)].FObject = std::move(object);
}

int32_t TStringList::AddObject(const std::string& s, std::shared_ptr<TObject> object) {
  if (!Sorted) {
    FItems.push_back({s, std::move(object)});
    return Count() - 1;
  }
  // The search needs the items to be in CompareText order already.
  auto at = std::lower_bound(
      FItems.begin(), FItems.end(), s,
      [](const TItem& item, const std::string& key) { return CompareText(item.FString, key) < 0; });
  int32_t index = static_cast<int32_t>(at - FItems.begin());
  // A text already present, ignoring case, is not added again and the new object is dropped:
  // adding "RED" to "Blue", "red" returns 1 and keeps "red".
  if (at != FItems.end() && CompareText(at->FString, s) == 0) return index;
  FItems.insert(at, {s, std::move(object)});
  return index;
}

void TStringList::Insert(int32_t index, const std::string& s) {
  if (Sorted) SortedError();
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) IndexError(index);
  FItems.insert(FItems.begin() + index, {s, nullptr});
}

void TStringList::Delete(int32_t index) {
  Item(index);
  FItems.erase(FItems.begin() + index);
}

int32_t TStringList::IndexOf(const std::string& s) const {
  // Scans from the front even when the list is sorted, so the first match is returned and no order
  // is needed.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareText(FItems[i].FString, s) == 0) return static_cast<int32_t>(i);
  return -1;
}

void TStringList::Sort() {
  // Stable, so texts that differ only in case keep their relative order.
  std::stable_sort(FItems.begin(), FItems.end(), [](const TItem& a, const TItem& b) {
    return CompareText(a.FString, b.FString) < 0;
  });
}

std::string TStringList::Text() const {
  std::string text;
  // The last item gets a line end too, which SetText does not read back as an extra empty line.
  for (const TItem& item : FItems) text += item.FString + '\n';
  return text;
}

// CR LF, LF and a lone CR each end a line; a last line without an end still counts.
void TStringList::SetText(const std::string& text) {
  Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    Add(text.substr(start, end - start));
    // CR LF is one line end: in "a\r\nb" end moves from 1 to 2 and the next line starts at 3. Two
    // LFs in a row give an empty line between them.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
}

void TStringList::LoadFromFile(const std::string& fileName) {
  TMemoryStream memory;
  // The file is read completely before SetText clears the list, so a failed load keeps the old
  // items.
  memory.LoadFromFile(fileName);
  SetText(std::string(memory.Bytes().begin(), memory.Bytes().end()));
}

void TStringList::SaveToFile(const std::string& fileName) const {
  std::string text = Text();
  TFileSaveStream file(fileName);
  file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Puts the finished text in place; if the write throws first, an existing regular file stays as
  // it was.
  file.Commit();
}

}  // namespace trel
