// The preset filters, the multipass presets, the combine names and the reference codes
// that identify presets inside multipass filters and their files.
#include <algorithm>
#include <cctype>
#include <initializer_list>

#include <trel/effects/trel_effects.h>

namespace trel {

namespace {

constexpr void CopyName(char* field, size_t capacity, const char* name) {
  // Stops one byte short of the capacity and writes no terminator itself, so the field must be
  // zeroed beforehand. The callers ensure that by starting from a value-initialised filter.
  for (size_t i = 0; name[i] != 0 && i + 1 < capacity; ++i) field[i] = name[i];
}

// A linear preset; active lists the centre (2 size + 1) square row by row.
constexpr TLinearFilter Linear(const char* name, uint8_t size, int32_t divisor, int32_t bias,
                               std::initializer_list<int32_t> active) {
  TLinearFilter filter{};
  filter.Kind = 1;
  filter.Size = size;
  filter.Divisor = divisor;
  filter.Bias = bias;
  const int32_t n = 2 * size + 1;
  // The matrix is always 7 wide, and smaller kernels sit in its middle: size 1 gives n = 3 and a
  // margin of 2, size 3 gives n = 7 and a margin of 0.
  const int32_t margin = 3 - size;
  int32_t i = 0;
  for (int32_t weight : active) {
    // For size 1, the sixth weight (i = 5) goes to row 5 / 3 + 2 = 3 and column 5 % 3 + 2 = 4,
    // entry 25, just right of the centre at 24. The list must hold exactly n * n weights: a tenth
    // one would land in the row below the square.
    filter.Matrix[7 * (i / n + margin) + i % n + margin] = weight;
    ++i;
  }
  CopyName(filter.Name, sizeof filter.Name, name);
  return filter;
}

// A rank preset: kind 0, size 0 and all numbers zero.
constexpr TLinearFilter Static(const char* name) {
  // Value initialisation supplies the zeros, including the bytes after the name that terminate it.
  TLinearFilter filter{};
  CopyName(filter.Name, sizeof filter.Name, name);
  return filter;
}

// The fixed reference code of each preset, in table order.
constexpr std::array<TFilterReference, 32> kReferenceCodes = {
    0x0048D6C4, 0x0048E3E4, 0x0048E534, 0x0048D184, 0x0048CC44, 0x0048CD94, 0x0048CEE4, 0x0048D034,
    0x0048E684, 0x0048D814, 0x0048D964, 0x0048DAB4, 0x0048D2D4, 0x0048D424, 0x0048ED14, 0x0048E7D4,
    0x0048E924, 0x00489E4C, 0x00489F9C, 0x00489CFC, 0x0048D574, 0x0048DC04, 0x0048DEA4, 0x0048DFF4,
    0x0048E144, 0x0048EA74, 0x0048EBC4, 0x0048E294, 0x0048DD54, 0x0048EE64, 0x0048EFB4, 0x00489BAC};

constexpr TMultipassFilter Multipass(const char* name, std::array<int32_t, 4> passes,
                                     std::array<uint8_t, 3> functions) {
  TMultipassFilter filter{};
  filter.Kind = 2;
  // Passes are given as positions in the preset table but stored as reference codes, so 16 becomes
  // 0x0048E924. The presets are built at compile time, where a position outside the table fails to
  // compile.
  for (int i = 0; i < 4; ++i) filter.Filters[i] = kReferenceCodes[passes[i]];
  for (int i = 0; i < 3; ++i) filter.Functions[i] = functions[i];
  CopyName(filter.Name, sizeof filter.Name, name);
  return filter;
}

template <size_t N>
std::string BoundedName(const char (&field)[N]) {
  // The search is limited to N characters, so a field filled to its last byte without a terminator
  // is still read only within its bounds.
  return std::string(field, std::find(field, field + N, '\0'));
}

template <size_t N>
void StoreName(char (&field)[N], const std::string& name) {
  // Clearing the whole field first removes the tail of a longer previous name and provides the
  // terminator. At most N - 1 characters are then copied, so a longer name is cut without notice.
  std::fill(field, field + N, '\0');
  std::copy_n(name.begin(), std::min(name.size(), N - 1), field);
}

}  // namespace

// The order is binding: entry i belongs to kReferenceCodes[i], and the multipass presets below
// name their passes by position, so an entry cannot be moved or inserted alone. In the blur
// entries the divisor matches the sum of the weights; for "Blur", 1 + 2 + 1 + 2 + 4 + 2 + 1 + 2 +
// 1 = 16. constinit makes the table ready before any dynamic initialisation runs.
constinit const std::array<TLinearFilter, 32> DefaultFilters = {
    Linear("Average (Blur linear)", 1, 9, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1}),
    Linear("Edges strong (Edge detect linear)", 1, 1, 0, {1, 3, 1, 3, -16, 3, 1, 3, 1}),
    Linear("Edges weak (Edge detect linear)", 1, 1, 0, {0, 1, 0, 1, -4, 1, 0, 1, 0}),
    Linear("Edge enhance (Sharpen linear)", 1, 4, 0, {-1, -2, -1, -2, 16, -2, -1, -2, -1}),
    Linear("Emboss color (Effects linear)", 1, 1, 0, {-1, -1, -1, 0, 1, 0, 1, 1, 1}),
    Linear("Emboss light (Effects linear)", 1, 1, 192, {0, -1, 0, 0, 0, 0, 0, 1, 0}),
    Linear("Emboss medium (Effects linear)", 1, 1, 192, {-1, -2, -1, 0, 0, 0, 1, 2, 1}),
    Linear("Emboss Dark (Effects linear)", 1, 1, 128, {-1, -2, -1, 0, 0, 0, 1, 2, 1}),
    Linear("Etch (Effects linear)", 1, 1, 240, {-6, 2, -6, -1, 32, -1, -6, -2, -6}),
    Linear("Blur (Blur linear)", 1, 16, 0, {1, 2, 1, 2, 4, 2, 1, 2, 1}),
    Linear("Blur softly (Blur linear)", 1, 32, 0, {1, 3, 1, 3, 16, 3, 1, 3, 1}),
    Linear("Blur more (Blur linear)", 2, 64, 0,
           {0, 1, 2, 1, 0, 1, 4, 6, 4, 1, 2, 6, 8, 6, 2, 1, 4, 6, 4, 1, 0, 1, 2, 1, 0}),
    Linear("Blur Bartlett (Blur linear)", 3, 256, 0,
           {1,  2, 3, 4, 3, 2, 1,  2, 4, 6, 8, 6, 4, 2, 3, 6, 9, 12, 9, 6, 3, 4, 8, 12, 16,
            12, 8, 4, 3, 6, 9, 12, 9, 6, 3, 2, 4, 6, 8, 6, 4, 2, 1,  2, 3, 4, 3, 2, 1}),
    Linear("Blur Gaussian (Blur linear)", 3, 999, 0,
           {1,  4,  8,  10, 8,  4,  1,  4,  12, 25, 29, 25, 12, 4,  8,  25, 49,
            58, 49, 25, 8,  10, 29, 58, 67, 58, 29, 10, 8,  25, 49, 58, 49, 25,
            8,  4,  12, 25, 29, 25, 12, 4,  1,  4,  8,  10, 8,  4,  1}),
    Linear("Glow (Effects linear)", 3, 8, 0,
           {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 1, 0, 0, 2, 0, 0, 0, 2, 0, 0, 2, 0, -20,
            0, 2, 0, 0, 2, 0, 0, 0, 2, 0, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}),
    Linear("Laplacian horz./vert. (Edge detect linear)", 1, 1, 0, {0, -1, 0, -1, 4, -1, 0, -1, 0}),
    Linear("Laplacian omnidir. (Edge detect linear)", 1, 1, 0, {-1, -1, -1, -1, 8, -1, -1, -1, -1}),
    Static("Maximum (Static)"),
    Static("Minimum (Static)"),
    Static("Median (Static)"),
    Linear("Negative (Effects linear)", 1, 1, 255, {0, 0, 0, 0, -1, 0, 0, 0, 0}),
    Linear("Prewitt (Edge detect linear)", 1, 1, 0, {1, 1, 1, 1, -2, 1, -1, -1, -1}),
    Linear("Sharpen (Sharpen linear)", 1, 8, 0, {-1, -1, -1, -1, 16, -1, -1, -1, -1}),
    Linear("Sharpen more (Sharpen linear)", 1, 4, 0, {-1, -1, -1, -1, 12, -1, -1, -1, -1}),
    Linear("Sharpen less (Sharpen linear)", 1, 16, 0, {-1, -1, -1, -1, 24, -1, -1, -1, -1}),
    Linear("Sharpen directional (Sharpen linear)", 1, 10, 0, {-3, -3, -3, 0, 16, 0, 1, 1, 1}),
    Linear("Sobel pass (Edge detect linear)", 1, 1, 0, {1, 2, 1, 0, 0, 0, -1, -2, -1}),
    Linear("Unsharp mask (Sharpen linear)", 1, 4, 0, {-1, -2, -1, -2, 16, -2, -1, -2, -1}),
    Linear("Trace contour (Edge detect linear)", 1, 1, 240, {-6, -2, -6, -1, 32, -1, -6, -2, -6}),
    Linear("Waggle (Effects linear)", 3, 3, 0,
           {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}),
    Linear("Pattern (Edge detect linear)", 2, 1, 0,
           {0,  -4, -9, -4,  0,  -4,  -24, -1, -24, -4, -9, -1, 168,
            -1, -9, -4, -24, -1, -24, -4,  0,  -4,  -9, -4, 0}),
    Linear("Null (Linear)", 1, 1, 0, {0, 0, 0, 0, 1, 0, 0, 0, 0}),
};

