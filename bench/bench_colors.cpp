// Colour analysis on a 6000 x 4000 photo-like image, one thread, in megapixels per second:
// histograms, statistics and the octree quantizer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "colors/trel_colors.h"

namespace {

using namespace trel;

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

// Smooth gradients with structure and a little noise, like a photograph.
const TBitmap& Photo() {
  static TBitmap* image = [] {
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(kWidth, kHeight);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = b->ScanLine(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        double wave = 40 * std::sin(x / 300.0) * std::cos(y / 250.0);
        int values[3] = {static_cast<int>(60 + 120.0 * y / kHeight + wave),
                         static_cast<int>(90 + 100.0 * x / kWidth - wave),
                         static_cast<int>(140 + 60 * std::sin((x + y) / 500.0))};
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] = static_cast<uint8_t>(std::clamp(values[c] + noise(random), 0, 255));
      }
    }
    return b;
  }();
  return *image;
}

void SetMegapixels(benchmark::State& state) {
  state.counters["megapixels"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

void BM_Histogram(benchmark::State& state, TColorPlane plane) {
  const TBitmap& image = Photo();
  THistogram histogram{};
  for (auto _ : state) {
    GetHistogram(image, plane, histogram);
    benchmark::DoNotOptimize(histogram);
  }
  SetMegapixels(state);
}
BENCHMARK_CAPTURE(BM_Histogram, Red, cpRed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Histogram, HueHSV, cpHueHSV)->Unit(benchmark::kMillisecond);

void BM_StatisticsIntensity(benchmark::State& state) {
  const TBitmap& image = Photo();
  for (auto _ : state) {
    TDescriptiveStatistics statistics;
    GetBitmapStatistics(image, cpIntensity, statistics);
    benchmark::DoNotOptimize(statistics.MeanValue());
  }
  SetMegapixels(state);
}
BENCHMARK(BM_StatisticsIntensity)->Unit(benchmark::kMillisecond);

void BM_QuantizerProcessImage(benchmark::State& state) {
  const TBitmap& image = Photo();
  for (auto _ : state) {
    TColorQuantizer quantizer(236, 8);
    quantizer.ProcessImage(&image);
    benchmark::DoNotOptimize(quantizer.LeafCount());
  }
  SetMegapixels(state);
}
BENCHMARK(BM_QuantizerProcessImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
