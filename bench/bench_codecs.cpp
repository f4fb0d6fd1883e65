// WebP (lossy and lossless), JPEG XL (lossy and lossless) and AVIF decoding and encoding
// of the middle 2000 x 1500 of the photo, in one run: trel through its codec functions on
// a memory stream, the format's library called directly with trel's settings, and
// libvips. The part keeps the slow encoders (AV1, JPEG XL's effort 7) within minutes.
// libvips writes AVIF through libheif, whose libaom encoder aborts on this system, so
// libvips only decodes AVIF.
#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <trel/formats/trel_avif.h>
#include <trel/formats/trel_jxl.h>
#include <trel/formats/trel_webp.h>
#include <trel/platform/classes.h>
#include "bench/bench_compare.h"
#include "bench/bench_photo.h"

namespace trel::bench {
namespace {

constexpr int32_t kPartWidth = 2000, kPartHeight = 1500;
// The product, 3,000,000, fits in 32 bits and gives 3 megapixels. Each body below passes this to
// SetRate because it works on the part, not on the whole photo.
constexpr double kPartMegapixels = kPartWidth * kPartHeight / 1e6;
constexpr int kQuality = 90;
// libjxl and libavif do not take kQuality: distance and quantizer are scales of their own, on
// which smaller means better. Nothing derives them from kQuality, so a change of quality must be
// carried over to both by hand.
constexpr float kJXLDistance = 1;  // trel's quality 90
constexpr int kJXLEffort = 7;      // the encoder's default, which trel keeps
constexpr int kAVIFSpeed = 6;      // trel's
constexpr int kAVIFQuantizer = 6;  // trel's quality 90

// Cut on the first call and kept until the program ends, so pointers to its rows stay valid in
// every body. It is not const because the Save functions take a TBitmap&; all libraries share it,
// so no body may alter it.
TBitmap& Photo() {
  static const std::unique_ptr<TBitmap> part = MiddleOfPicture(kPartWidth, kPartHeight);
  return *part;
}

// The photo's rows in red, green, blue order, for the libraries that take no other.
const std::vector<uint8_t>& PhotoRGB() {
  static const std::vector<uint8_t> rgb = [] {
    // 9,000,000 bytes in rows without gaps: row y starts at byte 6000 * y. The readers of this
    // buffer are given its size but no row stride, so padding would shift every later row.
    std::vector<uint8_t> pixels(size_t{3} * kPartWidth * kPartHeight);
    for (int32_t y = 0; y < kPartHeight; ++y) {
      const uint8_t* in = Photo().ScanLine(y);
      uint8_t* out = &pixels[size_t{3} * kPartWidth * y];
      for (int32_t x = 0; x < kPartWidth; ++x, in += 3, out += 3)
        out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
    return pixels;
  }();
  return rgb;
}

// One thread, or one per core the process may use (libavif's default is one thread).
int CoresOrOne(const benchmark::State& state) {
  // The argument is the thread setting RunInOrder registers: 1 for one thread, 0 for the defaults.
  // CoresAvailable follows the process's affinity, so a run bound to 4 cores asks for 4 threads.
  return state.range(0) == 1 ? 1 : CoresAvailable();
}

// One way of storing the photo, as trel reads and writes it.
struct TCodec {
  // Also the key by which FileOf finds the codec, so the peers must spell it the same way.
  std::string Name;     // the operations' prefix
  // Writes program-wide defaults that Save takes no argument for. The lossy and lossless entries
  // of a format share the same flag, so each must set it and cannot rely on its earlier value.
  void (*Configure)();  // trel's settings for it
  void (*Load)(TBitmap&, TStream&, const TLoadOptions&);
  void (*Save)(TBitmap&, TStream&);
  std::string EncodeNote;  // what the encoders are asked for
};

const std::vector<TCodec>& Codecs() {
  // The list must not change once built: the bodies made by RegisterTrel keep references to its
  // elements and run long after the registering loop has ended.
  static const std::vector<TCodec> codecs = {
      {"WebP_lossy", [] { defWebPQuality = kQuality, defWebPLossless = false; }, LoadWebP, SaveWebP,
       "quality 90; libwebp's simple API has no threads"},
      {"WebP_lossless", [] { defWebPLossless = true; }, LoadWebP, SaveWebP,
       "lossless quality 75 (trel, vips), 70 (WebPEncodeLosslessBGR)"},
      {"JXL_lossy", [] { defJXLQuality = kQuality, defJXLLossless = false; }, LoadJXL, SaveJXL,
       "distance 1, effort 7; libjxl takes RGB rows made beforehand"},
      {"JXL_lossless", [] { defJXLLossless = true; }, LoadJXL, SaveJXL,
       "effort 7; libjxl takes RGB rows made beforehand"},
      {"AVIF", [] { defAVIFQuality = kQuality; }, LoadAVIF, SaveAVIF,
       "quality 90, 4:4:4, speed 6; libvips cannot encode AVIF here"},
  };
  return codecs;
}

// The photo as trel writes it with the codec's settings, made once: every decoder reads it.
const std::vector<uint8_t>& FileOf(const std::string& name) {
  // A map keeps its elements in place when others are added, so the references handed out stay
  // valid while more files are made.
  static std::map<std::string, std::vector<uint8_t>> files;
  auto known = files.find(name);
  if (known != files.end()) return known->second;
  for (const TCodec& codec : Codecs())
    if (codec.Name == name) {
      // This leaves the codec's settings in force after the call, which is why the encoding bodies
      // set their own again.
      codec.Configure();
      TMemoryStream stream;
      codec.Save(Photo(), stream);
      return files[name] = stream.Bytes();
    }
  // A name no codec has gets an empty file, which is stored too, so a later call returns it from
  // the map.
  return files[name];
}

void RegisterTrel(const TCodec& codec) {
  Register("Trel", codec.Name + "_decode", [&codec](benchmark::State& state) {
    // Fetched before the loop, so that the encoding on the first call does not count as decoding
    // time.
    const std::vector<uint8_t>& file = FileOf(codec.Name);
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    for (auto _ : state) {
      TBitmap bitmap;
      codec.Load(bitmap, stream, TLoadOptions{});
      benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetRate(state, kPartMegapixels);
  });
  Register(
      "Trel", codec.Name + "_encode",
      [&codec](benchmark::State& state) {
        // Needed in every run: the operation measured before may have left the other mode of the
        // same format switched on.
        codec.Configure();
        for (auto _ : state) {
          TMemoryStream stream;
          codec.Save(Photo(), stream);
          benchmark::DoNotOptimize(stream.Size());
        }
        SetRate(state, kPartMegapixels);
      },
      codec.EncodeNote);
}

// ---- libwebp's simple API: BGR rows from and to a buffer it allocates.

void RegisterLibwebp() {
  for (const char* name : {"WebP_lossy_decode", "WebP_lossless_decode"}) {
    // Cuts the operation's name at its last underscore to get the codec's name: WebP_lossy_decode
    // becomes WebP_lossy. Searching for the first underscore would leave only WebP.
    const std::string file = std::string(name).substr(0, std::string(name).rfind('_'));
    Register("libwebp", name, [file](benchmark::State& state) {
      const std::vector<uint8_t>& data = FileOf(file);
      for (auto _ : state) {
        int width = 0, height = 0;
        uint8_t* pixels = WebPDecodeBGR(data.data(), data.size(), &width, &height);
        benchmark::DoNotOptimize(pixels);
        WebPFree(pixels);
      }
      SetRate(state, kPartMegapixels);
    });
  }
  // Makes a body from any encoder with the signature of WebPEncodeLosslessBGR. The lossy call
  // needs a quality as well, so it is wrapped in a lambda that supplies kQuality.
  const auto encode = [](size_t (*encoder)(const uint8_t*, int, int, int, uint8_t**)) {
    return [encoder](benchmark::State& state) {
      const TBitmap& photo = Photo();
      for (auto _ : state) {
        uint8_t* out = nullptr;
        benchmark::DoNotOptimize(encoder(photo.ScanLine(0), kPartWidth, kPartHeight,
                                         static_cast<int>(photo.RowBytes()), &out));
        WebPFree(out);
      }
      SetRate(state, kPartMegapixels);
    };
  };
  Register("libwebp", "WebP_lossy_encode",
           encode([](const uint8_t* bgr, int w, int h, int stride, uint8_t** out) {
             return WebPEncodeBGR(bgr, w, h, stride, kQuality, out);
           }));
  Register("libwebp", "WebP_lossless_encode", encode(WebPEncodeLosslessBGR));
}

// ---- libjxl: RGB rows, its thread runner with one thread or its default count.

using TJxlRunner = std::unique_ptr<void, decltype(&JxlThreadParallelRunnerDestroy)>;

// The runner owns the worker threads. The bodies make it before their loop, so starting threads is
// not timed, and it must outlive every decoder or encoder it is passed to.
TJxlRunner JxlRunner(const benchmark::State& state) {
  const auto threads = static_cast<size_t>(CoresOrOne(state));
  return TJxlRunner(JxlThreadParallelRunnerCreate(nullptr, threads),
                    JxlThreadParallelRunnerDestroy);
}

// False when libjxl refuses the file.
bool DecodeWithLibjxl(const std::vector<uint8_t>& file, void* runner, std::vector<uint8_t>& rgb) {
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, runner);
  JxlDecoderSubscribeEvents(decoder, JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder, file.data(), file.size());
  // Tells the decoder that no more bytes follow, so a file cut short ends the loop below with a
  // status other than JXL_DEC_FULL_IMAGE instead of a wait for more.
  JxlDecoderCloseInput(decoder);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlDecoderStatus status;
  // The decoder stops here to ask for a buffer; once it has one, the next call decodes into it and
  // returns JXL_DEC_FULL_IMAGE. Any other status also leaves the loop and makes the result false.
  while ((status = JxlDecoderProcessInput(decoder)) == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
    // The size is taken from the constants, not from the file, so this fits only files of the 2000
    // x 1500 part. A new vector per decode keeps the allocation inside the timing.
    rgb = std::vector<uint8_t>(size_t{3} * kPartWidth * kPartHeight);
    JxlDecoderSetImageOutBuffer(decoder, &format, rgb.data(), rgb.size());
  }
  JxlDecoderDestroy(decoder);
  return status == JXL_DEC_FULL_IMAGE;
}

// The size of the file, 0 when libjxl fails.
size_t EncodeWithLibjxl(bool lossless, void* runner) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlEncoderSetParallelRunner(encoder, JxlThreadParallelRunner, runner);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = kPartWidth;
  info.ysize = kPartHeight;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  // Lossless coding needs the original colour space; with false, libjxl converts to its own XYB
  // space, which cannot give the exact pixels back.
  info.uses_original_profile = lossless;
  JxlEncoderSetBasicInfo(encoder, &info);
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, false);
  JxlEncoderSetColorEncoding(encoder, &srgb);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, kJXLEffort);
  if (lossless)
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  else
    JxlEncoderSetFrameDistance(settings, kJXLDistance);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const std::vector<uint8_t>& rgb = PhotoRGB();
  JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size());
  // Without this the encoder would expect more frames and could not finish the file.
  JxlEncoderCloseInput(encoder);
  std::vector<uint8_t> file(1 << 20);
  size_t used = 0;
  for (;;) {
    // Both values are worked out anew on each pass because resize may move the buffer. If the
    // first 1,048,576 bytes are full, used is 1,048,576, the buffer doubles to 2,097,152, and
    // writing goes on at the old end with 1,048,576 bytes free.
    uint8_t* next = file.data() + used;
    size_t available = file.size() - used;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
    used = file.size() - available;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) {
      // An error may come after some bytes were written; 0 keeps a partial file from counting as a
      // success.
      if (status != JXL_ENC_SUCCESS) used = 0;
      break;
    }
    file.resize(file.size() * 2);
  }
  JxlEncoderDestroy(encoder);
  return used;
}

