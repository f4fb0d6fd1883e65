// The effects engine: filters, adjustments, pixel effects and scrambling, called as the
// trel tool calls them.
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include <trel/platform/sysutils.h>
#include "trel_python.h"

namespace trel::python {

namespace {

// Multipass tells which filter is the chosen one: Passes when true, Linear when false. The other
// keeps its empty initial value and must not be run.
struct TChosenFilter {
  bool Multipass = false;
  TLinearFilter Linear{};
  TMultipassFilter Passes{};
};

// Single filters are searched first, so a name known to both lists gives the single one. The
// preset is copied, and the caller may keep it without regard to the library's tables.
TChosenFilter FindPreset(const std::string& name) {
  TChosenFilter chosen;
  if (const TLinearFilter* filter = FindPresetFilter(name)) {
    chosen.Linear = *filter;
    return chosen;
  }
  if (const TMultipassFilter* filter = FindMultipassPreset(name)) {
    chosen.Multipass = true;
    chosen.Passes = *filter;
    return chosen;
  }
  throw py::value_error("preset: no preset filter '" + name + "' (see trel.filters())");
}

// The extension alone decides the kind, in any case of letters, so .FLF is read as linear.
// FilterOp calls this without the GIL, so it must not touch Python objects; py::value_error is a
// plain C++ exception until pybind11 translates it.
TChosenFilter LoadFilterFile(const std::string& path) {
  TChosenFilter chosen;
  std::string ext = LowerCase(ExtractFileExt(path));
  if (ext != ".flf" && ext != ".fmf") throw py::value_error("file: Illegal filter file");
  if (ext == ".flf") {
    LoadLinearFilter(path, chosen.Linear);
  } else {
    chosen.Multipass = true;
    LoadMultipassFilter(path, chosen.Passes);
  }
  return chosen;
}

// Three switches from "101": red (hue), green (saturation), blue (value, lightness).
std::array<bool, 3> ChannelsOf(const std::string& text) {
  // Both tests are needed: "1011" fails on its length, "12a" on its characters.
  if (text.size() != 3 || text.find_first_not_of("01") != std::string::npos)
    throw py::value_error("channels: '" + text + "' is not three digits 0 or 1, like 101");
  // "101" gives true, false, true: the first and third channels are processed and the second is
  // not.
  return {text[0] == '1', text[1] == '1', text[2] == '1'};
}

// Names are matched exactly, so "RGB" is refused.
uint8_t SpaceByName(const std::string& name) {
  if (name == "rgb") return csRGB;
  if (name == "hsv") return csHSV;
  if (name == "hsl") return csHSL;
  throw py::value_error("space: '" + name + "' is not one of rgb|hsv|hsl");
}

// Both bounds are allowed values. The fallback is checked like a given value, so it must lie in
// the range whenever it can be used. With 4, 1, 4, "passes", no value gives 4, and 5 raises
// "passes must be 1..4".
int32_t InRange(const std::optional<int32_t>& value, int32_t fallback, int32_t low, int32_t high,
                const char* what) {
  int32_t chosen = value.value_or(fallback);
  if (chosen < low || chosen > high)
    throw py::value_error(std::string(what) + " must be " + std::to_string(low) + ".." +
                          std::to_string(high));
  return chosen;
}

TBitmapPtr FilterOp(TBitmap& input, const std::optional<std::string>& preset,
                    const std::optional<std::string>& file, const std::optional<int32_t>& passes,
                    const std::optional<int32_t>& size, const std::string& space,
                    const std::string& channels, const py::object& progress) {
  // Equal answers mean both or neither was given, so one comparison refuses both mistakes.
  if (preset.has_value() == file.has_value()) throw py::value_error("give either preset or file");
  // Only the file is read without the GIL, since reading it may block; a preset is just looked up.
  TChosenFilter chosen =
      preset ? FindPreset(*preset) : WithoutGIL([&] { return LoadFilterFile(*file); });
  uint8_t colourSpace = SpaceByName(space);
  std::array<bool, 3> on = ChannelsOf(channels);
  auto destination = std::make_unique<TBitmap>();
  if (chosen.Multipass) {
    // An option that would have no effect is refused rather than ignored.
    if (size) throw py::value_error("size applies to single filters only");
    int32_t count = InRange(passes, 4, 1, 4, "passes");
    // The source is made inside the callback, so converting the input is part of the work that
    // WithProgress runs. The destination is made outside, because it is returned afterwards.
    WithProgress(progress, [&](const TProgressProc& report) {
      TSource source(input, TSource::suAs24Bit);
      ApplyMultipassFilter(source.Get(), *destination, chosen.Passes, count, colourSpace, on[0],
                           on[1], on[2], report);
    });
    return destination;
  }
  // Zero stands for no override and leaves the filter its own kernel size. It is also passed as
  // the fallback, outside 1..3, but InRange is called only when size has a value, so it is never
  // chosen.
  auto kernelSize = static_cast<uint8_t>(size ? InRange(size, 0, 1, 3, "size") : 0);
  // A single filter runs passes times, each pass on the result of the one before.
  int32_t count = InRange(passes, 1, 1, 1000, "passes");
  WithProgress(progress, [&](const TProgressProc& report) {
    // With several passes the loop below overwrites the source, so it is requested in the mode for
    // written sources. A single pass only reads it.
    TSource source(input, count > 1 ? TSource::suWrittenAs24Bit : TSource::suAs24Bit);
    ApplyFilter(source.Get(), *destination, chosen.Linear, kernelSize, colourSpace, on[0], on[1],
                on[2], report);
    // Starts at 1 because the first pass has already run: passes = 3 means that one and two turns
    // here.
    for (int32_t pass = 1; pass < count; ++pass) {
      // The last result becomes the new source before the filter overwrites the destination, so no
      // pass reads pixels it has already changed.
      source.Get().Assign(*destination);
      ApplyFilter(source.Get(), *destination, chosen.Linear, kernelSize, colourSpace, on[0], on[1],
                  on[2], report);
    }
  });
  return destination;
}

// Each adjustment is optional on its own. pybind11 accepts hsl and rgb only as sequences of
// exactly three whole numbers.
TBitmapPtr AdjustOp(TBitmap& input, const std::optional<int32_t>& brightness,
                    const std::optional<int32_t>& contrast,
                    const std::optional<std::array<int32_t, 3>>& hsl,
                    const std::optional<std::array<int32_t, 3>>& rgb,
                    const std::optional<double>& gamma, const std::string& channels,
                    const py::object& progress) {
  // Tests whether values were given, not whether they are zero: brightness=0 alone is accepted.
  if (!brightness && !contrast && !hsl && !rgb && !gamma)
    throw py::value_error("give at least one of brightness, contrast, hsl, rgb, gamma");
  std::array<bool, 3> on = ChannelsOf(channels);
  auto destination = std::make_unique<TBitmap>();
  WithProgress(progress, [&](const TProgressProc& report) {
    TSource source(input, TSource::suAs24Bit);
    TBitmap& result = *destination;
    // Copies the pixels first, so the adjustments below can use one bitmap as both input and
    // output and leave the caller's bitmap alone.
    result.Assign(source.Get());
    // Every adjustment given runs in place on the result, in the tool's order.
    if (brightness) AdjustBrightness(result, result, *brightness, on[0], on[1], on[2], report);
    if (contrast) AdjustContrast(result, result, *contrast, on[0], on[1], on[2], report);
    // HSL, RGB and gamma take no channel switches, so channels does not limit them.
    if (hsl) AdjustHSL(result, result, (*hsl)[0], (*hsl)[1], (*hsl)[2], report);
    if (rgb) AdjustRGB(result, result, (*rgb)[0], (*rgb)[1], (*rgb)[2], report);
    // The order matters: gamma bends the values left by the steps before it, and moving it up
    // would change the picture.
    if (gamma) AdjustGamma(result, result, *gamma, report);
  });
  return destination;
}

// The values serve only as labels for the switch in RunEffect and the comparisons in EffectOp, so
// their order carries no meaning.
enum TEffect {
  eNegative,
  eSolarize,
  eGrayscale,
  eOldLook,
  eSpray,
  eSand,
  eSinus,
  eCircle,
  eFishEye
};

TEffect EffectByName(const std::string& name) {
  // A new effect needs an entry here, a case in RunEffect and its name in the message below. The
  // array's size must equal the number of entries, as a spare one would hold a null name that the
  // comparison reads.
  static const std::array<std::pair<const char*, TEffect>, 9> kEffects = {{
      {"negative", eNegative},
      {"solarize", eSolarize},
      {"grayscale", eGrayscale},
      {"oldlook", eOldLook},
      {"spray", eSpray},
      {"sand", eSand},
      {"sinus", eSinus},
      {"circle", eCircle},
      {"fisheye", eFishEye},
  }};
  for (const auto& [known, effect] : kEffects)
    if (name == known) return effect;
  throw py::value_error("effect: '" + name +
                        "' is not one of negative|solarize|grayscale|oldlook|spray|sand|sinus|"
                        "circle|fisheye");
}

// One set of settings for all effects; RunEffect hands each effect just the fields it takes.
struct TEffectSettings {
  // Stays first, since EffectOp initialises the struct with this value alone and leaves the other
  // fields at their defaults.
  TEffect Effect;
  int32_t Amount = 0;
  // Fisheye has a field of its own because its amount may have a fraction, while the others take
  // whole numbers.
  long double FishAmount = 0;
  bool Mono = false;
  bool PerPixel = true;
  // All six stay zero when wave is not given.
  std::array<int32_t, 6> Wave{};
};

// The source is not const because one effect writes to it. The caller must pass a bitmap that may
// be changed in that case.
void RunEffect(TBitmap& source, TBitmap& destination, const TEffectSettings& s,
               const TProgressProc& report) {
  switch (s.Effect) {
    case eNegative:
      return NegativeBitmap(source, destination, report);
    case eSolarize:
      return SolarizeBitmap(source, destination, s.Amount, report);
    case eGrayscale:
      return GrayscaleBitmap(source, destination, report);
    // This case changes the source before copying it to the destination, which is why EffectOp
    // requests a written source for it.
    case eOldLook:
      // The "old look" is the grayscale run in place.
      GrayscaleBitmap(source, source, report);
      return destination.Assign(source);
    case eSpray:
      return SprayBitmap(source, destination, s.Amount, report);
    case eSand:
      return SandBitmap(source, destination, s.Amount, s.Mono, report);
    case eSinus:
      // The six wave numbers go on in the order in which the caller gave them; PerPixel false
      // makes the horizontal wave step once a row.
      return SinusBitmap(source, destination, s.Wave[0], s.Wave[1], s.Wave[2], s.Wave[3], s.Wave[4],
                         s.Wave[5], s.PerPixel, report);
    case eCircle:
      return CircleAround(source, destination, s.Amount, report);
    case eFishEye:
      return FishEye(source, destination, s.FishAmount, report);
  }
}

// Checks that the options fit the effect before any pixel work, so a misplaced one raises a
// ValueError rather than being dropped.
TBitmapPtr EffectOp(TBitmap& input, const std::string& name, const std::optional<double>& amount,
                    bool mono, const std::optional<std::array<int32_t, 6>>& wave, bool perRow,
                    const py::object& progress) {
  TEffectSettings settings{EffectByName(name)};
  // Has to precede the reading of *amount below, which is valid only when a value is there.
  if (settings.Effect == eFishEye && !amount) throw py::value_error("fisheye needs amount");
  if (mono && settings.Effect != eSand) throw py::value_error("mono goes with sand only");
  if ((wave || perRow) && settings.Effect != eSinus)
    throw py::value_error("wave and per_row go with sinus only");
  // Fisheye keeps the fraction. For the others 2.0 becomes 2, while 2.5 is refused rather than
  // rounded, and no amount leaves 0.
  if (settings.Effect == eFishEye)
    settings.FishAmount = *amount;
  else if (amount && *amount != std::trunc(*amount))
    throw py::value_error("amount of " + name + " is a whole number");
  else if (amount)
    settings.Amount = static_cast<int32_t>(*amount);
  settings.Mono = mono;
  // Python's switch is the reverse of the library's, so the default per_row=False steps the wave
  // per pixel.
  settings.PerPixel = !perRow;
  if (wave) settings.Wave = *wave;
  auto destination = std::make_unique<TBitmap>();
  WithProgress(progress, [&](const TProgressProc& report) {
    // The old look runs in place on its source, so it alone needs the written mode.
    TSource source(input,
                   settings.Effect == eOldLook ? TSource::suWrittenAs24Bit : TSource::suAs24Bit);
    // Spray and sand draw from this thread's generator, started as the tool starts it for
    // every file.
    if (settings.Effect == eSpray || settings.Effect == eSand) RandSeed = 0;
    // Runs in the same callback as the seeding above, because the generator belongs to the thread
    // and has to be reset on the one that draws from it.
    RunEffect(source.Get(), *destination, settings, report);
  });
  return destination;
}

// There is no separate way back: scrambling and restoring are both this call with the same key.
TBitmapPtr ScrambleOp(TBitmap& input, int32_t key) {
  auto destination = std::make_unique<TBitmap>();
  // Takes no progress callback, so the GIL is simply released for the whole run.
  WithoutGIL([&] {
    TSource source(input, TSource::suAs24Bit);
    EncryptBitmap(source.Get(), *destination, key);
  });
  return destination;
}

// Lists single filters first and then multipass ones, which carry a suffix to tell the two kinds
// apart.
std::vector<std::string> FilterNames() {
  std::vector<std::string> names;
  for (const auto& filter : DefaultFilters) names.push_back(FilterName(filter));
  for (const auto& filter : DefaultMultipassFilters)
    names.push_back(FilterName(filter) + " (Multipass)");
  return names;
}

}  // namespace

void AddEffects(py::module_& module) {
  using py::arg;
  // One None object serves as the default of all the optional arguments below. It arrives in the
  // functions as an empty std::optional, or as None for progress.
  const auto none = py::none();
  // Everything after bitmap must be named by the caller, so options can be added or reordered
  // without breaking calls.
  module.def("filter", &FilterOp, arg("bitmap"), py::kw_only(), arg("preset") = none,
             arg("file") = none, arg("passes") = none, arg("size") = none, arg("space") = "rgb",
             arg("channels") = "111", arg("progress") = none,
             "A convolution, rank or multipass filter: a preset of filters() in full\n"
             "('Blur more (Blur linear)') or without its category ('blur more'), or a filter\n"
             "file (.flf linear, .fmf multipass). A multipass filter runs passes of its\n"
             "passes (1..4, default 4); a single filter runs passes times (default 1). size\n"
             "overrides the kernel size (1 = 3x3, 2 = 5x5, 3 = 7x7); space is rgb, hsv or\n"
             "hsl; channels switches red, green, blue (or hue, saturation, value or\n"
             "lightness), an unselected channel passes through. The result is 24-bit.");
  module.def("adjust", &AdjustOp, arg("bitmap"), py::kw_only(), arg("brightness") = none,
             arg("contrast") = none, arg("hsl") = none, arg("rgb") = none, arg("gamma") = none,
             arg("channels") = "111", arg("progress") = none,
             "Brightness, contrast, hsl=(h, s, l) and rgb=(r, g, b) shifts and a gamma\n"
             "curve; those given run in this order, each on the result of the one before.\n"
             "channels chooses the channels of brightness and contrast.");
  // Here name may also be given by position, as in effect(bitmap, "sand", amount=5).
  module.def("effect", &EffectOp, arg("bitmap"), arg("name"), py::kw_only(), arg("amount") = none,
             arg("mono") = false, arg("wave") = none, arg("per_row") = false,
             arg("progress") = none,
             "A pixel effect: negative, solarize, grayscale, oldlook, spray, sand, sinus,\n"
             "circle or fisheye. amount is the threshold (solarize), the amount (spray, sand,\n"
             "circle; default 0) or the amount of fisheye (required, a float). mono: sand\n"
             "with the same noise in all channels; wave: sinus's six settings (vertical\n"
             "amplitude, delta, horizontal amplitude, delta, vertical start, horizontal\n"
             "start); per_row steps the horizontal wave once a row. Spray and sand start\n"
             "from the same random state on every call.");
  // The key has no default, so the caller has to choose one and keep it to restore the image.
  module.def("scramble", &ScrambleOp, arg("bitmap"), arg("key"),
             "Scrambled reversibly with a numeric key: scrambling again with the same key\n"
             "restores the image (at least two rows). Keep it in a lossless format.");
  module.def("filters", &FilterNames, "The preset filter names, as 'trel filters' lists them.");
}

}  // namespace trel::python
