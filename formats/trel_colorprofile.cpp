/*
 * Converts decoded pixels to sRGB through lcms transforms chosen by bitmap layout and profile
 * colour space. A load keeps its state in the thread's Loading record: BeginProfileLoad clears it,
 * the reader fills ProcessedImgMetadata and may convert pixels itself through LoadingCMYKProfile
 * or ConvertDecodedFloats, and ApplyLoadedProfile handles what is left. Loading.Converted links
 * these steps, since a second pass would shift colours that are already converted. ConvertToSRGB
 * sends RGB profiles to ConvertRGB and grey ones to ConvertGrey, and turns the rest into notes.
 */
#include <trel/formats/trel_colorprofile.h>

#include <lcms2.h>

#include <algorithm>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_metadata.h>
#include <trel/platform/palettes.h>
#include <trel/platform/threads.h>

namespace trel {

thread_local bool LoadStoredColors = false;

namespace {

// lcms objects closed on every way out.
struct TProfileCloser {
  // unique_ptr does not call its deleter for null, so a failed open can be wrapped directly and
  // tested later.
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;
struct TTransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TTransform = std::unique_ptr<void, TTransformDeleter>;

TProfile OpenProfile(const std::vector<uint8_t>& icc) {
  if (icc.size() < 132) return nullptr;  // a header and a tag count at least
  return TProfile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// No cache: a cached transform keeps the last pixel and may not be shared by threads.
TTransform MakeTransform(const TProfile& from, cmsUInt32Number inFormat, cmsUInt32Number outFormat,
                         cmsUInt32Number flags = 0) {
  TProfile sRGB(cmsCreate_sRGBProfile());
  if (!from || !sRGB) return nullptr;
  // lcms needs the profiles only while it builds the transform, so sRGB may close on return. The
  // result is null when lcms cannot link the two.
  return TTransform(cmsCreateTransform(from.get(), inFormat, sRGB.get(), outFormat,
                                       INTENT_PERCEPTUAL, flags | cmsFLAGS_NOCACHE));
}

void Note(const std::string& why) {
  TRELFileErrorList.Add("Colour profile ignored: " + why);
}

bool IsPaletteFormat(TPixelFormat format) {
  return format == pf1bit || format == pf4bit || format == pf8bit;
}

bool AllGrey(const std::vector<TPaletteEntry>& entries) {
  return std::all_of(entries.begin(), entries.end(), [](const TPaletteEntry& e) {
    return e.peRed == e.peGreen && e.peGreen == e.peBlue;
  });
}

bool AllGrey(const TBitmap& bitmap) {
  // A palette picture is judged by its whole table, including entries that no pixel uses.
  if (IsPaletteFormat(bitmap.PixelFormat())) return AllGrey(bitmap.ColorTable());
  const int step = bitmap.PixelFormat() == pf32bit ? 4 : 3;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += step)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// Each palette entry through the transform, which takes RGB or grey bytes and gives RGB.
void ConvertPalette(TBitmap& bitmap, const TTransform& transform, bool grey) {
  std::vector<TPaletteEntry> entries = bitmap.ColorTable();
  for (TPaletteEntry& entry : entries) {
    const uint8_t in[3] = {entry.peRed, entry.peGreen, entry.peBlue};
    uint8_t out[3];
    // A grey transform reads one byte per pixel; the entry's channels are equal by then, so the
    // middle one stands for all three.
    cmsDoTransform(transform.get(), grey ? in + 1 : in, out, 1);
    entry.peRed = out[0], entry.peGreen = out[1], entry.peBlue = out[2];
  }
  bitmap.SetPalette(CreatePaletteFromEntries(entries));
}

// Rows of BGR or BGRA in place, in bands on every core.
void ConvertRows(TBitmap& bitmap, const TTransform& transform) {
  const int64_t work = static_cast<int64_t>(bitmap.Width()) * 16;
  ParallelBands(bitmap.Height(), BandFor(work), [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y) {
      uint8_t* row = bitmap.ScanLine(static_cast<int32_t>(y));
      // Source and destination may be the same row because both sides use the same pixel layout.
      // The bands share one transform, which works because MakeTransform turns its cache off.
      cmsDoTransform(transform.get(), row, row, static_cast<cmsUInt32Number>(bitmap.Width()));
    }
  });
}

// A grey curve has 256 outcomes: a table of them, applied to every pixel.
void ConvertGreyRows(TBitmap& bitmap, const TTransform& transform) {
  uint8_t levels[256], bgr[256][3];
  for (int i = 0; i < 256; ++i) levels[i] = static_cast<uint8_t>(i);
  cmsDoTransform(transform.get(), levels, bgr, 256);
  const int step = bitmap.PixelFormat() == pf32bit ? 4 : 3;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    // Green serves as the index because AllGrey has found the three channels equal. Only three
    // bytes are written, so a pf32bit pixel keeps its alpha.
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += step) std::copy_n(bgr[p[1]], 3, p);
  }
}

bool ConvertRGB(TBitmap& bitmap, const TProfile& profile) {
  const TPixelFormat format = bitmap.PixelFormat();
  if (IsPaletteFormat(format)) {
    // Palette entries are handed over in red, green, blue order, unlike the rows, which are stored
    // blue first.
    TTransform transform = MakeTransform(profile, TYPE_RGB_8, TYPE_RGB_8);
    if (!transform) return false;
    ConvertPalette(bitmap, transform, false);
    return true;
  }
  const bool bgra = format == pf32bit;
  // pfDevice is handled as three-byte BGR; other formats are refused, and ConvertToSRGB adds the
  // note.
  if (!bgra && format != pf24bit && format != pfDevice) return false;
  TTransform transform = bgra
                             ? MakeTransform(profile, TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA)
                             : MakeTransform(profile, TYPE_BGR_8, TYPE_BGR_8);
  if (!transform) return false;
  ConvertRows(bitmap, transform);
  return true;
}

bool ConvertGrey(TBitmap& bitmap, const TProfile& profile) {
  const bool palette = IsPaletteFormat(bitmap.PixelFormat());
  TTransform transform = MakeTransform(profile, TYPE_GRAY_8, palette ? TYPE_RGB_8 : TYPE_BGR_8);
  if (!transform) return false;
  if (palette)
    ConvertPalette(bitmap, transform, true);
  else
    ConvertGreyRows(bitmap, transform);
  return true;
}

// What the load in progress on this thread did with its profile.
struct TLoadingState {
  // Tells "not tried yet" from "tried and unusable", both of which leave CMYK null.
  bool CMYKLookedUp = false;
  std::unique_ptr<TCMYKToSRGB> CMYK;
  bool Converted = false;
};
// Each thread has its own record, so loads running at once do not mix. Worker threads of a load do
// not see it.
thread_local TLoadingState Loading;

}  // namespace

