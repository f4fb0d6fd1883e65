// Throughput of the file checksum, the tree scans and the tree sync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <trel/fileutils/io_files.h>

namespace {

// A folder under /tmp, removed when the program ends.
const std::string& Scratch() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/trel-bench-XXXXXX";
    std::string made = mkdtemp(pattern) ? pattern : "/tmp";
    std::atexit([] { std::filesystem::remove_all(Scratch()); });
    return made;
  }();
  return folder;
}

std::string BigFile() {
  static const std::string name = [] {
    std::string path = Scratch() + "/big.bin";
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < 256 && fd >= 0; ++i)
      if (write(fd, block.data(), block.size()) < 0) break;
    if (fd >= 0) close(fd);
    return path;
  }();
  return name;
}

// 100 folders of 1000 empty files each.
std::string BigTree() {
  static const std::string root = [] {
    std::string top = Scratch() + "/tree";
    for (int d = 0; d < 100; ++d) {
      std::string sub = top + "/d" + std::to_string(d / 10) + "/s" + std::to_string(d);
      std::filesystem::create_directories(sub);
      for (int f = 0; f < 1000; ++f) {
        int fd =
            open((sub + "/file" + std::to_string(f) + ".dat").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) close(fd);
      }
    }
    return top;
  }();
  return root;
}

void BM_CRC32File(benchmark::State& state) {
  const std::string name = BigFile();
  trel::CRC32File(name);  // brings the file into the cache
  for (auto _ : state) benchmark::DoNotOptimize(trel::CRC32File(name));
  state.SetBytesProcessed(state.iterations() * int64_t{256} * (1 << 20));
}
BENCHMARK(BM_CRC32File)->Unit(benchmark::kMillisecond);

void BM_ScanTreeForFiles(benchmark::State& state) {
  const std::string root = BigTree();
  for (auto _ : state) {
    trel::TStringList files;
    trel::ScanTreeForFiles(files, root, "*.*");
    benchmark::DoNotOptimize(files.Count());
    trel::ClearStringListWObjects(files);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ScanTreeForFiles)->Unit(benchmark::kMillisecond);

void BM_FileRecListScanTree(benchmark::State& state) {
  const std::string root = BigTree();
  for (auto _ : state) {
    trel::TFileRecList records;
    records.ScanTreeForFiles(root, "*.dat", trel::srtName);
    benchmark::DoNotOptimize(records.Count());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FileRecListScanTree)->Unit(benchmark::kMillisecond);

// A tree sync with nothing to copy: the cost of walking both trees folder by folder
// through descriptors and checking each destination name.
void BM_SyncTwoTreesUpToDate(benchmark::State& state) {
  const std::string root = BigTree();
  const std::string mirror = Scratch() + "/mirror";
  if (!std::filesystem::exists(mirror))
    std::filesystem::copy(root, mirror, std::filesystem::copy_options::recursive);
  for (auto _ : state) trel::SyncTwoTrees(root, mirror, "*.*", {}, trel::syBoth, nullptr);
  state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_SyncTwoTreesUpToDate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
