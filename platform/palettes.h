/// @file
/// Logical palettes and the screen's colour capabilities.
///
/// An HPALETTE is a shared handle: copies refer to the same palette, and the palette
/// lives while any copy does, so deleting a handle that a bitmap still uses, or using a
/// handle after DeleteObject, is harmless. A null handle is "no palette".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// One colour of a logical palette.
struct TPaletteEntry {
  uint8_t peRed = 0;    ///< red
  uint8_t peGreen = 0;  ///< green
  uint8_t peBlue = 0;   ///< blue
  /// PC_RESERVED and kin, or 0
  uint8_t peFlags = 0;
  bool operator==(const TPaletteEntry& other) const {
    return peRed == other.peRed && peGreen == other.peGreen && peBlue == other.peBlue &&
           peFlags == other.peFlags;
  }
  bool operator!=(const TPaletteEntry& other) const { return !(*this == other); }
};

/// @name Palette flags
/// Palette flags of the original platform; stored and returned, never acted on.
///@{
constexpr uint8_t PC_RESERVED = 0x01;    ///< the entry may be animated
constexpr uint8_t PC_EXPLICIT = 0x02;    ///< the entry is an index of the system palette
constexpr uint8_t PC_NOCOLLAPSE = 0x04;  ///< the entry gets a system palette entry of its own
///@}

/// The most entries a palette holds.
constexpr int kMaxPaletteEntries = 256;

/// LOGPALETTE with room for the largest palette (the original's TMaxLogPalette).
struct TLogPalette {
  uint16_t palVersion = 0x300;                         ///< always 0x300
  uint16_t palNumEntries = 0;                          ///< entries used, 1..256
  TPaletteEntry palPalEntry[kMaxPaletteEntries] = {};  ///< the entries
};
/// The original's name of TLogPalette.
using TMaxLogPalette = TLogPalette;

/// A colour-table entry of a device-independent bitmap.
struct TRGBQuad {
  uint8_t rgbBlue = 0;   ///< blue
  uint8_t rgbGreen = 0;  ///< green
  uint8_t rgbRed = 0;    ///< red
  /// 0
  uint8_t rgbReserved = 0;
  bool operator==(const TRGBQuad& other) const {
    return rgbBlue == other.rgbBlue && rgbGreen == other.rgbGreen && rgbRed == other.rgbRed &&
           rgbReserved == other.rgbReserved;
  }
  bool operator!=(const TRGBQuad& other) const { return !(*this == other); }
};
/// The system's name of TRGBQuad.
using RGBQUAD = TRGBQuad;

/// A handle to a logical palette (see the file's description for its sharing rules).
class HPALETTE {
 public:
  /// The null handle.
  HPALETTE() = default;
  /// The null handle, from nullptr.
  HPALETTE(std::nullptr_t) {}  // NOLINT: allows "= 0"-style resets with nullptr
  /// True for a handle that refers to a palette.
  explicit operator bool() const { return FEntries != nullptr; }
  bool operator==(const HPALETTE& other) const { return FEntries == other.FEntries; }
  bool operator==(std::nullptr_t) const { return FEntries == nullptr; }
  bool operator!=(const HPALETTE& other) const { return !(*this == other); }
  bool operator!=(std::nullptr_t) const { return FEntries != nullptr; }
  /// Number of entries, 0 for a null handle.
  uint32_t Count() const { return FEntries ? static_cast<uint32_t>(FEntries->size()) : 0; }
  /// Entries of a valid handle; empty for a null one.
  const std::vector<TPaletteEntry>& Entries() const;

 private:
  friend HPALETTE CreatePalette(const TLogPalette&);
  friend uint32_t SetPaletteEntries(HPALETTE, uint32_t, uint32_t, const TPaletteEntry*);
  std::shared_ptr<std::vector<TPaletteEntry>> FEntries;
};

/// Null when palNumEntries is 0 or above 256.
HPALETTE CreatePalette(const TLogPalette& logPalette);
/// Makes a palette of the given entries (at most 256 are used).
HPALETTE CreatePaletteFromEntries(const std::vector<TPaletteEntry>& entries);
/// Gives up this handle. The palette itself goes when its last user lets go.
bool DeleteObject(HPALETTE palette);
/// Copies up to count entries from start; returns how many were copied. With a null
/// buffer it returns the palette's entry count.
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count,
                           TPaletteEntry* entries);
/// Changes entries in place for every user of the palette; returns how many changed.
uint32_t SetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count,
                           const TPaletteEntry* entries);
/// An independent palette with the same entries (null for a null handle).
HPALETTE CopyPalette(HPALETTE palette);

/// The screen is a true-colour display of 24 bits in one plane, without palette support.
constexpr int kScreenBitsPerPixel = 24;
/// Colour planes of the screen: 1.
constexpr int kScreenPlanes = 1;
/// The 20 static colours: entries 0-9 and then 246-255 of the system palette.
const std::vector<TPaletteEntry>& StaticColors();
/// The system palette: the static colours, entries 10-245 black.
std::vector<TPaletteEntry> SystemPaletteEntries();

/// Default palettes of new palette bitmaps: black and white; the 16 standard colours;
/// the static colours around a 6x6x6 colour cube (entries 10-225, red slowest, levels
/// 0, 51, ..., 255) and 20 greys strictly between black and white (226-245). Empty for
/// other depths.
const std::vector<TPaletteEntry>& DefaultPaletteEntries(int bitsPerPixel);

}  // namespace trel
TREL_API_END
