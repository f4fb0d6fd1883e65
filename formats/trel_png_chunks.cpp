// PNG errors, the chunk-class registry, the chunk list and the chunk classes other
// than the image data.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <trel/formats/trel_png.h>
#include <trel/formats/trel_png_internal.h>
#include <trel/platform/dialogs.h>

namespace trel {

using namespace png_internal;

std::string PNGErrorMessage(const std::string& text) {
  return "Portable Network Graphics format handler error\r\n\r\n" + text;
}

void RaisePNGError(const std::string& text) {
  throw EPNGImageException(PNGErrorMessage(text));
}

// ---- helpers

namespace png_internal {

// The checksum covers the four type bytes and then the data, but not the length field. The type is
// read as exactly four bytes, so a shorter string must not be passed.
uint32_t ChunkCRC(const std::string& type, const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
  // zlib's lengths are 32-bit; chunk data is below 2^31 bytes. A null buffer would
  // restart the checksum, so empty data is not passed on.
  if (size == 0) return static_cast<uint32_t>(crc);
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

// The length field counts the data alone, so a chunk takes 12 bytes more than its data: 4 for the
// length, 4 for the type and 4 for the CRC. A chunk without data, such as IEND, is 12 bytes long
// with a length of 0.
void WriteChunkBytes(TStream& stream, const std::string& type, const uint8_t* data, size_t size) {
  uint8_t field[4];
  PutBE32(field, static_cast<uint32_t>(size));
  stream.WriteBuffer(field, 4);
  stream.WriteBuffer(type.data(), 4);
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  PutBE32(field, ChunkCRC(type, data, size));
  stream.WriteBuffer(field, 4);
}

// A null table leaves the samples as stored. The division drops one or two trailing bytes, so a
// caller that must refuse a partial entry has to check the size first, as TChunkPLTE::GetPalette
// does.
std::vector<TPaletteEntry> PaletteEntries(const TChunk& plte, const uint8_t* table) {
  const uint8_t* p = plte.Data().Memory();
  size_t count = plte.Data().Bytes().size() / 3;
  std::vector<TPaletteEntry> entries(count);
  for (size_t i = 0; i < count; ++i, p += 3) {
    entries[i].peRed = table ? table[p[0]] : p[0];
    entries[i].peGreen = table ? table[p[1]] : p[1];
    entries[i].peBlue = table ? table[p[2]] : p[2];
  }
  return entries;
}

HPALETTE MakeDecodedPalette(std::vector<TPaletteEntry> entries, int depth) {
  // For depth 2 the entries repeat every four slots. With three entries, slots 0, 4, 8 and 12 take
  // entry 0, while slots 3, 7, 11 and 15 keep their default colour because there is no entry 3.
  if (depth == 2 && entries.size() < 16) {
    std::vector<TPaletteEntry> widened(16);
    for (size_t k = 0; k < 16; ++k)
      if (k % 4 < entries.size()) widened[k] = entries[k % 4];
    entries = std::move(widened);
  }
  return CreatePaletteFromEntries(entries);
}

// Stands in for a gamma table when the image has no gAMA chunk, so that the encoding loops can
// index without a test. The table is static, so the pointer stays valid after the call.
const uint8_t* IdentityTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    return t;
  }();
  return table.data();
}

}  // namespace png_internal

// ---- chunk classes

#define TREL_PNG_DEFINE_CLASS(Name)                                                            \
  TChunkClass Name::Class() {                                                                  \
    static const TChunkClassInfo info{#Name, [](TChunkList& list) -> std::unique_ptr<TChunk> { \
                                        return std::make_unique<Name>(list);                   \
                                      }};                                                      \
    return &info;                                                                              \
  }

// Each expansion creates one static descriptor, and its address is the identity that IndexOfClass
// and Find compare. A new chunk class needs its own line here as well as TREL_PNG_CHUNK_CLASS in
// its declaration. Without that macro it would inherit GetClass from its base and be taken for the
// base class.
TREL_PNG_DEFINE_CLASS(TChunk)
TREL_PNG_DEFINE_CLASS(TChunkIHDR)
TREL_PNG_DEFINE_CLASS(TChunkPLTE)
TREL_PNG_DEFINE_CLASS(TChunkGAMA)
TREL_PNG_DEFINE_CLASS(TChunkTRNS)
TREL_PNG_DEFINE_CLASS(TChunkTIME)
TREL_PNG_DEFINE_CLASS(TChunkTEXT)
TREL_PNG_DEFINE_CLASS(TChunkZTXT)
TREL_PNG_DEFINE_CLASS(TChunkIEND)
TREL_PNG_DEFINE_CLASS(TChunkIDAT)

