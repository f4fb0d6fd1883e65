// TIFF files built field by field, for the tests of the TIFF reader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/codec_fixtures.h"

namespace trel::testing {

// Builds TIFF files field by field in either byte order.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool big) : FBig(big) {
    FBytes = {uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I')};
    Put(42, 2);
    Put(0, 4);
  }
  uint32_t Add(const Bytes& data) {
    uint32_t at = static_cast<uint32_t>(FBytes.size());
    FBytes.insert(FBytes.end(), data.begin(), data.end());
    if (FBytes.size() % 2) FBytes.push_back(0);
    return at;
  }
  // A tag given twice keeps the later values.
  TiffBuilder& Tag(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
    std::erase_if(FTags, [&](const TagData& t) { return t.tag == tag; });
    FTags.push_back({tag, type, std::move(values)});
    return *this;
  }
  // Strips as separate blobs: tags 273 (as LONG) and 279 from their places.
  TiffBuilder& Strips(const std::vector<Bytes>& strips, uint16_t type = 4) {
    std::vector<uint32_t> offsets, counts;
    for (const Bytes& s : strips) {
      offsets.push_back(Add(s));
      counts.push_back(static_cast<uint32_t>(s.size()));
    }
    Tag(273, type, offsets);
    return Tag(279, type, counts);
  }
  Bytes Finish(uint16_t version = 42) {
    std::sort(FTags.begin(), FTags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    std::vector<Bytes> fields;
    for (auto& t : FTags) {
      // RATIONAL values are given as numerator, denominator pairs, FLOAT values as their
      // bits.
      uint32_t size = t.type == 3 || t.type == 8                                  ? 2
                      : t.type == 4 || t.type == 5 || t.type == 9 || t.type == 11 ? 4
                                                                                  : 1;
      Bytes values;
      for (uint32_t v : t.values) PutTo(values, v, size);
      if (values.size() > 4) {
        uint32_t at = Add(values);
        values.clear();
        PutTo(values, at, 4);
      }
      values.resize(4, 0);
      fields.push_back(values);
    }
    uint32_t ifd = static_cast<uint32_t>(FBytes.size());
    Put(FTags.size(), 2);
    for (size_t i = 0; i < FTags.size(); ++i) {
      Put(FTags[i].tag, 2);
      Put(FTags[i].type, 2);
      Put(FTags[i].values.size() / (FTags[i].type == 5 ? 2 : 1), 4);
      FBytes.insert(FBytes.end(), fields[i].begin(), fields[i].end());
    }
    Put(0, 4);
    Bytes head;
    PutTo(head, version, 2);
    PutTo(head, ifd, 4);
    std::copy(head.begin(), head.end(), FBytes.begin() + 2);
    return FBytes;
  }

 private:
  struct TagData {
    uint16_t tag, type;
    std::vector<uint32_t> values;
  };
  void PutTo(Bytes& out, uint64_t v, int size) const {
    for (int i = 0; i < size; ++i)
      out.push_back(static_cast<uint8_t>(v >> (8 * (FBig ? size - 1 - i : i))));
  }
  void Put(uint64_t v, int size) { PutTo(FBytes, v, size); }
  bool FBig;
  Bytes FBytes;
  std::vector<TagData> FTags;
};

// A one-strip image of the given samples, bits and photometric value.
inline TiffBuilder Image(bool big, uint32_t w, uint32_t h, uint32_t spp, uint32_t bps,
                         uint32_t photo, const Bytes& data) {
  TiffBuilder t(big);
  t.Tag(256, 3, {w}).Tag(257, 3, {h}).Tag(259, 3, {1}).Tag(262, 3, {photo}).Tag(277, 3, {spp});
  t.Tag(258, 3, std::vector<uint32_t>(spp, bps)).Tag(278, 3, {h});
  t.Strips({data});
  return t;
}

}  // namespace trel::testing
