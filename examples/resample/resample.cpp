// Loads a picture, resamples it to a new size with the Lanczos kernel and saves it in the
// format of the output's extension.
//   resample IN OUT WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>

#include <trel/trel.h>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s IN OUT WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  // The library the program runs with, which may be newer than the headers it was built with.
  std::printf("trel %s (headers %s)\n", trel::VersionString().c_str(), TREL_VERSION_STRING);
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  try {
    trel::TBitmap picture, resampled;
    trel::LoadAnyImageToBMP(picture, argv[1], false, 0, 0);
    // A support of 3 source pixels covers every kernel; no progress reports.
    trel::Resample(picture, resampled, width, height, trel::Lanczos3Filter, 3.0f, {});
    trel::SaveBMPToAnyFile(resampled, argv[2], 0, 0);
    std::printf("%s: %d x %d -> %s: %d x %d\n", argv[1], picture.Width(), picture.Height(), argv[2],
                resampled.Width(), resampled.Height());
  } catch (const trel::Exception& error) {
    std::fprintf(stderr, "%s\n", error.Message().c_str());
    return 1;
  }
  return 0;
}