// Does not look at Loading: a direct call converts each time, and a second call would shift the
// colours again.
bool ConvertToSRGB(TBitmap& bitmap, const std::vector<uint8_t>& icc) {
  if (bitmap.Empty()) return false;
  TProfile profile = OpenProfile(icc);
  if (!profile) {
    Note("the profile cannot be read");
    return false;
  }
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
  bool converted = false;
  if (space == cmsSigRgbData) {
    converted = ConvertRGB(bitmap, profile);
  } else if (space == cmsSigGrayData) {
    // ConvertGreyRows and ConvertPalette read a single channel, so a coloured picture would lose
    // its colour here.
    if (!AllGrey(bitmap)) {
      Note("a grey profile on a coloured picture");
      return false;
    }
    converted = ConvertGrey(bitmap, profile);
  } else {
    Note("the picture is not in the profile's colour space");
    return false;
  }
  if (!converted) Note("the profile does not convert these pixels");
  return converted;
}

void BeginProfileLoad() {
  // This also frees the previous CMYK conversion, so a pointer obtained from LoadingCMYKProfile
  // must not be kept past this call.
  Loading = TLoadingState();
}

void ApplyLoadedProfile(TBitmap& bitmap) {
  if (LoadStoredColors || Loading.Converted || ProcessedImgMetadata.ICCProfile.empty()) return;
  // Set before the attempt, so a profile that fails is not tried again and its note appears once
  // per load.
  Loading.Converted = true;  // once per load, whoever calls
  ConvertToSRGB(bitmap, ProcessedImgMetadata.ICCProfile);
}

