// Palette makers, palette files, palette helpers and the display queries.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <trel/colors/trel_colors.h>

namespace trel {

thread_local int32_t PaletteColorCount = 0;

const std::array<TPaletteRGB, 16> stdPalette = {{{0, 0, 0},
                                                 {0, 0, 32},
                                                 {0, 32, 0},
                                                 {0, 32, 32},
                                                 {32, 0, 0},
                                                 {32, 0, 32},
                                                 {32, 32, 0},
                                                 {42, 42, 42},
                                                 {21, 21, 21},
                                                 {0, 0, 63},
                                                 {0, 63, 0},
                                                 {0, 63, 63},
                                                 {63, 0, 0},
                                                 {63, 0, 63},
                                                 {63, 63, 0},
                                                 {63, 63, 63}}};

namespace {

// The first and last of the 236 entries a palette of the display may change.
constexpr int kFirstFree = 10;
constexpr int kLastFree = 245;
constexpr int kFreeEntries = kLastFree - kFirstFree + 1;

// A logical palette of 256 entries that starts as the system palette.
TMaxLogPalette SystemLogPalette() {
  TMaxLogPalette palette;
  palette.palVersion = 0x300;
  palette.palNumEntries = kMaxPaletteEntries;
  const std::vector<TPaletteEntry> system = SystemPaletteEntries();
  for (int i = 0; i < kMaxPaletteEntries && i < static_cast<int>(system.size()); ++i)
    palette.palPalEntry[i] = system[i];
  return palette;
}

// x * y / z rounded to nearest, halves up (non-negative operands).
int32_t MulDiv(int32_t x, int32_t y, int32_t z) {
  return static_cast<int32_t>((int64_t{x} * y + z / 2) / z);
}

HPALETTE OptimizedPalette(TColorQuantizer& quantizer) {
  TMaxLogPalette palette = SystemLogPalette();
  std::vector<RGBQUAD> table(kFreeEntries);
  quantizer.GetColorTable(table);
  for (int i = 0; i < kFreeEntries && i < quantizer.LeafCount(); ++i)
    palette.palPalEntry[kFirstFree + i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue,
                                           table[i].rgbReserved};
  return CreatePalette(palette);
}

// ---- palette text files

// Lines of a text file, read one at a time. Line ends are LF or CR LF; a line of
// kMaxLine bytes or more is refused, so a hostile file costs bounded memory.
class TPaletteTextReader {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;

  // Only a regular file: a pipe or a device would make the reader wait forever.
  explicit TPaletteTextReader(const std::string& fileName) : FName(fileName) {
    std::string error;
    int descriptor = OpenRegularFileForReading(fileName, error);
    if (descriptor >= 0) FFile = fdopen(descriptor, "rb");
    if (descriptor >= 0 && !FFile) {
      error = std::strerror(errno);
      close(descriptor);
    }
    if (!FFile) throw EInOutError("Cannot open file \"" + fileName + "\": " + error);
  }
  ~TPaletteTextReader() { std::fclose(FFile); }
  TPaletteTextReader(const TPaletteTextReader&) = delete;
  TPaletteTextReader& operator=(const TPaletteTextReader&) = delete;

  // False at the end of the file.
  bool ReadLine(std::string& line) {
    line.clear();
    int c = std::fgetc(FFile);
    if (c == EOF) {
      if (std::ferror(FFile)) throw EInOutError("Read error in file \"" + FName + "\"");
      return false;
    }
    while (c != EOF && c != '\n') {
      if (line.size() + 1 >= kMaxLine) throw EInOutError("Line too long in file \"" + FName + "\"");
      line.push_back(static_cast<char>(c));
      c = std::fgetc(FFile);
    }
    if (c == EOF && std::ferror(FFile)) throw EInOutError("Read error in file \"" + FName + "\"");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // The next line; EInOutError "Read beyond end of file" when there is none.
  std::string RequireLine() {
    std::string line;
    if (!ReadLine(line)) throw EInOutError("Read beyond end of file");
    return line;
  }

 private:
  std::FILE* FFile = nullptr;
  std::string FName;
};

bool IsBlankChar(char c) {
  return c == ' ' || c == '\t';
}

// Reads the integer that starts after blanks at pos, as a text file's number input
// does: the token runs to the next blank, must be a valid integer, and pos moves past it.
// EInOutError "Invalid numeric input" otherwise (also when the line has no more numbers).
int32_t ReadNumber(const std::string& line, size_t& pos) {
  while (pos < line.size() && IsBlankChar(line[pos])) ++pos;
  size_t end = pos;
  while (end < line.size() && !IsBlankChar(line[end])) ++end;
  int32_t value = 0;
  if (end == pos || !TryStrToInt(line.substr(pos, end - pos), value))
    throw EInOutError("Invalid numeric input");
  pos = end;
  return value;
}

TPaletteEntry EntryOf(int32_t r, int32_t g, int32_t b, uint8_t flags) {
  // Each value's low byte.
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), flags};
}

}  // namespace