// Positions 16 and 20 are the omnidirectional Laplacian and the negative, and 30 is the pattern
// filter. Slots without a filter of their own hold the null filter's code rather than zero, so
// each of the four resolves to a preset.
constinit const std::array<TMultipassFilter, 2> DefaultMultipassFilters = {
    Multipass("Laplacian Negative", {16, 20, kNullFilterIndex, kNullFilterIndex}, {0, 0, 0}),
    Multipass("Church Pattern", {kNullFilterIndex, 30, kNullFilterIndex, kNullFilterIndex},
              {10, 0, 0}),
};

constinit const std::array<const char*, 11> ArithmeticNames = {
    "None",     "Add",        "Substract", "Multiply",   "Divide", "Darkest",
    "Lightest", "Difference", "Binary Or", "Binary And", "Average"};

TFilterReference FilterReference(int32_t index) {
  // A negative or too large index yields the null filter's code, so the result is always one that
  // FilterReferenceIndex can find.
  if (index < 0 || index >= static_cast<int32_t>(kReferenceCodes.size())) index = kNullFilterIndex;
  return kReferenceCodes[index];
}

int32_t FilterReferenceIndex(TFilterReference code) {
  // The codes are not sorted, so the search is linear. They are all different, which makes this
  // the exact inverse of FilterReference for valid indices.
  auto found = std::find(kReferenceCodes.begin(), kReferenceCodes.end(), code);
  // An unknown code is reported as -1 instead of being mapped to the null filter, so a caller can
  // tell the two apart.
  return found == kReferenceCodes.end() ? -1
                                        : static_cast<int32_t>(found - kReferenceCodes.begin());
}

