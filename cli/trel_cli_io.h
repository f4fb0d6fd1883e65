// Loading and saving images for the trel tool: checked loads, and saves that go to a
// temporary file in the output's folder and are renamed into place.
#pragma once

#include <stdexcept>
#include <string>

#include <trel/platform/graphics.h>

namespace trel::cli {

// A file that could not be processed: exit status 1, the message names the cause.
class EFileFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lower-cased last extension with its dot ("" when there is none).
std::string LowerExtension(const std::string& path);
// Whether the library writes files with this lower-cased extension.
bool IsWritableExtension(const std::string& ext);
// The extensions of the formats the library reads (writes), without their dots, for
// messages and help: "png jpg jpeg ...".
std::string ReadableExtensionList();
std::string WritableExtensionList();

// Loads path through LoadAnyImageToBMP, which takes the format from the extension or
// the content. A missing, unreadable or not regular file (a pipe or a device, never
// waited for) and a load that yields no pixels raise EFileFailed; the library's errors
// (content no format reads among them) pass through as its exceptions.
void LoadImage(const std::string& path, TBitmap& bitmap);
// The EXIF orientation of the image LoadImage loaded last (1 for all but JPEG photos).
int LoadedOrientation();

// Saves through a TFileSaveStream: the bytes go through the descriptor of a new
// temporary file next to path, which is synced and renamed over path, so that a failure
// (or a signal) never leaves a partial file and never touches an existing one. An
// existing output keeps its permission bits (set-id bits dropped); a link at path is
// replaced, not written through. EFileFailed for a type no writer takes; the library's
// exceptions pass through after cleanup.
void SaveImageAtomic(TBitmap& bitmap, const std::string& path);

}  // namespace trel::cli
