// The operations of the effects engine: filter, adjust, effect and scramble.
#include <cmath>

#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include <trel/platform/sysutils.h>
#include "operations/trel_operation_parsers.h"
#include "operations/trel_operations_topics.h"

namespace trel::ops {

namespace {

using T = TParameterType;

struct TChosenFilter {
  bool Multipass = false;
  TLinearFilter Linear{};
  TMultipassFilter Passes{};
};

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
  throw EArgument("--preset: no preset filter '" + name + "' (see 'trel filters')");
}

TChosenFilter LoadFilterFile(const std::string& path) {
  TChosenFilter chosen;
  std::string ext = LowerCase(ExtractFileExt(path));
  if (ext != ".flf" && ext != ".fmf") throw EArgument("--file: Illegal filter file");
  try {
    if (ext == ".flf") {
      LoadLinearFilter(path, chosen.Linear);
    } else {
      chosen.Multipass = true;
      LoadMultipassFilter(path, chosen.Passes);
    }
  } catch (const Exception& e) {
    throw EArgument("--file: " + path + ": " + e.Message());
  }
  return chosen;
}

uint8_t SpaceOf(const std::string& name) {
  return name == "hsv" ? csHSV : name == "hsl" ? csHSL : csRGB;
}

TPrepared MultipassWork(const TChosenFilter& chosen, const TValues& values) {
  if (values.Has("size")) throw EArgument("--size applies to single filters only");
  int32_t passes =
      values.Has("passes") ? ParseIntegerIn(values.Text("passes"), 1, 4, "--passes") : 4;
  uint8_t space = SpaceOf(values.Text("space"));
  auto on = values.Switches("channels");
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
            ApplyMultipassFilter(source, destination, chosen.Passes, passes, space, on[0], on[1],
                                 on[2], progress);
          },
          TAlphaUse::Kept};
}

TPrepared PrepareFilter(const TValues& values) {
  if (values.Has("preset") == values.Has("file")) throw EArgument("give either --preset or --file");
  TChosenFilter chosen = values.Has("preset") ? FindPreset(values.Text("preset"))
                                              : LoadFilterFile(values.Text("file"));
  if (chosen.Multipass) return MultipassWork(chosen, values);
  auto size = static_cast<uint8_t>(values.Has("size") ? values.Integer("size") : 0);
  int32_t passes = values.Has("passes") ? values.Integer("passes") : 1;
  uint8_t space = SpaceOf(values.Text("space"));
  auto on = values.Switches("channels");
  // A single filter runs PASSES times, each pass on the result of the one before.
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
            ApplyFilter(source, destination, chosen.Linear, size, space, on[0], on[1], on[2],
                        progress);
            for (int32_t pass = 1; pass < passes; ++pass) {
              source.Assign(destination);
              ApplyFilter(source, destination, chosen.Linear, size, space, on[0], on[1], on[2],
                          progress);
            }
          },
          TAlphaUse::Kept};
}

TParameter ChannelSwitches(const char* help) {
  TParameter channels{"channels", T::Switches, "CCC", help};
  channels.Default = "111";
  return channels;
}

TOperation Filter() {
  TOperation operation{
      "filter", "convolution, rank or multipass filter",
      "NAME is a preset of 'trel filters', in full (\"Blur more (Blur linear)\") or without\n"
      "its category (\"blur more\"). A multipass filter runs N of its passes (1..4, default\n"
      "4); a single filter runs N times (default 1). --size overrides the kernel size\n"
      "(1 = 3x3, 2 = 5x5, 3 = 7x7). The channels are red, green, blue (or hue, saturation,\n"
      "value or lightness); an unselected channel passes through."};
  TParameter passes{"passes", T::Integer, "N", "passes (see above)"};
  passes.Low = 1;
  passes.High = 1000;
  TParameter size{"size", T::Integer, "S", "kernel size override"};
  size.Low = 1;
  size.High = 3;
  TParameter space{"space", T::Choice, "SPACE", "the colour space the filter works in"};
  space.Choices = {"rgb", "hsv", "hsl"};
  space.Default = "rgb";
  operation.Parameters = {{"preset", T::Text, "NAME", "a preset filter"},
                          {"file", T::File, "FILE", "a filter file (.flf linear, .fmf multipass)"},
                          passes,
                          size,
                          space,
                          ChannelSwitches("channel switches")};
  operation.Input = TInputNeed::TrueColor;
  operation.ReportsProgress = true;
  operation.Prepare = PrepareFilter;
  return operation;
}

