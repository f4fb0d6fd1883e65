// AVIF decoding and encoding of the photo: trel beside libavif called directly and
// libvips, in one run (libavif in the run lines; the closing table has columns for the
// peers it knows). libvips writes AVIF through libheif, whose libaom encoder aborts on
// this system, so libvips only decodes.
#include <avif/avif.h>

#include <thread>
#include <vector>

#include <trel/formats/trel_avif.h>
#include <trel/platform/classes.h>
#include "bench/bench_compare.h"
#include "bench/bench_photo.h"

namespace trel::bench {
namespace {

// The photo as trel writes it at the default quality, made once.
const std::vector<uint8_t>& PhotoFile() {
  static const std::vector<uint8_t> bytes = [] {
    TMemoryStream stream;
    SaveAVIF(Picture(), stream);
    return stream.Bytes();
  }();
  return bytes;
}

int PeerThreads(const benchmark::State& state) {
  return state.range(0) == 1 ? 1 : static_cast<int>(std::thread::hardware_concurrency());
}

void RegisterTrel() {
  Register("Trel", "AVIF_decode", [](benchmark::State& state) {
    const std::vector<uint8_t>& file = PhotoFile();
    for (auto _ : state) {
      TMemoryStream stream;
      stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
      TBitmap bitmap;
      LoadAVIF(bitmap, stream, TLoadOptions{});
      benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetRate(state);
  });
  Register(
      "Trel", "AVIF_encode",
      [](benchmark::State& state) {
        for (auto _ : state) {
          TMemoryStream stream;
          SaveAVIF(Picture(), stream);
          benchmark::DoNotOptimize(stream.Size());
        }
        SetRate(state);
      },
      "quality 90, 4:4:4, speed 6");
}

// libavif as a program calls it: file to BGR rows, and BGR rows to a file with trel's
// settings.
void RegisterLibavif() {
  Register("libavif", "AVIF_decode", [](benchmark::State& state) {
    const std::vector<uint8_t>& file = PhotoFile();
    for (auto _ : state) {
      avifDecoder* decoder = avifDecoderCreate();
      decoder->maxThreads = PeerThreads(state);
      avifImage* image = avifImageCreateEmpty();
      avifDecoderReadMemory(decoder, image, file.data(), file.size());
      avifRGBImage rgb;
      avifRGBImageSetDefaults(&rgb, image);
      rgb.format = AVIF_RGB_FORMAT_BGR;
      rgb.depth = 8;
      avifRGBImageAllocatePixels(&rgb);
      avifImageYUVToRGB(image, &rgb);
      benchmark::DoNotOptimize(rgb.pixels);
      avifRGBImageFreePixels(&rgb);
      avifImageDestroy(image);
      avifDecoderDestroy(decoder);
    }
    SetRate(state);
  });
  Register("libavif", "AVIF_encode", [](benchmark::State& state) {
    const TBitmap& picture = Picture();
    for (auto _ : state) {
      avifImage* image = avifImageCreate(kWidth, kHeight, 8, AVIF_PIXEL_FORMAT_YUV444);
      avifRGBImage rgb;
      avifRGBImageSetDefaults(&rgb, image);
      rgb.format = AVIF_RGB_FORMAT_BGR;
      rgb.pixels = const_cast<uint8_t*>(picture.ScanLine(0));
      rgb.rowBytes = static_cast<uint32_t>(picture.RowBytes());
      avifImageRGBToYUV(image, &rgb);
      avifEncoder* encoder = avifEncoderCreate();
      encoder->maxThreads = PeerThreads(state);
      encoder->speed = 6;
      encoder->minQuantizer = encoder->maxQuantizer = 6;  // trel's quality 90
      avifRWData output = AVIF_DATA_EMPTY;
      avifEncoderWrite(encoder, image, &output);
      benchmark::DoNotOptimize(output.size);
      avifRWDataFree(&output);
      avifEncoderDestroy(encoder);
      avifImageDestroy(image);
    }
    SetRate(state);
  });
}

#ifdef TREL_BENCH_VIPS
void RegisterVips() {
  Register("Vips", "AVIF_decode", [](benchmark::State& state) {
    const std::vector<uint8_t>& file = PhotoFile();
    for (auto _ : state) {
      VipsImage* image = vips_image_new_from_buffer(file.data(), file.size(), "", nullptr);
      size_t size = 0;
      void* pixels = image ? vips_image_write_to_memory(image, &size) : nullptr;
      benchmark::DoNotOptimize(pixels);
      g_free(pixels);
      if (image) g_object_unref(image);
    }
    SetRate(state);
  });
}
#endif

}  // namespace
}  // namespace trel::bench

int main(int argc, char** argv) {
#ifdef TREL_BENCH_VIPS
  if (VIPS_INIT(argv[0]) != 0) return 1;
#endif
  trel::bench::RegisterTrel();
  trel::bench::RegisterLibavif();
#ifdef TREL_BENCH_VIPS
  trel::bench::RegisterVips();
#endif
  return trel::bench::RunComparison(argc, argv);
}
