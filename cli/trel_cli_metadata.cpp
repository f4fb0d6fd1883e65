/*
 * Turns the metadata options into a policy and applies that policy to a copy of an input's blocks,
 * comparing the loaded size with the output's to decide whether the EXIF size must change.
 */
#include "cli/trel_cli_metadata.h"

namespace trel::cli {

TMetadataPolicy MetadataPolicy(const TArgs& args) {
  TMetadataPolicy policy;
  policy.Strip = args.Has("strip");
  policy.KeepProfile = args.Has("keep-profile");
  policy.ResetOrientation = args.Has("auto-orient");
  if (policy.Strip && policy.KeepProfile)
    throw EUsage("--strip and --keep-profile exclude each other");
  return policy;
}

TImageMetadata CarriedMetadata(const TImageMetadata& input, const TMetadataPolicy& policy,
                               int32_t loadedWidth, int32_t loadedHeight, const TBitmap& output) {
  if (policy.Strip) return {};
  TImageMetadata carried = input;
  if (!policy.KeepProfile) carried.ICCProfile.clear();
  // What follows edits EXIF alone, so without it the copy, XMP included, is finished.
  if (carried.Exif.empty()) return carried;
  RemoveExifThumbnail(carried);
  if (policy.ResetOrientation) SetExifOrientation(carried, 1);
  // A quarter turn counts as a change too: 400 x 300 loaded and 300 x 400 written differ in both
  // tests.
  if (output.Width() != loadedWidth || output.Height() != loadedHeight)
    SetExifPixelSize(carried, output.Width(), output.Height());
  return carried;
}

}  // namespace trel::cli
