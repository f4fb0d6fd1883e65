// What the tests of the codecs built on outside libraries (WebP, GIF, JPEG XL, AVIF,
// HEIC) share: a codec seen through its format-table functions, and the per-thread
// settings the tests change, put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_avif.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_heif.h>
#include <trel/formats/trel_jxl.h>
#include <trel/formats/trel_metadata.h>
#include <trel/formats/trel_webp.h>
#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>
#include "support/codec_fixtures.h"
#include "support/collect_errors.h"

namespace trel::testing {

// Restores the per-thread settings a test changes.
struct TCodecSettings {
  ~TCodecSettings() {
    defWebPLossless = defJXLLossless = LoadAlphaChannel = false;
    defWebPQuality = defJXLQuality = defAVIFQuality = defHEIFQuality = 90;
    SaveImgMetadata = {};
  }
};

// The bytes codec.Save writes for bitmap.
template <typename Codec>
Bytes Save(const Codec& codec, TBitmap& bitmap) {
  TMemoryStream stream;
  codec.Save(bitmap, stream);
  return stream.Bytes();
}

// The picture codec.Load gives, or null with the reported error in message.
template <typename Codec>
std::unique_ptr<TBitmap> Load(const Codec& codec, const Bytes& bytes,
                              std::string* message = nullptr) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  auto bitmap = std::make_unique<TBitmap>();
  try {
    codec.Load(*bitmap, stream, TLoadOptions{});
  } catch (const EGraphicFormat& e) {
    if (message) *message = e.Message();
    return nullptr;
  } catch (const EInvalidGraphic& e) {
    if (message) *message = e.Message();
    return nullptr;
  }
  return bitmap;
}

// Every cut of whole (a good file of a width x picture), taken every step bytes, fails with
// the codec's "Invalid NAME file" or loads at its width; the caller's bitmap is kept when
// a load fails with errors collected.
template <typename Codec>
void ExpectCutFilesFailCleanly(const Codec& codec, const Bytes& whole, int32_t width, size_t step) {
  for (size_t cut = 0; cut < whole.size(); cut += step) {
    std::string message;
    auto b = Load(codec, Bytes(whole.begin(), whole.begin() + cut), &message);
    if (b) {
      EXPECT_EQ(b->Width(), width) << cut;
      continue;
    }
    EXPECT_NE(message.find(std::string("Invalid ") + codec.Name + " file"), std::string::npos)
        << cut << ": " << message;
  }
  CollectErrors collect;
  TBitmap kept;
  kept.SetSize(3, 2);
  TMemoryStream stream;
  stream.WriteBuffer(whole.data(), static_cast<int64_t>(whole.size() / 2));
  codec.Load(kept, stream, TLoadOptions{});
  EXPECT_EQ(kept.Width(), 3);
  EXPECT_EQ(TRELFileErrorList.Count(), 1);
}

// Damaged copies of seed (rounds of four bytes changed each) load with the codec's error
// or a picture, never a crash or an exception, with errors collected.
template <typename Codec>
void ExpectDamagedFilesNeverCrash(const Codec& codec, const Bytes& seed, int rounds) {
  CollectErrors collect;
  uint32_t state = 7;
  for (int round = 0; round < rounds; ++round) {
    Bytes damaged = seed;
    for (int k = 0; k < 4; ++k) {
      state = state * 1103515245 + 12345;
      damaged[(state >> 8) % damaged.size()] = static_cast<uint8_t>(state >> 24);
    }
    TMemoryStream stream;
    stream.WriteBuffer(damaged.data(), static_cast<int64_t>(damaged.size()));
    TBitmap b;
    EXPECT_NO_THROW(codec.Load(b, stream, TLoadOptions{})) << round;
  }
}

inline Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace trel::testing