const TLinearFilter& ResolveFilterReference(TFilterReference code) {
  const int32_t index = FilterReferenceIndex(code);
  // Here an unknown code does fall back to the null preset. The reference points into the static
  // table and stays valid for the whole program.
  return DefaultFilters[index < 0 ? kNullFilterIndex : index];
}

std::string FilterName(const TLinearFilter& filter) {
  return BoundedName(filter.Name);
}
std::string FilterName(const TMultipassFilter& filter) {
  return BoundedName(filter.Name);
}
void SetFilterName(TLinearFilter& filter, const std::string& name) {
  StoreName(filter.Name, name);
}
void SetFilterName(TMultipassFilter& filter, const std::string& name) {
  StoreName(filter.Name, name);
}

namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char is required, because std::tolower is undefined for negative values
  // other than EOF, and a plain char above 127 may be negative.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool PresetNameMatches(const std::string& presetName, const std::string& wanted) {
  // The full name, including its group in brackets, matches only with identical case.
  if (presetName == wanted) return true;
  // Otherwise the part before " (" is compared without regard to case: "blur" finds "Blur (Blur
  // linear)" but not "Blur softly (Blur linear)". A name with no bracket, such as the multipass
  // ones, is compared whole, since substr accepts the npos that find returns.
  return Lower(presetName.substr(0, presetName.find(" ("))) == Lower(wanted);
}

template <typename Filter, size_t N>
const Filter* FindByName(const std::array<Filter, N>& presets, const std::string& name) {
  // The first match in table order wins.
  for (const Filter& filter : presets)
    if (PresetNameMatches(FilterName(filter), name)) return &filter;
  // A name that matches nothing gives null, which callers of both public lookups must check for.
  return nullptr;
}

}  // namespace

// The pointer refers to the shared table entry, so it must not be deleted; copy the filter to edit
// it.
const TLinearFilter* FindPresetFilter(const std::string& name) {
  return FindByName(DefaultFilters, name);
}
const TMultipassFilter* FindMultipassPreset(const std::string& name) {
  return FindByName(DefaultMultipassFilters, name);
}

}  // namespace trel
