// Geometry on a 6000 x 4000 24-bit picture beside OpenCV and libvips where they are
// installed: each at one thread and at its default threads, seven runs each, and a
// closing table of the medians (see bench_compare.h). Resampling also runs on corners of
// 1, 3 and 6 megapixels, and once right after a run on two threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>

#include <trel/geometry/trel_RotResize.h>
#include "bench_compare.h"

#ifdef TREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef TREL_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace trel;
using bench::Register;

// The output sizes and factors further down are written out for this size: 1500 x 1000 is a
// quarter each way (4.0 in vips_reduce) and 9000 x 6000 is one and a half times (1.5 in
// vips_resize). Change them together, or the libraries no longer do equal work.
constexpr int32_t kWidth = 6000, kHeight = 4000;

// A picture with shading, edges and noise, made once.
TBitmap& Picture() {
  // Built on the first call and kept until exit, which the OpenCV and vips views of its memory
  // rely on. Every benchmark reads this one bitmap, so an operation that wrote to its source would
  // change the input of the runs after it.
  static std::unique_ptr<TBitmap> picture = [] {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(kWidth, kHeight);
    uint32_t seed = 1;
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same picture in each
        // run of the program. The noise takes bits 16 to 19, since the lowest bits of such a
        // generator repeat after a few steps.
        seed = seed * 1103515245u + 12345u;
        int noise = static_cast<int>((seed >> 16) & 15);
        // The ramp passes 255 and starts again: at x = 5999, 5999 / 7 is 857, and 857 & 255 is 89
        // before noise.
        row[3 * x] = static_cast<uint8_t>((x / 7 + noise) & 255);
        // Diagonal bands with hard edges. With noise of 0 to 15 the values stay within 40 to 55 or
        // 210 to 225, so the cast loses nothing.
        row[3 * x + 1] = static_cast<uint8_t>(((x + y) % 300 < 150 ? 40 : 210) + noise);
        row[3 * x + 2] = static_cast<uint8_t>((y * 255 / kHeight) ^ (noise * 3));
      }
    }
    return bitmap;
  }();
  return *picture;
}

// Canvas of the enlarged 45-degree turn, taken from our own result so that the peers
// write the same number of pixels.
TPoint RotatedSize() {
  // The turn is made once and only its size is kept; the turned bitmap is freed when the
  // initialiser returns.
  static TPoint size = [] {
    TBitmap turned;
    RotateBitmap(Picture(), turned, 45, kWidth / 2, kHeight / 2, true, clBlack, nullptr);
    return TPoint{turned.Width(), turned.Height()};
  }();
  return size;
}

// Runs op(source, destination) with one destination for every run.
template <typename Op>
void RunTrel(benchmark::State& state, Op op) {
  TBitmap out;
  // An untimed first call, so that making the shared picture and first sizing the destination stay
  // out of the measured loop.
  op(Picture(), out);
  for (auto _ : state) {
    op(Picture(), out);
    benchmark::DoNotOptimize(out.ScanLine(0));
  }
}

// The operation names are repeated letter for letter in RegisterOpenCV and RegisterVipsAll, so a
// renamed row has to be renamed in all three.
void RegisterTrel() {
  Register("Trel", "ResampleDown_Lanczos3", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& in, TBitmap& out) {
      // The scale is 6000 / 1500 = 4, so a radius of 3 becomes 12 source pixels on each side, the
      // 24 taps named in the OpenCV note.
      Resample(in, out, 1500, 1000, Lanczos3Filter, 3.0f, nullptr);
    });
  });
  Register("Trel", "ResampleUp_Mitchell", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& in, TBitmap& out) {
      Resample(in, out, 9000, 6000, MitchellFilter, 3.0f, nullptr);
    });
  });
  Register("Trel", "Rotate45_Enlarged", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& in, TBitmap& out) {
      RotateBitmap(in, out, 45, kWidth / 2, kHeight / 2, true, clBlack, nullptr);
    });
  });
  Register("Trel", "Rotate90", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& in, TBitmap& out) {
      RotateBitmap(in, out, 90, kWidth / 2, kHeight / 2, true, clBlack, nullptr);
    });
  });
  Register("Trel", "Flip", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& in, TBitmap& out) { FlipBitmap(in, out, nullptr); });
  });
  Register("Trel", "Mirror", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& in, TBitmap& out) { MirrorBitmap(in, out, nullptr); });
  });
  // The rules in the note pick different source pixels: for the first new column trel takes (2 * 0
  // + 1) * 6000 / 3000 = 2, while OpenCV takes floor(0 * 6000 / 1500) = 0. The outputs therefore
  // differ although the work is alike.
  Register(
      "Trel", "Stretch_To_1500x1000",
      [](benchmark::State& state) {
        RunTrel(state, [](TBitmap& in, TBitmap& out) {
          StretchResize(in, &out, 1500, 1000, false, clBlack, false);
        });
      },
      "nearest pixel in all three, each its own: trel the source pixel under the centre of "
      "the new one, (2i + 1) w / 2W rounded down; OpenCV INTER_NEAREST floor(i w / W); vips "
      "its affine scale with the nearest interpolator");
}

