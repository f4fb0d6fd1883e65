// The effects engine on a 6000 x 4000 24-bit image beside OpenCV and libvips where they
// are installed: each at one thread and at its default threads, seven runs each, and a
// closing table of the medians (see bench_compare.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include <trel/core/trel_basedef.h>
#include <trel/effects/trel_effects.h>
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

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr double kGamma = 1.8;

// Built on the first call and kept in a function-local static, so the operations of each library
// read the same pixels. It is never deleted, which keeps the views made by ImageMat and ImageVips
// valid until the program ends. Operations must treat it as read-only: a write would change the
// input of the benchmarks that follow.
TBitmap& Image() {
  static TBitmap* image = [] {
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(kWidth, kHeight);
    // The fixed seed gives the same noise in each run of the program, so timings of operations
    // whose cost depends on the data stay comparable.
    std::mt19937 random(1);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = b->ScanLine(y);
      // Three bytes per pixel, so 18000 bytes are filled per row; the cast keeps the low 8 bits of
      // each random number.
      for (int32_t i = 0; i < 3 * kWidth; ++i) row[i] = static_cast<uint8_t>(random());
    }
    return b;
  }();
  return *image;
}

// Finds a built-in filter by its exact name and returns a reference to the entry itself, not a
// copy. An unknown name aborts the program, so a renamed preset can't go unnoticed and time some
// other kernel.
const TLinearFilter& Preset(const char* name) {
  for (const TLinearFilter& f : DefaultFilters)
    if (FilterName(f) == name) return f;
  std::abort();
}

const TLinearFilter& Blur3x3() {
  return Preset("Blur (Blur linear)");
}
const TLinearFilter& Blur7x7() {
  return Preset("Blur Gaussian (Blur linear)");
}

#if defined(TREL_BENCH_OPENCV) || defined(TREL_BENCH_VIPS)
// The gamma table of AdjustGamma, for the peers' table lookups.
std::vector<uint8_t> GammaTable() {
  std::vector<uint8_t> table(256);
  // Entry i holds the output for input byte i, computed with the same kGamma that the trel
  // benchmark passes to AdjustGamma.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(IntGamma(kGamma, i));
  return table;
}
#endif

template <typename Op>
void RunTrel(benchmark::State& state, Op op) {
  TBitmap& source = Image();
  TBitmap destination;
  // One untimed call comes first, so building the shared image and any first-time setup of the
  // destination stay out of the measurement. The loop then reuses the same destination.
  op(source, destination);
  for (auto _ : state) {
    op(source, destination);
    benchmark::DoNotOptimize(destination.ScanLine(0));
  }
}

void RegisterTrel() {
  // The operation names are spelled the same in RegisterOpenCV and RegisterVipsAll; rename one and
  // the others must follow.
  Register("Trel", "Convolution_3x3", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& s, TBitmap& d) {
      ApplyLinearFilter(s, d, Blur3x3(), csRGB, true, true, true, nullptr);
    });
  });
  Register("Trel", "Convolution_7x7", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& s, TBitmap& d) {
      ApplyLinearFilter(s, d, Blur7x7(), csRGB, true, true, true, nullptr);
    });
  });
  Register(
      "Trel", "Convolution_3x3_HSV",
      [](benchmark::State& state) {
        RunTrel(state, [](TBitmap& s, TBitmap& d) {
          // The same 3x3 preset as the RGB row, so the two differ only in the colour space
          // argument.
          ApplyLinearFilter(s, d, Blur3x3(), csHSV, true, true, true, nullptr);
        });
      },
      "no peer: neither library filters in HSV; theirs would be two conversions around the "
      "3x3 row");
  Register(
      "Trel", "Convolution_3x3_HSL",
      [](benchmark::State& state) {
        RunTrel(state, [](TBitmap& s, TBitmap& d) {
          ApplyLinearFilter(s, d, Blur3x3(), csHSL, true, true, true, nullptr);
        });
      },
      "no peer: neither library filters in HSL; set it beside Convolution_3x3 (RGB)");
  Register("Trel", "MedianType_3x3", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& s, TBitmap& d) {
      ApplyStaticFilter(s, d, 0, 3, true, true, true, nullptr);
    });
  });
  Register("Trel", "Invert", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& s, TBitmap& d) { NegativeBitmap(s, d, nullptr); });
  });
  Register("Trel", "Gamma", [](benchmark::State& state) {
    RunTrel(state, [](TBitmap& s, TBitmap& d) { AdjustGamma(s, d, kGamma, nullptr); });
  });
  Register("Trel", "Brightness", [](benchmark::State& state) {
    RunTrel(state,
            [](TBitmap& s, TBitmap& d) { AdjustBrightness(s, d, 40, true, true, true, nullptr); });
  });
  Register(
      "Trel", "AdjustHSL",
      [](benchmark::State& state) {
        RunTrel(state, [](TBitmap& s, TBitmap& d) { AdjustHSL(s, d, 30, 10, -10, nullptr); });
      },
      "no peer: neither library shifts hue, saturation and lightness in one step; theirs "
      "would be a conversion, an addition per channel and a conversion back");
  Register(
      "Trel", "FishEye",
      [](benchmark::State& state) {
        RunTrel(state, [](TBitmap& s, TBitmap& d) { FishEye(s, d, 0.9L, nullptr); });
      },
      "no peer: neither library has this lens distortion; OpenCV's remap would need a map "
      "made by the caller, which is most of the work");
}