// ---- registry

void TChunkClasses::Add(const std::string& type, TChunkClass chunkClass) {
  // Duplicates are not refused. As IndexOfType returns the first match, adding a type that is
  // already present does not replace the class used for reading it.
  FItems.push_back({type, chunkClass});
}

int32_t TChunkClasses::IndexOfType(const std::string& type) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Type == type) return static_cast<int32_t>(i);
  return -1;
}

int32_t TChunkClasses::IndexOfClass(TChunkClass chunkClass) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Class == chunkClass) return static_cast<int32_t>(i);
  return -1;
}

TChunkClassEntry TChunkClasses::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) RaisePNGError(PNG_ERROR_INVALID_CHUNK_CLASS_INDEX);
  // Returned by value, so the entry stays usable when a later Add makes the vector reallocate.
  return FItems[index];
}

TChunkClasses& ChunkClasses() {
  // A function-local static is built on the first call, so static initialisers in other source
  // files can register classes whatever the order in which the files are initialised.
  static TChunkClasses registry = [] {
    TChunkClasses r;
    r.Add("IEND", TChunkIEND::Class());
    r.Add("IHDR", TChunkIHDR::Class());
    r.Add("gAMA", TChunkGAMA::Class());
    r.Add("IDAT", TChunkIDAT::Class());
    r.Add("PLTE", TChunkPLTE::Class());
    r.Add("tEXt", TChunkTEXT::Class());
    r.Add("tRNS", TChunkTRNS::Class());
    r.Add("tIME", TChunkTIME::Class());
    return r;
  }();
  return registry;
}

namespace {
// The registry exists from the start of the program, as the other codecs' registrations.
[[maybe_unused]] const TChunkClasses& gChunkClasses = ChunkClasses();
}  // namespace

// ---- TChunk

TChunk::TChunk(TChunkList& list) : FList(&list) {}
TChunk::~TChunk() = default;

// The type comes from the first registry entry of the class. A class without an entry keeps what
// its constructor set: TChunkZTXT stays "zTXt" and a plain TChunk keeps four zero bytes.
std::unique_ptr<TChunk> TChunk::Construct(TChunkClass chunkClass, TChunkList& list) {
  std::unique_ptr<TChunk> chunk = chunkClass->Create(list);
  const TChunkClasses& registry = ChunkClasses();
  int32_t index = registry.IndexOfClass(chunkClass);
  if (index >= 0) chunk->SetChunkType(registry.GetItem(index).Type);
  return chunk;
}

void TChunk::SetChunkType(const std::string& type) {
  FType = type;
  // The fixed length of four is what lets SaveToStream read FType[3] and lets the CRC and the
  // writer take four bytes without checking.
  FType.resize(4, '\0');
}

void TChunk::DoAction() {}

void TChunk::Assign(const TChunk& source) {
  // Copying a chunk onto itself would otherwise clear the data before it is read.
  if (&source == this) return;
  FData.Clear();
  FData.WriteBuffer(source.FData.Memory(), static_cast<int64_t>(source.FData.Bytes().size()));
  FData.SetPosition(0);
  // FList is left alone: the chunk stays with its own list even when the source belongs to another
  // one.
  FType = source.FType;
}

void TChunk::SaveToStream(TStream& stream) {
  char last = FType[3];
  // The test is that lower-casing changes nothing, so it also holds for characters without case,
  // such as the zero bytes of an untyped chunk. By this rule "gAMA" and "tIME" are written here
  // and "tEXt" is skipped. Classes that must be written whatever their type call WriteChunk from
  // their own override.
  if (last == static_cast<char>(std::tolower(static_cast<unsigned char>(last)))) return;
  WriteChunk(stream);
}

void TChunk::WriteChunk(TStream& stream) {
  const std::vector<uint8_t>& data = FData.Bytes();
  WriteChunkBytes(stream, FType, data.data(), data.size());
}