// Small pictures: the top-left corners of the picture, each made a quarter as wide and
// high by every library, so that what a library does around its kernels shows.
struct TCorner {
  // Serves both as the end of the benchmark's name and as the key under which Corner keeps the
  // bitmap, so it must be unique among the corners.
  const char* name;
  int32_t width, height;
};
// Widths and heights are multiples of 4, so the integer division by 4 is exact (2100 x 1400 gives
// 525 x 350) and agrees with the factor 4.0 given to vips. No corner may be larger than the
// picture it is cut from.
constexpr TCorner kCorners[] = {{"1Mpx", 1200, 800}, {"3Mpx", 2100, 1400}, {"6Mpx", 3000, 2000}};

TBitmap& Corner(const TCorner& corner) {
  static std::map<std::string, std::unique_ptr<TBitmap>> made;
  // Indexing inserts an empty pointer for a new name, and the reference then fills that entry in
  // place.
  std::unique_ptr<TBitmap>& bitmap = made[corner.name];
  if (!bitmap) {
    bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(corner.width, corner.height);
    // The corner is narrower than the picture, so its rows do not lie next to each other in the
    // source and are copied one at a time.
    for (int32_t y = 0; y < corner.height; ++y)
      std::memcpy(bitmap->ScanLine(y), Picture().ScanLine(y), 3 * size_t(corner.width));
  }
  return *bitmap;
}

void ResampleCorner(const TCorner& corner, TBitmap& out) {
  Resample(Corner(corner), out, corner.width / 4, corner.height / 4, Lanczos3Filter, 3.0f, nullptr);
}

void RegisterTrelCorners() {
  // The lambda takes a copy of corner, because it runs later, when the loop's reference is gone.
  for (const TCorner& corner : kCorners)
    Register("Trel", std::string("ResampleDown_") + corner.name, [corner](benchmark::State& state) {
      TBitmap out;
      // Also builds the corner's bitmap on first use, ahead of the timed loop.
      ResampleCorner(corner, out);
      for (auto _ : state) {
        ResampleCorner(corner, out);
        benchmark::DoNotOptimize(out.ScanLine(0));
      }
    });
  // The first call after a run on two threads: what changing the thread count costs.
  Register("Trel", "ResampleDown_1Mpx_AfterCountChange", [](benchmark::State& state) {
    // Read before the loop changes it and put back in every pass, so the timed call runs at the
    // count the benchmark was started with.
    const int32_t count = ThreadCount();
    TBitmap out, other;
    for (auto _ : state) {
      // The run on two threads and both count changes are outside the timing. What is measured is
      // the next call, including any work the library puts off until then.
      state.PauseTiming();
      SetThreadCount(2);
      // Writes to a bitmap of its own, so that the untimed run leaves the timed destination alone.
      ResampleCorner(kCorners[0], other);
      SetThreadCount(count);
      state.ResumeTiming();
      ResampleCorner(kCorners[0], out);
      benchmark::DoNotOptimize(out.ScanLine(0));
    }
  });
}

#ifdef TREL_BENCH_OPENCV
// A header over the bitmap's own memory: nothing is copied, and the Mat does not free the pixels.
// The row size is passed as the step, so padded rows would also be read correctly.
cv::Mat PictureMat() {
  TBitmap& picture = Picture();
  return cv::Mat(kHeight, kWidth, CV_8UC3, picture.ScanLine(0),
                 static_cast<size_t>(picture.RowBytes()));
}

