// Streams and string lists of the platform runtime.
#include "platform/classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/buffers.h"

namespace trel {

// ---- TStream ----

int64_t TStream::Size() {
  int64_t position = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || (count > 0 && Read(buffer, count) != count))
    throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || (count > 0 && Write(buffer, count) != count))
    throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count < 0) throw EReadError("Stream read error");
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 64 * 1024;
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
  int64_t n = std::min(count, size - FPosition);
  std::copy_n(FData.data() + FPosition, n, static_cast<uint8_t*>(buffer));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  int64_t end = 0;
  if (count <= 0 || FPosition < 0 || __builtin_add_overflow(FPosition, count, &end)) return 0;
  if (end > static_cast<int64_t>(FData.size())) {
    try {
      // Grow geometrically, large streams on huge pages where the system offers them.
      if (static_cast<size_t>(end) > FData.capacity())
        ReserveImageBuffer(FData, std::max(static_cast<size_t>(end), 2 * FData.capacity()));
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
  if (__builtin_add_overflow(base, offset, &target)) return FPosition;
  FPosition = target;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  try {
    FData.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    throw EOutOfResources("Out of memory while expanding memory stream");
  }
  if (FPosition > size) FPosition = size;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  int64_t size = stream.Size();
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
  stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  bool create = mode == fmCreate;
  int flags = O_CLOEXEC;
  const char* stdioMode = "rb";
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
    stdioMode = "w+b";
  } else if ((mode & 3) == fmOpenWrite) {
    flags |= O_WRONLY;
    stdioMode = "wb";  // on an existing descriptor "w" does not truncate
  } else if ((mode & 3) == fmOpenReadWrite) {
    flags |= O_RDWR;
    stdioMode = "r+b";
  } else {
    flags |= O_RDONLY;
  }
  auto fail = [&]() {
    if (create) throw EFCreateError("Cannot create file \"" + fileName + "\"");
    throw EFOpenError("Cannot open file \"" + fileName + "\"");
  };
  int fd = open(fileName.c_str(), flags, 0666);
  if (fd < 0) fail();
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    fail();
  }
  FFile = fdopen(fd, stdioMode);
  if (!FFile) {
    close(fd);
    fail();
  }
}

TFileStream::~TFileStream() {
  if (FFile) std::fclose(FFile);
}

void TFileStream::Switch(bool writing) {
  if (writing != FWriting) {
    std::fseek(FFile, 0, SEEK_CUR);
    FWriting = writing;
  }
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  Switch(false);
  return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), FFile));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  Switch(true);
  return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), FFile));
}

// Returns the new position, or -1 (position unchanged) when the target is invalid.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  if (offset == 0 && origin == soCurrent) return static_cast<int64_t>(ftello(FFile));
  if (fseeko(FFile, static_cast<off_t>(offset), whence) != 0) return -1;
  return static_cast<int64_t>(ftello(FFile));
}

void TFileStream::SetSize(int64_t size) {
  int64_t position = Position();
  if (size < 0 || std::fflush(FFile) != 0 ||
      ftruncate(fileno(FFile), static_cast<off_t>(size)) != 0)
    throw EWriteError("Stream write error");
  SetPosition(std::min(position, size));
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
  if (Sorted) SortedError();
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
  auto at = std::lower_bound(
      FItems.begin(), FItems.end(), s,
      [](const TItem& item, const std::string& key) { return CompareText(item.FString, key) < 0; });
  int32_t index = static_cast<int32_t>(at - FItems.begin());
  if (at != FItems.end() && CompareText(at->FString, s) == 0) return index;
  FItems.insert(at, {s, std::move(object)});
  return index;
}

void TStringList::Insert(int32_t index, const std::string& s) {
  if (Sorted) SortedError();
  if (index < 0 || index > Count()) IndexError(index);
  FItems.insert(FItems.begin() + index, {s, nullptr});
}

void TStringList::Delete(int32_t index) {
  Item(index);
  FItems.erase(FItems.begin() + index);
}

int32_t TStringList::IndexOf(const std::string& s) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareText(FItems[i].FString, s) == 0) return static_cast<int32_t>(i);
  return -1;
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [](const TItem& a, const TItem& b) {
    return CompareText(a.FString, b.FString) < 0;
  });
}

std::string TStringList::Text() const {
  std::string text;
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
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
}

void TStringList::LoadFromFile(const std::string& fileName) {
  TMemoryStream memory;
  memory.LoadFromFile(fileName);
  SetText(std::string(memory.Bytes().begin(), memory.Bytes().end()));
}

void TStringList::SaveToFile(const std::string& fileName) const {
  std::string text = Text();
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace trel
