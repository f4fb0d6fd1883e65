// Every parallel geometry operation gives the same pixels and progress on any number of
// threads as on one.
#include <gtest/gtest.h>

#include <trel/geometry/trel_RotResize.h>
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::ExpectSameForEveryThreadCount;
using testing::NoisyPhoto;

// FPhoto is the master picture and is only read after SetUp. Operations work on FInput, which
// Fresh() refills from it, and write to FOutput or back into FInput. A test that changed FPhoto
// would make later runs start from other pixels and differ for reasons unrelated to threads.
class GeometryThreads : public ::testing::Test {
 protected:
  void SetUp() override { NoisyPhoto(FPhoto, 700, 450, 7); }
  // A fresh copy of the photo for each run, so that in-place runs start alike.
  TBitmap& Fresh() {
    FInput.Assign(FPhoto);
    return FInput;
  }
  // The callbacks return references to these members, which outlive each call; a reference to a
  // local bitmap would dangle when its pixels are compared.
  TBitmap FPhoto, FInput, FOutput;
};

TEST_F(GeometryThreads, ResampleDownAndUpWithEveryKernel) {
  const struct {
    const char* name;
    TResampleKernel kernel;
  } kernels[] = {{"box", BoxFilter},          {"triangle", TriangleFilter},
                 {"hermite", HermiteFilter},  {"bell", BellFilter},
                 {"spline", SplineFilter},    {"lanczos3", Lanczos3Filter},
                 {"mitchell", MitchellFilter}};
  for (const auto& k : kernels)
    for (const auto& size : {std::pair{173, 111}, std::pair{1301, 977}}) {
      const int32_t w = size.first, h = size.second;
      ExpectSameForEveryThreadCount(std::string(k.name) + " to " + std::to_string(w),
                                    [&](const TProgressProc& progress) -> TBitmap& {
                                      Resample(Fresh(), FOutput, w, h, k.kernel, 3.0f, progress);
                                      return FOutput;
                                    });
    }
}

TEST_F(GeometryThreads, RotationFlipMirrorAndTheirInPlaceForms) {
  for (int32_t angle : {0, 17, 45, 90, 180, -123}) {
    for (bool enlarge : {false, true})
      ExpectSameForEveryThreadCount(
          "rotate " + std::to_string(angle), [&](const TProgressProc& progress) -> TBitmap& {
            // The centre (350, 225) is the middle of the photo.
            RotateBitmap(Fresh(), FOutput, angle, 350, 225, enlarge, 0x123456, progress);
            return FOutput;
          });
  }
  ExpectSameForEveryThreadCount("flip", [&](const TProgressProc& progress) -> TBitmap& {
    FlipBitmap(Fresh(), FOutput, progress);
    return FOutput;
  });
  ExpectSameForEveryThreadCount("flip in place", [&](const TProgressProc& progress) -> TBitmap& {
    // Fresh() returns FInput, so source and destination are the same object. The refill is
    // finished before FlipBitmap starts, whichever argument is evaluated first.
    FlipBitmap(Fresh(), FInput, progress);
    return FInput;
  });
  ExpectSameForEveryThreadCount("mirror", [&](const TProgressProc& progress) -> TBitmap& {
    MirrorBitmap(Fresh(), FOutput, progress);
    return FOutput;
  });
  ExpectSameForEveryThreadCount("mirror in place", [&](const TProgressProc& progress) -> TBitmap& {
    MirrorBitmap(Fresh(), FInput, progress);
    return FInput;
  });
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf16bit, pf32bit})
    ExpectSameForEveryThreadCount("flip and mirror of format " + std::to_string(format),
                                  [&](const TProgressProc& progress) -> TBitmap& {
                                    TBitmap& input = Fresh();
                                    input.SetPixelFormat(format);
                                    FlipBitmap(input, FOutput, progress);
                                    // Source and destination are the same here, so one run covers
                                    // the flip between two bitmaps and the mirror in place for
                                    // each format.
                                    MirrorBitmap(FOutput, FOutput, progress);
                                    return FOutput;
                                  });
}

TEST_F(GeometryThreads, StretchFitCanvasAndCrop) {
  ExpectSameForEveryThreadCount("stretch", [&](const TProgressProc&) -> TBitmap& {
    // Fitting 700 to 1500 makes the height 450 * 1500 / 700 = 964, so the centred picture leaves
    // red bands above and below. StretchResize takes no progress callback, hence the unnamed
    // parameter.
    StretchResize(Fresh(), &FOutput, 1500, 1000, true, clRed, false);
    return FOutput;
  });
  for (int32_t mode : {1, 2, 3})
    ExpectSameForEveryThreadCount("fit " + std::to_string(mode),
                                  [&](const TProgressProc&) -> TBitmap& {
                                    // Fitting the width to 333 shrinks the photo to a height of
                                    // about 214, far below the box height of 1200.
                                    FitResize(Fresh(), &FOutput, 333, 1200, true, clBlue, mode);
                                    return FOutput;
                                  });
  ExpectSameForEveryThreadCount("canvas", [&](const TProgressProc&) -> TBitmap& {
    EnlargeCanvas(Fresh(), FOutput, 1000, 800, true);
    return FOutput;
  });
  ExpectSameForEveryThreadCount("crop", [&](const TProgressProc&) -> TBitmap& {
    // Cutting 37 from each side leaves 626 x 376.
    CropBitmap(Fresh(), FOutput, 37, crAll);
    return FOutput;
  });
  ExpectSameForEveryThreadCount("crop to selection", [&](const TProgressProc&) -> TBitmap& {
    // The selection lies inside the photo and gives 639 x 395 pixels, starting at an odd column
    // and row.
    CropBitmapToSelection(Fresh(), FOutput, Rect(11, 5, 650, 400));
    return FOutput;
  });
  ExpectSameForEveryThreadCount("palette mapping", [&](const TProgressProc&) -> TBitmap& {
    FOutput.Assign(Fresh());
    // The conversion to 8 bits is the operation under test here; the copy before it only supplies
    // the full-colour pixels.
    FOutput.SetPixelFormat(pf8bit);
    return FOutput;
  });
}

}  // namespace
}  // namespace trel