int32_t TChunk::GetIndex() const {
  return FList->IndexOfChunk(this);
}

int64_t TChunk::GetSize() const {
  return static_cast<int64_t>(FData.Bytes().size());
}

TChunkIHDR* TChunk::GetIHDR() const {
  if (FList->GetCount() == 0) return nullptr;
  // Only position 0 counts. A header further down the list is not found, and callers then get null
  // just as they do for an empty list.
  return dynamic_cast<TChunkIHDR*>(&FList->GetItem(0));
}

TChunkGAMA* TChunk::GetGAMA() const {
  return FList->Find<TChunkGAMA>();
}

TPNGImage& TChunk::GetBitmap() const {
  return FList->Owner();
}

// ---- TChunkList

TChunkList::~TChunkList() {
  // Chunks are destroyed while the list is still whole, because ~TChunkPLTE goes through its list
  // to the image. For the same reason the image must still be usable when its list is destroyed.
  Clear();
}

TChunk& TChunkList::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) RaisePNGError(PNG_ERROR_INVALID_CHUNK_INDEX);
  return *FItems[index];
}

TChunk& TChunkList::AddItem(std::unique_ptr<TChunk> chunk) {
  FItems.push_back(std::move(chunk));
  // The reference is to the chunk on the heap and not to the vector's slot, so it survives later
  // insertions and moves. It ends when the chunk is removed or the list is cleared.
  return *FItems.back();
}

TChunk& TChunkList::AddClass(TChunkClass chunkClass) {
  return AddItem(TChunk::Construct(chunkClass, *this));
}

TChunk& TChunkList::InsertClass(int32_t index, TChunkClass chunkClass) {
  // An index equal to the count is allowed here, unlike in GetItem, and appends.
  if (index < 0 || index > GetCount()) RaisePNGError(PNG_ERROR_INVALID_CHUNK_INDEX);
  auto at = FItems.insert(FItems.begin() + index, TChunk::Construct(chunkClass, *this));
  return **at;
}

namespace {

// Every read of a chunk goes through here: a short read is an error, never zeros.
void ReadExact(TStream& stream, void* buffer, int64_t count) {
  // A count of 0 succeeds without touching the stream or the buffer, as happens for the data of an
  // empty chunk.
  if (count > 0 && stream.Read(buffer, count) != count) RaisePNGError(PNG_ERROR_TRUNCATED);
}

}  // namespace

// The new chunk joins the list only after its length, data and CRC have been checked. Any
// exception before that destroys it and leaves the list as it was, though the stream has already
// moved on.
TChunk& TChunkList::AddStream(TStream& stream) {
  uint8_t field[4];
  ReadExact(stream, field, 4);
  uint32_t length = GetBE32(field);
  std::string type(4, '\0');
  ReadExact(stream, type.data(), 4);
  const TChunkClasses& registry = ChunkClasses();
  int32_t index = registry.IndexOfType(type);
  // Bit 5 of the first letter clear: a critical chunk, which cannot be skipped.
  if (index < 0 && !(type[0] & 0x20)) RaisePNGError(PNG_ERROR_UNKOWN_CRITICAL_CHUNK);
  // Lengths above 2^31 - 1 are invalid, and no chunk can be longer than what is left.
  if (length > 0x7FFFFFFFu || int64_t{length} + 4 > stream.Size() - stream.Position())
    RaisePNGError(PNG_ERROR_TRUNCATED);
  // An unknown type gets this far only when it is ancillary. It is kept as a plain TChunk with its
  // data and type.
  TChunkClass chunkClass = index < 0 ? TChunk::Class() : registry.GetItem(index).Class;
  std::unique_ptr<TChunk> chunk = chunkClass->Create(*this);
  // The type comes from the file and not from the registry: a plain chunk has no entry there, and
  // a class may be registered under several types.
  chunk->SetChunkType(type);
  TMemoryStream& data = chunk->Data();
  // The length check has to come before this allocation, so that a false length cannot ask for
  // more memory than the stream has bytes left. With 100 bytes remaining after the type, the
  // largest length accepted is 96, which leaves 4 for the CRC.
  data.SetSize(length);
  ReadExact(stream, data.Memory(), length);
  ReadExact(stream, field, 4);
  if (GetBE32(field) != ChunkCRC(type, data.Memory(), length))
    RaisePNGError(PNG_ERROR_CHUNK_INVALID_CRC);
  data.SetPosition(0);
  // PNG lets one zlib stream be split over several IDAT chunks at arbitrary points, so the pieces
  // are joined in file order and the decoder finds them in a single chunk. The new chunk is
  // destroyed on return, and the first one keeps its place in the list.
  if (chunk->GetClass() == TChunkIDAT::Class()) {
    if (TChunkIDAT* first = Find<TChunkIDAT>()) {
      TMemoryStream& target = first->Data();
      target.Seek(0, soEnd);
      target.WriteBuffer(data.Memory(), length);
      // Writing left the position at the end; rewinding lets a reader start at the first byte of
      // the joined data.
      target.SetPosition(0);
      return *first;
    }
  }
  return AddItem(std::move(chunk));
}

