#include "cli/trel_cli_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <trel/formats/trel_files.h>
#include <trel/formats/trel_tiff.h>
#include <trel/platform/classes.h>
#include <trel/platform/jpeg.h>
#include <trel/platform/sysutils.h>
#include "cli/trel_cli_signals.h"

namespace trel::cli {

namespace {

std::string BaseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int loadedOrientation = 1;

// The library's loader knows JPEG and TIFF by their short extensions only, while the
// tool writes .jpeg and users have .tiff files: these load through the same codecs with
// the same (default) settings.
void LoadLongNamed(const std::string& path, const std::string& ext, TBitmap& bitmap) {
  if (ext == ".tiff") {
    TTIFFFile tiff;
    tiff.LoadFromFile(path);
    bitmap.Assign(tiff.Bitmap());
    return;
  }
  TJPEGImage jpeg;
  jpeg.LoadFromFile(path);
  bitmap.Assign(jpeg);
  loadedOrientation = jpeg.ExifOrientation();
}

}  // namespace

std::string LowerExtension(const std::string& path) {
  return LowerCase(ExtractFileExt(BaseOf(path)));
}

bool IsReadableExtension(const std::string& ext) {
  static const std::array<const char*, 10> kRead = {".bmp", ".jpg", ".jpeg", ".pcx",  ".tga",
                                                    ".wmf", ".pcd", ".tif",  ".tiff", ".png"};
  for (const char* known : kRead)
    if (ext == known) return true;
  return false;
}

bool IsWritableExtension(const std::string& ext) {
  static const std::array<const char*, 7> kWrite = {".bmp", ".jpg", ".jpeg", ".pcx",
                                                    ".png", ".tif", ".tga"};
  for (const char* known : kWrite)
    if (ext == known) return true;
  return false;
}

void LoadImage(const std::string& path, TBitmap& bitmap) {
  // Opened and checked before the type, so that a missing file reads as one; the
  // library checks again when it opens the file.
  std::string error;
  int descriptor = OpenRegularFileForReading(path, error);
  if (descriptor < 0) throw EFileFailed("cannot open: " + error);
  close(descriptor);
  std::string ext = LowerExtension(path);
  if (!IsReadableExtension(ext))
    throw EFileFailed("cannot read images of type '" + (ext.empty() ? path : ext) + "'");
  loadedOrientation = 1;
  if (ext == ".jpeg" || ext == ".tiff") {
    LoadLongNamed(path, ext, bitmap);
  } else {
    LoadAnyImageToBMP(bitmap, path, false, 0, 0);
    loadedOrientation = GetProcessedOrientation();
  }
  if (bitmap.Empty()) throw EFileFailed("no image could be read from the file");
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