void RegisterLibjxl() {
  for (const bool lossless : {false, true}) {
    const std::string name = lossless ? "JXL_lossless" : "JXL_lossy";
    Register("libjxl", name + "_decode", [name](benchmark::State& state) {
      const std::vector<uint8_t>& file = FileOf(name);
      const TJxlRunner runner = JxlRunner(state);
      std::vector<uint8_t> rgb;
      for (auto _ : state) {
        if (!DecodeWithLibjxl(file, runner.get(), rgb)) {
          state.SkipWithError("libjxl could not decode the file");
          break;
        }
        benchmark::DoNotOptimize(rgb.data());
      }
      SetRate(state, kPartMegapixels);
    });
    Register("libjxl", name + "_encode", [lossless](benchmark::State& state) {
      const TJxlRunner runner = JxlRunner(state);
      PhotoRGB();  // made before the clock starts
      for (auto _ : state)
        if (EncodeWithLibjxl(lossless, runner.get()) == 0) {
          state.SkipWithError("libjxl could not encode the photo");
          break;
        }
      SetRate(state, kPartMegapixels);
    });
  }
}

// ---- libavif: BGR rows, one thread or one per core.

void RegisterLibavif() {
  Register("libavif", "AVIF_decode", [](benchmark::State& state) {
    const std::vector<uint8_t>& file = FileOf("AVIF");
    for (auto _ : state) {
      avifDecoder* decoder = avifDecoderCreate();
      decoder->maxThreads = CoresOrOne(state);
      avifImage* image = avifImageCreateEmpty();
      avifDecoderReadMemory(decoder, image, file.data(), file.size());
      avifRGBImage rgb;
      // Must follow the reading of the file, since it copies the width, height and depth from the
      // image. The format and depth set next replace its defaults, and the pixel allocation relies
      // on all of them.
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
    SetRate(state, kPartMegapixels);
  });
  Register("libavif", "AVIF_encode", [](benchmark::State& state) {
    const TBitmap& photo = Photo();
    for (auto _ : state) {
      avifImage* image = avifImageCreate(kPartWidth, kPartHeight, 8, AVIF_PIXEL_FORMAT_YUV444);
      avifRGBImage rgb;
      avifRGBImageSetDefaults(&rgb, image);
      rgb.format = AVIF_RGB_FORMAT_BGR;
      // The pixels are borrowed from the shared photo, so they are not freed below. The conversion
      // only reads them, which is what makes the const_cast acceptable.
      rgb.pixels = const_cast<uint8_t*>(photo.ScanLine(0));
      rgb.rowBytes = static_cast<uint32_t>(photo.RowBytes());
      avifImageRGBToYUV(image, &rgb);
      avifEncoder* encoder = avifEncoderCreate();
      encoder->maxThreads = CoresOrOne(state);
      encoder->speed = kAVIFSpeed;
      // Equal bounds leave the encoder no range to choose from, so the quantizer is fixed.
      encoder->minQuantizer = encoder->maxQuantizer = kAVIFQuantizer;
      avifRWData output = AVIF_DATA_EMPTY;
      avifEncoderWrite(encoder, image, &output);
      benchmark::DoNotOptimize(output.size);
      avifRWDataFree(&output);
      avifEncoderDestroy(encoder);
      avifImageDestroy(image);
    }
    SetRate(state, kPartMegapixels);
  });
}

#ifdef TREL_BENCH_VIPS
// ---- libvips: its loaders from a buffer into memory, its savers from RGB rows.

using TVipsLoad = int (*)(void*, size_t, VipsImage**, ...);
using TVipsSave = int (*)(VipsImage*, void**, size_t*);

void RegisterVipsDecode(const std::string& name, TVipsLoad load) {
  Register("Vips", name + "_decode", [name, load](benchmark::State& state) {
    const std::vector<uint8_t>& file = FileOf(name);
    for (auto _ : state) {
      VipsImage* image = nullptr;
      size_t size = 0;
      // The loader only opens the image; libvips computes the pixels when they are written to
      // memory, so both calls belong to a decode. The nullptr ends the loader's variable list of
      // options.
      void* pixels = load(const_cast<uint8_t*>(file.data()), file.size(), &image, nullptr) == 0
                         ? vips_image_write_to_memory(image, &size)
                         : nullptr;
      g_free(pixels);
      if (image) g_object_unref(image);
      // Only tests whether there was a pointer; the memory is already released, so that a failed
      // run leaks nothing either.
      if (!pixels) {
        state.SkipWithError(vips_error_buffer());
        break;
      }
    }
    SetRate(state, kPartMegapixels);
  });
}

void RegisterVipsEncode(const std::string& name, TVipsSave save) {
  Register("Vips", name + "_encode", [save](benchmark::State& state) {
    const std::vector<uint8_t>& rgb = PhotoRGB();
    for (auto _ : state) {
      // libvips does not copy this memory. The rows must outlive the image, which PhotoRGB's
      // static buffer does.
      VipsImage* image = vips_image_new_from_memory(rgb.data(), rgb.size(), kPartWidth, kPartHeight,
                                                    3, VIPS_FORMAT_UCHAR);
      void* out = nullptr;
      size_t length = 0;
      const bool saved = image && save(image, &out, &length) == 0;
      g_free(out);
      if (image) g_object_unref(image);
      if (!saved) {
        state.SkipWithError(vips_error_buffer());
        break;
      }
    }
    SetRate(state, kPartMegapixels);
  });
}

// libheif warns on every AVIF decode that libvips drops the file's colour description
// (nclx), which does not change the pixels.
void QuietNclxWarnings() {
  g_log_set_handler(
      "VIPS", G_LOG_LEVEL_WARNING,
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (!g_strrstr(message, "nclx")) g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
}

void RegisterVips() {
  QuietNclxWarnings();
  RegisterVipsDecode("WebP_lossy", vips_webpload_buffer);
  RegisterVipsDecode("WebP_lossless", vips_webpload_buffer);
  RegisterVipsDecode("JXL_lossy", vips_jxlload_buffer);
  RegisterVipsDecode("JXL_lossless", vips_jxlload_buffer);
  RegisterVipsDecode("AVIF", vips_heifload_buffer);
  // The savers take variable options, so each lambda fixes them behind the plain TVipsSave
  // signature. It captures nothing, as a function pointer requires; the constants need no capture.
  RegisterVipsEncode("WebP_lossy", [](VipsImage* in, void** out, size_t* length) {
    return vips_webpsave_buffer(in, out, length, "Q", kQuality, nullptr);
  });
  RegisterVipsEncode("WebP_lossless", [](VipsImage* in, void** out, size_t* length) {
    return vips_webpsave_buffer(in, out, length, "lossless", TRUE, nullptr);
  });
  RegisterVipsEncode("JXL_lossy", [](VipsImage* in, void** out, size_t* length) {
    return vips_jxlsave_buffer(in, out, length, "distance", double{kJXLDistance}, "effort",
                               kJXLEffort, nullptr);
  });
  RegisterVipsEncode("JXL_lossless", [](VipsImage* in, void** out, size_t* length) {
    return vips_jxlsave_buffer(in, out, length, "lossless", TRUE, "effort", kJXLEffort, nullptr);
  });
}
#endif

}  // namespace
}  // namespace trel::bench

int main(int argc, char** argv) {
  using namespace trel::bench;
  // Trel goes first, which sets the order of the rows: a decode and an encode per codec. The peers
  // then join those rows by name, and a name spelled differently would open a row of its own.
  for (const TCodec& codec : Codecs()) RegisterTrel(codec);
  RegisterLibwebp();
  RegisterLibjxl();
  RegisterLibavif();
#ifdef TREL_BENCH_VIPS
  RegisterVips();
#endif
  // The three format libraries share one column, as each row has at most one of them. Without
  // libvips its column shows only dashes.
  return RunComparison(argc, argv, {{"lib", {"libwebp", "libjxl", "libavif"}}, {"vips", {"Vips"}}});
}