void TChunkList::Remove(TChunk& chunk) {
  int32_t index = IndexOfChunk(&chunk);
  if (index < 0) RaisePNGError(CHUNK_NOT_CHILD);
  // This destroys the object behind the caller's reference, which must not be used afterwards.
  FItems.erase(FItems.begin() + index);
}

void TChunkList::Move(int32_t currentIndex, int32_t newIndex) {
  if (currentIndex < 0 || currentIndex >= GetCount() || newIndex < 0 || newIndex >= GetCount())
    RaisePNGError(PNG_ERROR_INVALID_CHUNK_INDEX);
  std::unique_ptr<TChunk> chunk = std::move(FItems[currentIndex]);
  FItems.erase(FItems.begin() + currentIndex);
  // newIndex is the chunk's final position, counted after it has been taken out. Moving index 0 to
  // 2 in A B C D gives B C A D. After the erase the last valid newIndex equals the vector's size,
  // so the insertion is then at the end.
  FItems.insert(FItems.begin() + newIndex, std::move(chunk));
}

int32_t TChunkList::IndexOfClass(TChunkClass chunkClass) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->GetClass() == chunkClass) return static_cast<int32_t>(i);
  return -1;
}

int32_t TChunkList::IndexOfChunk(const TChunk* chunk) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == chunk) return static_cast<int32_t>(i);
  return -1;
}

void TChunkList::Clear() {
  while (!FItems.empty()) FItems.pop_back();
}

// ---- TChunkIHDR

TChunkIHDR::TChunkIHDR(TChunkList& list) : TChunk(list) {
  // Bytes 0 to 3 hold the width, 4 to 7 the height, and 8 to 12 the five one-byte fields that
  // GetValue and SetValue number from 0.
  Data().SetSize(13);
}

uint32_t TChunkIHDR::GetWidth() const {
  // AddStream accepts a header of any length, so the getters read 0 from short data instead of
  // reading past its end.
  return GetSize() >= 4 ? GetBE32(Data().Memory()) : 0;
}

uint32_t TChunkIHDR::GetHeight() const {
  return GetSize() >= 8 ? GetBE32(Data().Memory() + 4) : 0;
}

void TChunkIHDR::SetWidth(uint32_t value) {
  if (GetSize() < 13) Data().SetSize(13);
  PutBE32(Data().Memory(), value);
  TPNGImage& image = GetBitmap();
  // The bitmap is left alone when the size already matches. SaveToStream relies on this, as it
  // passes the bitmap's own size merely to store it.
  if (static_cast<int64_t>(value) != image.Width()) image.SetWidth(static_cast<int32_t>(value));
}

void TChunkIHDR::SetHeight(uint32_t value) {
  if (GetSize() < 13) Data().SetSize(13);
  PutBE32(Data().Memory() + 4, value);
  TPNGImage& image = GetBitmap();
  if (static_cast<int64_t>(value) != image.Height()) image.SetHeight(static_cast<int32_t>(value));
}

uint8_t TChunkIHDR::GetValue(int32_t index) const {
  // Field index lies at byte 8 + index and so needs 9 + index bytes: the interlace method, index
  // 4, needs all 13.
  if (index < 0 || index > 4 || GetSize() < 9 + index) return 0;
  return Data().Memory()[8 + index];
}

