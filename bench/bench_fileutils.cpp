// The file checksum, the tree scans and the tree sync, beside zlib's crc32 over read() and
// the C library's nftw walk doing the same work, interleaved round by round (see
// bench_compare.h). These operations have no threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <trel/fileutils/io_files.h>
#include "bench/bench_compare.h"

namespace {

using trel::bench::Register;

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
    // The product is shifted first and then cut to a byte, so bits 24 to 31 remain. For i = 1 that
    // is 0x9E, the top byte of 0x9E3779B1.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 256 blocks of 1 MiB, all with the same content; BM_CRC32File counts its bytes from this
    // size.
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
      // Ten upper folders hold ten subfolders each: d = 37 gives d3/s37.
      std::string sub = top + "/d" + std::to_string(d / 10) + "/s" + std::to_string(d);
      std::filesystem::create_directories(sub);
      for (int f = 0; f < 1000; ++f) {
        // Opening with O_CREAT is enough to make an empty file, so the scans meet names and no
        // data.
        int fd =
            open((sub + "/file" + std::to_string(f) + ".dat").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) close(fd);
      }
    }
    return top;
  }();
  return root;
}

void TrelCRC32(benchmark::State& state) {
  const std::string name = BigFile();
  trel::CRC32File(name);  // brings the file into the cache
  for (auto _ : state) benchmark::DoNotOptimize(trel::CRC32File(name));
}

// The same checksum through zlib, the file read in blocks of 1 MB.
void ZlibCRC32(benchmark::State& state) {
  const std::string name = BigFile();
  std::vector<unsigned char> block(1 << 20);
  for (auto _ : state) {
    uLong crc = crc32(0, nullptr, 0);
    const int fd = open(name.c_str(), O_RDONLY);
    ssize_t got = 0;
    while (fd >= 0 && (got = read(fd, block.data(), block.size())) > 0)
      crc = crc32(crc, block.data(), static_cast<uInt>(got));
    if (fd >= 0) close(fd);
    benchmark::DoNotOptimize(crc);
  }
}

void TrelScanTree(benchmark::State& state) {
  const std::string root = BigTree();
  for (auto _ : state) {
    trel::TStringList files;
    trel::ScanTreeForFiles(files, root, "*.*");
    benchmark::DoNotOptimize(files.Count());
    trel::ClearStringListWObjects(files);
  }
}

void TrelRecordScan(benchmark::State& state) {
  const std::string root = BigTree();
  for (auto _ : state) {
    trel::TFileRecList records;
    records.ScanTreeForFiles(root, "*.dat", trel::srtName);
    benchmark::DoNotOptimize(records.Count());
  }
}

// What nftw's walk finds: the paths of the regular files whose name fits the mask, with
// their sizes and times.
struct TFound {
  std::string Path;
  off_t Size;
  time_t Modified;
};
thread_local std::vector<TFound>* tFound = nullptr;
thread_local const char* tMask = nullptr;

int Collect(const char* path, const struct stat* info, int kind, struct FTW* at) {
  if (kind == FTW_F && S_ISREG(info->st_mode) && fnmatch(tMask, path + at->base, 0) == 0)
    tFound->push_back({path, info->st_size, info->st_mtime});
  return 0;
}

// The files under root that fit mask, sorted by path when sorted.
void WalkWithNftw(benchmark::State& state, const char* mask, bool sorted) {
  const std::string root = BigTree();
  std::vector<TFound> found;
  for (auto _ : state) {
    found.clear();
    tFound = &found;
    tMask = mask;
    nftw(root.c_str(), Collect, 64, FTW_PHYS);
    if (sorted)
      std::sort(found.begin(), found.end(),
                [](const TFound& a, const TFound& b) { return a.Path < b.Path; });
    benchmark::DoNotOptimize(found.size());
  }
}

// A tree sync with nothing to copy: the cost of walking both trees folder by folder
// through descriptors and checking each destination name.
void TrelSyncUpToDate(benchmark::State& state) {
  const std::string root = BigTree();
  const std::string mirror = Scratch() + "/mirror";
  if (!std::filesystem::exists(mirror))
    std::filesystem::copy(root, mirror, std::filesystem::copy_options::recursive);
  for (auto _ : state) trel::SyncTwoTrees(root, mirror, "*.*", {}, trel::syBoth, nullptr);
}

void RegisterAll() {
  Register("Trel", "CRC32File_256MB", TrelCRC32);
  Register("zlib", "CRC32File_256MB", ZlibCRC32, "zlib's crc32 over read() of 1 MB blocks");
  Register("Trel", "ScanTreeForFiles_100k", TrelScanTree);
  Register(
      "nftw", "ScanTreeForFiles_100k",
      [](benchmark::State& state) { WalkWithNftw(state, "*.*", false); },
      "nftw collecting the paths that fit the mask; trel's list also owns an object per file");
  Register("Trel", "FileRecList_ScanTree_100k", TrelRecordScan);
  Register(
      "nftw", "FileRecList_ScanTree_100k",
      [](benchmark::State& state) { WalkWithNftw(state, "*.dat", true); },
      "nftw collecting path, size and time, sorted by path");
  Register("Trel", "SyncTwoTrees_UpToDate_100k", TrelSyncUpToDate,
           "no peer: no library here syncs two trees (rsync and cp are programs: timing them "
           "would add their start)");
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  return trel::bench::RunComparison(argc, argv);
}
