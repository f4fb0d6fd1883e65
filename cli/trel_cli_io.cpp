#include "cli/trel_cli_io.h"

#include <unistd.h>

#include <optional>

#include <trel/formats/trel_files.h>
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

void LoadImage(const std::string& path, TBitmap& bitmap) {
  // Opened and checked before the type, so that a missing file reads as one; the
  // library checks again when it opens the file.
  std::string error;
  int descriptor = OpenRegularFileForReading(path, error);
  if (descriptor < 0) throw EFileFailed("cannot open: " + error);
  close(descriptor);
  loadedOrientation = 1;
  LoadAnyImageToBMP(bitmap, path, false, 0, 0);
  loadedOrientation = GetProcessedOrientation();
  if (bitmap.Empty()) throw EFileFailed("no image could be read from the file");
}

int LoadedOrientation() {
  return loadedOrientation;
}

void SaveImageAtomic(TBitmap& bitmap, const std::string& path) {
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
  TSignalsBlocked blocked;
  stream->Commit();
  pending.Clear();
}

}  // namespace trel::cli
