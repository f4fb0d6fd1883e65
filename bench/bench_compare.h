// Side-by-side runs of trel and its peers. For each operation and thread setting (one
// thread, then every core the process may use at each library's default) the libraries
// run round by round: round r runs each library once, the order rotated by one each round,
// so that a machine whose speed drifts slows every library alike. A run repeats the body
// the same number of times for every library, enough for the fastest to last about 50 ms.
// An operation whose rounds would take more than about 10 s gets fewer of them (at least
// three), which keeps the slow encoders within minutes.
// Each operation prints its medians and minimums as it ends; a closing table per thread
// setting gives trel against its fastest like-for-like peer. The load average is printed
// at the start and at the end.
//
// Options: --rounds=N (at most N rounds, 7), --threads=1,all (which settings), --filter=TEXT
// (operations whose name contains TEXT).
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

constexpr int kDefaultRounds = 7;
// A run repeats the body until the fastest library's run lasts this long...
constexpr double kRunSeconds = 0.05;
// ...unless that would take the slowest library's run past this.
constexpr double kLongestRunSeconds = 1.0;
// The rounds of one operation take about this long at most...
constexpr double kOperationSeconds = 10;
// ...unless that leaves fewer rounds than this.
constexpr int kFewestRounds = 3;

// Whether a peer does the same work as trel (and so counts in the closing ratio) or only
// the nearest work it offers (shown, not counted; the operation's note says why).
enum class TPeer { LikeForLike, Nearest };

using TBody = std::function<void(benchmark::State&)>;

struct TEntry {
  std::string Library;
  TBody Body;
  TPeer Kind;
};

// One row of the tables: its libraries in the order they were registered.
struct TOperation {
  std::string Name;
  std::string Note;
  std::vector<TEntry> Entries;
};

inline std::vector<TOperation>& Operations() {
  static std::vector<TOperation> operations;
  return operations;
}

// Adds library's version of operation; note says what differs between the versions, or
// why a row has no like-for-like peer (the last non-empty note of an operation is kept).
inline void Register(const std::string& library, const std::string& operation, const TBody& body,
                     const std::string& note = "", TPeer kind = TPeer::LikeForLike) {
  auto& operations = Operations();
  auto known = std::find_if(operations.begin(), operations.end(),
                            [&](const TOperation& o) { return o.Name == operation; });
  if (known == operations.end()) known = operations.insert(operations.end(), {operation, "", {}});
  if (!note.empty()) known->Note = note;
  known->Entries.push_back({library, body, kind});
}

// The cores this process may run on (fewer than the machine's under taskset).
inline int CoresAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

inline void PrintLoadAverage(const char* when) {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  std::printf("load average at %s: %s %s %s (1, 5, 15 min; %d cores available)\n", when,
              one.c_str(), five.c_str(), fifteen.c_str(), CoresAvailable());
  std::fflush(stdout);
}

// Peers and trel at one thread (threads 1) or at their defaults (threads 0).
inline void UseThreads(int threads) {
  const bool one = threads == 1;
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

// Seconds per call of each run, by library, in the order the runs ended.
class TCollector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& library = run.run_name.function_name;
      if (run.error_occurred) {
        Errors[library] = run.error_message;
        continue;
      }
      if (run.iterations > 0)
        Seconds[library].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    }
  }
  std::map<std::string, std::vector<double>> Seconds;
  std::map<std::string, std::string> Errors;
};

// The median and the minimum of one library's runs, in milliseconds (0: no run).
struct TFigures {
  double Median = 0, Minimum = 0;
};

inline TFigures FiguresOf(std::vector<double> seconds) {
  if (seconds.empty()) return {};
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();
  const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  return {1e3 * median, 1e3 * seconds.front()};
}

// Runs each entry of the list count times per run, in the order given, and collects them.
inline TCollector RunInOrder(const std::vector<const TEntry*>& order, int threads, int64_t count) {
  for (const TEntry* entry : order) {
    const TBody body = entry->Body;
    benchmark::RegisterBenchmark(entry->Library.c_str(),
                                 [body, threads](benchmark::State& state) {
                                   UseThreads(threads);
                                   body(state);
                                 })
        ->Arg(threads)
        ->ArgName("threads")
        ->Iterations(count)
        ->UseRealTime();
  }
  TCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::ClearRegisteredBenchmarks();
  return collector;
}

// Calls per run: the fastest library's run lasts kRunSeconds, the slowest's not past
// kLongestRunSeconds, and every run at least one call.
inline int64_t CallsPerRun(const TCollector& once) {
  double fastest = 0, slowest = 0;
  for (const auto& [library, seconds] : once.Seconds) {
    if (seconds.empty()) continue;
    fastest = fastest > 0 ? std::min(fastest, seconds.front()) : seconds.front();
    slowest = std::max(slowest, seconds.front());
  }
  if (fastest <= 0) return 1;
  const auto wanted = static_cast<int64_t>(kRunSeconds / fastest) + 1;
  const auto bound = static_cast<int64_t>(kLongestRunSeconds / slowest);
  return std::max<int64_t>(1, std::min(wanted, bound));
}

