// JPEG decode and encode of a 6000 x 4000 24-bit photo-like picture from and to memory,
// single thread, in megapixels per second, beside bare libjpeg-turbo (its TurboJPEG
// interface) doing the same work where it is installed: the same file, BGR pixels,
// 4:2:0 subsampling, quality 90, the accurate integer DCT and fancy upsampling (the
// defaults of both).
//
// Our decode includes taking the compressed bytes from a memory stream (the image keeps
// them) and a fresh bitmap per run (zero-filled huge-page buffer); the TurboJPEG decode
// writes into a fresh tjAlloc buffer per run, as a program would ("_Zeroed": a fresh
// buffer of our kind, which is the same work as ours; "_Reused": one buffer kept warm,
// which no fresh bitmap can match). Our encode
// compresses straight from the bitmap's rows into the image's data; TurboJPEG allocates
// its output per run. The encode is also timed by the other routes a program takes:
// Assign, quality, SaveToStream ("_Assign"), and the dispatcher's save by extension into a
// memory stream, as the command-line tool saves ("_Dispatcher"). A table of medians closes the
// output (ratio = our time / peer's time; at most 1.10 is the goal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <trel/formats/trel_files.h>
#include <trel/platform/buffers.h>
#include <trel/platform/classes.h>
#include <trel/platform/jpeg.h>
#include "bench/bench_photo.h"

#ifdef TREL_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

using namespace trel;
using trel::bench::kHeight;
using trel::bench::kWidth;
using trel::bench::Picture;
using trel::bench::SetRate;

constexpr int kQuality = 90;

// The picture compressed by our encoder, made once; both decoders read it.
const std::vector<uint8_t>& PictureFile() {
  static const std::vector<uint8_t> file = [] {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(kQuality);
    jpeg.Compress(Picture());
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    return stream.Bytes();
  }();
  return file;
}

void Trel_JPEG_Decode(benchmark::State& state) {
  TMemoryStream stream;
  stream.WriteBuffer(PictureFile().data(), static_cast<int64_t>(PictureFile().size()));
  for (auto _ : state) {
    stream.SetPosition(0);
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    TBitmap bitmap;
    bitmap.Assign(jpeg);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  SetRate(state);
}

void Trel_JPEG_Encode(benchmark::State& state) {
  TBitmap& picture = Picture();
  for (auto _ : state) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(kQuality);
    jpeg.Compress(picture);
    benchmark::DoNotOptimize(&jpeg);
  }
  SetRate(state);
}

void Trel_JPEG_Encode_Assign(benchmark::State& state) {
  TBitmap& picture = Picture();
  for (auto _ : state) {
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    jpeg.SetCompressionQuality(kQuality);
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
  SetRate(state);
}

void Trel_JPEG_Encode_Dispatcher(benchmark::State& state) {
  TBitmap& picture = Picture();
  defJPEGQualityRange = kQuality;
  for (auto _ : state) {
    TMemoryStream stream;
    SaveBMPToAnyStream(picture, stream, ".jpg");
    benchmark::DoNotOptimize(stream.Memory());
  }
  SetRate(state);
}

#ifdef TREL_BENCH_TURBOJPEG
void DecodeWithTurbo(tjhandle handle, uint8_t* pixels) {
  const std::vector<uint8_t>& file = PictureFile();
  if (tjDecompress2(handle, file.data(), static_cast<unsigned long>(file.size()), pixels, kWidth,
                    3 * kWidth, kHeight, TJPF_BGR, 0) != 0)
    std::fprintf(stderr, "TurboJPEG: %s\n", tjGetErrorStr2(handle));
}

void Turbo_JPEG_Decode(benchmark::State& state) {
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    unsigned char* pixels = tjAlloc(3 * kWidth * kHeight);
    DecodeWithTurbo(handle, pixels);
    benchmark::DoNotOptimize(pixels);
    tjFree(pixels);
  }
  tjDestroy(handle);
  SetRate(state);
}

void Turbo_JPEG_Decode_Zeroed(benchmark::State& state) {
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    std::vector<uint8_t> pixels = ZeroImageBuffer(size_t{3} * kWidth * kHeight);
    DecodeWithTurbo(handle, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
  SetRate(state);
}

void Turbo_JPEG_Decode_Reused(benchmark::State& state) {
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> pixels = ZeroImageBuffer(size_t{3} * kWidth * kHeight);
  for (auto _ : state) {
    DecodeWithTurbo(handle, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
  SetRate(state);
}

void Turbo_JPEG_Encode(benchmark::State& state) {
  tjhandle handle = tjInitCompress();
  const TBitmap& picture = Picture();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, picture.ScanLine(0), kWidth, static_cast<int>(picture.RowBytes()),
                    kHeight, TJPF_BGR, &out, &size, TJSAMP_420, kQuality, 0) != 0)
      std::fprintf(stderr, "TurboJPEG: %s\n", tjGetErrorStr2(handle));
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(handle);
  SetRate(state);
}
#endif

#define TREL_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()
TREL_BENCH(Trel_JPEG_Decode);
TREL_BENCH(Trel_JPEG_Encode);
TREL_BENCH(Trel_JPEG_Encode_Assign);
TREL_BENCH(Trel_JPEG_Encode_Dispatcher);
#ifdef TREL_BENCH_TURBOJPEG
TREL_BENCH(Turbo_JPEG_Decode);
TREL_BENCH(Turbo_JPEG_Decode_Zeroed);
TREL_BENCH(Turbo_JPEG_Decode_Reused);
TREL_BENCH(Turbo_JPEG_Encode);
#endif

struct TPair {
  const char* Ours;
  const char* Peer;
};
const TPair kPairs[] = {
    {"Trel_JPEG_Decode", "Turbo_JPEG_Decode"},
    {"Trel_JPEG_Decode", "Turbo_JPEG_Decode_Zeroed"},
    {"Trel_JPEG_Decode", "Turbo_JPEG_Decode_Reused"},
    {"Trel_JPEG_Encode", "Turbo_JPEG_Encode"},
    {"Trel_JPEG_Encode_Assign", "Turbo_JPEG_Encode"},
    {"Trel_JPEG_Encode_Dispatcher", "Turbo_JPEG_Encode"},
};

// Passes every run on to the console and keeps the seconds per iteration: the median
// when the runs are repeated (it comes after them), else the one run.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.iterations == 0) continue;
      const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
      FSeconds[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %9s %-26s %9s %9s\n", "ours", "ms", "peer", "ms", "ours/peer");
    for (const TPair& p : kPairs) {
      auto ours = FSeconds.find(p.Ours);
      auto peer = FSeconds.find(p.Peer);
      if (ours == FSeconds.end() || peer == FSeconds.end()) continue;
      std::printf("%-28s %9.1f %-26s %9.1f %9.2f\n", p.Ours, 1e3 * ours->second, p.Peer,
                  1e3 * peer->second, ours->second / peer->second);
    }
    std::printf("file: %.2f MB\n", static_cast<double>(PictureFile().size()) / 1e6);
  }

 private:
  std::map<std::string, double> FSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
