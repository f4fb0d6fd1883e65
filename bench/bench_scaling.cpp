// Cost per pixel of the heavy operations from 1000 x 1000 to 12000 x 8000, on one thread
// and on every core: the time per pixel should stay flat as the picture grows (no
// quadratic step, no cache cliff the bands do not absorb). trel against itself: no peer
// is run, as the figure of interest is how trel's own cost grows with the picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include <trel/effects/trel_effects.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/platform/threads.h>
#include "bench/bench_compare.h"

namespace {

using namespace trel;

// Random pixels of the given size, made once per size.
const TBitmap& Picture(int32_t width, int32_t height) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TBitmap>> made;
  std::unique_ptr<TBitmap>& picture = made[{width, height}];
  if (!picture) {
    picture = std::make_unique<TBitmap>();
    picture->SetPixelFormat(pf24bit);
    picture->SetSize(width, height);
    std::mt19937 random(1);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = picture->ScanLine(y);
      for (int32_t i = 0; i < 3 * width; ++i) row[i] = static_cast<uint8_t>(random());
    }
  }
  return *picture;
}

const TLinearFilter& Blur3x3() {
  for (const TLinearFilter& f : DefaultFilters)
    if (FilterName(f) == "Blur (Blur linear)") return f;
  std::abort();
}

// Runs op on a picture of range(0) x range(1) with range(2) threads (0 = every core) and
// reports nanoseconds per source pixel.
template <typename Op>
void Run(benchmark::State& state, Op op) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  SetThreadCount(static_cast<int32_t>(state.range(2)));
  TBitmap source;
  source.Assign(Picture(width, height));
  TBitmap out;
  op(source, out);
  for (auto _ : state) {
    op(source, out);
    benchmark::DoNotOptimize(out.ScanLine(0));
  }
  const double pixels = double(width) * height;
  state.counters["ns/pixel"] =
      benchmark::Counter(pixels * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["Mpix"] = pixels / 1e6;
  SetThreadCount(0);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 0})
    for (auto [w, h] : {std::pair{1000, 1000}, {3000, 2000}, {6000, 4000}, {12000, 8000}})
      b->Args({w, h, threads});
  b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void Resample_Half_Lanczos3(benchmark::State& state) {
  Run(state, [](TBitmap& in, TBitmap& out) {
    Resample(in, out, in.Width() / 2, in.Height() / 2, Lanczos3Filter, 3.0f, nullptr);
  });
}
void Rotate45_Enlarged(benchmark::State& state) {
  Run(state, [](TBitmap& in, TBitmap& out) {
    RotateBitmap(in, out, 45, in.Width() / 2, in.Height() / 2, true, clBlack, nullptr);
  });
}
void Convolution_3x3(benchmark::State& state) {
  Run(state, [](TBitmap& in, TBitmap& out) {
    ApplyLinearFilter(in, out, Blur3x3(), csRGB, true, true, true, nullptr);
  });
}

BENCHMARK(Resample_Half_Lanczos3)->Apply(Sizes);
BENCHMARK(Rotate45_Enlarged)->Apply(Sizes);
BENCHMARK(Convolution_3x3)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  trel::bench::PrintLoadAverage("start");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  trel::bench::PrintLoadAverage("end");
  return 0;
}
