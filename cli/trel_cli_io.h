// Loading and saving images for the trel tool: checked loads, and saves that go to a
// temporary file in the output's folder and are renamed into place.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/graphics.h"

namespace trel::cli {

// A file that could not be processed: exit status 1, the message names the cause.
class EFileFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lower-cased last extension with its dot ("" when there is none).
std::string LowerExtension(const std::string& path);
// Whether the dispatcher reads (writes) files with this lower-cased extension.
bool IsReadableExtension(const std::string& ext);
bool IsWritableExtension(const std::string& ext);

// Loads path through LoadAnyImageToBMP. A missing or unreadable file, an extension the
// dispatcher does not read and a load that yields no pixels raise EFileFailed; errors of
// the codecs pass through as the library's exceptions.
void LoadImage(const std::string& path, TBitmap& bitmap);

// Saves through SaveBMPToAnyFile into a new temporary file next to path and renames it
// over path, so that a failure (or a signal) never leaves a partial file and never
// touches an existing one. An existing output keeps its permission bits. EFileFailed
// when nothing could be written; the library's exceptions pass through after cleanup.
void SaveImageAtomic(TBitmap& bitmap, const std::string& path);

// Removes a pending temporary file on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ (a
// file size limit), then dies of the signal as usual. Signals ignored at start stay so.
void InstallCleanupHandlers();

}  // namespace trel::cli
