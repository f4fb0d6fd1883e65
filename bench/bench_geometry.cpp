// Geometry on a 6000 x 4000 24-bit picture beside OpenCV and libvips where they are
// installed: each at one thread and at its default threads, seven runs each, and a
// closing table of the medians (see bench_compare.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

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

constexpr int32_t kWidth = 6000, kHeight = 4000;

// A picture with shading, edges and noise, made once.
TBitmap& Picture() {
  static std::unique_ptr<TBitmap> picture = [] {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(kWidth, kHeight);
    uint32_t seed = 1;
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        int noise = static_cast<int>((seed >> 16) & 15);
        row[3 * x] = static_cast<uint8_t>((x / 7 + noise) & 255);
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
  op(Picture(), out);
  for (auto _ : state) {
    op(Picture(), out);
    benchmark::DoNotOptimize(out.ScanLine(0));
  }
}

void RegisterTrel() {
  Register("Trel", "ResampleDown_Lanczos3", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& in, TBitmap& out) {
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
  Register("Trel", "Stretch_To_1500x1000", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& in, TBitmap& out) {
      StretchResize(in, &out, 1500, 1000, false, clBlack, false);
    });
  });
}

#ifdef TREL_BENCH_OPENCV
cv::Mat PictureMat() {
  TBitmap& picture = Picture();
  return cv::Mat(kHeight, kWidth, CV_8UC3, picture.ScanLine(0),
                 static_cast<size_t>(picture.RowBytes()));
}

template <typename Op>
void RunOpenCV(benchmark::State& state, Op op) {
  cv::Mat in = PictureMat(), out;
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
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kWidth / 2.0f, kHeight / 2.0f), -45, 1.0);
    m.at<double>(0, 2) += (size.X - kWidth) / 2.0;
    m.at<double>(1, 2) += (size.Y - kHeight) / 2.0;
    RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) {
      cv::warpAffine(in, out, m, cv::Size(size.X, size.Y), cv::INTER_NEAREST);
    });
  });
  Register("OpenCV", "Rotate90", [](benchmark::State& state) {
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) {
      cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
    });
  });
  Register("OpenCV", "Flip", [](benchmark::State& state) {
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) { cv::flip(in, out, 0); });
  });
  Register("OpenCV", "Mirror", [](benchmark::State& state) {
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) { cv::flip(in, out, 1); });
  });
  Register(
      "OpenCV", "Stretch_To_1500x1000",
      [](benchmark::State& state) {
        RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) {
          cv::resize(in, out, cv::Size(1500, 1000), 0, 0, cv::INTER_NEAREST);
        });
      },
      "nearest pixel in both");
}
#endif

#ifdef TREL_BENCH_VIPS
// The picture as a vips image over the same memory (its rows have no padding).
VipsImage* PictureImage() {
  TBitmap& picture = Picture();
  return vips_image_new_from_memory(picture.ScanLine(0),
                                    static_cast<size_t>(picture.RowBytes()) * kHeight, kWidth,
                                    kHeight, 3, VIPS_FORMAT_UCHAR);
}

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
    return vips_reduce(in, out, 4.0, 4.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
  });
  RegisterVips("ResampleUp_Mitchell", [](VipsImage* in, VipsImage** out) {
    return vips_resize(in, out, 1.5, "kernel", VIPS_KERNEL_MITCHELL, nullptr);
  });
  RegisterVips(
      "Rotate45_Enlarged",
      [](VipsImage* in, VipsImage** out) {
        double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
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
}
#endif

}  // namespace

int main(int argc, char** argv) {
  RegisterTrel();
#ifdef TREL_BENCH_OPENCV
  RegisterOpenCV();
#endif
#ifdef TREL_BENCH_VIPS
  RegisterVipsAll();
#endif
  return bench::RunComparison(argc, argv);
}