TPrepared PrepareAdjust(const TValues& values) {
  bool any = false;
  for (const char* name : {"brightness", "contrast", "hsl", "rgb", "gamma"})
    any |= values.Has(name);
  if (!any) throw EArgument("give at least one of --brightness, --contrast, --hsl, --rgb, --gamma");
  auto on = values.Switches("channels");
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
            destination.Assign(source);
            // Every adjustment given runs in place on the result, in the order of the help.
            if (values.Has("brightness"))
              AdjustBrightness(destination, destination, values.Integer("brightness"), on[0], on[1],
                               on[2], progress);
            if (values.Has("contrast"))
              AdjustContrast(destination, destination, values.Integer("contrast"), on[0], on[1],
                             on[2], progress);
            if (values.Has("hsl")) {
              const auto& hsl = values.Integers("hsl");
              AdjustHSL(destination, destination, hsl[0], hsl[1], hsl[2], progress);
            }
            if (values.Has("rgb")) {
              const auto& rgb = values.Integers("rgb");
              AdjustRGB(destination, destination, rgb[0], rgb[1], rgb[2], progress);
            }
            if (values.Has("gamma"))
              AdjustGamma(destination, destination, values.Real("gamma"), progress);
          },
          TAlphaUse::Kept};
}

TOperation Adjust() {
  TOperation operation{
      "adjust", "brightness, contrast, HSL, RGB and gamma adjustments",
      "Adjustments given together run in the order below, each on the result of the one\n"
      "before. --channels chooses the channels of --brightness and --contrast."};
  TParameter hsl{"hsl", T::Integers, "H,S,L", "shift hue, saturation and lightness"};
  hsl.Count = 3;
  TParameter rgb{"rgb", T::Integers, "R,G,B", "shift red, green and blue"};
  rgb.Count = 3;
  operation.Parameters = {
      {"brightness", T::Integer, "N", "add N to each channel"},
      {"contrast", T::Integer, "N", "push values away from (N < 0: toward) 128"},
      hsl,
      rgb,
      {"gamma", T::Real, "G", "gamma curve (1 leaves the image as it is)"},
      ChannelSwitches("channel switches for brightness and contrast")};
  operation.Input = TInputNeed::TrueColor;
  operation.ReportsProgress = true;
  operation.Prepare = PrepareAdjust;
  return operation;
}

// An effect's settings, checked once.
struct TEffectSettings {
  std::string Name;
  int32_t Amount = 0;
  double FishAmount = 0;
  bool Mono = false;
  bool PerPixel = true;
  std::vector<int32_t> Wave = std::vector<int32_t>(6, 0);
};

void RunEffect(const TEffectSettings& s, TBitmap& source, TBitmap& destination,
               const TProgressProc& progress) {
  const std::string& name = s.Name;
  // Spray and sand start from the same random state for every picture.
  if (name == "spray" || name == "sand") RandSeed = 0;
  if (name == "negative") {
    NegativeBitmap(source, destination, progress);
  } else if (name == "solarize") {
    SolarizeBitmap(source, destination, s.Amount, progress);
  } else if (name == "grayscale") {
    GrayscaleBitmap(source, destination, progress);
  } else if (name == "oldlook") {
    // The "old look" is the grayscale run in place.
    GrayscaleBitmap(source, source, progress);
    destination.Assign(source);
  } else if (name == "spray") {
    SprayBitmap(source, destination, s.Amount, progress);
  } else if (name == "sand") {
    SandBitmap(source, destination, s.Amount, s.Mono, progress);
  } else if (name == "sinus") {
    const auto& w = s.Wave;
    SinusBitmap(source, destination, w[0], w[1], w[2], w[3], w[4], w[5], s.PerPixel, progress);
  } else if (name == "circle") {
    CircleAround(source, destination, s.Amount, progress);
  } else {
    FishEye(source, destination, s.FishAmount, progress);
  }
}

