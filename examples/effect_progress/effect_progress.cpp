// Runs a preset filter of the effects library over a picture and draws its progress on
// standard error as the filter reports it.
//   effect_progress IN OUT [PRESET]    (PRESET: the start of a name of `trel filters`,
//                                       default "Sharpen")
#include <cstdio>
#include <string>

#include <trel/trel.h>

namespace {

// The first preset whose name starts with prefix, or nullptr.
const trel::TLinearFilter* FindPreset(const std::string& prefix) {
  for (const trel::TLinearFilter& filter : trel::DefaultFilters)
    if (trel::FilterName(filter).compare(0, prefix.size(), prefix) == 0) return &filter;
  return nullptr;
}

// A progress callback: the library calls it on this thread with (minimum, maximum,
// position), in order.
void ShowProgress(int32_t minimum, int32_t maximum, int32_t position) {
  const int percent = maximum > minimum ? 100 * (position - minimum) / (maximum - minimum) : 100;
  std::fprintf(stderr, "\r%3d%%", percent);
}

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
    if (picture.Width() == 0) {
      std::fprintf(stderr, "%s: no picture loaded\n", argv[1]);
      return 1;
    }
    // The filters work on 24-bit pixels.
    picture.SetPixelFormat(trel::pf24bit);
    int reports = 0;
    trel::ApplyFilter(picture, filtered, *preset, 0, trel::csRGB, true, true, true,
                      [&reports](int32_t minimum, int32_t maximum, int32_t position) {
                        ++reports;
                        ShowProgress(minimum, maximum, position);
                      });
    std::fprintf(stderr, "\r100%%\n");
    trel::SaveBMPToAnyFile(filtered, argv[2], 0, 0);
    std::printf("%s: %s, %d progress reports\n", argv[2], trel::FilterName(*preset).c_str(),
                reports);
  } catch (const trel::Exception& error) {
    std::fprintf(stderr, "%s\n", error.Message().c_str());
    return 1;
  }
  return 0;
}
