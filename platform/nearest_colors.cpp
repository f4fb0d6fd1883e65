// The nearest palette entry of a colour through cells of the colour cube.
//
// A cell drops an entry when another entry is strictly nearer to every colour of the
// cell: then the dropped one is never the nearest, nor one of several at the same
// distance. Every entry at the least distance of a colour therefore stays in the colour's
// cell, and a search of the cell's entries finds the same entry as a search of the whole
// palette. Whether f is nearer than e everywhere in a box is exact in integers: the colours
// c nearer to f satisfy 2 c.(f - e) > |f|^2 - |e|^2, a linear condition that holds in the
// whole box when it holds at the box's corner that minimises its left side. A cell's
// entries are chosen among its parent's, since a smaller box can only keep fewer.
#include <trel/platform/nearest_colors_internal.h>

#include <algorithm>
#include <numeric>

namespace trel {

namespace {

// The finest cells are 4 levels wide in each channel: 2^18 cells.
constexpr int32_t kMaxDepth = 6;
// Searches per cell that are worth preparing one level of cells more.
constexpr int64_t kSearchesPerCell = 16;

int32_t DepthFor(int64_t lookups) {
  int32_t depth = 0;
  while (depth < kMaxDepth && (int64_t{8} << (3 * depth)) * kSearchesPerCell <= lookups) ++depth;
  return depth;
}

}  // namespace

TNearestColors::TNearestColors(const std::vector<TPaletteEntry>& table, int64_t lookups)
    : FDepth(table.size() > 1 ? DepthFor(lookups) : 0) {
  // Indices are bytes: a palette has at most 256 entries.
  const size_t count = std::min<size_t>(table.size(), 256);
  if (FDepth == 0) {
    std::vector<uint8_t> all(count);
    std::iota(all.begin(), all.end(), uint8_t{0});
    // An empty table answers 0, as a table of one black entry does.
    const std::vector<TPaletteEntry> black{TPaletteEntry{}};
    if (count == 0) all.push_back(0);
    AddCell(count > 0 ? table : black, all.data(), static_cast<int32_t>(all.size()));
    return;
  }
  const int32_t shift = 8 - FDepth;
  for (uint32_t v = 0; v < 256; ++v)
    for (int32_t bit = 0; bit < FDepth; ++bit)
      FSpread[v] |= ((v >> (shift + bit)) & 1) << (3 * bit);
  FCells.reserve(size_t{1} << (3 * FDepth));
  const std::vector<uint8_t> distinct = FirstOfEachColor(table);
  const int32_t corner[3] = {0, 0, 0};
  Refine(0, corner, table, distinct.data(), static_cast<int32_t>(distinct.size()));
}

// The entries (at most 256) in index order without later copies of a colour, which can
// never be the lowest index at their distance.
std::vector<uint8_t> TNearestColors::FirstOfEachColor(
    const std::vector<TPaletteEntry>& table) const {
  std::vector<uint8_t> order(std::min<size_t>(table.size(), 256));
  std::iota(order.begin(), order.end(), uint8_t{0});
  auto key = [&](uint8_t i) {
    return table[i].peRed << 16 | table[i].peGreen << 8 | table[i].peBlue;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](uint8_t a, uint8_t b) { return key(a) < key(b); });
  order.erase(std::unique(order.begin(), order.end(),
                          [&](uint8_t a, uint8_t b) { return key(a) == key(b); }),
              order.end());
  std::sort(order.begin(), order.end());
  return order;
}