HPALETTE CreateOptimizedPaletteforSingleBitmap(const TBitmap& bitmap, int32_t colorBits) {
  TColorQuantizer quantizer(kFreeEntries, colorBits);
  quantizer.ProcessImage(&bitmap);
  return OptimizedPalette(quantizer);
}

HPALETTE CreateOptimizedPaletteforManyBitmaps(const TGetBitmapCallback& callback,
                                              int32_t colorBits) {
  TColorQuantizer quantizer(kFreeEntries, colorBits);
  if (callback) {
    for (int32_t counter = 1;; ++counter) {
      bool use = false;
      TBitmap* bitmap = nullptr;
      callback(counter, use, bitmap);
      if (bitmap == nullptr) break;
      if (use) quantizer.ProcessImage(bitmap);
    }
  }
  return OptimizedPalette(quantizer);
}

HPALETTE GetGradientPalette(const bool red, const bool green, const bool blue) {
  TMaxLogPalette palette = SystemLogPalette();
  for (int i = 0; i < kFreeEntries; ++i) {
    const uint8_t v = static_cast<uint8_t>(MulDiv(i, 255, kFreeEntries - 1));
    palette.palPalEntry[kFirstFree + i] = {red ? v : uint8_t{0}, green ? v : uint8_t{0},
                                           blue ? v : uint8_t{0}, PC_RESERVED};
  }
  return CreatePalette(palette);
}

HPALETTE GetDesktopPalette() {
  // A display without palette support reports no system palette entries.
  if (!IsPaletteDevice()) return HPALETTE();
  return CreatePalette(SystemLogPalette());
}

HPALETTE LoadOptimizedPalette() {
  TMaxLogPalette palette = SystemLogPalette();
  for (int i = kFirstFree; i <= kLastFree; ++i)
    palette.palPalEntry[i] = {optPal[i][0], optPal[i][1], optPal[i][2], 0};
  return CreatePalette(palette);
}

HPALETTE ReadAndCreatePaletteFromFractIntFile(const std::string& fileName) {
  TPaletteTextReader reader(fileName);
  std::string line = reader.RequireLine();
  size_t pos = 0;
  int32_t n = ReadNumber(line, pos);
  if (n < 1) throw EConvertError("'" + IntToStr(n) + "' is not a valid number of colors");
  if (n > kFreeEntries) n = kFreeEntries;
  PaletteColorCount = n;

  TMaxLogPalette palette = SystemLogPalette();
  for (int32_t k = 0; k < n; ++k) {
    line = reader.RequireLine();
    pos = 0;
    const int32_t r = ReadNumber(line, pos);
    const int32_t g = ReadNumber(line, pos);
    const int32_t b = ReadNumber(line, pos);
    palette.palPalEntry[kFirstFree + k] = EntryOf(r, g, b, PC_RESERVED);
  }
  // Fewer colours than room: repeat them up to the last free entry.
  for (int32_t i = n; i < kFreeEntries; ++i)
    palette.palPalEntry[kFirstFree + i] = palette.palPalEntry[kFirstFree + i - n];
  return CreatePalette(palette);
}

HPALETTE ReadPaletteFromFile(const std::string& fileName) {
  TPaletteTextReader reader(fileName);
  for (int i = 0; i < 3; ++i) reader.RequireLine();
  TMaxLogPalette palette;
  palette.palVersion = 0x300;
  palette.palNumEntries = kMaxPaletteEntries;
  std::string line;
  for (int k = 0; k < kMaxPaletteEntries && reader.ReadLine(line); ++k) {
    // Red, green and blue separated by single blanks; the conversion is strict.
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos)
      throw EConvertError("'" + line + "' is not a valid color line");
    const int32_t r = StrToInt(line.substr(0, first));
    const int32_t g = StrToInt(line.substr(first + 1, second - first - 1));
    const int32_t b = StrToInt(line.substr(second + 1));
    palette.palPalEntry[k] = EntryOf(r, g, b, 0);
  }
  return CreatePalette(palette);
}

