// The octree colour quantizer.
#include <algorithm>

#include <trel/colors/trel_colors.h>

namespace trel {

namespace {

// Largest width or height ProcessImage accepts (exclusive).
constexpr int32_t kMaxQuantizerSide = 1048576;

[[noreturn]] void AssertionFailure(int line) {
  throw EAssertionFailed("Assertion failure (trel_colors, line " + IntToStr(line) + ")");
}

#define TREL_COLORS_ASSERT(condition)             \
  do {                                            \
    if (!(condition)) AssertionFailure(__LINE__); \
  } while (false)

// Only sums are kept, so a leaf can take more pixels and ReduceTree can merge leaves by addition;
// the division waits for GetPaletteColors.
void AddToLeaf(TOctreeNode& leaf, uint8_t r, uint8_t g, uint8_t b) {
  ++leaf.PixelCount;
  leaf.RedSum += r;
  leaf.GreenSum += g;
  leaf.BlueSum += b;
}

// AddColor without recursion; returns the leaf that took the colour.
TOctreeNode* AddColorAt(std::unique_ptr<TOctreeNode>& node, uint8_t r, uint8_t g, uint8_t b,
                        int32_t colorBits, int32_t level, int32_t& leafCount,
                        TReducibleNodes& reducibleNodes) {
  std::unique_ptr<TOctreeNode>* current = &node;
  for (;;) {
    if (!*current)
      *current = std::make_unique<TOctreeNode>(level, colorBits, leafCount, reducibleNodes);
    TOctreeNode& n = **current;
    // Tested before the shift: with 8 colour bits the leaves sit at level 8, where 7 - level would
    // be -1. A node merged by ReduceTree also ends the walk here, above the full depth.
    if (n.IsLeaf) {
      AddToLeaf(n, r, g, b);
      return &n;
    }
    const int shift = 7 - level;
    // One bit of each channel, highest first, picks the child. For r 200, g 100, b 50 level 0
    // reads 1, 0, 0 and takes child 4; level 1 reads 1, 1, 0 and takes child 6.
    const int index = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
    current = &n.Child[index];
    ++level;
  }
}

}  // namespace

// ---- TOctreeNode

TOctreeNode::TOctreeNode(int32_t level, int32_t colorBits, int32_t& leafCount,
                         TReducibleNodes& reducibleNodes) {
  IsLeaf = level == colorBits;
  if (IsLeaf) {
    ++leafCount;
    return;
  }
  TREL_COLORS_ASSERT(level >= 0 && level < static_cast<int32_t>(reducibleNodes.size()));
  // Interior nodes are pushed at the head of their level's list, so ReduceTree meets the newest
  // first. The list only borrows them; the parent's Child slot or the root pointer owns them.
  Next = reducibleNodes[level];
  reducibleNodes[level] = this;
}

TOctreeNode::~TOctreeNode() = default;

// ---- TColorQuantizer

TColorQuantizer::TColorQuantizer(int32_t maxColors, int32_t colorBits)
    : FMaxColors(maxColors < 1 ? 1 : maxColors), FColorBits(colorBits) {
  // The colour limit is raised to at least 1 because a tree cannot shrink below one leaf, and the
  // loops that reduce until the count fits would not end.
  TREL_COLORS_ASSERT(colorBits >= 0 && colorBits <= 8);
}

TColorQuantizer::~TColorQuantizer() = default;

void TColorQuantizer::AddColor(std::unique_ptr<TOctreeNode>& node, uint8_t r, uint8_t g, uint8_t b,
                               int32_t colorBits, int32_t level, int32_t& leafCount,
                               TReducibleNodes& reducibleNodes) {
  // Levels run 0..colorBits; the masks exist for levels 0..7 only.
  TREL_COLORS_ASSERT(colorBits >= 0 && colorBits <= 8 && level >= 0 && level <= colorBits);
  AddColorAt(node, r, g, b, colorBits, level, leafCount, reducibleNodes);
}

void TColorQuantizer::ReduceTree(int32_t colorBits, int32_t& leafCount,
                                 TReducibleNodes& reducibleNodes) {
  // Starts at the deepest level that can hold interior nodes. With 0 colour bits the root is
  // itself a leaf and the level is -1.
  int32_t level = std::min<int32_t>(colorBits - 1, static_cast<int32_t>(reducibleNodes.size()) - 1);
  if (level < 0) return;
  while (level > 0 && reducibleNodes[level] == nullptr) --level;
  // No deeper list holds a node, so this node's children are all leaves. Their sums are therefore
  // complete, and freeing them leaves no dangling entry in the lists.
  TOctreeNode* node = reducibleNodes[level];
  if (node == nullptr) return;  // the tree is a single leaf: nothing left to merge
  reducibleNodes[level] = node->Next;
  node->Next = nullptr;

  int64_t pixels = 0, red = 0, green = 0, blue = 0;
  int32_t children = 0;
  for (auto& child : node->Child) {
    if (!child) continue;
    pixels += child->PixelCount;
    red += child->RedSum;
    green += child->GreenSum;
    blue += child->BlueSum;
    ++children;
    child.reset();
  }
  node->IsLeaf = true;
  node->PixelCount = pixels;
  node->RedSum = red;
  node->GreenSum = green;
  node->BlueSum = blue;
  // The children go and the node becomes one leaf: three children lower the count by 2, a single
  // child by 0. One call may thus free no room, which is why callers loop.
  leafCount -= children - 1;
}

void TColorQuantizer::GetPaletteColors(const TOctreeNode* node, std::vector<RGBQUAD>& colorTable,
                                       int32_t& index) const {
  if (!node) return;
  if (node->IsLeaf) {
    if (index >= static_cast<int32_t>(colorTable.size())) colorTable.resize(index + 1);
    RGBQUAD& entry = colorTable[index];
    entry = RGBQUAD{};
    if (node->PixelCount > 0) {  // only a leaf made by hand can be empty
      // The average rounds down: a sum of 7 over 2 pixels gives 3.
      entry.rgbRed = static_cast<uint8_t>(node->RedSum / node->PixelCount);
      entry.rgbGreen = static_cast<uint8_t>(node->GreenSum / node->PixelCount);
      entry.rgbBlue = static_cast<uint8_t>(node->BlueSum / node->PixelCount);
    }
    ++index;
    return;
  }
  for (const auto& child : node->Child) GetPaletteColors(child.get(), colorTable, index);
}

void TColorQuantizer::DeleteTree(std::unique_ptr<TOctreeNode>& node) {
  node.reset();  // children first: each node frees its own
}

void TColorQuantizer::GetColorTable(std::vector<RGBQUAD>& colorTable) const {
  // Grows the table but does not shrink it: entries past the leaf count keep their old content, so
  // OptimizedPalette also stops at LeafCount.
  if (static_cast<int32_t>(colorTable.size()) < FLeafCount) colorTable.resize(FLeafCount);
  int32_t index = 0;
  GetPaletteColors(FTree.get(), colorTable, index);
}

void TColorQuantizer::AddPixel(uint8_t r, uint8_t g, uint8_t b) {
  AddColorAt(FTree, r, g, b, FColorBits, 0, FLeafCount, FReducibleNodes);
  while (FLeafCount > FMaxColors) ReduceTree(FColorBits, FLeafCount, FReducibleNodes);
}

void TColorQuantizer::ProcessImage(const TBitmap* bitmap) {
  if (bitmap == nullptr) return;
  TREL_COLORS_ASSERT(bitmap->Width() < kMaxQuantizerSide && bitmap->Height() < kMaxQuantizerSide);
  const int bits = BitsPerPixel(bitmap->PixelFormat());
  const int32_t w = bitmap->Width();
  if (bits == 1 || bits == 4 || bits == 8) {
    for (int32_t y = bitmap->Height() - 1; y >= 0; --y)
      for (int32_t x = 0; x < w; ++x) {
        const TColor c = bitmap->GetPixelColor(x, y);
        AddPixel(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    return;
  }
  if (bits != 24) return;  // 16- and 32-bit images add nothing

  // Consecutive pixels of the same group reach the same leaf as long as no reduction
  // changed the tree, so the leaf of the last group is remembered.
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - FColorBits));
  // Keys use 24 bits, so this value matches no pixel; a match therefore implies that lastLeaf is
  // set.
  constexpr uint32_t kNoKey = 0xFFFFFFFF;
  uint32_t lastKey = kNoKey;
  TOctreeNode* lastLeaf = nullptr;
  for (int32_t y = bitmap->Height() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const TRGBTriple*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t r = row[x].rgbtRed, g = row[x].rgbtGreen, b = row[x].rgbtBlue;
      // With 5 colour bits the mask is 0xF8, so reds 200 to 207 share a key, just as they share a
      // path in the tree.
      const uint32_t key = (uint32_t{uint8_t(r & mask)} << 16) |
                           (uint32_t{uint8_t(g & mask)} << 8) | uint8_t(b & mask);
      if (key == lastKey) {
        AddToLeaf(*lastLeaf, r, g, b);
        continue;
      }
      TOctreeNode* leaf = AddColorAt(FTree, r, g, b, FColorBits, 0, FLeafCount, FReducibleNodes);
      if (FLeafCount > FMaxColors) {
        while (FLeafCount > FMaxColors) ReduceTree(FColorBits, FLeafCount, FReducibleNodes);
        // ReduceTree may have freed the leaf just returned, so it must not be reused; the next
        // pixel walks from the root again.
        lastKey = kNoKey;
      } else {
        lastKey = key;
        lastLeaf = leaf;
      }
    }
  }
}

}  // namespace trel
