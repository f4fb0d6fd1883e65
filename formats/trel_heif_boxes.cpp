// Reading the boxes of a HEIF container that decide the codec and the decoding cost.
#include <trel/formats/trel_heif_boxes_internal.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include <trel/formats/trel_codec_data_internal.h>

namespace trel::heifboxes {

namespace {

constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
         uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// The one checked reader of the box data: a read beyond the end gives 0 and marks the
// reader failed, so loops stop and callers see the fault.
class TBoxReader {
 public:
  TBoxReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

  bool Ok() const { return !FFailed; }
  bool AtEnd() const { return FFailed || FPos >= FSize; }
  size_t Remaining() const { return FFailed ? 0 : FSize - FPos; }

  uint64_t Read(int bytes) {
    if (Remaining() < static_cast<size_t>(bytes)) {
      FFailed = true;
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | FData[FPos++];
    return value;
  }
  void Skip(size_t bytes) {
    if (Remaining() < bytes) FFailed = true;
    if (!FFailed) FPos += bytes;
  }
  // The contents of the next box (after its header), and its type in type. The reader
  // moves past the box; a box that claims more than the data holds fails the reader.
  TBoxReader NextBox(uint32_t& type) {
    const size_t start = FPos;
    uint64_t size = Read(4);
    type = static_cast<uint32_t>(Read(4));
    if (size == 1) size = Read(8);
    if (size == 0) size = FSize - start;
    const size_t header = FPos - start;
    if (FFailed || size < header || size - header > Remaining()) {
      FFailed = true;
      return TBoxReader(nullptr, 0);
    }
    TBoxReader contents(FData + FPos, static_cast<size_t>(size - header));
    FPos += static_cast<size_t>(size - header);
    return contents;
  }
  // The contents of the first box of type at this level, or an empty reader.
  TBoxReader Find(uint32_t wanted) {
    while (!AtEnd()) {
      uint32_t type = 0;
      TBoxReader box = NextBox(type);
      if (type == wanted && Ok()) return box;
    }
    return TBoxReader(nullptr, 0);
  }
  // length bytes from offset of this reader's data (0: to the end), or a reader that
  // fails at its first read when they are not all there.
  TBoxReader Part(uint64_t offset, uint64_t length) const {
    if (offset > FSize || (length == 0 ? false : length > FSize - offset))
      return TBoxReader(nullptr, 0);
    return TBoxReader(FData + offset, length == 0 ? FSize - offset : length);
  }
  // A full box's version; its flags in flags.
  int ReadVersion(uint32_t* flags = nullptr) {
    const uint64_t word = Read(4);
    if (flags) *flags = static_cast<uint32_t>(word & 0xFFFFFF);
    return static_cast<int>(word >> 24);
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  bool FFailed = false;
};

// The brands of the ftyp box at the start of the file; empty when there is none.
std::vector<uint32_t> Brands(const uint8_t* data, size_t size) {
  TBoxReader file(data, size);
  // A head cut short still gives the brands it holds, so read the box by hand.
  const uint64_t boxSize = file.Read(4);
  const uint32_t type = static_cast<uint32_t>(file.Read(4));
  if (!file.Ok() || type != FourCC("ftyp") || boxSize < 16) return {};
  std::vector<uint32_t> brands = {static_cast<uint32_t>(file.Read(4))};
  file.Skip(4);  // minor version
  for (uint64_t at = 16; at + 4 <= boxSize && file.Remaining() >= 4; at += 4)
    brands.push_back(static_cast<uint32_t>(file.Read(4)));
  return brands;
}

// The meta box's contents (after its version), or an empty reader.
TBoxReader MetaBox(const uint8_t* data, size_t size) {
  TBoxReader file(data, size);
  TBoxReader meta = file.Find(FourCC("meta"));
  meta.ReadVersion();
  return meta;
}

// More pixels than any limit allows; sums of a few of these stay in range.
constexpr int64_t kCountlessPixels = INT64_MAX / 4;

// width x height, saturated at kCountlessPixels: sizes are 32-bit on each side.
int64_t PixelsOf(uint64_t width, uint64_t height) {
  if (width != 0 && height > static_cast<uint64_t>(kCountlessPixels) / width)
    return kCountlessPixels;
  return static_cast<int64_t>(width * height);
}

// Every item's size (ispe), by item ID.
std::map<uint32_t, int64_t> ItemPixels(TBoxReader meta) {
  const TBoxReader iprp = meta.Find(FourCC("iprp"));
  TBoxReader properties = TBoxReader(iprp).Find(FourCC("ipco"));
  std::vector<int64_t> pixelsOfProperty;  // 0 for properties other than ispe
  while (!properties.AtEnd()) {
    uint32_t type = 0;
    TBoxReader property = properties.NextBox(type);
    int64_t pixels = 0;
    if (type == FourCC("ispe")) {
      property.ReadVersion();
      const uint64_t width = property.Read(4);
      pixels = PixelsOf(width, property.Read(4));
    }
    pixelsOfProperty.push_back(pixels);
  }
  std::map<uint32_t, int64_t> pixelsOfItem;
  TBoxReader associations = TBoxReader(iprp).Find(FourCC("ipma"));
  uint32_t flags = 0;
  const int version = associations.ReadVersion(&flags);
  for (uint64_t entries = associations.Read(4); entries > 0 && associations.Ok(); --entries) {
    const uint32_t item = static_cast<uint32_t>(associations.Read(version < 1 ? 2 : 4));
    for (uint64_t count = associations.Read(1); count > 0 && associations.Ok(); --count) {
      const uint64_t index = associations.Read(flags & 1 ? 2 : 1) & (flags & 1 ? 0x7FFF : 0x7F);
      if (index >= 1 && index <= pixelsOfProperty.size() && pixelsOfProperty[index - 1] > 0)
        pixelsOfItem[item] = pixelsOfProperty[index - 1];
    }
  }
  return pixelsOfItem;
}

// Every item's type (infe version 2 and later), by item ID.
std::map<uint32_t, uint32_t> ItemTypes(TBoxReader meta) {
  std::map<uint32_t, uint32_t> typeOfItem;
  TBoxReader iinf = meta.Find(FourCC("iinf"));
  iinf.Skip(iinf.ReadVersion() == 0 ? 2 : 4);  // the entry count
  while (!iinf.AtEnd()) {
    uint32_t type = 0;
    TBoxReader infe = iinf.NextBox(type);
    const int version = infe.ReadVersion();
    if (type != FourCC("infe") || version < 2) continue;
    const auto item = static_cast<uint32_t>(infe.Read(version == 2 ? 2 : 4));
    infe.Skip(2);  // protection index
    const auto itemType = static_cast<uint32_t>(infe.Read(4));
    if (infe.Ok()) typeOfItem[item] = itemType;
  }
  return typeOfItem;
}

// The first bytes (at most kDescriptionBytes) of an item's data as its location (iloc)
// gives them: in the file or in the meta box's idat. Empty when the item has no
// location, one that this reader does not follow (data in another item) or one that lies
// outside the data.
constexpr uint64_t kDescriptionBytes = 32;

std::vector<uint8_t> ItemHead(const TBoxReader& file, TBoxReader meta, uint32_t wanted) {
  const TBoxReader idat = TBoxReader(meta).Find(FourCC("idat"));
  TBoxReader iloc = meta.Find(FourCC("iloc"));
  const int version = iloc.ReadVersion();
  const uint64_t sizes = iloc.Read(2);
  const int offsetBytes = static_cast<int>(sizes >> 12 & 15);
  const int lengthBytes = static_cast<int>(sizes >> 8 & 15);
  const int baseBytes = static_cast<int>(sizes >> 4 & 15);
  const int indexBytes = version >= 1 ? static_cast<int>(sizes & 15) : 0;
  for (uint64_t items = iloc.Read(version < 2 ? 2 : 4); items > 0 && iloc.Ok(); --items) {
    const auto item = static_cast<uint32_t>(iloc.Read(version < 2 ? 2 : 4));
    const uint64_t construction = version >= 1 ? iloc.Read(2) & 15 : 0;
    iloc.Skip(2);  // data reference index
    const uint64_t base = iloc.Read(baseBytes);
    std::vector<uint8_t> head;
    for (uint64_t extents = iloc.Read(2); extents > 0 && iloc.Ok(); --extents) {
      iloc.Read(indexBytes);
      const uint64_t offset = iloc.Read(offsetBytes);
      const uint64_t length = iloc.Read(lengthBytes);
      if (item != wanted || head.size() >= kDescriptionBytes) continue;
      const TBoxReader& source = construction == 1 ? idat : file;
      if (construction > 1 || offset > UINT64_MAX - base) return {};
      TBoxReader extent = source.Part(base + offset, length);
      while (head.size() < kDescriptionBytes && !extent.AtEnd())
        head.push_back(static_cast<uint8_t>(extent.Read(1)));
      if (!extent.Ok()) return {};
    }
    if (item == wanted) return iloc.Ok() ? head : std::vector<uint8_t>{};
  }
  return {};
}

// The canvas a grid or overlay declares in its own data; 0 x 0 when it cannot be read.
TCanvas DeclaredCanvas(uint32_t type, const std::vector<uint8_t>& head) {
  TBoxReader data(head.data(), head.size());
  data.Read(1);  // version
  const uint64_t flags = data.Read(1);
  data.Skip(type == FourCC("grid") ? 2 : 8);  // rows and columns, or the fill colour
  const int sizeBytes = flags & 1 ? 4 : 2;
  const auto width = static_cast<int64_t>(data.Read(sizeBytes));
  const auto height = static_cast<int64_t>(data.Read(sizeBytes));
  return data.Ok() ? TCanvas{width, height} : TCanvas{};
}

// EInvalidGraphic for a derived picture whose canvas is unknown or beyond the pixel
// limit; otherwise the largest canvas's pixels (0 without derived pictures).
int64_t CheckDerivedCanvases(const std::vector<uint8_t>& file) {
  int64_t largest = 0;
  for (const TCanvas& canvas : DerivedCanvases(file.data(), file.size())) {
    if (canvas.Width <= 0 || canvas.Height <= 0)
      throw EInvalidGraphic("A derived picture of the file does not say its size");
    CheckBitmapPixels(canvas.Width, canvas.Height);
    largest = std::max(largest, canvas.Width * canvas.Height);
  }
  return largest;
}

}  // namespace

TReader ReaderOf(const uint8_t* data, size_t size) {
  const std::vector<uint32_t> brands = Brands(data, size);
  auto has = [&](std::initializer_list<uint32_t> wanted) {
    return std::any_of(brands.begin(), brands.end(), [&](uint32_t brand) {
      return std::find(wanted.begin(), wanted.end(), brand) != wanted.end();
    });
  };
  if (has({FourCC("avif"), FourCC("avis")})) return TReader::LibAVIF;
  if (has({FourCC("heic"), FourCC("heix"), FourCC("heim"), FourCC("heis"), FourCC("hevc"),
           FourCC("hevx"), FourCC("mif1"), FourCC("msf1")}))
    return TReader::LibHEIF;
  return TReader::None;
}

int64_t TilePixels(const uint8_t* data, size_t size) {
  const TBoxReader meta = MetaBox(data, size);
  const std::map<uint32_t, int64_t> pixelsOfItem = ItemPixels(meta);
  TBoxReader iref = TBoxReader(meta).Find(FourCC("iref"));
  const int idBytes = iref.ReadVersion() == 0 ? 2 : 4;
  int64_t total = 0;
  while (!iref.AtEnd()) {
    uint32_t type = 0;
    TBoxReader reference = iref.NextBox(type);
    if (type != FourCC("dimg")) continue;
    reference.Skip(static_cast<size_t>(idBytes));  // the derived item
    for (uint64_t count = reference.Read(2); count > 0 && reference.Ok(); --count) {
      const auto tile = pixelsOfItem.find(static_cast<uint32_t>(reference.Read(idBytes)));
      if (tile != pixelsOfItem.end()) total = std::min(total + tile->second, kCountlessPixels);
    }
  }
  return total;
}

std::vector<TCanvas> DerivedCanvases(const uint8_t* data, size_t size) {
  const TBoxReader file(data, size);
  const TBoxReader meta = MetaBox(data, size);
  std::vector<TCanvas> canvases;
  for (const auto& [item, type] : ItemTypes(meta))
    if (type == FourCC("grid") || type == FourCC("iovl"))
      canvases.push_back(DeclaredCanvas(type, ItemHead(file, meta, item)));
  return canvases;
}

void CheckDecodingCost(int64_t width, int64_t height, const std::vector<uint8_t>& file) {
  CheckBitmapPixels(width, height);
  const int64_t canvas = CheckDerivedCanvases(file);
  const int64_t tiles = TilePixels(file.data(), file.size());
  if (tiles / 3 > MaxBitmapPixels())
    throw EInvalidGraphic("The tiles of the file make " + std::to_string(tiles) +
                          " pixels, more than the pixel limit allows");
  const int64_t pixels = std::max({width * height, tiles, canvas});
  const int64_t stored = static_cast<int64_t>(file.size());
  if (pixels <= kFreePixels || (pixels - kFreePixels) / kPixelsPerByte <= stored) return;
  throw EInvalidGraphic("The file holds too little data for a picture of " + std::to_string(width) +
                        " x " + std::to_string(height) + " pixels");
}

std::vector<uint8_t> ExifFromTIFFHeader(const uint8_t* data, size_t size) {
  // The offset field, "Exif\0\0" and a little padding fit well within this.
  constexpr size_t kLookAhead = 16;
  for (size_t at = 0; at + 4 <= size && at <= kLookAhead; ++at) {
    const uint8_t* p = data + at;
    if ((std::memcmp(p, "II*\0", 4) == 0) || (std::memcmp(p, "MM\0*", 4) == 0))
      return std::vector<uint8_t>(p, data + size);
  }
  return {};
}

}  // namespace trel::heifboxes
