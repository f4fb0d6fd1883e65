// What a TIFF file may cost: files of about a megabyte whose headers claim tiles and
// strips of gigabytes are read with the memory of their bitmap and a bounded working
// set, in a child process under an address-space cap and a time limit.
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_tiff.h>
#include "support/address_space.h"
#include "support/bounded_run.h"
#include "support/codec_fixtures.h"
#include "support/tiff_builder.h"

namespace trel {
namespace {

using testing::Bytes;
using testing::TiffBuilder;

// A zlib stream of count zero bytes, built from one compressed block of 16 MiB repeated:
// after a full flush the compressor starts afresh, so every such block is the same.
Bytes DeflatedZeros(uint64_t count) {
  constexpr uint64_t kChunk = 16u << 20;
  const std::vector<uint8_t> zeros(kChunk, 0);
  z_stream z{};
  deflateInit(&z, 9);
  Bytes out;
  auto feed = [&](uint64_t bytes, int flush) {
    Bytes block(deflateBound(&z, kChunk) + 64);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(bytes);
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, flush);
    block.erase(block.end() - z.avail_out, block.end());
    return block;
  };
  const uint64_t whole = count / kChunk;
  if (whole > 0) out = feed(kChunk, Z_FULL_FLUSH);
  if (whole > 1) {
    const Bytes repeated = feed(kChunk, Z_FULL_FLUSH);
    for (uint64_t i = 1; i < whole; ++i) out.insert(out.end(), repeated.begin(), repeated.end());
  }
  const Bytes last = feed(count % kChunk, Z_FINISH);
  deflateEnd(&z);
  out.insert(out.end(), last.begin(), last.end());
  // The checksum zlib kept covers only the blocks it compressed itself.
  const uint32_t adler = static_cast<uint32_t>(count % 65521) << 16 | 1;
  for (int i = 0; i < 4; ++i) out[out.size() - 4 + i] = static_cast<uint8_t>(adler >> (24 - 8 * i));
  return out;
}

// The stored data padded to at least bytes, as a hostile file pads it to pass a floor of
// stored bytes per decoded byte.
uint32_t AddPadded(TiffBuilder& tiff, const Bytes& data, uint64_t bytes) {
  Bytes padded(std::max<uint64_t>(bytes, data.size()), 0);
  std::copy(data.begin(), data.end(), padded.begin());
  return tiff.Add(padded);
}

TiffBuilder Header(uint32_t w, uint32_t h, uint32_t spp, uint32_t bps,
                   const std::vector<uint32_t>& extra, uint32_t compression = 8) {
  TiffBuilder t(false);
  t.Tag(256, 4, {w}).Tag(257, 4, {h}).Tag(258, 3, std::vector<uint32_t>(spp, bps));
  t.Tag(259, 3, {compression}).Tag(262, 3, {2}).Tag(277, 3, {spp});
  if (!extra.empty()) t.Tag(338, 3, extra);
  return t;
}

// An image of w x h whose tiles of tw x th all share one stream of zeros that fills the
// rows of a tile inside the image.
Bytes SharedTiles(uint32_t w, uint32_t h, uint32_t spp, uint32_t bps, uint32_t tw, uint32_t th,
                  const std::vector<uint32_t>& extra) {
  TiffBuilder t = Header(w, h, spp, bps, extra);
  const uint64_t pixelBytes = uint64_t{spp} * bps / 8;
  const uint64_t fullTile = uint64_t{tw} * th * pixelBytes;
  const uint64_t inside = uint64_t{tw} * h * pixelBytes;
  const Bytes stream = DeflatedZeros(inside);
  // The file holds the floor of the whole image, the shared data that of a tile.
  const uint64_t image = uint64_t{w} * h * pixelBytes;
  const uint64_t stored = std::max({uint64_t{stream.size()}, fullTile / 4096 + 16, image / 4096});
  const uint32_t at = AddPadded(t, stream, stored);
  const uint32_t tiles = ((w + tw - 1) / tw) * ((h + th - 1) / th);
  t.Tag(322, 4, {tw}).Tag(323, 4, {th});
  t.Tag(324, 4, std::vector<uint32_t>(tiles, at));
  t.Tag(325, 4, std::vector<uint32_t>(tiles, static_cast<uint32_t>(stored)));
  return t.Finish();
}

// One strip of rows x the whole width for each of spp planes, all pointing at one
// stream of decoded zeros.
Bytes SharedStrips(uint32_t w, uint32_t h, uint32_t spp, uint32_t bps, uint32_t planar,
                   uint64_t decoded, const std::vector<uint32_t>& extra) {
  TiffBuilder t = Header(w, h, spp, bps, extra);
  const uint64_t planes = planar == 2 ? spp : 1;
  const uint64_t image = uint64_t{w} * h * bps / 8 * spp;
  const Bytes stream = DeflatedZeros(decoded);
  const uint64_t stored = std::max<uint64_t>(stream.size(), image / 4096 + 16);
  const uint32_t at = AddPadded(t, stream, stored);
  t.Tag(278, 4, {h}).Tag(284, 3, {planar});
  t.Tag(273, 4, std::vector<uint32_t>(planes, at));
  t.Tag(279, 4, std::vector<uint32_t>(planes, static_cast<uint32_t>(stored)));
  return t.Finish();
}

// LZW codes of at least count zero bytes, as dense as LZW gets: strings of zeros one
// longer each until the table is full, then its longest string over and over.
Bytes LZWZeros(uint64_t count) {
  Bytes out;
  uint64_t bits = 0;
  uint32_t have = 0, width = 9, next = 258;
  auto put = [&](uint32_t code) {
    bits = bits << width | code;
    for (have += width; have >= 8; have -= 8)
      out.push_back(static_cast<uint8_t>(bits >> (have - 8)));
  };
  put(256);
  put(0);
  uint64_t decoded = 1;
  for (uint32_t code = 258; decoded < count;) {
    put(code);
    decoded += code - 256;
    if (next < 4096 && ++next == (1u << width) - 1 && width < 12) ++width;
    code = std::min(code + 1, 4095u);
  }
  put(257);
  if (have > 0) out.push_back(static_cast<uint8_t>(bits << (8 - have)));
  return out;
}

// One LZW strip as tall as the image that really decodes to all of its pixels.
Bytes LZWStrip(uint32_t w, uint32_t h, uint32_t spp, uint32_t bps,
               const std::vector<uint32_t>& extra) {
  TiffBuilder t = Header(w, h, spp, bps, extra, 5);
  const Bytes codes = LZWZeros(uint64_t{w} * h * spp * bps / 8);
  const uint32_t at = t.Add(codes);
  t.Tag(278, 4, {h}).Tag(273, 4, {at}).Tag(279, 4, {static_cast<uint32_t>(codes.size())});
  return t.Finish();
}

struct TCostCase {
  std::string name;
  Bytes file;
  uint32_t width, height;
  std::string error;  // what the load reports; "" when the data fills the picture
};

// The load of one case in a child capped at its bitmap plus 512 MiB and at 20 seconds
// (more under the sanitizer, which also ignores the cap).
std::string BoundedLoad(const TCostCase& c) {
  const uint64_t bitmapMiB = uint64_t{c.width} * c.height * 4 >> 20;
  return testing::RunWithin(testing::kAddressSanitizer ? 180 : 20, [&]() -> std::string {
    testing::LimitAddressSpace(bitmapMiB + 512);
    TTIFFFile tiff;
    std::string error = "";
    TMemoryStream stream;
    stream.WriteBuffer(c.file.data(), static_cast<int64_t>(c.file.size()));
    try {
      tiff.LoadFromStream(stream);
    } catch (const EGraphicFormat& e) {
      error = e.Message();
    }
    const TBitmap& b = tiff.Bitmap();
    return error + " " + std::to_string(b.Width()) + "x" + std::to_string(b.Height());
  });
}

TEST(TIFFCost, HeadersClaimingMoreThanTheDataHoldCostTheBitmap) {
  const std::vector<TCostCase> cases = {
      {"tile of four times the image, RGBA 16-bit",
       SharedTiles(11585, 11585, 4, 16, 11584, 46341, {2}), 11585, 11585, ""},
      {"tile of four times the image, RGB 8-bit", SharedTiles(16384, 16384, 3, 8, 16384, 65536, {}),
       16384, 16384, ""},
      {"1024 tiles across a band of 2 GiB, RGBA 16-bit",
       SharedTiles(16384, 16384, 4, 16, 16, 16384, {2}), 16384, 16384, ""},
      {"LZW strip of 2 GiB in 840 KB, RGBA 16-bit", LZWStrip(16384, 16384, 4, 16, {2}), 16384,
       16384, ""},
      {"one strip of 2 GiB holding 512 MiB, RGBA 16-bit",
       SharedStrips(16384, 16384, 4, 16, 1, uint64_t{512} << 20, {2}), 16384, 16384,
       "TIFF: Corrupt strip data"},
      {"eight planes sharing one strip of 256 MiB",
       SharedStrips(16384, 16384, 8, 8, 2, uint64_t{16384} * 16384, {0, 0, 0, 0, 0}), 16384, 16384,
       ""},
  };
  for (const TCostCase& c : cases) {
    ASSERT_LT(c.file.size(), 1100000u) << c.name;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(BoundedLoad(c), c.error + " " + size) << c.name;
  }
}

}  // namespace
}  // namespace trel
