// Run-length decoders and encoders: worked examples, round trips and bounds.
#include <trel/formats/trel_compression.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace trel {
namespace {

using Bytes = std::vector<uint8_t>;
using Decoder = std::function<uint32_t(const void*, void*, uint32_t, uint32_t, bool*)>;
using Encoder = std::function<bool(const void*, void*, uint32_t, uint32_t&, uint32_t)>;

// Decodes into a buffer of exactly destCount bytes, so that ASan sees any overrun.
Bytes Decode(const Decoder& decode, const Bytes& in, uint32_t destCount, bool* clipped = nullptr) {
  Bytes source(in), out(destCount, 0xEE);
  uint32_t n =
      decode(source.data(), out.data(), static_cast<uint32_t>(source.size()), destCount, clipped);
  // The decoder's return value is its count of bytes written. Cutting to it drops the 0xEE filler,
  // so a wrong count shows up as a wrong length in the caller's comparison.
  out.resize(n);
  return out;
}

// Runs an encoder with a destination of bound bytes, expects it to succeed and keeps only the
// stored bytes it reports.
Bytes Encode(const Encoder& encode, uint64_t bound, const Bytes& in) {
  Bytes out(bound);
  uint32_t stored = 0;
  EXPECT_TRUE(encode(in.data(), out.data(), static_cast<uint32_t>(in.size()), stored,
                     static_cast<uint32_t>(out.size())));
  out.resize(stored);
  return out;
}

// A header below 0x80 copies header + 1 literals; one above 0x80, read as signed n, repeats the
// next byte 1 - n times. So 0xFE (-2) gives 3 copies, 0x02 gives 3 literals and 0xF7 (-9) gives 10
// copies; the packets add up to 3 + 3 + 4 + 4 + 10 = 24 bytes.
TEST(PackBits, DecodesTheClassicExample) {
  Bytes packed = {0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA,
                  0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA, 0x80};  // the final -128 is a no-op
  Bytes expected = {0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00,
                    0x2A, 0x22, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  bool clipped = true;
  EXPECT_EQ(Decode(DecodeTIFFPackBits, packed, 24, &clipped), expected);
  EXPECT_FALSE(clipped);
}

TEST(PCXRLE, DecodesRunsAndLiteralsAndStopsAtTheDestination) {
  // 0xC3 = run of 3, 0xC0 = run of 0 (writes nothing), 0x05 a literal.
  Bytes packed = {0xC3, 7, 0xC0, 9, 0x05, 0xC1, 200, 0xC4, 1};
  EXPECT_EQ(Decode(DecodePCXRLE, packed, 100), (Bytes{7, 7, 7, 5, 200, 1, 1, 1, 1}));
  bool clipped = false;
  // The full output is 9 bytes, so with room for 7 the last run of four is cut to two and the flag
  // must be set.
  EXPECT_EQ(Decode(DecodePCXRLE, packed, 7, &clipped), (Bytes{7, 7, 7, 5, 200, 1, 1}));
  EXPECT_TRUE(clipped);
}

// The low six bits of a run byte hold the count, so 100 equal bytes split into 63 (192 + 63 = 255)
// and 37. A single byte of 192 or more would read as a run byte and needs the prefix 193, a run of
// one; 191 can stand alone.
TEST(PCXRLE, EncodesRunsOfAtMost63AndHighSingles) {
  struct Case {
    const char* name;
    Bytes in, out;
  } cases[] = {
      {"100 equal bytes", Bytes(100, 5), {255, 5, 192 + 37, 5}},
      {"lone 200", {200}, {193, 200}},
      {"lone 191", {191}, {191}},
      {"pair", {4, 4, 9}, {194, 4, 9}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Encode(EncodePCXRLE, PCXRLEBound(c.in.size()), c.in), c.out) << c.name;
}

// Inputs that stress each encoder: empty, single bytes, long runs, runs at the limits,
// alternating bytes, bytes of 192 and above, pseudo-random data.
std::vector<Bytes> RoundTripInputs() {
  // 128 is the longest PackBits run and 255 the largest count one byte can hold; 129 and 256 each
  // go one past these, forcing a second packet.
  std::vector<Bytes> inputs = {
      {},           {0}, {255}, Bytes(1000, 0xC0), Bytes(128, 1), Bytes(129, 1), Bytes(255, 2),
      Bytes(256, 2)};
  Bytes alternating, mixed, random;
  for (int i = 0; i < 700; ++i) alternating.push_back(i % 2 ? 0xFF : 0x00);
  // Runs of three of 0, 60, 120, 180 and 240; only the last lies in the range of PCX run bytes.
  for (int i = 0; i < 700; ++i) mixed.push_back(static_cast<uint8_t>(i / 3 % 5 * 60));
  // The fixed seed gives the same bytes on each run; the unsigned product wraps, and the top byte
  // is taken because the low bits of such a generator repeat quickly.
  uint32_t state = 12345;
  for (int i = 0; i < 5000; ++i) {
    state = state * 134775813 + 1;
    random.push_back(static_cast<uint8_t>(state >> 24));
  }
  inputs.push_back(alternating);
  inputs.push_back(mixed);
  inputs.push_back(random);
  return inputs;
}

TEST(RunLength, EveryEncoderRoundTripsThroughItsDecoder) {
  struct Codec {
    const char* name;
    Encoder encode;
    Decoder decode;
    uint64_t (*bound)(uint64_t);
  } codecs[] = {
      {"PackBits", EncodeTIFFPackBits, DecodeTIFFPackBits, PackBitsBound},
      {"PCX", EncodePCXRLE, DecodePCXRLE, PCXRLEBound},
      {"TIFF-RLE", EncodeTIFFRLE, DecodeTIFFRLE, TIFFRLEBound},
  };
  for (const Codec& codec : codecs) {
    for (const Bytes& in : RoundTripInputs()) {
      Bytes packed = Encode(codec.encode, codec.bound(in.size()), in);
      EXPECT_LE(packed.size(), codec.bound(in.size())) << codec.name;
      // Starts true so that a decoder that leaves the flag alone fails. The destination has
      // exactly the input's size, and filling it completely does not count as clipping.
      bool clipped = true;
      EXPECT_EQ(Decode(codec.decode, packed, static_cast<uint32_t>(in.size()), &clipped), in)
          << codec.name << " of " << in.size() << " bytes";
      EXPECT_FALSE(clipped) << codec.name;
    }
  }
}

TEST(RunLength, PackBitsUsesRunPacketsForRepeats) {
  // 0x81 is -127, which stands for 128 copies, the longest run one packet can hold.
  EXPECT_EQ(Encode(EncodeTIFFPackBits, 10, Bytes(128, 7)), (Bytes{0x81, 7}));
  EXPECT_EQ(Encode(EncodeTIFFPackBits, 10, Bytes{1, 2, 3}), (Bytes{2, 1, 2, 3}));
}

TEST(RunLength, EncodersRefuseATooSmallDestination) {
  Bytes in(300, 0), out(3, 0);
  for (int i = 0; i < 300; ++i) in[i] = static_cast<uint8_t>(i * 7);
  // The encoders are told of 3 bytes only; the last two are guards that must keep 0xEE.
  // Neighbouring input bytes differ, so no run can shrink the 300 bytes to fit.
  Bytes guarded(5, 0xEE);
  for (const Encoder& encode :
       {Encoder(EncodeTIFFPackBits), Encoder(EncodePCXRLE), Encoder(EncodeTIFFRLE)}) {
    uint32_t stored = 99;
    EXPECT_FALSE(encode(in.data(), guarded.data(), 300, stored, 3));
    EXPECT_LE(stored, 3u);
    EXPECT_EQ(guarded[3], 0xEE);
    EXPECT_EQ(guarded[4], 0xEE);
  }
}

// Hostile data: runs longer than the destination, literals and runs cut off by the end
// of the source. Nothing is read or written outside the buffers (checked under ASan).
TEST(RunLength, HostileDataIsClippedAtBothEnds) {
  // The flag reports only output that found no room. Source data that ends early, such as 0x7F
  // promising 128 literals with two present, yields what is there and leaves it false.
  struct Case {
    const char* name;
    Decoder decode;
    Bytes in;
    uint32_t destCount;
    Bytes out;
    bool clipped;
  } cases[] = {
      {"PackBits run past the end", DecodeTIFFPackBits, {0x81, 9}, 4, {9, 9, 9, 9}, true},
      {"PackBits literal past the end",
       DecodeTIFFPackBits,
       {0x05, 1, 2, 3, 4, 5, 6},
       3,
       {1, 2, 3},
       true},
      {"PackBits literal cut by the source", DecodeTIFFPackBits, {0x7F, 1, 2}, 200, {1, 2}, false},
      {"PackBits run without its byte", DecodeTIFFPackBits, {0xFE}, 10, {}, false},
      {"PCX run past the end", DecodePCXRLE, {0xFF, 3}, 2, {3, 3}, true},
      {"PCX run without its byte", DecodePCXRLE, {1, 0xC5}, 10, {1}, false},
      {"RLE pair past the end", DecodeTIFFRLE, {200, 4}, 5, {4, 4, 4, 4, 4}, true},
      {"RLE odd byte left over", DecodeTIFFRLE, {2, 4, 9}, 5, {4, 4}, false},
      {"empty destination", DecodeTIFFPackBits, {0x00, 1}, 0, {}, true},
  };
  for (const Case& c : cases) {
    // Starting from the opposite of the expected value makes each decoder write the flag in both
    // outcomes.
    bool clipped = !c.clipped;
    EXPECT_EQ(Decode(c.decode, c.in, c.destCount, &clipped), c.out) << c.name;
    EXPECT_EQ(clipped, c.clipped) << c.name;
  }
}

}  // namespace
}  // namespace trel