TPrepared PrepareEffect(const TValues& values) {
  TEffectSettings settings;
  settings.Name = values.Text("effect");
  bool fishEye = settings.Name == "fisheye";
  if (fishEye && !values.Has("amount")) throw EArgument("fisheye needs --amount");
  if (fishEye) {
    settings.FishAmount = values.Real("amount");
  } else if (values.Has("amount")) {
    // Only the fish-eye takes a fraction.
    double amount = values.Real("amount");
    if (amount != std::trunc(amount) || std::fabs(amount) > kNoHigh)
      throw EArgument("--amount: '" + values.Text("amount") + "' is not a 32-bit integer");
    settings.Amount = static_cast<int32_t>(amount);
  }
  settings.Mono = values.Flag("mono");
  settings.PerPixel = !values.Flag("per-row");
  if (values.Has("wave")) settings.Wave = values.Integers("wave");
  // Spray, sinus, circle and fish-eye move pixels; the others change colours in place.
  bool moves =
      settings.Name == "spray" || settings.Name == "sinus" || settings.Name == "circle" || fishEye;
  return {[settings](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
            RunEffect(settings, source, destination, progress);
          },
          moves ? TAlphaUse::Moved : TAlphaUse::Kept};
}

TOperation Effect() {
  TOperation operation{
      "effect", "a pixel effect",
      "--amount is the threshold (solarize), the amount (spray, sand, circle; default 0)\n"
      "or the floating-point amount of fisheye (required). Spray and sand start from the\n"
      "same random state for every file, so a file gives the same result every time."};
  TParameter name{"effect", T::Choice, "EFFECT", "the effect", true};
  name.Choices = {"negative", "solarize", "grayscale", "oldlook", "spray",
                  "sand",     "sinus",    "circle",    "fisheye"};
  TParameter mono{"mono", T::Flag, "", "sand: the same noise in all three channels"};
  mono.OnlyWith = {"sand"};
  TParameter wave{"wave", T::Integers, "VAMP,VDELTA,HAMP,HDELTA,VSTART,HSTART",
                  "sinus: the six wave settings (all 0 when not given)"};
  wave.Count = 6;
  wave.OnlyWith = {"sinus"};
  TParameter perRow{"per-row", T::Flag, "", "sinus: step the horizontal wave once per row"};
  perRow.OnlyWith = {"sinus"};
  operation.Parameters = {
      name, {"amount", T::Real, "N", "threshold or amount"}, mono, wave, perRow};
  operation.Input = TInputNeed::TrueColor;
  operation.ReportsProgress = true;
  operation.Prepare = PrepareEffect;
  return operation;
}

TOperation Scramble() {
  TOperation operation{
      "scramble", "scramble reversibly with a numeric key",
      "Scrambling the output again with the same KEY restores the image. Save to a\n"
      "lossless format (bmp, png, pcx, tif, tga); the image needs at least two rows."};
  operation.Parameters = {{"key", T::Integer, "KEY", "the key", true}};
  operation.Input = TInputNeed::TrueColor;
  operation.Prepare = [](const TValues& values) {
    int32_t key = values.Integer("key");
    // The alpha is scrambled with the same key, so that unscrambling restores it too.
    return TPrepared{[key](TBitmap& source, TBitmap& destination, const TProgressProc&) {
                       EncryptBitmap(source, destination, key);
                     },
                     TAlphaUse::Moved};
  };
  return operation;
}

}  // namespace

std::vector<std::string> PresetFilterNames() {
  std::vector<std::string> names;
  for (const auto& filter : DefaultFilters) names.push_back(FilterName(filter));
  for (const auto& filter : DefaultMultipassFilters)
    names.push_back(FilterName(filter) + " (Multipass)");
  return names;
}

void AddEffectOperations(std::vector<TOperation>& operations) {
  for (auto make : {Filter, Adjust, Effect, Scramble}) operations.push_back(make());
}

}  // namespace trel::ops
