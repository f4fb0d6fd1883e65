// Files of the public test corpus, read where they lie and never written there.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "support/codec_fixtures.h"

namespace trel::testing {

// The folder of other projects' suites; empty when the corpus is absent.
inline std::filesystem::path ExternalCorpus() {
  const std::filesystem::path external = std::filesystem::path(TREL_CORPUS_DIR) / "external";
  return std::filesystem::exists(external) ? external : std::filesystem::path();
}

// The pixels ImageMagick shows for a corpus file, read from a copy in the temporary
// folder so that the corpus stays as it is; null when it cannot read it.
inline std::unique_ptr<TBitmap> MagickPixelsOfCopy(const std::filesystem::path& file) {
  const std::string copy = TempPath("corpus_" + file.filename().string());
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  auto pixels = MagickPixels(copy);
  std::remove(copy.c_str());
  std::remove((copy + ".ppm").c_str());
  return pixels;
}

}  // namespace trel::testing