void TChunkIHDR::SetValue(int32_t index, uint8_t value) {
  if (index < 0 || index > 4) return;
  if (GetSize() < 13) Data().SetSize(13);
  Data().Memory()[8 + index] = value;
}

// Must run before the palette and transparency chunks are saved. TChunkTRNS::SaveToStream reads
// the colour type set here, and TChunkPLTE::SaveToStream reads the bitmap's pixel format, which
// may change here.
void TChunkIHDR::SaveToStream(TStream& stream) {
  TPNGImage& image = GetBitmap();
  Data().SetSize(13);
  // Method 0 is the only compression method and the only filter method that PNG defines.
  SetValue(2, 0);
  SetValue(3, 0);
  // The encoder writes the rows in order, so the file is never interlaced.
  image.SetInterlaced(false);
  SetValue(4, 0);
  switch (image.PixelFormat()) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
      SetValue(0, static_cast<uint8_t>(BitsPerPixel(image.PixelFormat())));
      // Colour type 3 means palette indices; below, 6 is RGB with alpha and 2 is plain RGB.
      SetValue(1, 3);
      break;
    case pf32bit:
      // A 32-bit bitmap keeps its fourth channel only when its alpha is in use. Otherwise it falls
      // through and is reduced to 24 bits like the remaining formats.
      if (image.AlphaFormat() != afIgnored) {
        SetValue(0, 8);
        SetValue(1, 6);
        break;
      }
      [[fallthrough]];
    default:
      // This converts the image itself and not a copy, so saving can change the caller's bitmap.
      image.SetPixelFormat(pf24bit);
      SetValue(0, 8);
      SetValue(1, 2);
  }
  SetWidth(static_cast<uint32_t>(image.Width()));
  SetHeight(static_cast<uint32_t>(image.Height()));
  WriteChunk(stream);
}

// ---- TChunkPLTE

TChunkPLTE::~TChunkPLTE() {
  TPNGImage& image = GetBitmap();
  if (FPalette && image.Palette() == FPalette) image.SetPalette(nullptr);
  DeleteObject(FPalette);
}

// Each call builds a new palette and deletes the one before, so a handle from an earlier call must
// not be used after the next one. The chunk keeps ownership of the handle it returns.
HPALETTE TChunkPLTE::GetPalette() {
  DeleteObject(FPalette);
  // Cleared before the checks below can throw, so that the destructor does not delete the same
  // handle a second time.
  FPalette = nullptr;
  int64_t size = GetSize();
  // The bitmap's palette holds 256 entries at most.
  if (size % 3 != 0 || size == 0 || size > 3 * kMaxPaletteEntries)
    RaisePNGError(PNG_ERROR_INVALID_PLTE);
  TChunkGAMA* gama = GetGAMA();
  std::vector<TPaletteEntry> entries =
      PaletteEntries(*this, gama ? gama->DecodeTable().data() : nullptr);
  TChunkIHDR* header = GetIHDR();
  // Without a header the depth is taken as 8, which leaves the entries as they are.
  FPalette = MakeDecodedPalette(std::move(entries), header ? header->GetValue(0) : 8);
  return FPalette;
}

void TChunkPLTE::SaveToStream(TStream& stream) {
  TPNGImage& image = GetBitmap();
  Data().Clear();
  int bits = BitsPerPixel(image.PixelFormat());
  // Only palette images carry a palette; PNG allows at most 2^depth entries.
  if (bits > 8) return;
  const std::vector<TPaletteEntry>& table = image.ColorTable();
  // The colour table may be longer than the depth can address. A 4-bit bitmap with 256 table
  // entries writes the first 16, which is 48 bytes.
  size_t count = std::min<size_t>(table.size(), size_t{1} << bits);
  // An empty PLTE chunk is left out, since GetPalette would refuse it on loading.
  if (count == 0) return;
  TChunkGAMA* gama = GetGAMA();
  const uint8_t* encode = gama ? gama->EncodeTable().data() : IdentityTable();
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(encode[table[i].peRed]);
    bytes.push_back(encode[table[i].peGreen]);
    bytes.push_back(encode[table[i].peBlue]);
  }
  Data().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  WriteChunk(stream);
}

// ---- TChunkGAMA

TChunkGAMA::TChunkGAMA(TChunkList& list) : TChunk(list) {
  Data().SetSize(4);
  SetValue(1);
}

