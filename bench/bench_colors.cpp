// Colour analysis on a 6000 x 4000 photo-like image beside OpenCV and libvips where they
// are installed: each at one thread and at its default threads, seven runs each, and a
// closing table of the medians (see bench_compare.h). The quantizer's tree building is
// sequential by design; its mapping step is the 8-bit conversion. Quantizing the codecs'
// photo-like picture to 256 colours (palette and mapping) runs beside libimagequant at its
// defaults and at speed 10; bench_quantize.py times Pillow's fast octree on it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <trel/colors/trel_colors.h>
#include "bench/bench_photo.h"
#include "bench_compare.h"

#ifdef TREL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef TREL_BENCH_VIPS
#include <vips/vips.h>
#endif
#ifdef TREL_BENCH_LIBIMAGEQUANT
#include <libimagequant.h>
#include <omp.h>
#endif

namespace {

using namespace trel;
using bench::Register;

// These hide nothing of bench's own picture size, which the code below always writes as
// bench::kWidth and bench::kHeight. The two images differ, so the prefix matters.
constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int32_t kQuantizedColors = 256;

// Smooth gradients with structure and a little noise, like a photograph.
TBitmap& Photo() {
  // Made on the first call and never deleted, so the views that OpenCV and libvips hold on its
  // rows stay valid to the end of the program.
  static TBitmap* image = [] {
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(kWidth, kHeight);
    // The fixed seed gives the same noise in each run of the program. One number is drawn per
    // channel in scan order, so changing the loops changes the picture.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = b->ScanLine(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        double wave = 40 * std::sin(x / 300.0) * std::cos(y / 250.0);
        // The values are in memory order: blue, green, red. At x = 0, y = 0 the wave is 0 and they
        // are 60, 90 and 140 before noise. With these constants the results stay between 14 and
        // 236, so the clamp below only matters if they are changed.
        int values[3] = {static_cast<int>(60 + 120.0 * y / kHeight + wave),
                         static_cast<int>(90 + 100.0 * x / kWidth - wave),
                         static_cast<int>(140 + 60 * std::sin((x + y) / 500.0))};
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] = static_cast<uint8_t>(std::clamp(values[c] + noise(random), 0, 255));
      }
    }
    return b;
  }();
  return *image;
}

