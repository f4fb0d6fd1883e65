// JPEG decode and encode of a 6000 x 4000 24-bit photo-like picture from and to memory
// beside bare libjpeg-turbo (its TurboJPEG interface) doing the same work where it is
// installed, interleaved round by round (see bench_compare.h): the same file, BGR pixels,
// 4:2:0 subsampling, quality 90, the accurate integer DCT and fancy upsampling (the
// defaults of both).
//
// trel's decode includes taking the compressed bytes from a memory stream (the image keeps
// them) and a fresh bitmap per run (zero-filled huge-page buffer); the TurboJPEG decode
// writes into a fresh tjAlloc buffer per run, as a program would ("zeroed": a fresh buffer
// of trel's kind, which is the same work as trel's; "reused": one buffer kept warm, which
// no fresh bitmap can match, shown but not counted). trel's encode compresses straight from
// the bitmap's rows into the image's data; TurboJPEG allocates its output per run. The
// encode is also timed by the other routes a program takes: Assign, quality, SaveToStream
// ("JPEG_Encode_Assign"), and the dispatcher's save by extension into a memory stream, as
// the command-line tool saves ("JPEG_Encode_Dispatcher"), each beside TurboJPEG's encode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <trel/formats/trel_files.h>
#include <trel/platform/buffers.h>
#include <trel/platform/classes.h>
#include <trel/platform/jpeg.h>
#include "bench/bench_compare.h"
#include "bench/bench_photo.h"

#ifdef TREL_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

using namespace trel;
using trel::bench::kHeight;
using trel::bench::kWidth;
using trel::bench::Picture;
using trel::bench::Register;
using trel::bench::SetRate;

constexpr int kQuality = 90;

// The picture compressed by our encoder, made once; both decoders read it.
const std::vector<uint8_t>& PictureFile() {
  static const std::vector<uint8_t> file = [] {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(kQuality);
    jpeg.Compress(Picture());
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    return stream.Bytes();
  }();
  return file;
}

void TrelDecode(benchmark::State& state) {
  TMemoryStream stream;
  stream.WriteBuffer(PictureFile().data(), static_cast<int64_t>(PictureFile().size()));
  for (auto _ : state) {
    stream.SetPosition(0);
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    TBitmap bitmap;
    bitmap.Assign(jpeg);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  SetRate(state);
}

void TrelEncode(benchmark::State& state) {
  TBitmap& picture = Picture();
  for (auto _ : state) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(kQuality);
    jpeg.Compress(picture);
    benchmark::DoNotOptimize(&jpeg);
  }
  SetRate(state);
}

void TrelEncodeAssign(benchmark::State& state) {
  TBitmap& picture = Picture();
  for (auto _ : state) {
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    jpeg.SetCompressionQuality(kQuality);
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
  SetRate(state);
}

void TrelEncodeDispatcher(benchmark::State& state) {
  TBitmap& picture = Picture();
  defJPEGQualityRange = kQuality;
  for (auto _ : state) {
    TMemoryStream stream;
    SaveBMPToAnyStream(picture, stream, ".jpg");
    benchmark::DoNotOptimize(stream.Memory());
  }
  SetRate(state);
}

#ifdef TREL_BENCH_TURBOJPEG
void DecodeWithTurbo(tjhandle handle, uint8_t* pixels) {
  const std::vector<uint8_t>& file = PictureFile();
  if (tjDecompress2(handle, file.data(), static_cast<unsigned long>(file.size()), pixels, kWidth,
                    3 * kWidth, kHeight, TJPF_BGR, 0) != 0)
    std::fprintf(stderr, "TurboJPEG: %s\n", tjGetErrorStr2(handle));
}

void TurboDecode(benchmark::State& state) {
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    unsigned char* pixels = tjAlloc(3 * kWidth * kHeight);
    DecodeWithTurbo(handle, pixels);
    benchmark::DoNotOptimize(pixels);
    tjFree(pixels);
  }
  tjDestroy(handle);
  SetRate(state);
}

void TurboDecodeZeroed(benchmark::State& state) {
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    std::vector<uint8_t> pixels = ZeroImageBuffer(size_t{3} * kWidth * kHeight);
    DecodeWithTurbo(handle, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
  SetRate(state);
}

void TurboDecodeReused(benchmark::State& state) {
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> pixels = ZeroImageBuffer(size_t{3} * kWidth * kHeight);
  for (auto _ : state) {
    DecodeWithTurbo(handle, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
  SetRate(state);
}

void TurboEncode(benchmark::State& state) {
  tjhandle handle = tjInitCompress();
  const TBitmap& picture = Picture();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, picture.ScanLine(0), kWidth, static_cast<int>(picture.RowBytes()),
                    kHeight, TJPF_BGR, &out, &size, TJSAMP_420, kQuality, 0) != 0)
      std::fprintf(stderr, "TurboJPEG: %s\n", tjGetErrorStr2(handle));
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(handle);
  SetRate(state);
}
#endif

void RegisterAll() {
  Register("Trel", "JPEG_Decode", TrelDecode);
  Register("Trel", "JPEG_Encode", TrelEncode);
  Register("Trel", "JPEG_Encode_Assign", TrelEncodeAssign);
  Register("Trel", "JPEG_Encode_Dispatcher", TrelEncodeDispatcher);
#ifdef TREL_BENCH_TURBOJPEG
  Register("TurboJPEG", "JPEG_Decode", TurboDecode);
  Register("TurboJPEG_zeroed", "JPEG_Decode", TurboDecodeZeroed);
  Register("TurboJPEG_reused", "JPEG_Decode", TurboDecodeReused,
           "TurboJPEG into a fresh tjAlloc buffer, into a fresh zero-filled buffer as trel's "
           "bitmap is, and (*, not counted) into one buffer kept warm; TurboJPEG has no threads",
           trel::bench::TPeer::Nearest);
  Register("TurboJPEG", "JPEG_Encode", TurboEncode, "TurboJPEG has no threads");
  Register("TurboJPEG", "JPEG_Encode_Assign", TurboEncode, "TurboJPEG's encode, as above");
  Register("TurboJPEG", "JPEG_Encode_Dispatcher", TurboEncode,
           "TurboJPEG's encode; trel's save by extension into a memory stream");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  return trel::bench::RunComparison(argc, argv);
}