uint32_t TChunkGAMA::GetValue() const {
  return GetSize() == 4 ? GetBE32(Data().Memory()) : 0;
}

// Changes the stored value alone. Tables that have already been computed stay in use until
// DoAction runs again.
void TChunkGAMA::SetValue(uint32_t value) {
  Data().SetSize(4);
  PutBE32(Data().Memory(), value);
}

void TChunkGAMA::DoAction() {
  uint32_t value = GetValue();
  // The tables can be computed more than once, and entries from an earlier value must not remain.
  FEncode.fill(0);
  for (int i = 0; i < 256; ++i) {
    // A corrupt chunk (no 4-byte value, or 0) leaves the pixels as they are.
    double v = value == 0 ? i : std::pow(i / 255.0, 1.0 / (value / 100000.0 * 2.2)) * 255.0;
    // The exponent is 1 / (gamma x 2.2). A stored 45455 gives almost exactly 1 and leaves the
    // samples unchanged; a stored 100000 gives about 0.4545 and lifts sample 64 to 136.
    FDecode[i] = static_cast<uint8_t>(std::clamp<int64_t>(Round(v), 0, 255));
    FEncode[FDecode[i]] = static_cast<uint8_t>(i);
  }
  FTablesReady = true;
}

void TChunkGAMA::Assign(const TChunk& source) {
  TChunk::Assign(source);
  if (auto* other = dynamic_cast<const TChunkGAMA*>(&source)) {
    // The tables travel together with their flag, so the copy is in the same state as the source,
    // including tables not yet computed. A source of another class brings only its data and type.
    FDecode = other->FDecode;
    FEncode = other->FEncode;
    FTablesReady = other->FTablesReady;
  }
}

const std::array<uint8_t, 256>& TChunkGAMA::DecodeTable() {
  if (!FTablesReady) DoAction();
  return FDecode;
}

const std::array<uint8_t, 256>& TChunkGAMA::EncodeTable() {
  if (!FTablesReady) DoAction();
  return FEncode;
}

// ---- TChunkTRNS

TColor TChunkTRNS::GetRGBColor() const {
  TChunkIHDR* header = GetIHDR();
  if (!header || header->GetValue(1) != 2) RaisePNGError(PNG_INVALID_COLOR_TYPE);
  const uint8_t* p = Data().Memory();
  int64_t size = GetSize();
  if (size < 3) RaisePNGError(PNG_ERROR_INVALID_TRNS);
  // Sizes 3 to 5 are read as three single bytes; from 6 bytes on these values are replaced below.
  uint8_t r = p[0], g = p[1], b = p[2];
  if (size >= 6) {
    // Three 16-bit samples, mapped as the decoder maps pixels of the header's depth.
    bool wide = header->GetValue(0) == 16;
    // Samples are big-endian. At depth 16 the high byte is taken, so 0x1234 gives 0x12; at lower
    // depths the value is in the low byte, so 0x00FF gives 0xFF.
    r = wide ? p[0] : p[1];
    g = wide ? p[2] : p[3];
    b = wide ? p[4] : p[5];
  }
  if (TChunkGAMA* gama = GetGAMA()) {
    const std::array<uint8_t, 256>& decode = gama->DecodeTable();
    r = decode[r];
    g = decode[g];
    b = decode[b];
  }
  return RGB(r, g, b);
}

void TChunkTRNS::SaveToStream(TStream& stream) {
  Data().Clear();
  TChunkIHDR* header = GetIHDR();
  // The data has already been cleared, so for any other colour type the chunk is left empty and
  // nothing is written.
  if (!header || header->GetValue(1) != 2) return;
  // The bitmap's colour is gamma-decoded, so it goes back through the encode table to be stored as
  // a file sample.
  TColor color = GetBitmap().TransparentColor();
  TChunkGAMA* gama = GetGAMA();
  const uint8_t* encode = gama ? gama->EncodeTable().data() : IdentityTable();
  // Three 16-bit samples of the 8-bit image.
  uint8_t bytes[6] = {0, encode[GetRValue(color)], 0, encode[GetGValue(color)],
                      0, encode[GetBValue(color)]};
  Data().WriteBuffer(bytes, 6);
  WriteChunk(stream);
}

// ---- TChunkTIME