template <typename Op>
void RunOpenCV(benchmark::State& state, Op op) {
  cv::Mat in = PictureMat(), out;
  // OpenCV keeps an output buffer whose size and type already fit, so after this call the timed
  // runs do not allocate it again.
  op(in, out);
  for (auto _ : state) {
    op(in, out);
    benchmark::DoNotOptimize(out.data);
  }
}

void RegisterOpenCV() {
  Register(
      "OpenCV", "ResampleDown_Lanczos3",
      [](benchmark::State& state) {
        RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) {
          cv::resize(in, out, cv::Size(1500, 1000), 0, 0, cv::INTER_LANCZOS4);
        });
      },
      "OpenCV (*, not counted): Lanczos-4, 8 fixed taps, not widened when reducing; trel "
      "and vips: Lanczos-3 widened by the scale, 24 taps",
      bench::TPeer::Nearest);
  Register(
      "OpenCV", "ResampleUp_Mitchell",
      [](benchmark::State& state) {
        RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) {
          cv::resize(in, out, cv::Size(9000, 6000), 0, 0, cv::INTER_CUBIC);
        });
      },
      "4 x 4 taps in all three: OpenCV its bicubic (a = -0.75) in fixed point; trel and vips "
      "Mitchell");
  Register("OpenCV", "Rotate45_Enlarged", [](benchmark::State& state) {
    TPoint size = RotatedSize();
    // OpenCV counts positive angles counter-clockwise, so -45 turns clockwise, as the vips matrix
    // does.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kWidth / 2.0f, kHeight / 2.0f), -45, 1.0);
    // The matrix leaves the centre of the source where it was; half of the canvas's growth moves
    // it to the centre of the canvas. On a canvas 7072 wide the shift would be (7072 - 6000) / 2 =
    // 536.
    m.at<double>(0, 2) += (size.X - kWidth) / 2.0;
    m.at<double>(1, 2) += (size.Y - kHeight) / 2.0;
    RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) {
      // The matrix maps source to destination, and warpAffine inverts it itself because
      // WARP_INVERSE_MAP is not given.
      cv::warpAffine(in, out, m, cv::Size(size.X, size.Y), cv::INTER_NEAREST);
    });
  });
  Register("OpenCV", "Rotate90", [](benchmark::State& state) {
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) {
      cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
    });
  });
  Register("OpenCV", "Flip", [](benchmark::State& state) {
    // Flip code 0 swaps top and bottom; the 1 used for Mirror swaps left and right.
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) { cv::flip(in, out, 0); });
  });
  Register("OpenCV", "Mirror", [](benchmark::State& state) {
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) { cv::flip(in, out, 1); });
  });
  Register("OpenCV", "Stretch_To_1500x1000", [](benchmark::State& state) {
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) {
      cv::resize(in, out, cv::Size(1500, 1000), 0, 0, cv::INTER_NEAREST);
    });
  });
}

void ResampleCorner(const TCorner& corner, cv::Mat& out) {
  // The rectangle is a view into the whole picture that keeps its row step, so no pixels are
  // copied; trel's corner is a compact bitmap of its own.
  cv::resize(PictureMat()(cv::Rect(0, 0, corner.width, corner.height)), out,
             cv::Size(corner.width / 4, corner.height / 4), 0, 0, cv::INTER_LANCZOS4);
}

void RegisterOpenCVCorners() {
  for (const TCorner& corner : kCorners)
    Register("OpenCV", std::string("ResampleDown_") + corner.name,
             [corner](benchmark::State& state) {
               cv::Mat out;
               ResampleCorner(corner, out);
               for (auto _ : state) {
                 ResampleCorner(corner, out);
                 benchmark::DoNotOptimize(out.data);
               }
             });
  Register("OpenCV", "ResampleDown_1Mpx_AfterCountChange", [](benchmark::State& state) {
    // Follows the same order as trel's benchmark of this name: two threads untimed, the count put
    // back, then one timed call.
    const int count = cv::getNumThreads();
    cv::Mat out, other;
    for (auto _ : state) {
      state.PauseTiming();
      cv::setNumThreads(2);
      ResampleCorner(kCorners[0], other);
      cv::setNumThreads(count);
      state.ResumeTiming();
      ResampleCorner(kCorners[0], out);
      benchmark::DoNotOptimize(out.data);
    }
  });
}
#endif