// ---- palette records

void MakeGreyPalette(TMaxLogPalette& palette) {
  palette.palVersion = 0x300;
  palette.palNumEntries = kMaxPaletteEntries;
  for (int i = 0; i < kMaxPaletteEntries; ++i) {
    const uint8_t g = static_cast<uint8_t>(i * 63 / 255);
    palette.palPalEntry[i] = {g, g, g, 0};
  }
}

void MakeStandardPalette(TMaxLogPalette& palette) {
  palette.palVersion = 0x300;
  palette.palNumEntries = kMaxPaletteEntries;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 4; ++k)
        palette.palPalEntry[32 * i + 4 * j + k] = {static_cast<uint8_t>((i + 1) * 8 - 1),
                                                   static_cast<uint8_t>((j + 1) * 8 - 1),
                                                   static_cast<uint8_t>((k + 1) * 16 - 1), 0};
}

void PaletteDefaults(TPaletteEntry (&entries)[kMaxPaletteEntries]) {
  for (size_t i = 0; i < stdPalette.size(); ++i) {
    entries[i].peRed = stdPalette[i][0];
    entries[i].peGreen = stdPalette[i][1];
    entries[i].peBlue = stdPalette[i][2];
  }
}

// ---- helpers

void LogicalPaletteToRGBQuad(const uint16_t start, const uint16_t count,
                             const TPaletteEntry* entries, size_t entryCount, RGBQUAD* table,
                             size_t tableCount) {
  const size_t end = std::min({size_t{start} + count, entryCount, tableCount});
  for (size_t k = start; k < end; ++k)
    table[k] = {entries[k].peBlue, entries[k].peGreen, entries[k].peRed, entries[k].peFlags};
}

void ApplyPaletteToDC(HDC dc, HPALETTE palette) {
  if (!palette) return;
  SelectPalette(dc, palette, false);
  RealizePalette(dc);
}

void ApplyPaletteToGraphic(HPALETTE palette, TGraphic& graphic, bool /*flag*/,
                           TPixelFormat format) {
  if (!palette) return;
  auto* bitmap = dynamic_cast<TBitmap*>(&graphic);
  if (bitmap == nullptr) return;  // only bitmaps carry a palette
  bitmap->SetPixelFormat(format);
  DeleteObject(bitmap->ReleasePalette());
  bitmap->SetPalette(CopyPalette(palette));
  // The canvas draws straight into the bitmap's pixels: nothing to refresh.
}

void WMQueryNewPalette(HDC dc, HPALETTE palette, TMessage& message) {
  const HPALETTE previous = SelectPalette(dc, palette, false);
  message.Result = static_cast<intptr_t>(RealizePalette(dc));
  SelectPalette(dc, previous, false);
}

void WMPaletteChanged(HDC dc, HWND ownWindow, HPALETTE palette, TMessage& message) {
  if (message.WParam == ownWindow) {
    message.Result = 0;
    return;
  }
  const HPALETTE previous = SelectPalette(dc, palette, true);
  RealizePalette(dc);
  // Updating the device's colours from the new system palette is a no-op on a display
  // without palettes.
  SelectPalette(dc, previous, true);
  message.Result = 1;
}

// ---- display

bool IsPaletteDevice() {
  // Palettes exist on displays of at most 8 bits per pixel; the screen is true colour.
  return kScreenBitsPerPixel * kScreenPlanes <= 8;
}

int32_t GetPixelDepth() {
  return kScreenBitsPerPixel;
}

int32_t ColorDepthFor(int32_t planes, int32_t bitsPerPixel) {
  const int64_t bits = int64_t{planes} * bitsPerPixel;
  if (bits < 0) return 0;
  if (bits >= 31) return INT32_MAX;
  return static_cast<int32_t>(int64_t{1} << bits);
}

int32_t GetColorDepth() {
  return ColorDepthFor(kScreenPlanes, kScreenBitsPerPixel);
}

}  // namespace trel
