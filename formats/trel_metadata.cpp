// The metadata blocks through exiv2, which knows where each format keeps them. exiv2
// reports bad data by exceptions (and warnings on standard error, muted here): every
// call is wrapped, so that a bad block costs the block, never the picture.
#include <trel/formats/trel_metadata.h>

#include <zlib.h>
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/platform/classes.h>

namespace trel {

thread_local TImageMetadata ProcessedImgMetadata;
thread_local TImageMetadata SaveImgMetadata;

namespace {

// The XMP toolkit must be set up once before threads use it.
void InitialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

// Tags that describe a TIFF file's own pixels: wrong in any other file.
constexpr const char* kLayoutTags[] = {
    "Exif.Image.NewSubfileType",
    "Exif.Image.SubfileType",
    "Exif.Image.BitsPerSample",
    "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation",
    "Exif.Image.FillOrder",
    "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel",
    "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration",
    "Exif.Image.Predictor",
    "Exif.Image.TileWidth",
    "Exif.Image.TileLength",
    "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts",
    "Exif.Image.ExtraSamples",
    "Exif.Image.SampleFormat",
    "Exif.Image.SubIFDs",
    "Exif.Image.ColorMap",
    "Exif.Image.XMLPacket",
    "Exif.Image.InterColorProfile",
};

void EraseKey(Exiv2::ExifData& exif, const char* key) {
  auto found = exif.findKey(Exiv2::ExifKey(key));
  if (found != exif.end()) exif.erase(found);
}

// Every TIFF file's first directory reads as EXIF to exiv2; a file carries EXIF only
// when it has an EXIF or GPS directory, as cameras and scanners write.
bool HasExifDirectory(const Exiv2::ExifData& exif) {
  return exif.findKey(Exiv2::ExifKey("Exif.Image.ExifTag")) != exif.end() ||
         exif.findKey(Exiv2::ExifKey("Exif.Image.GPSTag")) != exif.end();
}

std::vector<uint8_t> EncodeExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
  if (exif.empty()) return {};
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, order, exif);
  return {blob.begin(), blob.end()};
}

TImageMetadata ReadOpened(Exiv2::Image& image) {
  TImageMetadata blocks;
  image.readMetadata();
  Exiv2::ExifData exif = image.exifData();
  for (const char* key : kLayoutTags) EraseKey(exif, key);
  if (image.imageType() == Exiv2::ImageType::tiff && !HasExifDirectory(exif)) exif.clear();
  blocks.Exif = EncodeExif(
      exif, image.byteOrder() == Exiv2::invalidByteOrder ? Exiv2::littleEndian : image.byteOrder());
  const std::string& xmp = image.xmpPacket();
  blocks.XMP.assign(xmp.begin(), xmp.end());
  if (image.iccProfileDefined()) {
    const Exiv2::DataBuf* icc = image.iccProfile();
    blocks.ICCProfile.assign(icc->pData_, icc->pData_ + icc->size_);
  }
  return blocks;
}

// What exiv2 reads and writes; other kinds are not opened at all.
bool KnownKind(int type) {
  return type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::png ||
         type == Exiv2::ImageType::tiff || type == Exiv2::ImageType::webp;
}

// An exiv2 ExifData of a block, with its byte order; false when it cannot be read.
bool DecodeExif(const std::vector<uint8_t>& block, Exiv2::ExifData& exif, Exiv2::ByteOrder& order) {
  if (block.empty()) return false;
  try {
    InitialiseExiv2();
    order = Exiv2::ExifParser::decode(exif, block.data(), static_cast<uint32_t>(block.size()));
    return order != Exiv2::invalidByteOrder;
  } catch (...) {
    return false;
  }
}