// The rounds of an operation: at most wanted, fewer when they would take past
// kOperationSeconds, but not below kFewestRounds.
inline int RoundsFor(const TCollector& once, int64_t calls, int wanted) {
  double round = 0;
  for (const auto& [library, seconds] : once.Seconds)
    if (!seconds.empty()) round += seconds.front() * static_cast<double>(calls);
  const int fit = round > 0 ? static_cast<int>(kOperationSeconds / round) : wanted;
  return std::min(wanted, std::max(kFewestRounds, fit));
}

// One operation at one thread setting: a first call of each library (which also warms it
// up and sizes the runs), then the rounds; the figures by library, and what failed.
struct TResult {
  int64_t Calls = 0;
  int Rounds = 0;
  std::map<std::string, TFigures> Figures;
  std::map<std::string, std::string> Errors;
};

inline TResult Measure(const TOperation& operation, int threads, int rounds) {
  std::vector<const TEntry*> entries;
  for (const TEntry& entry : operation.Entries) entries.push_back(&entry);
  TResult result;
  const TCollector first = RunInOrder(entries, threads, 1);
  result.Errors = first.Errors;
  std::erase_if(entries, [&](const TEntry* e) { return first.Errors.count(e->Library) != 0; });
  result.Calls = CallsPerRun(first);
  result.Rounds = RoundsFor(first, result.Calls, rounds);
  // A first pass of one call each is round 0 when every run is one call long: the calls
  // are then long enough (50 ms or more) for what a first call costs beside them.
  std::map<std::string, std::vector<double>> seconds;
  if (result.Calls == 1) seconds = first.Seconds;
  for (int round = result.Calls == 1 ? 1 : 0; round < result.Rounds && !entries.empty(); ++round) {
    std::vector<const TEntry*> order = entries;
    std::rotate(order.begin(), order.begin() + round % order.size(), order.end());
    const TCollector ran = RunInOrder(order, threads, result.Calls);
    for (const auto& [library, times] : ran.Seconds)
      seconds[library].insert(seconds[library].end(), times.begin(), times.end());
    for (const auto& [library, message] : ran.Errors) result.Errors[library] = message;
  }
  for (const auto& [library, times] : seconds) result.Figures[library] = FiguresOf(times);
  return result;
}

// The fastest like-for-like peer's figures (each its own fastest), 0 when there is none.
inline TFigures FastestPeer(const TOperation& operation, const TResult& result) {
  TFigures fastest;
  for (const TEntry& entry : operation.Entries) {
    if (entry.Library == "Trel" || entry.Kind != TPeer::LikeForLike) continue;
    auto found = result.Figures.find(entry.Library);
    if (found == result.Figures.end()) continue;
    const TFigures& f = found->second;
    if (fastest.Median == 0 || f.Median < fastest.Median) fastest.Median = f.Median;
    if (fastest.Minimum == 0 || f.Minimum < fastest.Minimum) fastest.Minimum = f.Minimum;
  }
  return fastest;
}

// A peer's column of the closing table: its label and the libraries that fill it (the
// first with a run of the operation). Trel's column comes first.
struct TPeerColumn {
  std::string Label;
  std::vector<std::string> Libraries;
};

// One column per library, Trel first, in the order of registration.
inline std::vector<TPeerColumn> ColumnPerLibrary() {
  std::vector<TPeerColumn> columns = {{"Trel", {"Trel"}}};
  for (const TOperation& operation : Operations())
    for (const TEntry& entry : operation.Entries)
      if (std::none_of(columns.begin(), columns.end(),
                       [&](const TPeerColumn& c) { return c.Label == entry.Library; }))
        columns.push_back({entry.Library, {entry.Library}});
  return columns;
}

inline std::string Show(double ms) {
  if (ms <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, ms < 10 ? "%.2f" : ms < 100 ? "%.1f" : "%.0f", ms);
  return text;
}

inline std::string ShowPair(const TFigures& f) {
  return f.Median > 0 ? Show(f.Median) + "/" + Show(f.Minimum) : "-";
}

inline std::string ShowRatio(double trel, double peer) {
  if (trel <= 0 || peer <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", trel / peer);
  return text;
}

// Prints text in lines of at most 90 characters, each indented by 31.
inline void PrintWrapped(const std::string& text) {
  constexpr size_t kIndent = 31, kWidth = 90;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.size();
    if (end - at > kWidth - kIndent) {
      end = text.rfind(' ', at + kWidth - kIndent);
      if (end == std::string::npos || end <= at) end = std::min(text.size(), at + kWidth - kIndent);
    }
    std::printf("%*s%s\n", static_cast<int>(kIndent), "", text.substr(at, end - at).c_str());
    at = end < text.size() && text[end] == ' ' ? end + 1 : end;
  }
}

