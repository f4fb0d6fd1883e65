// Logical palettes as shared handles, the system palette and the default palettes.
#include <trel/platform/palettes.h>

#include <algorithm>

namespace trel {

const std::vector<TPaletteEntry>& HPALETTE::Entries() const {
  static const std::vector<TPaletteEntry> kNone;
  return FEntries ? *FEntries : kNone;
}

HPALETTE CreatePalette(const TLogPalette& logPalette) {
  HPALETTE palette;
  if (logPalette.palNumEntries == 0 || logPalette.palNumEntries > kMaxPaletteEntries)
    return palette;
  palette.FEntries = std::make_shared<std::vector<TPaletteEntry>>(
      logPalette.palPalEntry, logPalette.palPalEntry + logPalette.palNumEntries);
  return palette;
}

HPALETTE CreatePaletteFromEntries(const std::vector<TPaletteEntry>& entries) {
  TLogPalette log;
  log.palNumEntries = static_cast<uint16_t>(std::min<size_t>(entries.size(), kMaxPaletteEntries));
  std::copy_n(entries.begin(), log.palNumEntries, log.palPalEntry);
  return CreatePalette(log);
}

bool DeleteObject(HPALETTE palette) {
  return static_cast<bool>(palette);
}

namespace {

// Number of entries from start that a transfer of count entries may touch.
uint32_t Span(uint32_t size, uint32_t start, uint32_t count) {
  return start >= size ? 0 : std::min(count, size - start);
}

}  // namespace

uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count,
                           TPaletteEntry* entries) {
  const std::vector<TPaletteEntry>& all = palette.Entries();
  if (!entries) return static_cast<uint32_t>(all.size());
  uint32_t n = Span(static_cast<uint32_t>(all.size()), start, count);
  std::copy_n(all.begin() + start, n, entries);
  return n;
}

uint32_t SetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count,
                           const TPaletteEntry* entries) {
  if (!palette || !entries) return 0;
  std::vector<TPaletteEntry>& all = *palette.FEntries;
  uint32_t n = Span(static_cast<uint32_t>(all.size()), start, count);
  std::copy_n(entries, n, all.begin() + start);
  return n;
}

HPALETTE CopyPalette(HPALETTE palette) {
  if (!palette) return HPALETTE();
  return CreatePaletteFromEntries(palette.Entries());
}

const std::vector<TPaletteEntry>& StaticColors() {
  static const std::vector<TPaletteEntry> kColors = {
      // entries 0-9
      {0x00, 0x00, 0x00, 0},  // black
      {0x80, 0x00, 0x00, 0},  // dark red
      {0x00, 0x80, 0x00, 0},  // dark green
      {0x80, 0x80, 0x00, 0},  // dark yellow
      {0x00, 0x00, 0x80, 0},  // dark blue
      {0x80, 0x00, 0x80, 0},  // dark magenta
      {0x00, 0x80, 0x80, 0},  // dark cyan
      {0xC0, 0xC0, 0xC0, 0},  // light grey
      {0xC0, 0xDC, 0xC0, 0},  // money green
      {0xA6, 0xCA, 0xF0, 0},  // sky blue
      // entries 246-255
      {0xFF, 0xFB, 0xF0, 0},  // cream
      {0xA0, 0xA0, 0xA4, 0},  // medium grey
      {0x80, 0x80, 0x80, 0},  // dark grey
      {0xFF, 0x00, 0x00, 0},  // red
      {0x00, 0xFF, 0x00, 0},  // green
      {0xFF, 0xFF, 0x00, 0},  // yellow
      {0x00, 0x00, 0xFF, 0},  // blue
      {0xFF, 0x00, 0xFF, 0},  // magenta
      {0x00, 0xFF, 0xFF, 0},  // cyan
      {0xFF, 0xFF, 0xFF, 0},  // white
  };
  return kColors;
}

std::vector<TPaletteEntry> SystemPaletteEntries() {
  std::vector<TPaletteEntry> entries(kMaxPaletteEntries);
  const std::vector<TPaletteEntry>& statics = StaticColors();
  std::copy_n(statics.begin(), 10, entries.begin());
  std::copy_n(statics.begin() + 10, 10, entries.begin() + 246);
  return entries;
}

namespace {

std::vector<TPaletteEntry> MakeEightBitPalette() {
  std::vector<TPaletteEntry> entries = SystemPaletteEntries();
  // Entries 10-225: the 6x6x6 cube, red slowest, with levels 0, 51, ..., 255.
  int index = 10;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries[index++] = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                            static_cast<uint8_t>(b * 51), 0};
  // Entries 226-245: greys strictly between black and white, 255 * k / 21 rounded.
  for (int k = 1; k <= 20; ++k) {
    uint8_t v = static_cast<uint8_t>((255 * k + 10) / 21);
    entries[index++] = {v, v, v, 0};
  }
  return entries;
}

}  // namespace

const std::vector<TPaletteEntry>& DefaultPaletteEntries(int bitsPerPixel) {
  static const std::vector<TPaletteEntry> kOneBit = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}};
  static const std::vector<TPaletteEntry> kFourBit = {
      {0x00, 0x00, 0x00, 0},  // black
      {0x80, 0x00, 0x00, 0},  // maroon
      {0x00, 0x80, 0x00, 0},  // green
      {0x80, 0x80, 0x00, 0},  // olive
      {0x00, 0x00, 0x80, 0},  // navy
      {0x80, 0x00, 0x80, 0},  // purple
      {0x00, 0x80, 0x80, 0},  // teal
      {0x80, 0x80, 0x80, 0},  // grey
      {0xC0, 0xC0, 0xC0, 0},  // silver
      {0xFF, 0x00, 0x00, 0},  // red
      {0x00, 0xFF, 0x00, 0},  // lime
      {0xFF, 0xFF, 0x00, 0},  // yellow
      {0x00, 0x00, 0xFF, 0},  // blue
      {0xFF, 0x00, 0xFF, 0},  // fuchsia
      {0x00, 0xFF, 0xFF, 0},  // aqua
      {0xFF, 0xFF, 0xFF, 0},  // white
  };
  static const std::vector<TPaletteEntry> kEightBit = MakeEightBitPalette();
  static const std::vector<TPaletteEntry> kNone;
  switch (bitsPerPixel) {
    case 1:
      return kOneBit;
    case 4:
      return kFourBit;
    case 8:
      return kEightBit;
    default:
      return kNone;
  }
}

}  // namespace trel
