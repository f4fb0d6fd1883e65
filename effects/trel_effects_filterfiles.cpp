// Linear (".flf", 375 bytes) and multipass (".fmf", 161 bytes) filter files: four magic
// characters, the record with little-endian integers, and a creator note.
#include <cstring>

#include <trel/effects/trel_effects.h>
#include <trel/platform/classes.h>

namespace trel {

namespace {

constexpr char kLinearMagic[] = "fxlf";
constexpr char kMultipassMagic[] = "fxmf";
constexpr char kInvalidFile[] = "Not a valid linear filter file";
// 36 characters, no terminator in the file.
constexpr char kCreatorNote[] = "Written by trel effects engine 1.2.0";
static_assert(sizeof kCreatorNote - 1 == 36);

class TRecordWriter {
 public:
  void U8(uint8_t v) { FBytes.push_back(v); }
  void I32(uint32_t v) {
    for (int i = 0; i < 4; ++i) FBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Chars(const char* field, size_t size) { FBytes.insert(FBytes.end(), field, field + size); }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

// Reads fields of a record buffer whose length the caller has checked.
class TRecordReader {
 public:
  explicit TRecordReader(const uint8_t* bytes) : FBytes(bytes) {}
  uint8_t U8() { return FBytes[FPos++]; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{FBytes[FPos++]} << (8 * i);
    return v;
  }
  void Chars(char* field, size_t size) {
    std::memcpy(field, FBytes + FPos, size);
    FPos += size;
  }

 private:
  const uint8_t* FBytes;
  size_t FPos = 0;
};

std::vector<uint8_t> LinearBytes(const TLinearFilter& filter) {
  TRecordWriter w;
  w.U8(filter.Kind);
  w.U8(filter.Size);
  // Indexed access: the fields of the packed records are not aligned.
  for (int i = 0; i < 49; ++i) w.I32(static_cast<uint32_t>(filter.Matrix[i]));
  w.I32(static_cast<uint32_t>(filter.Divisor));
  w.I32(static_cast<uint32_t>(filter.Bias));
  w.Chars(filter.Name, sizeof filter.Name);
  return w.Bytes();
}

std::vector<uint8_t> MultipassBytes(const TMultipassFilter& filter) {
  TRecordWriter w;
  w.U8(filter.Kind);
  for (int i = 0; i < 4; ++i) w.I32(filter.Filters[i]);
  for (int i = 0; i < 3; ++i) w.U8(filter.Functions[i]);
  w.Chars(filter.Name, sizeof filter.Name);
  return w.Bytes();
}

void SaveRecord(const std::string& fileName, const char* magic, const std::vector<uint8_t>& bytes) {
  TFileSaveStream file(fileName);
  file.WriteBuffer(magic, 4);
  file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  file.WriteBuffer(kCreatorNote, 36);
  file.Commit();
}

// The record bytes after the magic. A wrong magic or a file that ends inside the record
// is not a filter file; nothing of it reaches the caller's record.
std::vector<uint8_t> LoadRecord(const std::string& fileName, const char* magic, size_t size) {
  TFileStream file(fileName, fmOpenRead);
  char found[6] = {};
  file.Read(found, 4);
  if (std::strcmp(found, magic) != 0) throw EGraphicEffects(kInvalidFile);
  std::vector<uint8_t> bytes(size);
  if (file.Read(bytes.data(), static_cast<int64_t>(size)) != static_cast<int64_t>(size))
    throw EGraphicEffects(kInvalidFile);
  return bytes;
}

}  // namespace

void SaveLinearFilter(const std::string& fileName, const TLinearFilter& filter) {
  SaveRecord(fileName, kLinearMagic, LinearBytes(filter));
}

void SaveMultipassFilter(const std::string& fileName, const TMultipassFilter& filter) {
  SaveRecord(fileName, kMultipassMagic, MultipassBytes(filter));
}

void LoadLinearFilter(const std::string& fileName, TLinearFilter& filter) {
  const std::vector<uint8_t> bytes = LoadRecord(fileName, kLinearMagic, sizeof(TLinearFilter));
  TRecordReader r(bytes.data());
  TLinearFilter loaded;
  loaded.Kind = r.U8();
  loaded.Size = r.U8();
  for (int i = 0; i < 49; ++i) loaded.Matrix[i] = static_cast<int32_t>(r.U32());
  loaded.Divisor = static_cast<int32_t>(r.U32());
  loaded.Bias = static_cast<int32_t>(r.U32());
  r.Chars(loaded.Name, sizeof loaded.Name);
  filter = loaded;
}

void LoadMultipassFilter(const std::string& fileName, TMultipassFilter& filter) {
  const std::vector<uint8_t> bytes =
      LoadRecord(fileName, kMultipassMagic, sizeof(TMultipassFilter));
  TRecordReader r(bytes.data());
  TMultipassFilter loaded;
  loaded.Kind = r.U8();
  // Codes are only looked up; one that is no preset's stands for "Null (Linear)".
  for (int i = 0; i < 4; ++i) {
    const TFilterReference code = r.U32();
    loaded.Filters[i] = FilterReferenceIndex(code) < 0 ? FilterReference(kNullFilterIndex) : code;
  }
  for (int i = 0; i < 3; ++i) loaded.Functions[i] = r.U8();
  r.Chars(loaded.Name, sizeof loaded.Name);
  filter = loaded;
}

}  // namespace trel
