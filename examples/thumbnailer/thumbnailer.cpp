// Makes a PNG thumbnail of every picture in a folder, on 8 application threads at once:
// each thread takes the next file, loads it, resamples it to fit a square box and saves it.
// The library may be called from several threads at once on different bitmaps.
//   thumbnailer IN_FOLDER OUT_FOLDER [BOX]     (BOX: the longer side, default 160)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <trel/trel.h>

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;

std::mutex outputMutex;

void Report(const std::string& line) {
  std::lock_guard<std::mutex> lock(outputMutex);
  std::printf("%s\n", line.c_str());
}

// The size that fits width x height into box x box, keeping the aspect ratio.
void FitIntoBox(int width, int height, int box, int& fittedWidth, int& fittedHeight) {
  const double scale = static_cast<double>(box) / std::max(width, height);
  fittedWidth = std::max(1, static_cast<int>(width * scale + 0.5));
  fittedHeight = std::max(1, static_cast<int>(height * scale + 0.5));
}

// True when a thumbnail was written.
bool MakeThumbnail(const fs::path& input, const fs::path& outputFolder, int box) {
  try {
    trel::TBitmap picture, thumbnail;
    // Raises for a file that is missing or that no codec reads, whatever its name.
    trel::LoadAnyImageToBMP(picture, input.string(), false, 0, 0);
    int width = 0, height = 0;
    FitIntoBox(picture.Width(), picture.Height(), box, width, height);
    trel::Resample(picture, thumbnail, width, height, trel::Lanczos3Filter, 3.0f, {});
    // photo.jpg becomes photo.jpg.png, so that photo.tif beside it gets its own thumbnail.
    const fs::path output = outputFolder / (input.filename().string() + ".png");
    trel::SaveBMPToAnyFile(thumbnail, output.string(), 0, 0);
    Report(input.filename().string() + " -> " + output.filename().string() + " " +
           std::to_string(width) + "x" + std::to_string(height));
    return true;
  } catch (const trel::Exception& error) {
    Report(input.filename().string() + ": " + error.Message());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s IN_FOLDER OUT_FOLDER [BOX]\n", argv[0]);
    return 2;
  }
  const int box = argc == 4 ? std::atoi(argv[3]) : 160;
  if (box < 1) {
    std::fprintf(stderr, "the box must be at least 1 pixel\n");
    return 2;
  }
  std::vector<fs::path> inputs;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(argv[1], error))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  if (error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  fs::create_directories(argv[2]);

  std::atomic<size_t> next{0};
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (size_t i = next++; i < inputs.size(); i = next++)
        if (MakeThumbnail(inputs[i], argv[2], box)) ++made;
    });
  for (std::thread& thread : threads) thread.join();
  std::printf("%d thumbnails of %zu files\n", made.load(), inputs.size());
  return 0;
}