// Decodes the block, lets edit change it, encodes it again; an unreadable block stays.
template <class TEdit>
void EditExif(TImageMetadata& metadata, TEdit edit) {
  Exiv2::ExifData exif;
  Exiv2::ByteOrder order = Exiv2::littleEndian;
  if (!DecodeExif(metadata.Exif, exif, order)) return;
  try {
    edit(exif);
    metadata.Exif = EncodeExif(exif, order);
  } catch (...) {
  }
}

void SetIfPresent(Exiv2::ExifData& exif, const char* key, uint32_t value) {
  auto found = exif.findKey(Exiv2::ExifKey(key));
  if (found != exif.end()) found->setValue(std::to_string(value));
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// exiv2 writes a PNG's iCCP chunk with an empty name, which PNG forbids and readers
// answer by dropping the profile: the chunk is given a name. Bytes are exiv2's own
// output, but every length is still checked against the end.
void NameProfileChunk(std::vector<uint8_t>& png) {
  static const char kName[] = "ICC profile";
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t length = BigEndian32(&png[at]);
    if (length > png.size() - at - 12) return;
    if (std::memcmp(&png[at + 4], "iCCP", 4) == 0 && length > 0 && png[at + 8] == 0) {
      std::vector<uint8_t> chunk;
      chunk.reserve(12 + length + sizeof kName);
      AppendBigEndian32(chunk, length + sizeof kName - 1);
      chunk.insert(chunk.end(), png.begin() + at + 4, png.begin() + at + 8);
      chunk.insert(chunk.end(), kName, kName + sizeof kName - 1);
      chunk.insert(chunk.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
      AppendBigEndian32(
          chunk, static_cast<uint32_t>(crc32(0, &chunk[4], static_cast<uInt>(chunk.size() - 4))));
      png.erase(png.begin() + at, png.begin() + at + 12 + length);
      png.insert(png.begin() + at, chunk.begin(), chunk.end());
      return;
    }
    at += 12 + length;
  }
}

void WriteInto(Exiv2::Image& image, const TImageMetadata& metadata) {
  image.clearMetadata();
  Exiv2::ExifData exif;
  Exiv2::ByteOrder order = Exiv2::littleEndian;
  if (DecodeExif(metadata.Exif, exif, order)) image.setExifData(exif);
  if (!metadata.XMP.empty()) {
    image.setXmpPacket(std::string(metadata.XMP.begin(), metadata.XMP.end()));
    image.writeXmpFromPacket(true);
  }
  if (!metadata.ICCProfile.empty()) {
    Exiv2::DataBuf icc(metadata.ICCProfile.data(), static_cast<long>(metadata.ICCProfile.size()));
    image.setIccProfile(icc, false);  // carried byte for byte, whatever it holds
  }
  image.writeMetadata();
}

// Replaces bytes, which exiv2's image was opened on, with the file the image wrote. exiv2
// reads bytes in place and writes a new file beside it, or into bytes themselves when the
// new blocks fit; the new file is copied straight into bytes' room where it fits, so that
// no third copy of a file of the picture's size is made.
void TakeWritten(Exiv2::BasicIo& io, std::vector<uint8_t>& bytes) {
  if (io.open() != 0) throw EGraphicFormat("Cannot write the metadata");
  const auto size = static_cast<size_t>(io.size());
  const Exiv2::byte* written = io.mmap();
  if (written == bytes.data()) {
    bytes.resize(size);
  } else {
    if (bytes.capacity() < size) std::vector<uint8_t>().swap(bytes);
    bytes.assign(written, written + size);
  }
  io.munmap();
  io.close();
}

}  // namespace

TImageMetadata ReadImageMetadata(const std::string& fileName) {
  try {
    InitialiseExiv2();
    if (!KnownKind(Exiv2::ImageFactory::getType(fileName))) return {};
    const std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(fileName).release());
    return image.get() ? ReadOpened(*image) : TImageMetadata();
  } catch (...) {
    return {};
  }
}

