// The TIFF LZW codec: round trips, the codes of both conventions as a plain dictionary
// coder writes them, and damaged data.
#include <trel/formats/trel_tiff_lzw.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace trel {
namespace {

using Bytes = std::vector<uint8_t>;

// A dictionary LZW coder written the plain way: old files pack codes from the least
// significant bit and widen them one code later than current files; some writers widen
// late in the current bit order.
Bytes ReferenceLZW(const Bytes& data, bool oldStyle, bool lateWidening) {
  Bytes out;
  uint64_t bits = 0;
  uint32_t have = 0, width = 9;
  auto put = [&](uint32_t code) {
    if (oldStyle) {  // least significant bit first
      bits |= uint64_t{code} << have;
      have += width;
      for (; have >= 8; have -= 8, bits >>= 8) out.push_back(static_cast<uint8_t>(bits));
    } else {
      bits = bits << width | code;
      have += width;
      for (; have >= 8; have -= 8) out.push_back(static_cast<uint8_t>(bits >> (have - 8)));
    }
  };
  std::map<std::string, uint32_t> table;
  uint32_t next = 258;
  auto reset = [&] {
    table.clear();
    for (uint32_t i = 0; i < 256; ++i) table[std::string(1, char(i))] = i;
    next = 258;
    width = 9;
  };
  // The decoder adds its entry one code later: the width follows the next free code.
  auto grow = [&] {
    const uint32_t limit = lateWidening ? (1u << width) + 1 : 1u << width;
    if (next >= limit && width < 12) ++width;
  };
  reset();
  put(256);
  std::string w;
  for (uint8_t byte : data) {
    std::string wc = w + char(byte);
    if (table.count(wc)) {
      w = wc;
      continue;
    }
    put(table[w]);
    table[wc] = next++;
    if (next == 4094) {
      put(256);
      reset();
    } else {
      grow();
    }
    w = std::string(1, char(byte));
  }
  if (!w.empty()) {
    put(table[w]);
    ++next;
    grow();
  }
  put(257);
  if (have > 0) out.push_back(static_cast<uint8_t>(oldStyle ? bits : bits << (8 - have)));
  return out;
}

Bytes Decoded(const Bytes& codes, size_t size, bool* corrupt = nullptr) {
  Bytes out(size);
  TLZWResult r = DecodeTIFFLZW(codes.data(), codes.size(), out.data(), out.size());
  out.resize(r.Written);
  if (corrupt) *corrupt = r.Corrupt;
  return out;
}

std::vector<Bytes> Samples() {
  std::vector<Bytes> samples = {{}, {7}, {1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 1, 0}};
  Bytes noise, runs, ramp;
  uint32_t state = 99;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<uint8_t>(state >> 16));
    runs.push_back(static_cast<uint8_t>((i / 97) % 5));
    ramp.push_back(static_cast<uint8_t>(i % 251 + (i / 1000) % 3));
  }
  samples.push_back(noise);
  samples.push_back(runs);
  samples.push_back(ramp);
  samples.push_back(Bytes(100000, 42));  // strings longer than 16 bytes
  return samples;
}

TEST(TIFFLZW, DecodesBothConventionsAndItsOwnCodes) {
  for (const Bytes& data : Samples()) {
    const std::string what = std::to_string(data.size()) + " bytes";
    Bytes own;
    EncodeTIFFLZW(data.data(), data.size(), own);
    EXPECT_EQ(own, ReferenceLZW(data, false, false)) << what;
    EXPECT_EQ(Decoded(own, data.size()), data) << what << ", own codes";
    // The old convention needs a clear code first to be recognised, as in its files.
    if (!data.empty()) {
      EXPECT_EQ(Decoded(ReferenceLZW(data, true, true), data.size()), data)
          << what << ", old codes";
    }
    EXPECT_EQ(Decoded(ReferenceLZW(data, false, true), data.size()), data)
        << what << ", current bit order widened late";
  }
}

TEST(TIFFLZW, StopsWhereTheDestinationEnds) {
  const Bytes data = Samples()[6];
  Bytes codes;
  EncodeTIFFLZW(data.data(), data.size(), codes);
  for (size_t size : {size_t{0}, size_t{1}, size_t{17}, size_t{4095}, data.size() - 1}) {
    bool corrupt = true;
    Bytes out = Decoded(codes, size, &corrupt);
    EXPECT_FALSE(corrupt);
    EXPECT_EQ(out, Bytes(data.begin(), data.begin() + static_cast<long>(size)));
  }
}

// 9-bit codes, most significant bit first.
Bytes NineBitCodes(const std::vector<uint32_t>& codes) {
  Bytes out;
  uint32_t bits = 0, have = 0;
  for (uint32_t code : codes) {
    bits = bits << 9 | code;
    for (have += 9; have >= 8; have -= 8) out.push_back(static_cast<uint8_t>(bits >> (have - 8)));
  }
  if (have > 0) out.push_back(static_cast<uint8_t>(bits << (8 - have)));
  return out;
}

TEST(TIFFLZW, DamagedCodesAreReported) {
  struct Case {
    const char* name;
    Bytes codes;
    bool corrupt;
    size_t written;
  } cases[] = {
      {"code beyond the table", NineBitCodes({256, 65, 300, 257}), true, 1},
      {"new string first", NineBitCodes({256, 258, 257}), true, 0},
      {"the string being defined", NineBitCodes({256, 65, 259, 257}), true, 1},
      {"no end code", NineBitCodes({256, 65, 66}), false, 2},
      {"empty", {}, false, 0},
  };
  for (const Case& c : cases) {
    bool corrupt = false;
    Bytes out = Decoded(c.codes, 64, &corrupt);
    EXPECT_EQ(corrupt, c.corrupt) << c.name;
    EXPECT_EQ(out.size(), c.written) << c.name;
  }
}

}  // namespace
}  // namespace trel
