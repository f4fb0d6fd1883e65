// What an output carries of its input's colour profile, EXIF and XMP.
#pragma once

#include <trel/formats/trel_metadata.h>
#include <trel/platform/graphics.h>

#include "cli/trel_cli_args.h"

namespace trel::cli {

struct TMetadataPolicy {
  bool Strip = false;             // --strip: the output carries none of the blocks
  bool KeepProfile = false;       // --keep-profile: stored colours and their profile
  bool ResetOrientation = false;  // --auto-orient turned the pixels upright
};

// The policy the options ask for; EUsage for --strip with --keep-profile, which would
// give the stored colours without the profile that says what they mean.
TMetadataPolicy MetadataPolicy(const TArgs& args);

// The input's blocks as the output is to carry them: none with Strip; the profile only
// with KeepProfile (else the pixels are sRGB, which needs none); EXIF with orientation 1
// after auto-orientation, the output's size where it changed and no thumbnail (it shows
// the input).
TImageMetadata CarriedMetadata(const TImageMetadata& input, const TMetadataPolicy& policy,
                               int32_t loadedWidth, int32_t loadedHeight, const TBitmap& output);

// Sets SaveImgMetadata for one save and empties it afterwards, also when the save fails.
class TCarriedForSave {
 public:
  explicit TCarriedForSave(TImageMetadata metadata) { SaveImgMetadata = std::move(metadata); }
  ~TCarriedForSave() { SaveImgMetadata = TImageMetadata(); }
  TCarriedForSave(const TCarriedForSave&) = delete;
  TCarriedForSave& operator=(const TCarriedForSave&) = delete;
};

}  // namespace trel::cli
