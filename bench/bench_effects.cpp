// The effects engine on a 6000 x 4000 24-bit image, one thread, in megapixels per
// second. Where OpenCV is installed, its filter2D on the same image and kernel runs
// alongside as the reference for the linear filters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "effects/trel_effects.h"

#ifdef TREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace trel;

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

TBitmap& Image() {
  static TBitmap* image = [] {
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(kWidth, kHeight);
    std::mt19937 random(1);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = b->ScanLine(y);
      for (int32_t i = 0; i < 3 * kWidth; ++i) row[i] = static_cast<uint8_t>(random());
    }
    return b;
  }();
  return *image;
}

const TLinearFilter& Preset(const char* name) {
  for (const TLinearFilter& f : DefaultFilters)
    if (FilterName(f) == name) return f;
  std::abort();
}

void Report(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double{kWidth} * kHeight / 1e6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
}

template <typename Op>
void Run(benchmark::State& state, Op op) {
  TBitmap& source = Image();
  TBitmap destination;
  for (auto _ : state) {
    op(source, destination);
    benchmark::DoNotOptimize(destination.ScanLine(0));
  }
  Report(state);
}

void BM_CopyBytes(benchmark::State& state) {
  TBitmap& source = Image();
  std::vector<uint8_t> target(static_cast<size_t>(source.RowBytes()) * kHeight);
  for (auto _ : state) {
    for (int32_t y = 0; y < kHeight; ++y)
      std::memcpy(target.data() + static_cast<size_t>(y) * source.RowBytes(), source.ScanLine(y),
                  source.RowBytes());
    benchmark::DoNotOptimize(target.data());
  }
  Report(state);
}

void BM_LinearFilter3x3RGB(benchmark::State& state) {
  Run(state, [](TBitmap& s, TBitmap& d) {
    ApplyLinearFilter(s, d, Preset("Blur (Blur linear)"), csRGB, true, true, true, nullptr);
  });
}

void BM_LinearFilter7x7RGB(benchmark::State& state) {
  Run(state, [](TBitmap& s, TBitmap& d) {
    ApplyLinearFilter(s, d, Preset("Blur Gaussian (Blur linear)"), csRGB, true, true, true,
                      nullptr);
  });
}

void BM_MedianStatic3x3(benchmark::State& state) {
  Run(state,
      [](TBitmap& s, TBitmap& d) { ApplyStaticFilter(s, d, 0, 3, true, true, true, nullptr); });
}

void BM_AdjustGamma(benchmark::State& state) {
  Run(state, [](TBitmap& s, TBitmap& d) { AdjustGamma(s, d, 1.8, nullptr); });
}

void BM_AdjustBrightness(benchmark::State& state) {
  Run(state, [](TBitmap& s, TBitmap& d) { AdjustBrightness(s, d, 40, true, true, true, nullptr); });
}

void BM_AdjustHSL(benchmark::State& state) {
  Run(state, [](TBitmap& s, TBitmap& d) { AdjustHSL(s, d, 30, 10, -10, nullptr); });
}

void BM_NegativeBitmap(benchmark::State& state) {
  Run(state, [](TBitmap& s, TBitmap& d) { NegativeBitmap(s, d, nullptr); });
}

void BM_FishEye(benchmark::State& state) {
  Run(state, [](TBitmap& s, TBitmap& d) { FishEye(s, d, 0.9L, nullptr); });
}

#ifdef TREL_BENCH_OPENCV
void OpenCVFilter(benchmark::State& state, const TLinearFilter& filter) {
  cv::setNumThreads(1);
  TBitmap& source = Image();
  cv::Mat in(kHeight, kWidth, CV_8UC3, source.ScanLine(0), static_cast<size_t>(source.RowBytes()));
  const int n = 2 * filter.Size + 1, margin = 3 - filter.Size;
  cv::Mat kernel(n, n, CV_32F);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      kernel.at<float>(r, c) =
          static_cast<float>(filter.Matrix[7 * (r + margin) + c + margin]) / filter.Divisor;
  cv::Mat out;
  for (auto _ : state) {
    cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), filter.Bias, cv::BORDER_REFLECT_101);
    benchmark::DoNotOptimize(out.data);
  }
  Report(state);
}
void BM_OpenCV_filter2D_3x3(benchmark::State& state) {
  OpenCVFilter(state, Preset("Blur (Blur linear)"));
}
void BM_OpenCV_filter2D_7x7(benchmark::State& state) {
  OpenCVFilter(state, Preset("Blur Gaussian (Blur linear)"));
}
BENCHMARK(BM_OpenCV_filter2D_3x3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCV_filter2D_7x7)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_CopyBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinearFilter3x3RGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinearFilter7x7RGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianStatic3x3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustGamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustBrightness)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustHSL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NegativeBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FishEye)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
