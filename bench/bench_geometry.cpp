// Geometry on a 6000 x 4000 24-bit picture, single thread, in megapixels (of the source)
// per second. Where OpenCV and libvips are installed, the same operations of both run
// beside ours, each limited to one thread, and a table of ratios closes the output
// (ratio = faster peer's time / our time; 1.0 or more means at least as fast).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>

#include "geometry/trel_RotResize.h"

#ifdef TREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef TREL_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace trel;

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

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

void SetRate(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(
      kMegapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

// ---- trel

void Trel_ResampleDown_Lanczos3(benchmark::State& state) {
  TBitmap out;
  for (auto _ : state) Resample(Picture(), out, 1500, 1000, Lanczos3Filter, 3.0f, nullptr);
  SetRate(state);
}

void Trel_ResampleUp_Mitchell(benchmark::State& state) {
  TBitmap out;
  for (auto _ : state) Resample(Picture(), out, 9000, 6000, MitchellFilter, 3.0f, nullptr);
  SetRate(state);
}

void Trel_Rotate45_Enlarged(benchmark::State& state) {
  TBitmap out;
  for (auto _ : state)
    RotateBitmap(Picture(), out, 45, kWidth / 2, kHeight / 2, true, clBlack, nullptr);
  SetRate(state);
}

void Trel_Rotate90(benchmark::State& state) {
  TBitmap out;
  for (auto _ : state)
    RotateBitmap(Picture(), out, 90, kWidth / 2, kHeight / 2, true, clBlack, nullptr);
  SetRate(state);
}

void Trel_Flip(benchmark::State& state) {
  TBitmap out;
  for (auto _ : state) FlipBitmap(Picture(), out, nullptr);
  SetRate(state);
}

void Trel_Mirror(benchmark::State& state) {
  TBitmap out;
  for (auto _ : state) MirrorBitmap(Picture(), out, nullptr);
  SetRate(state);
}

BENCHMARK(Trel_ResampleDown_Lanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Trel_ResampleUp_Mitchell)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Trel_Rotate45_Enlarged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Trel_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Trel_Flip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Trel_Mirror)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- OpenCV

#ifdef TREL_BENCH_OPENCV
cv::Mat PictureMat() {
  TBitmap& picture = Picture();
  return cv::Mat(kHeight, kWidth, CV_8UC3, picture.ScanLine(0),
                 static_cast<size_t>(picture.RowBytes()));
}

void OpenCV_ResampleDown_Lanczos3(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat in = PictureMat(), out;
  // OpenCV has no Lanczos-3; Lanczos-4 is its nearest kernel.
  for (auto _ : state) cv::resize(in, out, cv::Size(1500, 1000), 0, 0, cv::INTER_LANCZOS4);
  SetRate(state);
}

void OpenCV_ResampleUp_Mitchell(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat in = PictureMat(), out;
  for (auto _ : state) cv::resize(in, out, cv::Size(9000, 6000), 0, 0, cv::INTER_CUBIC);
  SetRate(state);
}

void OpenCV_Rotate45_Enlarged(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat in = PictureMat(), out;
  TPoint size = RotatedSize();
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kWidth / 2.0f, kHeight / 2.0f), -45, 1.0);
  m.at<double>(0, 2) += (size.X - kWidth) / 2.0;
  m.at<double>(1, 2) += (size.Y - kHeight) / 2.0;
  for (auto _ : state) cv::warpAffine(in, out, m, cv::Size(size.X, size.Y), cv::INTER_NEAREST);
  SetRate(state);
}

void OpenCV_Rotate90(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat in = PictureMat(), out;
  for (auto _ : state) cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
  SetRate(state);
}

void OpenCV_Flip(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat in = PictureMat(), out;
  for (auto _ : state) cv::flip(in, out, 0);
  SetRate(state);
}

void OpenCV_Mirror(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat in = PictureMat(), out;
  for (auto _ : state) cv::flip(in, out, 1);
  SetRate(state);
}