TImageMetadata ReadImageMetadataFromMemory(const void* data, size_t size) {
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return {};
  const auto* bytes = static_cast<const Exiv2::byte*>(data);
  try {
    InitialiseExiv2();
    if (!KnownKind(Exiv2::ImageFactory::getType(bytes, static_cast<long>(size)))) return {};
    const std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(bytes, static_cast<long>(size)).release());
    return image.get() ? ReadOpened(*image) : TImageMetadata();
  } catch (...) {
    return {};
  }
}

bool CanEmbedImageMetadata(const void* data, size_t size) {
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return false;
  try {
    InitialiseExiv2();
    return KnownKind(Exiv2::ImageFactory::getType(static_cast<const Exiv2::byte*>(data),
                                                  static_cast<long>(size)));
  } catch (...) {
    return false;
  }
}

void EmbedImageMetadata(std::vector<uint8_t>& bytes, const TImageMetadata& metadata) {
  if (!CanEmbedImageMetadata(bytes.data(), bytes.size()))
    throw EGraphicFormat("This file type cannot hold a colour profile, EXIF or XMP");
  try {
    const std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size())).release());
    image->readMetadata();  // the layout of a TIFF file comes from its own tags
    WriteInto(*image, metadata);
    TakeWritten(image->io(), bytes);
    if (image->imageType() == Exiv2::ImageType::png) NameProfileChunk(bytes);
  } catch (const Exiv2::AnyError& e) {
    throw EGraphicFormat(std::string("Cannot write the metadata: ") + e.what());
  }
}

// A whole file, for exiv2 and for rewriting it; EFOpenError or EReadError when it fails.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  TMemoryStream bytes;
  bytes.CopyFrom(file, 0);
  return {bytes.Memory(), bytes.Memory() + bytes.Size()};
}

void CopyImageMetadata(const std::string& fromFile, const std::string& toFile) {
  try {
    std::vector<uint8_t> from = ReadWholeFile(fromFile);
    if (!CanEmbedImageMetadata(from.data(), from.size()))
      throw EGraphicFormat("it is not a JPEG, PNG, TIFF or WebP file");
    const TImageMetadata blocks = ReadImageMetadataFromMemory(from.data(), from.size());
    std::vector<uint8_t> to = ReadWholeFile(toFile);
    EmbedImageMetadata(to, blocks);
    TFileSaveStream saved(toFile);  // a failure leaves toFile as it was
    saved.WriteBuffer(to.data(), static_cast<int64_t>(to.size()));
    saved.Commit();
  } catch (const Exception& e) {
    TRELReportError("Cannot copy the metadata of \"" + fromFile + "\" to \"" + toFile +
                    "\": " + e.Message());
  }
}

void SetExifOrientation(TImageMetadata& metadata, uint16_t orientation) {
  EditExif(metadata, [&](Exiv2::ExifData& exif) { exif["Exif.Image.Orientation"] = orientation; });
}

uint16_t ExifOrientation(const TImageMetadata& metadata) {
  Exiv2::ExifData exif;
  Exiv2::ByteOrder order = Exiv2::littleEndian;
  if (!DecodeExif(metadata.Exif, exif, order)) return 1;
  try {
    auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end() || found->count() < 1) return 1;
    const long value = found->toLong();
    return value >= 1 && value <= 8 ? static_cast<uint16_t>(value) : 1;
  } catch (...) {
    return 1;
  }
}

void SetExifPixelSize(TImageMetadata& metadata, int32_t width, int32_t height) {
  EditExif(metadata, [&](Exiv2::ExifData& exif) {
    exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
    exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
    SetIfPresent(exif, "Exif.Image.ImageWidth", static_cast<uint32_t>(width));
    SetIfPresent(exif, "Exif.Image.ImageLength", static_cast<uint32_t>(height));
  });
}

void RemoveExifThumbnail(TImageMetadata& metadata) {
  EditExif(metadata, [](Exiv2::ExifData& exif) { Exiv2::ExifThumb(exif).erase(); });
}

}  // namespace trel