#ifdef TREL_BENCH_OPENCV
cv::Mat ImageMat() {
  TBitmap& source = Image();
  // Wraps the bitmap's memory without copying or owning it. RowBytes() is passed as the step, so
  // row y must lie at ScanLine(0) + y * RowBytes().
  return cv::Mat(kHeight, kWidth, CV_8UC3, source.ScanLine(0),
                 static_cast<size_t>(source.RowBytes()));
}

cv::Mat KernelOf(const TLinearFilter& filter) {
  // Size is a radius, and Matrix is a 7x7 grid in row order with the kernel centred in it. For
  // Size 1, n is 3 and margin is 2: r = c = 0 reads index 7 * 2 + 2 = 16, and the middle reads 7 *
  // 3 + 3 = 24, the centre of the 49 entries. Size 3 gives margin 0 and reads the whole grid; a
  // larger Size would index outside it.
  const int n = 2 * filter.Size + 1, margin = 3 - filter.Size;
  cv::Mat kernel(n, n, CV_32F);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      kernel.at<float>(r, c) =
          static_cast<float>(filter.Matrix[7 * (r + margin) + c + margin]) / filter.Divisor;
  return kernel;
}

template <typename Op>
void RunOpenCV(benchmark::State& state, Op op) {
  cv::Mat in = ImageMat(), out;
  // The untimed call allocates out; later calls find it with the right size and type and reuse the
  // buffer.
  op(in, out);
  for (auto _ : state) {
    op(in, out);
    benchmark::DoNotOptimize(out.data);
  }
}

void RegisterOpenCV() {
  const char* convolution =
      "OpenCV filter2D with float weights, vips conv with integer weights; trel integer sums";
  Register(
      "OpenCV", "Convolution_3x3",
      [](benchmark::State& state) {
        cv::Mat kernel = KernelOf(Blur3x3());
        RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) {
          // Depth -1 keeps the output at 8 bits, the anchor (-1, -1) means the kernel's centre,
          // and the bias is added after the weighted sum. The divisor is already inside the float
          // weights.
          cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), Blur3x3().Bias,
                       cv::BORDER_REFLECT_101);
        });
      },
      convolution);
  Register(
      "OpenCV", "Convolution_7x7",
      [](benchmark::State& state) {
        cv::Mat kernel = KernelOf(Blur7x7());
        RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) {
          cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), Blur7x7().Bias,
                       cv::BORDER_REFLECT_101);
        });
      },
      convolution);
  Register(
      "OpenCV", "MedianType_3x3",
      [](benchmark::State& state) {
        RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) { cv::medianBlur(in, out, 3); });
      },
      "no like-for-like peer: trel picks one whole pixel of the window by its own rule on "
      "lightness; the peers (*, not counted) take the true median of each channel apart",
      bench::TPeer::Nearest);
  Register("OpenCV", "Invert", [](benchmark::State& state) {
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) { cv::bitwise_not(in, out); });
  });
  Register(
      "OpenCV", "Gamma",
      [](benchmark::State& state) {
        cv::Mat table(1, 256, CV_8U, GammaTable().data());
        cv::Mat lut = table.clone();
        RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) { cv::LUT(in, lut, out); });
      },
      "one table lookup per byte in all three");
  Register("OpenCV", "Brightness", [](benchmark::State& state) {
    // The add saturates: 250 + 40 gives 255, where plain byte arithmetic would wrap to 34.
    RunOpenCV(state,
              [](const cv::Mat& in, cv::Mat& out) { cv::add(in, cv::Scalar::all(40), out); });
  });
  Register(
      "OpenCV", "AdjustHSL",
      [](benchmark::State& state) {
        // Declared outside the timed lambda so that its buffer is reused from one iteration to the
        // next.
        cv::Mat hls;
        RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) {
          cv::cvtColor(in, hls, cv::COLOR_BGR2HLS_FULL);
          // Channels are in the order H, L, S, so lightness -10 comes before saturation +10, the
          // reverse of the AdjustHSL call. The _FULL conversions spread the hue circle over the
          // byte range, so 30 degrees becomes 30 * 256 / 360, about 21.
          cv::add(hls, cv::Scalar(21, -10, 10), hls);
          cv::cvtColor(hls, out, cv::COLOR_HLS2BGR_FULL);
        });
      },
      "no like-for-like peer; OpenCV: cvtColor to 8-bit HLS, a saturating add of the offsets "
      "(the hue not wrapped), cvtColor back; trel wraps the hue, its conversions have the "
      "results of RGBtoHSL and HSLtoRGB");
}
#endif