BENCHMARK(OpenCV_ResampleDown_Lanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_ResampleUp_Mitchell)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_Rotate45_Enlarged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_Flip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_Mirror)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ---- libvips

#ifdef TREL_BENCH_VIPS
// The picture as a vips image over the same memory (its rows have no padding).
VipsImage* PictureImage() {
  TBitmap& picture = Picture();
  return vips_image_new_from_memory(picture.ScanLine(0),
                                    static_cast<size_t>(picture.RowBytes()) * kHeight, kWidth,
                                    kHeight, 3, VIPS_FORMAT_UCHAR);
}

// Runs make(in, &out) and computes every pixel of out into memory.
template <typename Make>
void RunVips(benchmark::State& state, Make make) {
  VipsImage* in = PictureImage();
  for (auto _ : state) {
    VipsImage* out = nullptr;
    if (make(in, &out) != 0) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    size_t size = 0;
    void* pixels = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    g_object_unref(out);
  }
  g_object_unref(in);
  SetRate(state);
}

void Vips_ResampleDown_Lanczos3(benchmark::State& state) {
  RunVips(state, [](VipsImage* in, VipsImage** out) {
    return vips_reduce(in, out, 4.0, 4.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
  });
}

void Vips_ResampleUp_Mitchell(benchmark::State& state) {
  RunVips(state, [](VipsImage* in, VipsImage** out) {
    return vips_resize(in, out, 1.5, "kernel", VIPS_KERNEL_MITCHELL, nullptr);
  });
}

void Vips_Rotate45_Enlarged(benchmark::State& state) {
  RunVips(state, [](VipsImage* in, VipsImage** out) {
    double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
    return vips_affine(in, out, c, -s, s, c, "interpolate", vips_interpolate_nearest_static(),
                       nullptr);
  });
}

void Vips_Rotate90(benchmark::State& state) {
  RunVips(state, [](VipsImage* in, VipsImage** out) {
    return vips_rot(in, out, VIPS_ANGLE_D90, nullptr);
  });
}

void Vips_Flip(benchmark::State& state) {
  RunVips(state, [](VipsImage* in, VipsImage** out) {
    return vips_flip(in, out, VIPS_DIRECTION_VERTICAL, nullptr);
  });
}

void Vips_Mirror(benchmark::State& state) {
  RunVips(state, [](VipsImage* in, VipsImage** out) {
    return vips_flip(in, out, VIPS_DIRECTION_HORIZONTAL, nullptr);
  });
}

BENCHMARK(Vips_ResampleDown_Lanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Vips_ResampleUp_Mitchell)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Vips_Rotate45_Enlarged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Vips_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Vips_Flip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Vips_Mirror)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Prints the usual table and keeps the times, for the ratios at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* operations[] = {"ResampleDown_Lanczos3",
                                "ResampleUp_Mitchell",
                                "Rotate45_Enlarged",
                                "Rotate90",
                                "Flip",
                                "Mirror"};
    std::printf("\n%-24s %10s %10s %10s %8s\n", "operation", "trel ms", "OpenCV ms", "vips ms",
                "ratio");
    for (const char* op : operations) {
      double ours = Time("Trel_", op), cv = Time("OpenCV_", op), vips = Time("Vips_", op);
      if (ours <= 0) continue;
      double peer = cv > 0 && vips > 0 ? std::min(cv, vips) : std::max(cv, vips);
      std::printf("%-24s %10.2f %10s %10s %8s\n", op, ours, Show(cv).c_str(), Show(vips).c_str(),
                  peer > 0 ? Show(peer / ours).c_str() : "-");
    }
  }

 private:
  double Time(const std::string& prefix, const std::string& op) const {
    auto it = FTimes.find(prefix + op + "/real_time");
    return it == FTimes.end() ? 0 : it->second;
  }
  static std::string Show(double v) {
    if (v <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
  }
  std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef TREL_BENCH_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
#endif
#ifdef TREL_BENCH_OPENCV
  cv::setNumThreads(1);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
