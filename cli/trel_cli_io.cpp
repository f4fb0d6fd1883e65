#include "cli/trel_cli_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <trel/fileutils/io_files.h>
#include <trel/formats/trel_colorprofile.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_gif.h>
#include <trel/formats/trel_jxl.h>
#include <trel/platform/classes.h>
#include <trel/platform/sysutils.h>
#include "cli/trel_cli_signals.h"

namespace trel::cli {

namespace {

std::string BaseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int loadedOrientation = 1;

std::string ExtensionList(bool (TImageFormat::*can)() const) {
  std::string list;
  for (const TImageFormat& format : ImageFormats())
    if ((format.*can)())
      for (const std::string& ext : format.Extensions)
        list += (list.empty() ? "" : " ") + ext.substr(1);
  return list;
}

}  // namespace

std::string LowerExtension(const std::string& path) {
  return LowerCase(ExtractFileExt(BaseOf(path)));
}

bool IsWritableExtension(const std::string& ext) {
  const TImageFormat* format = ext.empty() ? nullptr : FindImageFormat(ext);
  return format && format->CanWrite();
}

std::string ReadableExtensionList() {
  return ExtensionList(&TImageFormat::CanRead);
}

std::string WritableExtensionList() {
  return ExtensionList(&TImageFormat::CanWrite);
}

namespace {

// All of standard input: a pipe cannot be read twice, and the format is known only from
// the content.
void ReadStandardInput(TMemoryStream& bytes) {
  std::vector<uint8_t> block(1 << 16);
  for (;;) {
    ssize_t got = read(STDIN_FILENO, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EFileFailed(std::string("cannot read: ") + std::strerror(errno));
    if (got == 0) return;
    bytes.WriteBuffer(block.data(), got);
  }
}

// Opened and checked first, so that a missing file reads as one; the library checks
// again when it opens the file.
void CheckReadable(const std::string& path) {
  std::string error;
  int descriptor = OpenRegularFileForReading(path, error);
  if (descriptor < 0) throw EFileFailed("cannot open: " + error);
  close(descriptor);
}

}  // namespace

void LoadImage(const std::string& path, TBitmap& bitmap) {
  loadedOrientation = 1;
  // Transparent pictures keep their alpha through every command.
  LoadAlphaChannel = true;
  if (path == "-") {
    TMemoryStream bytes;
    ReadStandardInput(bytes);
    LoadAnyImageFromStream(bitmap, bytes);
  } else {
    CheckReadable(path);
    LoadAnyImageToBMP(bitmap, path, false, 0, 0);
  }
  loadedOrientation = GetProcessedOrientation();
  if (bitmap.Empty()) throw EFileFailed("no image could be read from the file");
}

namespace {

TImageInfo InfoOfLoaded(const TBitmap& bitmap) {
  if (bitmap.Empty()) throw EFileFailed("no image could be read from the file");
  return {bitmap.Width(), bitmap.Height(), bitmap.PixelFormat()};
}

// exiv2 reads the blocks of its formats from the header; the readers of JPEG XL and GIF
// find theirs only while loading; the other formats hold none.
TImageMetadata MetadataOf(const uint8_t* head, size_t size,
                          const std::function<TImageMetadata()>& readHeader,
                          const std::function<void(TBitmap&)>& load) {
  if (CanEmbedImageMetadata(head, size)) return readHeader();
  if (!IsJXL(head, size) && !IsGIF(head, size)) return {};
  TBitmap bitmap;
  LoadStoredColors = true;  // the blocks alone are wanted, not converted pixels
  load(bitmap);
  LoadStoredColors = false;
  return ProcessedImgMetadata;
}

}  // namespace

TImageInfo ReadHeaderAndChecksum(const std::string& path, uint32_t& crc, TImageMetadata* metadata) {
  TImageInfo info;
  TBitmap bitmap;
  // The format said is the one the commands load, with alpha.
  LoadAlphaChannel = true;
  if (path != "-") {
    CheckReadable(path);
    crc = CRC32File(path);
    const bool known = ReadImageFileInfo(path, info);
    if (!known) LoadImage(path, bitmap);
    if (metadata) {
      TFileStream head(path, fmOpenRead);
      uint8_t bytes[16] = {};
      const int64_t read = head.Read(bytes, sizeof bytes);
      *metadata = MetadataOf(
          bytes, static_cast<size_t>(read), [&] { return ReadImageMetadata(path); },
          [&](TBitmap& b) { LoadAnyImageToBMP(b, path, false, 0, 0); });
    }
    return known ? info : InfoOfLoaded(bitmap);
  }
  TMemoryStream bytes;
  ReadStandardInput(bytes);
  crc = ~CRC32(0xFFFFFFFFu, bytes.Memory(), bytes.Size());
  if (metadata) {
    const size_t size = static_cast<size_t>(bytes.Size());
    *metadata = MetadataOf(
        bytes.Memory(), size, [&] { return ReadImageMetadataFromMemory(bytes.Memory(), size); },
        [&](TBitmap& b) { LoadAnyImageFromStream(b, bytes); });
  }
  if (ReadImageInfo(bytes, info)) return info;
  LoadAnyImageFromStream(bitmap, bytes);
  return InfoOfLoaded(bitmap);
}

int LoadedOrientation() {
  return loadedOrientation;
}

int64_t SaveImageAtomic(TBitmap& bitmap, const std::string& path) {
  std::string ext = LowerExtension(path);
  if (!IsWritableExtension(ext))
    throw EFileFailed("cannot write images of type '" + (ext.empty() ? path : ext) + "'");
  // Declared in this order so that the temporary is gone before its name is forgotten.
  TPendingTemporary pending;
  std::optional<TFileSaveStream> stream;
  {
    TSignalsBlocked blocked;
    // A link at the output's name is replaced, never written through: the tool only ever
    // writes the file it names.
    stream.emplace(path, TFileSaveStream::lpReplaceLinks);
    pending.Set(stream->TemporaryName());
  }
  SaveBMPToAnyStream(bitmap, *stream, ext);
  int64_t size = stream->Size();
  TSignalsBlocked blocked;
  if (ParentGone()) throw EFileFailed("the tool's main process is gone; the output is not saved");
  stream->Commit();
  pending.Clear();
  return size;
}

int64_t SaveImageToStandardOutput(TBitmap& bitmap, const std::string& ext) {
  if (!IsWritableExtension(ext)) throw EFileFailed("cannot write images of type '" + ext + "'");
  TMemoryStream encoded;
  SaveBMPToAnyStream(bitmap, encoded, ext);
  const auto* data = encoded.Memory();
  size_t left = encoded.Bytes().size();
  while (left > 0) {
    ssize_t written = write(STDOUT_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw EFileFailed(std::string("cannot write: ") + std::strerror(errno));
    data += written;
    left -= static_cast<size_t>(written);
  }
  return static_cast<int64_t>(encoded.Bytes().size());
}

void CreateFoldersFor(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) continue;
    throw EFileFailed("cannot create the folder '" + folder + "': " + std::strerror(errno));
  }
}

}  // namespace trel::cli