#ifdef TREL_BENCH_VIPS
VipsImage* ImageVips() {
  TBitmap& source = Image();
  // Borrows the pixels without copying, and the caller unrefs only the image object. No row step
  // can be passed, so rows must be tightly packed: 3 * 6000 = 18000 bytes is a multiple of 4 and
  // needs no padding to a 4-byte boundary. A kWidth that brought padding would skew the picture.
  return vips_image_new_from_memory(source.ScanLine(0),
                                    static_cast<size_t>(source.RowBytes()) * kHeight, kWidth,
                                    kHeight, 3, VIPS_FORMAT_UCHAR);
}

// The filter's weights as a vips matrix with its divisor and bias.
VipsImage* MaskOf(const TLinearFilter& filter) {
  // The same cut from the 7x7 grid as in KernelOf, but the weights stay undivided.
  const int n = 2 * filter.Size + 1, margin = 3 - filter.Size;
  std::vector<double> weights;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) weights.push_back(filter.Matrix[7 * (r + margin) + c + margin]);
  // The values are copied into the matrix image, so it outlives the local vector. The caller owns
  // the returned reference.
  VipsImage* mask = vips_image_new_matrix_from_array(n, n, weights.data(), n * n);
  // vips_conv divides the sum by "scale" and then adds "offset".
  vips_image_set_double(mask, "scale", filter.Divisor);
  vips_image_set_double(mask, "offset", filter.Bias);
  return mask;
}

template <typename Make>
void RegisterVips(const char* operation, Make make, bench::TPeer kind = bench::TPeer::LikeForLike) {
  // make is captured by value because the benchmark runs from main's RunComparison, after this
  // function has returned.
  Register(
      "Vips", operation,
      [make](benchmark::State& state) {
        VipsImage* in = ImageVips();
        bench::RunVips(state, in, make);
        g_object_unref(in);
      },
      "", kind);
}

void RegisterVipsAll() {
  RegisterVips("Convolution_3x3", [](VipsImage* in, VipsImage** out) {
    VipsImage* mask = MaskOf(Blur3x3());
    int result = vips_conv(in, out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
    // The operation holds its own reference to the mask, so this one can be dropped at once, even
    // though vips computes pixels only when the output is evaluated.
    g_object_unref(mask);
    return result;
  });
  RegisterVips("Convolution_7x7", [](VipsImage* in, VipsImage** out) {
    VipsImage* mask = MaskOf(Blur7x7());
    int result = vips_conv(in, out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
    g_object_unref(mask);
    return result;
  });
  RegisterVips(
      "MedianType_3x3",
      [](VipsImage* in, VipsImage** out) { return vips_rank(in, out, 3, 3, 4, nullptr); },
      bench::TPeer::Nearest);
  RegisterVips("Invert",
               [](VipsImage* in, VipsImage** out) { return vips_invert(in, out, nullptr); });
  RegisterVips("Gamma", [](VipsImage* in, VipsImage** out) {
    std::vector<uint8_t> table = GammaTable();
    // The copying constructor is needed here: table dies when the lambda returns, while the lookup
    // reads lut later, during evaluation. The 256 x 1 single-band table is applied to each band.
    VipsImage* lut =
        vips_image_new_from_memory_copy(table.data(), 256, 256, 1, 1, VIPS_FORMAT_UCHAR);
    int result = vips_maplut(in, out, lut, nullptr);
    g_object_unref(lut);
    return result;
  });
  RegisterVips("Brightness", [](VipsImage* in, VipsImage** out) {
    // Computes 1.0 * value + 40.0; "uchar" makes the output 8-bit, clipped at 255, instead of the
    // float image vips_linear1 would otherwise give.
    return vips_linear1(in, out, 1.0, 40.0, "uchar", TRUE, nullptr);
  });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Registration must come before RunComparison. The peers join only when their macro is defined
  // at build time.
  RegisterTrel();
#ifdef TREL_BENCH_OPENCV
  RegisterOpenCV();
#endif
#ifdef TREL_BENCH_VIPS
  RegisterVipsAll();
#endif
  return bench::RunComparison(argc, argv);
}
