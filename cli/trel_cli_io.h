// Loading and saving images for the trel tool: checked loads, and saves that go to a
// temporary file in the output's folder and are renamed into place.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <trel/formats/trel_metadata.h>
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
// (content no format reads among them) pass through as its exceptions. "-" is all of
// standard input, the format known by the content.
void LoadImage(const std::string& path, TBitmap& bitmap);
// The size and pixel format LoadImage would give, from the header alone, and the CRC-32
// of all the bytes, read once ("-": standard input). Where no reader takes the header,
// the picture is loaded, which raises what LoadImage raises.
// With metadata, also the colour profile, EXIF and XMP the file holds: read from the
// header where exiv2 knows the format, else from loading the picture.
TImageInfo ReadHeaderAndChecksum(const std::string& path, uint32_t& crc,
                                 TImageMetadata* metadata = nullptr);
// The EXIF orientation of the image LoadImage loaded last (1 for all but JPEG photos).
int LoadedOrientation();

// Saves through a TFileSaveStream: the bytes go through the descriptor of a new
// temporary file next to path, which is synced and renamed over path, so that a failure
// (or a signal) never leaves a partial file and never touches an existing one. An
// existing output keeps its permission bits (set-id bits dropped); a link at path is
// replaced, not written through. EFileFailed for a type no writer takes; the library's
// exceptions pass through after cleanup. In a worker whose parent is gone, nothing is
// renamed into place (EFileFailed). The number of bytes written.
int64_t SaveImageAtomic(TBitmap& bitmap, const std::string& path);

// Saves in the format of ext (".png") to standard output: made in memory, then written
// in full, so that the bytes are those of a file. EFileFailed when the writing fails.
int64_t SaveImageToStandardOutput(TBitmap& bitmap, const std::string& ext);

// Creates the folders of path's folder that do not exist yet (as mkdir -p does).
// EFileFailed naming the folder that cannot be made.
void CreateFoldersFor(const std::string& path);

}  // namespace trel::cli