inline const TEntry* EntryOf(const TOperation& operation, const TPeerColumn& column) {
  for (const std::string& library : column.Libraries)
    for (const TEntry& entry : operation.Entries)
      if (entry.Library == library) return &entry;
  return nullptr;
}

inline std::string SettingName(int threads) {
  return threads == 1 ? "1 thread"
                      : "library defaults on " + std::to_string(CoresAvailable()) + " cores";
}

// The line an operation prints as it ends.
inline void PrintProgress(const TOperation& operation, int threads, const TResult& result) {
  std::printf("%-28s %-8s %d rounds of %lld calls", operation.Name.c_str(),
              threads == 1 ? "1 thread" : "default", result.Rounds,
              static_cast<long long>(result.Calls));
  for (const auto& [library, figures] : result.Figures)
    std::printf("  %s %s", library.c_str(), ShowPair(figures).c_str());
  std::printf("\n");
  for (const auto& [library, message] : result.Errors)
    std::printf("%-28s   %s failed: %s\n", "", library.c_str(), message.c_str());
  std::fflush(stdout);
}

// The closing table of one thread setting: median/minimum per library (a * marks a peer
// that does only the nearest work), trel's median and minimum over those of its fastest
// like-for-like peer (below 1: trel faster), and the rounds.
inline void PrintTable(int threads, const std::vector<TPeerColumn>& columns,
                       const std::vector<TResult>& results) {
  std::printf("\n== %s: ms per call, median/minimum of the interleaved rounds\n",
              SettingName(threads).c_str());
  std::printf("%-28s", "operation");
  std::vector<int> widths;
  for (const TPeerColumn& column : columns)
    widths.push_back(std::max(15, static_cast<int>(column.Label.size())));
  for (size_t c = 0; c < columns.size(); ++c)
    std::printf(" %*s", widths[c], columns[c].Label.c_str());
  std::printf(" %13s %6s\n", "trel/peer", "rounds");
  const auto& operations = Operations();
  for (size_t i = 0; i < operations.size(); ++i) {
    const TOperation& operation = operations[i];
    const TResult& result = results[i];
    if (result.Calls == 0) continue;  // filtered out
    std::printf("%-28s", operation.Name.c_str());
    for (size_t c = 0; c < columns.size(); ++c) {
      const TEntry* entry = EntryOf(operation, columns[c]);
      std::string cell = "-";
      if (entry && result.Figures.count(entry->Library))
        cell = ShowPair(result.Figures.at(entry->Library)) +
               (entry->Kind == TPeer::Nearest ? "*" : "");
      std::printf(" %*s", widths[c], cell.c_str());
    }
    const TFigures trel = result.Figures.count("Trel") ? result.Figures.at("Trel") : TFigures{};
    const TFigures peer = FastestPeer(operation, result);
    const std::string ratio =
        ShowRatio(trel.Median, peer.Median) + "/" + ShowRatio(trel.Minimum, peer.Minimum);
    std::printf(" %13s %6d\n", ratio.c_str(), result.Rounds);
    if (!operation.Note.empty()) PrintWrapped("(" + operation.Note + ")");
  }
  std::fflush(stdout);
}

// The program's options.
struct TOptions {
  int Rounds = kDefaultRounds;
  std::vector<int> Threads = {1, 0};
  std::string Filter;
};

// False (with a message) for an option it does not know.
inline bool ParseOptions(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) {
      options.Rounds = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg == "--threads=1") {
      options.Threads = {1};
    } else if (arg == "--threads=all") {
      options.Threads = {0};
    } else if (arg == "--threads=1,all") {
      options.Threads = {1, 0};
    } else if (arg.rfind("--filter=", 0) == 0) {
      options.Filter = arg.substr(9);
    } else {
      std::fprintf(stderr,
                   "%s: unknown option %s (--rounds=N, --threads=1|all|1,all, "
                   "--filter=TEXT)\n",
                   argv[0], arg.c_str());
      return false;
    }
  }
  return true;
}

// Runs every registered operation at each thread setting and prints the tables; libvips
// is started first, its operation cache off so that every run does the work.
inline int RunComparison(int argc, char** argv, std::vector<TPeerColumn> columns = {}) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) return 2;
#ifdef TREL_BENCH_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);
#endif
  int none = 1;
  benchmark::Initialize(&none, argv);
  if (columns.empty())
    columns = ColumnPerLibrary();
  else
    columns.insert(columns.begin(), {"Trel", {"Trel"}});
  PrintLoadAverage("start");
  for (const int threads : options.Threads) {
    std::vector<TResult> results;
    for (const TOperation& operation : Operations()) {
      if (operation.Name.find(options.Filter) == std::string::npos) {
        results.emplace_back();
        continue;
      }
      results.push_back(Measure(operation, threads, options.Rounds));
      PrintProgress(operation, threads, results.back());
    }
    PrintTable(threads, columns, results);
  }
  benchmark::Shutdown();
  PrintLoadAverage("end");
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