namespace {

// The space a reader's floating-point pixels go to: the file's own with LoadStoredColors
// (when lcms can use it), else sRGB.
TProfile DecodedTarget() {
  if (!LoadStoredColors) return TProfile(cmsCreate_sRGBProfile());
  TProfile own = OpenProfile(ProcessedImgMetadata.ICCProfile);
  // Only an RGB profile will do, as the pixels are written as BGR or BGRA.
  if (own && cmsGetColorSpace(own.get()) == cmsSigRgbData) return own;
  Note("the profile cannot be read; the colours are sRGB");
  return TProfile(cmsCreate_sRGBProfile());
}

}  // namespace

bool ConvertDecodedFloats(const float* pixels, const std::vector<uint8_t>& decoderICC,
                          TBitmap& bitmap) {
  // Set before anything can fail, so ApplyLoadedProfile leaves the bitmap alone even after a false
  // return.
  Loading.Converted = true;
  const TProfile from = OpenProfile(decoderICC), to = DecodedTarget();
  const bool bgra = bitmap.PixelFormat() == pf32bit;
  if (!from || !to) return false;
  const TTransform transform(cmsCreateTransform(
      from.get(), bgra ? TYPE_RGBA_FLT : TYPE_RGB_FLT, to.get(), bgra ? TYPE_BGRA_8 : TYPE_BGR_8,
      INTENT_PERCEPTUAL,
      cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE | (bgra ? cmsFLAGS_COPY_ALPHA : 0)));
  if (!transform) return false;
  // Both are 64-bit so that the row offset cannot wrap: at width 100 with four channels, row 2
  // starts at float 800, while 30000 x 30000 x 4 is beyond 32 bits.
  const int64_t width = bitmap.Width(), channels = bgra ? 4 : 3;
  ParallelBands(bitmap.Height(), BandFor(width * 16), [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y)
      cmsDoTransform(transform.get(), pixels + y * width * channels,
                     bitmap.ScanLine(static_cast<int32_t>(y)), static_cast<cmsUInt32Number>(width));
  });
  return true;
}

const TCMYKToSRGB* LoadingCMYKProfile() {
  if (LoadStoredColors || ProcessedImgMetadata.ICCProfile.empty()) return nullptr;
  // The first call decides for the whole load, so the reader must have stored the profile in
  // ProcessedImgMetadata before it.
  if (!Loading.CMYKLookedUp) {
    Loading.CMYKLookedUp = true;
    Loading.CMYK = TCMYKToSRGB::FromProfile(ProcessedImgMetadata.ICCProfile);
  }
  // The pixels count as converted as soon as the pointer is handed out, so a caller that gets one
  // has to convert through it.
  if (Loading.CMYK) Loading.Converted = true;
  return Loading.CMYK.get();
}

// The two differ only in how they read the ink bytes: 0 or 255 as no ink.
struct TCMYKToSRGB::TTransforms {
  TTransform Plain, Inverted;
};

std::unique_ptr<TCMYKToSRGB> TCMYKToSRGB::FromProfile(const std::vector<uint8_t>& icc) {
  TProfile profile = OpenProfile(icc);
  if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData) return nullptr;
  auto transforms = std::make_unique<TTransforms>();
  transforms->Plain = MakeTransform(profile, TYPE_CMYK_8, TYPE_BGR_8, cmsFLAGS_HIGHRESPRECALC);
  transforms->Inverted =
      MakeTransform(profile, TYPE_CMYK_8_REV, TYPE_BGR_8, cmsFLAGS_HIGHRESPRECALC);
  // Requiring both here lets Convert pick either one without a null test.
  if (!transforms->Plain || !transforms->Inverted) return nullptr;
  return std::make_unique<TCMYKToSRGB>(TKey(), std::move(transforms));
}

TCMYKToSRGB::TCMYKToSRGB(TKey, std::unique_ptr<TTransforms> transforms)
    : FTransforms(std::move(transforms)) {}

// Defined here because unique_ptr can delete TTransforms only where that type is complete.
TCMYKToSRGB::~TCMYKToSRGB() = default;

void TCMYKToSRGB::Convert(const uint8_t* cmyk, uint8_t* bgr, int width, bool inverted) const {
  // A negative width would become a huge unsigned pixel count in the cast below.
  if (width <= 0) return;
  const TTransform& transform = inverted ? FTransforms->Inverted : FTransforms->Plain;
  cmsDoTransform(transform.get(), cmyk, bgr, static_cast<cmsUInt32Number>(width));
}

}  // namespace trel