// The entries among candidates that may be nearest to a colour of the box lo..hi, into
// kept; returns how many. The entry nearest to the box's centre is the one to beat.
int32_t TNearestColors::Keep(const int32_t lo[3], const int32_t hi[3],
                             const std::vector<TPaletteEntry>& table, const uint8_t* candidates,
                             int32_t count, uint8_t* kept) {
  // Distances to twice the centre, which is a whole level.
  const int32_t red = lo[0] + hi[0], green = lo[1] + hi[1], blue = lo[2] + hi[2];
  uint8_t central = candidates[0];
  int32_t centralDistance = INT32_MAX;
  for (int32_t i = 0; i < count; ++i) {
    const TPaletteEntry& e = table[candidates[i]];
    const int32_t dr = 2 * e.peRed - red, dg = 2 * e.peGreen - green, db = 2 * e.peBlue - blue;
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < centralDistance) centralDistance = d, central = candidates[i];
  }
  const TPaletteEntry& f = table[central];
  const int32_t fSquare = f.peRed * f.peRed + f.peGreen * f.peGreen + f.peBlue * f.peBlue;
  // The corner's share of 2 c.(f - e) in one channel.
  auto cornerTerm = [&](int32_t towardF, int32_t channel) {
    return 2 * towardF * (towardF > 0 ? lo[channel] : hi[channel]);
  };
  int32_t keptCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TPaletteEntry& e = table[candidates[i]];
    const int32_t least = e.peRed * e.peRed + e.peGreen * e.peGreen + e.peBlue * e.peBlue -
                          fSquare + cornerTerm(f.peRed - e.peRed, 0) +
                          cornerTerm(f.peGreen - e.peGreen, 1) + cornerTerm(f.peBlue - e.peBlue, 2);
    if (least <= 0 || candidates[i] == central) kept[keptCount++] = candidates[i];
  }
  return keptCount;
}

// The eight cells below the cell of the given level and corner (in cells of that level),
// in octree order: children by the next bit of red, green and blue.
void TNearestColors::Refine(int32_t level, const int32_t corner[3],
                            const std::vector<TPaletteEntry>& table, const uint8_t* candidates,
                            int32_t count) {
  const int32_t childLevel = level + 1;
  const int32_t side = 256 >> childLevel;
  uint8_t kept[256];
  for (int32_t child = 0; child < 8; ++child) {
    const int32_t childCorner[3] = {2 * corner[0] + (child >> 2 & 1),
                                    2 * corner[1] + (child >> 1 & 1), 2 * corner[2] + (child & 1)};
    int32_t lo[3], hi[3];
    for (int32_t c = 0; c < 3; ++c) {
      lo[c] = childCorner[c] * side;
      hi[c] = lo[c] + side - 1;
    }
    const int32_t keptCount = Keep(lo, hi, table, candidates, count, kept);
    if (childLevel == FDepth)
      AddCell(table, kept, keptCount);
    else
      Refine(childLevel, childCorner, table, kept, keptCount);
  }
}

// Appends the next cell in octree order with its candidates (at least one).
void TNearestColors::AddCell(const std::vector<TPaletteEntry>& table, const uint8_t* candidates,
                             int32_t count) {
  auto group = [&](const uint8_t* indices) {
    TGroup g;
    for (int k = 0; k < 4; ++k) {
      const TPaletteEntry& e = table[indices[k]];
      g.Red[k] = e.peRed, g.Green[k] = e.peGreen, g.Blue[k] = e.peBlue, g.Index[k] = indices[k];
    }
    return g;
  };
  if (count <= 4) {
    const uint8_t last = candidates[count - 1];
    const uint8_t padded[4] = {candidates[0], count > 1 ? candidates[1] : last,
                               count > 2 ? candidates[2] : last, last};
    FCells.push_back(group(padded));
    return;
  }
  const uint8_t descending[4] = {candidates[3], candidates[2], candidates[1], candidates[0]};
  FMoreAt.resize(FCells.size() + 1);
  FCells.push_back(group(descending));
  const uint32_t start = static_cast<uint32_t>(FMore.size());
  for (int32_t first = 4; first < count; first += 4) {
    uint8_t indices[4];
    for (int32_t k = 0; k < 4; ++k) indices[k] = candidates[std::min(first + k, count - 1)];
    FMore.push_back(group(indices));
  }
  FMoreAt.back() = start << kGroupCountBits | (static_cast<uint32_t>(FMore.size()) - start);
}

}  // namespace trel
