// Runs a preset filter of the effects library over a picture and draws its progress on
// standard error as the filter reports it.
//   effect_progress IN OUT [PRESET]    (PRESET: the start of a name of `trel filters`,
//                                       default "Sharpen")
#include <cstdio>
#include <functional>
#include <string>

#include <trel/trel.h>

namespace {

// The first preset whose name starts with prefix, or nullptr.
const trel::TLinearFilter* FindPreset(const std::string& prefix) {
  for (const trel::TLinearFilter& filter : trel::DefaultFilters)
    if (trel::FilterName(filter).compare(0, prefix.size(), prefix) == 0) return &filter;
  return nullptr;
}

// Draws the percentage when it changes. The library calls a progress callback on the
// calling thread, with (minimum, maximum, position) in order.
class TProgressLine {
 public:
  void operator()(int32_t minimum, int32_t maximum, int32_t position) {
    ++FReports;
    const int percent = maximum > minimum ? 100 * (position - minimum) / (maximum - minimum) : 100;
    if (percent == FShown) return;
    FShown = percent;
    std::fprintf(stderr, "\r%3d%%", percent);
  }
  void Finish() const { std::fprintf(stderr, "\r100%%\n"); }
  int Reports() const { return FReports; }

 private:
  int FShown = -1;
  int FReports = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s IN OUT [PRESET]\n", argv[0]);
    return 2;
  }
  const trel::TLinearFilter* preset = FindPreset(argc == 4 ? argv[3] : "Sharpen");
  if (preset == nullptr) {
    std::fprintf(stderr, "no preset filter named %s\n", argv[3]);
    return 2;
  }
  try {
    trel::TBitmap picture, filtered;
    trel::LoadAnyImageToBMP(picture, argv[1], false, 0, 0);
    // The filters work on 24-bit pixels.
    picture.SetPixelFormat(trel::pf24bit);
    TProgressLine progress;
    trel::ApplyFilter(picture, filtered, *preset, 0, trel::csRGB, true, true, true,
                      std::ref(progress));
    progress.Finish();
    trel::SaveBMPToAnyFile(filtered, argv[2], 0, 0);
    std::printf("%s: %s, %d progress reports\n", argv[2], trel::FilterName(*preset).c_str(),
                progress.Reports());
  } catch (const trel::Exception& error) {
    std::fprintf(stderr, "%s\n", error.Message().c_str());
    return 1;
  }
  return 0;
}