#ifdef TREL_BENCH_VIPS
// The picture as a vips image over the same memory (its rows have no padding).
VipsImage* PictureImage() {
  TBitmap& picture = Picture();
  // vips reads this memory without copying it and is told no row step, so rows must be packed: 3 *
  // 6000 = 18000 bytes each. A width whose rows got padding would shear the image. The caller
  // releases the image.
  return vips_image_new_from_memory(picture.ScanLine(0),
                                    static_cast<size_t>(picture.RowBytes()) * kHeight, kWidth,
                                    kHeight, 3, VIPS_FORMAT_UCHAR);
}

// make returns 0 on success and sets its output image. vips computes pixels on demand, so make by
// itself mostly sets up the operation.
template <typename Make>
void RegisterVips(const char* operation, Make make, const char* note = "") {
  Register(
      "Vips", operation,
      [make](benchmark::State& state) {
        VipsImage* in = PictureImage();
        bench::RunVips(state, in, make);
        g_object_unref(in);
      },
      note);
}

void RegisterVipsAll() {
  RegisterVips("ResampleDown_Lanczos3", [](VipsImage* in, VipsImage** out) {
    // vips_reduce takes the factor to shrink by, 6000 / 4.0 = 1500, whereas vips_resize below
    // takes a scale, where 1.5 enlarges. The closing nullptr ends the list of optional arguments.
    return vips_reduce(in, out, 4.0, 4.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
  });
  RegisterVips("ResampleUp_Mitchell", [](VipsImage* in, VipsImage** out) {
    return vips_resize(in, out, 1.5, "kernel", VIPS_KERNEL_MITCHELL, nullptr);
  });
  RegisterVips(
      "Rotate45_Enlarged",
      [](VipsImage* in, VipsImage** out) {
        double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
        // With y pointing down, the matrix sends a step to the right to one right and down, a
        // clockwise turn. The static interpolator belongs to vips and must not be released here.
        return vips_affine(in, out, c, -s, s, c, "interpolate", vips_interpolate_nearest_static(),
                           nullptr);
      },
      "nearest pixel in all three; vips sizes the canvas itself");
  RegisterVips("Rotate90", [](VipsImage* in, VipsImage** out) {
    return vips_rot(in, out, VIPS_ANGLE_D90, nullptr);
  });
  RegisterVips("Flip", [](VipsImage* in, VipsImage** out) {
    return vips_flip(in, out, VIPS_DIRECTION_VERTICAL, nullptr);
  });
  RegisterVips("Mirror", [](VipsImage* in, VipsImage** out) {
    return vips_flip(in, out, VIPS_DIRECTION_HORIZONTAL, nullptr);
  });
  RegisterVips("Stretch_To_1500x1000", [](VipsImage* in, VipsImage** out) {
    // The floating-point literals matter: 1500.0 / 6000 is 0.25, where integer division would give
    // 0.
    return vips_affine(in, out, 1500.0 / kWidth, 0, 0, 1000.0 / kHeight, "interpolate",
                       vips_interpolate_nearest_static(), nullptr);
  });
}

void RegisterVipsCorners() {
  for (const TCorner& corner : kCorners)
    RegisterVips((std::string("ResampleDown_") + corner.name).c_str(), [corner](VipsImage* in,
                                                                                VipsImage** out) {
      VipsImage* part = nullptr;
      if (vips_extract_area(in, &part, 0, 0, corner.width, corner.height, nullptr)) return -1;
      // The result is held back so that part can be released on success and failure alike; the
      // output image keeps its own reference to what it reads from.
      const int failed = vips_reduce(part, out, 4.0, 4.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
      g_object_unref(part);
      return failed;
    });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // All rows must be registered before RunComparison; a peer's rows exist only where its macro is
  // defined.
  RegisterTrel();
  RegisterTrelCorners();
#ifdef TREL_BENCH_OPENCV
  RegisterOpenCV();
  RegisterOpenCVCorners();
#endif
#ifdef TREL_BENCH_VIPS
  RegisterVipsAll();
  RegisterVipsCorners();
#endif
  return bench::RunComparison(argc, argv);
}
