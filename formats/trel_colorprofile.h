#pragma once
// Colour profiles: the embedded ICC profile of a loaded picture turned into sRGB.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// Per thread: load pictures with the values their files store, ignoring an embedded
/// colour profile (default false: a loaded picture with a profile is converted to sRGB,
/// so that its colours show as the file means them). ProcessedImgMetadata carries the
/// profile either way.
extern thread_local bool LoadStoredColors;

/// Converts a loaded bitmap from the colour space of icc to sRGB in place. An RGB
/// profile converts pf24bit and pf32bit pixels (alpha kept) and the palette of the
/// palette formats; a grey profile converts a picture whose colours are all grey. A
/// profile that is broken, or whose colour space the pixels are not in (a grey profile on
/// a coloured picture, a CMYK or Lab profile on RGB pixels), leaves the pixels as they
/// are and adds a note to TRELFileErrorList without raising: the stored values are a
/// better picture than none. Returns whether the pixels were converted. Perceptual
/// intent (for the matrix profiles of cameras and screens the same as relative
/// colorimetric).
bool ConvertToSRGB(TBitmap& bitmap, const std::vector<uint8_t>& icc);

/// What a load does with the profile of the picture it found: nothing with
/// LoadStoredColors or without a profile, else ConvertToSRGB, unless the reader already
/// converted the pixels through it (CMYK pictures). Any reader may call it once at the
/// end of decoding, after it has filled ProcessedImgMetadata.
void ApplyLoadedProfile(TBitmap& bitmap);

/// CMYK values through a CMYK profile into sRGB, for the readers of CMYK pictures.
class TCMYKToSRGB {
  struct TKey {
    explicit TKey() = default;
  };
  struct TTransforms;

 public:
  /// Null when icc is not a usable CMYK profile.
  static std::unique_ptr<TCMYKToSRGB> FromProfile(const std::vector<uint8_t>& icc);
  /// Made by FromProfile only (TKey is private).
  TCMYKToSRGB(TKey, std::unique_ptr<TTransforms> transforms);
  ~TCMYKToSRGB();
  TCMYKToSRGB(const TCMYKToSRGB&) = delete;
  TCMYKToSRGB& operator=(const TCMYKToSRGB&) = delete;

  /// width CMYK pixels (4 bytes, 0 = no ink; inverted: 255 = no ink, as Adobe's JPEG
  /// files store them) into BGR triples. Safe to call from several threads at once.
  void Convert(const uint8_t* cmyk, uint8_t* bgr, int width, bool inverted) const;

 private:
  std::unique_ptr<TTransforms> FTransforms;
};

/// For a reader whose decoder gives floating-point pixels in a colour space of its own
/// choosing (decoderICC): RGB, or RGBA when bitmap is pf32bit, packed rows of
/// bitmap's width, unbounded. Writes them into bitmap (already sized) in sRGB, or with
/// LoadStoredColors in the space of ProcessedImgMetadata's profile (sRGB and a note in
/// TRELFileErrorList when that profile cannot be used); ApplyLoadedProfile then leaves
/// them. False when decoderICC cannot be used.
bool ConvertDecodedFloats(const float* pixels, const std::vector<uint8_t>& decoderICC,
                          TBitmap& bitmap);

/// Forgets what the last load on this thread did with its profile; the dispatcher calls
/// it before every load.
void BeginProfileLoad();

/// The CMYK conversion of the picture being loaded on this thread (the profile that
/// ProcessedImgMetadata holds), or null when a reader of CMYK values is to use its own.
/// A reader that uses it lets ApplyLoadedProfile know the pixels are done.
const TCMYKToSRGB* LoadingCMYKProfile();

}  // namespace trel
TREL_API_END
