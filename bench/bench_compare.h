// Side-by-side runs of trel and its peers: every operation runs at one thread and at the
// library's default threads (all cores), seven times, and a closing table compares the
// medians. Every pair writes into a buffer that the previous repetition already used.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <trel/platform/threads.h>

#ifdef TREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif
#ifdef TREL_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace trel::bench {

constexpr int kRepetitions = 7;

// Peers and trel at one thread (threads:1) or at their defaults (threads:0).
inline void UseThreads(const benchmark::State& state) {
  const bool one = state.range(0) == 1;
  SetThreadCount(one ? 1 : 0);
#ifdef TREL_BENCH_OPENCV
  cv::setNumThreads(one ? 1 : -1);
#endif
#ifdef TREL_BENCH_VIPS
  // vips_concurrency_set(0) keeps the last value; the default is the one found at start.
  static const int vipsDefault = vips_concurrency_get();
  vips_concurrency_set(one ? 1 : vipsDefault);
#endif
}

// The operations of the table in the order they were registered, with what differs
// between the libraries' versions of them.
inline std::vector<std::pair<std::string, std::string>>& Operations() {
  static std::vector<std::pair<std::string, std::string>> operations;
  return operations;
}

// Registers library_operation at one thread and at the defaults; note says what differs.
inline void Register(const std::string& library, const std::string& operation,
                     const std::function<void(benchmark::State&)>& body,
                     const std::string& note = "") {
  auto& operations = Operations();
  auto known = std::find_if(operations.begin(), operations.end(),
                            [&](const auto& entry) { return entry.first == operation; });
  if (known == operations.end())
    operations.emplace_back(operation, note);
  else if (!note.empty())
    known->second = note;
  benchmark::RegisterBenchmark((library + "_" + operation).c_str(),
                               [body](benchmark::State& state) {
                                 UseThreads(state);
                                 body(state);
                               })
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(0)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true)
      ->MinTime(0.2)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// A peer's two columns of the closing table: its label and the libraries whose runs
// fill them (the first with a run of the operation).
struct TPeerColumn {
  std::string Label;
  std::vector<std::string> Libraries;
};

inline std::vector<TPeerColumn> OpenCVAndVips() {
  return {{"OpenCV", {"OpenCV"}}, {"vips", {"Vips"}}};
}

// Prints the usual lines, keeps the medians and closes with the table: trel at 1 thread
// and all cores (and its speed-up), each peer at 1 thread and its default, and the
// fastest peer at its default against trel at all cores (1.0 or more: trel as fast).
class TCompareReporter : public benchmark::ConsoleReporter {
 public:
  explicit TCompareReporter(std::vector<TPeerColumn> peers) : FPeers(std::move(peers)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.aggregate_name == "median")
        FMedians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nMedians of %d runs in ms; 1 = one thread, N = the library's default (all "
        "cores).\n",
        kRepetitions);
    std::printf("%-26s %9s %9s %7s", "operation", "trel 1", "trel N", "speedup");
    for (const TPeerColumn& peer : FPeers)
      std::printf(" %9s %9s", (peer.Label + " 1").c_str(), (peer.Label + " N").c_str());
    std::printf(" %8s\n", "peer/trel");
    for (const auto& [operation, note] : Operations()) {
      const double t1 = Median({"Trel"}, operation, 1), tn = Median({"Trel"}, operation, 0);
      std::printf("%-26s %9s %9s %7s", operation.c_str(), Show(t1).c_str(), Show(tn).c_str(),
                  Show(t1 > 0 && tn > 0 ? t1 / tn : 0).c_str());
      double fastest = 0;
      for (const TPeerColumn& peer : FPeers) {
        const double p1 = Median(peer.Libraries, operation, 1);
        const double pn = Median(peer.Libraries, operation, 0);
        std::printf(" %9s %9s", Show(p1).c_str(), Show(pn).c_str());
        if (pn > 0) fastest = fastest > 0 ? std::min(fastest, pn) : pn;
      }
      std::printf(" %8s\n", Show(fastest > 0 && tn > 0 ? fastest / tn : 0).c_str());
      if (!note.empty()) std::printf("%-26s   (%s)\n", "", note.c_str());
    }
  }

 private:
  double Median(const std::vector<std::string>& libraries, const std::string& operation,
                int threads) const {
    for (const std::string& library : libraries) {
      auto it = FMedians.find(library + "_" + operation + "/threads:" + std::to_string(threads));
      if (it != FMedians.end()) return it->second;
    }
    return 0;
  }
  static std::string Show(double v) {
    if (v <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
  }
  std::vector<TPeerColumn> FPeers;
  std::map<std::string, double> FMedians;
};

// Runs the registered benchmarks with the comparison table; libvips is started first, its
// operation cache off so that every run does the work.
inline int RunComparison(int argc, char** argv, std::vector<TPeerColumn> peers = OpenCVAndVips()) {
#ifdef TREL_BENCH_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TCompareReporter reporter(std::move(peers));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

#ifdef TREL_BENCH_VIPS
// Computes every pixel of make(in, &out) into target, a buffer kept from one run to the
// next as the other libraries keep theirs (the first, untimed run sizes it).
template <typename Make>
void RunVips(benchmark::State& state, VipsImage* in, Make make) {
  std::vector<uint8_t> target;
  auto once = [&]() -> bool {
    VipsImage* out = nullptr;
    if (make(in, &out) != 0) return false;
    const size_t bytes = VIPS_IMAGE_SIZEOF_IMAGE(out);
    if (target.size() != bytes) target.assign(bytes, 0);
    VipsImage* memory = vips_image_new_from_memory(target.data(), bytes, out->Xsize, out->Ysize,
                                                   out->Bands, out->BandFmt);
    const int failed = memory ? vips_image_write(out, memory) : -1;
    if (memory) g_object_unref(memory);
    g_object_unref(out);
    return failed == 0;
  };
  if (!once()) {
    state.SkipWithError(vips_error_buffer());
    return;
  }
  for (auto _ : state) {
    if (!once()) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    benchmark::DoNotOptimize(target.data());
  }
}
#endif

}  // namespace trel::bench