namespace {

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1 to 12, because it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1899-12-30 to the date (valid dates of years 1..9999).
double EncodeDate(int year, int month, int day) {
  int y = year - 1;
  // Counts the days of the full years before this one, with their leap days, then adds the months
  // and the day. For 1900-01-01 that is 693595 + 1 - 693594 = 2, and 1899-12-30 itself gives 0.
  int64_t days = int64_t{y} * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day;
  return static_cast<double>(days - 693594);  // 693594 = days from 0001-01-01 to 1899-12-30
}

// The reverse of EncodeDate, for dates from 0001-01-01 on; any time of day is dropped by the
// floor.
void DecodeDate(double value, int& year, int& month, int& day) {
  int64_t days = static_cast<int64_t>(std::floor(value)) + 693594;  // from 0001-01-01, 1-based
  year = 1;
  // 400-year cycles, then single years.
  int64_t cycles = (days - 1) / 146097;
  // A cycle of 400 years has 146097 days. The count starts at 1, so one is subtracted before
  // dividing: day 146097 is still 31 December of year 400 and not the start of the next cycle.
  year += static_cast<int>(cycles * 400);
  days -= cycles * 146097;
  while (days > (IsLeapYear(year) ? 366 : 365)) days -= IsLeapYear(year++) ? 366 : 365;
  month = 1;
  while (days > DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  day = static_cast<int>(days);
}

}  // namespace

TChunkTIME::TChunkTIME(TChunkList& list) : TChunk(list) {
  Data().SetSize(7);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  double date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The time of day is added as a fraction of 86400 seconds, which SetDateTime rounds back to
  // whole seconds.
  SetDateTime(date + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0);
}

void TChunkTIME::SetDateTime(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  double fraction = value - std::floor(value);
  // The day has already been split off, so a time that rounds up to midnight cannot carry into it.
  // A fraction of 0.999999 rounds to 86400 and is held at 86399, giving 23:59:59 instead of hour
  // 24. A count of 45296 is stored as 12, 34 and 56.
  int64_t seconds = std::clamp<int64_t>(Round(fraction * 86400.0), 0, 86399);
  Data().SetSize(7);
  uint8_t* p = Data().Memory();
  p[0] = static_cast<uint8_t>(year >> 8);
  p[1] = static_cast<uint8_t>(year);
  p[2] = static_cast<uint8_t>(month);
  p[3] = static_cast<uint8_t>(day);
  p[4] = static_cast<uint8_t>(seconds / 3600);
  p[5] = static_cast<uint8_t>(seconds / 60 % 60);
  p[6] = static_cast<uint8_t>(seconds % 60);
}

TDateTime TChunkTIME::GetDateTime() const {
  if (GetSize() != 7) RaisePNGError(TIME_CORRUPTED);
  const uint8_t* p = Data().Memory();
  int year = (p[0] << 8) | p[1];
  // Replaced before the check, so a year of 0 is judged as 2000, a leap year. A chunk of seven
  // zero bytes still fails because its month is 0.
  if (year == 0) year = 2000;
  int month = p[2], day = p[3], hour = p[4], minute = p[5], second = p[6];
  // The order matters: the month's range is tested before DaysInMonth uses it as an index. The
  // limit of 9999 is the range EncodeDate is written for.
  bool valid = year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
               day <= DaysInMonth(year, month) && hour < 24 && minute < 60 && second < 60;
  if (!valid) {
    char text[160];
    std::snprintf(text, sizeof(text), "Year: %d, Month: %d, Day: %d, Hour: %d, Min: %d,Sec: %d",
                  year, month, day, hour, minute, second);
    MessageDlg(text, mtError, {mbOK}, 0);
    RaisePNGError(TIME_CORRUPTED);
  }
  return EncodeDate(year, month, day) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// ---- TChunkTEXT and TChunkZTXT

namespace {

// The zero-terminated part starting at from (to the end of data without terminator);
// next receives the position after its terminator.
std::string TextPart(const TChunk& chunk, size_t from, size_t* next) {
  const std::vector<uint8_t>& data = chunk.Data().Bytes();
  if (from >= data.size()) {
    if (next) *next = data.size();
    return "";
  }
  auto begin = data.begin() + static_cast<std::ptrdiff_t>(from);
  auto end = std::find(begin, data.end(), 0);
  // The result does not pass the end of the data. In "ab", 0, "cd" the first part ends at 2 and
  // gives 3; the second runs to the end and gives 5, the size, from which a further call returns
  // an empty string.
  if (next) *next = static_cast<size_t>(end - data.begin()) + (end == data.end() ? 0 : 1);
  return std::string(begin, end);
}

void SetData(TChunk& chunk, const std::string& bytes) {
  chunk.Data().Clear();
  chunk.Data().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  chunk.Data().SetPosition(0);
}

// Inflated text up to its first zero byte; a text beyond this size is refused.
constexpr size_t kMaxInflatedText = size_t{16} << 20;

}  // namespace

TChunkTEXT::TChunkTEXT(TChunkList& list) : TChunk(list) {
  SetChunkType("tEXt");
  // The two zero bytes are the terminators of the empty keyword and the empty text.
  SetData(*this, std::string(2, '\0'));
}

std::string TChunkTEXT::GetValue(int32_t index) const {
  size_t next = 0;
  // The keyword is read even when the text is wanted, since its terminator marks where the text
  // starts.
  std::string keyword = TextPart(*this, 0, &next);
  if (index == 0) return keyword;
  if (index == 1) return TextPart(*this, next, nullptr);
  return "";
}

void TChunkTEXT::SetValue(int32_t index, const std::string& value) {
  // Both parts are fetched before SetData clears the chunk. A zero byte inside a value ends that
  // part when it is read back: the keyword "a", 0, "b" reads as keyword "a" and text "b".
  std::string keyword = index == 0 ? value : GetValue(0);
  std::string text = index == 1 ? value : GetValue(1);
  // The zeros are added as characters; a "\0" string literal would count as empty and add nothing.
  SetData(*this, keyword + '\0' + text + '\0');
}

TChunkZTXT::TChunkZTXT(TChunkList& list) : TChunk(list) {
  // Not in the registry, so it names itself.
  SetChunkType("zTXt");
}

std::string TChunkZTXT::GetValue(int32_t index) const {
  size_t next = 0;
  std::string keyword = TextPart(*this, 0, &next);
  if (index == 0) return keyword;
  if (index != 1) return "";
  const std::vector<uint8_t>& data = Data().Bytes();
  if (next + 1 >= data.size()) return "";  // no method byte or no compressed text
  TMemoryStream compressed;
  // Here next is the position of the method byte, and the compressed text starts one after it.
  // With the keyword "ab" the terminator is at 2, the method at 3 and the text at 4.
  compressed.WriteBuffer(data.data() + next + 1, static_cast<int64_t>(data.size() - next - 1));
  compressed.SetPosition(0);
  TZDecompressionStream inflater(compressed);
  std::string text;
  char block[4096];
  // Ends at the first zero byte, at a block that is not full, or at the size limit. The limit is
  // tested after each full block, so the text held in memory exceeds it by at most one block.
  for (;;) {
    int64_t n = inflater.Read(block, sizeof(block));
    const char* zero = static_cast<const char*>(std::memchr(block, 0, static_cast<size_t>(n)));
    text.append(block, zero ? static_cast<size_t>(zero - block) : static_cast<size_t>(n));
    if (zero || n < static_cast<int64_t>(sizeof(block))) break;
    if (text.size() > kMaxInflatedText) RaisePNGError(PNG_ERROR_TEXT_TOO_LARGE);
  }
  return text;
}

void TChunkZTXT::SetValue(int32_t index, const std::string& value) {
  std::string keyword = index == 0 ? value : GetValue(0);
  // Changing the keyword also inflates the text and compresses it again. If that raises an
  // exception, the chunk still holds its old data, because SetData comes last.
  std::string text = index == 1 ? value : GetValue(1);
  TMemoryStream compressed;
  {
    TZCompressionStream deflater(compressed, zcDefault);
    deflater.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // The compressed stream has to be completed before its bytes are copied below, or its end
    // would be missing.
    deflater.Finish();
  }
  // The first zero ends the keyword and the second is the compression method.
  std::string bytes = keyword + '\0' + '\0';
  bytes.append(compressed.Bytes().begin(), compressed.Bytes().end());
  SetData(*this, bytes);
}

}  // namespace trel