// The palette of the quantizer for the photo, made once.
HPALETTE QuantizedPalette() {
  static HPALETTE palette = [] {
    TColorQuantizer quantizer(236, 8);
    quantizer.ProcessImage(&Photo());
    std::vector<RGBQUAD> table;
    quantizer.GetColorTable(table);
    std::vector<TPaletteEntry> entries;
    // Runs to LeafCount, the number of colours the tree really holds, which may be below the 236
    // asked for. Fields are copied by name because RGBQUAD starts with blue and the palette entry
    // with red.
    for (int32_t i = 0; i < quantizer.LeafCount(); ++i)
      entries.push_back({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
    return CreatePaletteFromEntries(entries);
  }();
  return palette;
}

void RegisterTrel() {
  Register("Trel", "HuePlane", [](benchmark::State& state) {
    TBitmap plane;
    // An untimed call first: it makes the photo and fills plane, so the timed calls write to an
    // output that already exists. The two conversions below do the same.
    GetHuePlane(Photo(), plane);
    for (auto _ : state) {
      GetHuePlane(Photo(), plane);
      benchmark::DoNotOptimize(plane.ScanLine(0));
    }
  });
  Register("Trel", "HSVImage", [](benchmark::State& state) {
    TBitmap hsv;
    RGBtoHSVImage(Photo(), hsv);
    for (auto _ : state) {
      RGBtoHSVImage(Photo(), hsv);
      benchmark::DoNotOptimize(hsv.ScanLine(0));
    }
  });
  Register("Trel", "HSLImage", [](benchmark::State& state) {
    TBitmap hsl;
    RGBtoHSLImage(Photo(), hsl);
    for (auto _ : state) {
      RGBtoHSLImage(Photo(), hsl);
      benchmark::DoNotOptimize(hsl.ScanLine(0));
    }
  });
  Register("Trel", "Histogram_Red", [](benchmark::State& state) {
    THistogram histogram{};
    for (auto _ : state) {
      GetHistogram(Photo(), cpRed, histogram);
      benchmark::DoNotOptimize(histogram);
    }
  });
  Register(
      "Trel", "Histogram_Hue",
      [](benchmark::State& state) {
        THistogram histogram{};
        for (auto _ : state) {
          GetHistogram(Photo(), cpHueHSV, histogram);
          benchmark::DoNotOptimize(histogram);
        }
      },
      "no peer: the peers count hue only after a whole HSV conversion into a new image");
  Register(
      "Trel", "Statistics_Intensity",
      [](benchmark::State& state) {
        for (auto _ : state) {
          // A new object for each pass, so no pass starts with the values of the one before.
          TDescriptiveStatistics statistics;
          GetBitmapStatistics(Photo(), cpIntensity, statistics);
          benchmark::DoNotOptimize(statistics.MeanValue());
        }
      },
      "no peer: the peers' statistics are per channel; trel's are of one plane made on the "
      "fly, which theirs would first write out");
  Register("Trel", "Quantizer_Tree", [](benchmark::State& state) {
    for (auto _ : state) {
      TColorQuantizer quantizer(236, 8);
      quantizer.ProcessImage(&Photo());
      benchmark::DoNotOptimize(quantizer.LeafCount());
    }
  });
  Register("Trel", "Quantizer_Mapping", [](benchmark::State& state) {
    TBitmap mapped;
    for (auto _ : state) {
      // SetPixelFormat below turns the bitmap itself into 8 bits, so each pass needs the 24-bit
      // photo back. The copy, the palette and its one-time building stay outside the timing, which
      // leaves only the mapping.
      state.PauseTiming();
      mapped.Assign(Photo());
      mapped.SetPalette(CopyPalette(QuantizedPalette()));
      state.ResumeTiming();
      mapped.SetPixelFormat(pf8bit);
      benchmark::DoNotOptimize(mapped.ScanLine(0));
    }
  });
  Register(
      "Trel", "Quantize_256",
      [](benchmark::State& state) {
        TBitmap mapped;
        for (auto _ : state) {
          state.PauseTiming();
          mapped.Assign(bench::Picture());
          // Unlike the two operations above, this times the whole way: tree, colour table, palette
          // and mapping. Only the copy of the picture is left out. The quantizer must read the
          // bitmap before SetPixelFormat replaces its full colours.
          state.ResumeTiming();
          TColorQuantizer quantizer(kQuantizedColors, 8);
          quantizer.ProcessImage(&mapped);
          std::vector<RGBQUAD> table;
          quantizer.GetColorTable(table);
          std::vector<TPaletteEntry> entries;
          for (int32_t i = 0; i < quantizer.LeafCount(); ++i)
            entries.push_back({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
          mapped.SetPalette(CreatePaletteFromEntries(entries));
          mapped.SetPixelFormat(pf8bit);
          benchmark::DoNotOptimize(mapped.ScanLine(0));
        }
      },
      "palette and 8-bit image of bench_photo.h's picture; trel maps each pixel to its "
      "nearest colour, libimagequant dithers (its default); Pillow's fast octree: "
      "bench_quantize.py");
}

#ifdef TREL_BENCH_OPENCV
// A view of the photo's rows, not a copy; the row size is passed as the step, so padded rows would
// work too. Nothing may write through it.
cv::Mat PhotoMat() {
  return cv::Mat(kHeight, kWidth, CV_8UC3, Photo().ScanLine(0),
                 static_cast<size_t>(Photo().RowBytes()));
}

void RegisterOpenCV() {
  Register(
      "OpenCV", "HuePlane",
      [](benchmark::State& state) {
        cv::Mat in = PhotoMat(), out;
        // Allocates out before the clock starts; later calls find it with the right size and type
        // and use it again.
        cv::cvtColor(in, out, cv::COLOR_BGR2HSV_FULL);
        for (auto _ : state) {
          cv::cvtColor(in, out, cv::COLOR_BGR2HSV_FULL);
          benchmark::DoNotOptimize(out.data);
        }
      },
      "trel: hue as a grey 24-bit plane; OpenCV cvtColor and vips sRGB2HSV: all three HSV "
      "channels, hue on 0..255");
  // The same work as trel's image conversions: every channel of every pixel to a byte.
  auto convert = [](cv::ColorConversionCodes code) {
    // Captures code by value, since the body runs after convert has returned.
    return [code](benchmark::State& state) {
      cv::Mat in = PhotoMat(), out;
      cv::cvtColor(in, out, code);
      for (auto _ : state) {
        cv::cvtColor(in, out, code);
        benchmark::DoNotOptimize(out.data);
      }
    };
  };
  // The bytes are not expected to match: for a hue of 180 the formulas in the note give 127 for
  // trel (45900 div 359) and 128 for OpenCV.
  Register("OpenCV", "HSVImage", convert(cv::COLOR_BGR2HSV_FULL),
           "trel: integer steps that truncate, hue * 255 div 359, bytes V, S, H; OpenCV: "
           "rounded steps, hue * 256 / 360, bytes H, S, V");
  Register("OpenCV", "HSLImage", convert(cv::COLOR_BGR2HLS_FULL),
           "trel: the results of RGBtoHSL, hue 0..358 * 255 div 358, bytes L, S, H; "
           "OpenCV: float steps, hue * 256 / 360, bytes H, L, S");
  Register("OpenCV", "Histogram_Red", [](benchmark::State& state) {
    cv::Mat in = PhotoMat(), histogram;
    // Red is channel 2 of the blue, green, red pixels. The upper limit of the range is exclusive,
    // so 0 to 256 gives one bin for each byte value.
    const int channels[] = {2};
    const int size[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    for (auto _ : state) {
      cv::calcHist(&in, 1, channels, cv::Mat(), histogram, 1, size, ranges);
      benchmark::DoNotOptimize(histogram.data);
    }
  });
}
#endif

#ifdef TREL_BENCH_VIPS
// Wraps the photo without copying it. libvips takes no row stride here, so the rows must follow
// each other without padding, 18,000 bytes each. The caller owns the returned reference.
VipsImage* PhotoVips() {
  return vips_image_new_from_memory(Photo().ScanLine(0),
                                    static_cast<size_t>(Photo().RowBytes()) * kHeight, kWidth,
                                    kHeight, 3, VIPS_FORMAT_UCHAR);
}

// make builds an image and returns 0, or returns another value on failure, which RunVips reports.
// RunVips releases that output; the input is released here, after the last run has read it.
template <typename Make>
void RegisterVips(const char* operation, Make make) {
  Register("Vips", operation, [make](benchmark::State& state) {
    VipsImage* in = PhotoVips();
    bench::RunVips(state, in, make);
    g_object_unref(in);
  });
}

void RegisterVipsAll() {
  RegisterVips("HuePlane", [](VipsImage* in, VipsImage** out) {
    VipsImage* srgb = nullptr;
    // An image made from bare memory carries no colour interpretation, so the copy marks it as
    // sRGB for the conversion. Releasing srgb afterwards is fine, as the output keeps its own
    // reference to its input.
    if (vips_copy(in, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr)) return -1;
    int result = vips_sRGB2HSV(srgb, out, nullptr);
    g_object_unref(srgb);
    return result;
  });
  RegisterVips("Histogram_Red", [](VipsImage* in, VipsImage** out) {
    return vips_hist_find(in, out, "band", 2, nullptr);
  });
}
#endif

#ifdef TREL_BENCH_LIBIMAGEQUANT
// The picture as the red, green, blue, alpha pixels libimagequant reads, made once.
const std::vector<uint8_t>& PictureRGBA() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> rgba(size_t{4} * bench::kWidth * bench::kHeight);
    uint8_t* out = rgba.data();
    for (int32_t y = 0; y < bench::kHeight; ++y) {
      const uint8_t* in = bench::Picture().ScanLine(y);
      for (int32_t x = 0; x < bench::kWidth; ++x, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        // Fully opaque, so that transparency plays no part in the choice of colours.
        out[3] = 255;
      }
    }
    return rgba;
  }();
  return pixels;
}

// Palette and remapped 8-bit image, at libimagequant's speed (0: its default) and its
// default dithering. It runs on OpenMP's threads: one, or one per core.
void RegisterLibimagequant(const char* library, int speed) {
  Register(library, "Quantize_256", [speed](benchmark::State& state) {
    // Set in every run because the number is global to the process and the thread settings
    // alternate between 1 and the default.
    omp_set_num_threads(state.range(0) == 1 ? 1 : omp_get_num_procs());
    const std::vector<uint8_t>& rgba = PictureRGBA();
    std::vector<uint8_t> indices(size_t{bench::kWidth} * bench::kHeight);
    for (auto _ : state) {
      liq_attr* attributes = liq_attr_create();
      liq_set_max_colors(attributes, kQuantizedColors);
      if (speed > 0) liq_set_speed(attributes, speed);
      liq_image* image =
          liq_image_create_rgba(attributes, rgba.data(), bench::kWidth, bench::kHeight, 0);
      liq_result* result = nullptr;
      // The remapping runs only if the quantizing succeeded, as result is still null otherwise.
      // The pixels are written into a buffer kept for all passes, one byte per pixel.
      const bool done =
          liq_image_quantize(image, attributes, &result) == LIQ_OK &&
          liq_write_remapped_image(result, image, indices.data(), indices.size()) == LIQ_OK;
      // Read after the remapping, which can still refine the palette, and before the result that
      // owns it is destroyed.
      if (done) benchmark::DoNotOptimize(liq_get_palette(result));
      if (result) liq_result_destroy(result);
      liq_image_destroy(image);
      liq_attr_destroy(attributes);
      if (!done) {
        state.SkipWithError("libimagequant failed");
        break;
      }
      benchmark::DoNotOptimize(indices.data());
    }
  });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  RegisterTrel();
#ifdef TREL_BENCH_OPENCV
  RegisterOpenCV();
#endif
#ifdef TREL_BENCH_VIPS
  RegisterVipsAll();
#endif
#ifdef TREL_BENCH_LIBIMAGEQUANT
  // The two speeds need different names, since results are collected by library name. Both count
  // as like-for-like peers, so trel's ratio is taken against the faster one.
  RegisterLibimagequant("Liq", 0);
  RegisterLibimagequant("LiqSpeed10", 10);
#endif
  return bench::RunComparison(argc, argv);
}
