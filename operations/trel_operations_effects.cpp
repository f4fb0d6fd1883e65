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

// A filter picked by name or file. Multipass tells which of the two filters was filled in; the
// other one keeps its default value.
struct TChosenFilter {
  bool Multipass = false;
  TLinearFilter Linear{};
  TMultipassFilter Passes{};
};

// Single filters are searched first, so a name found in both tables gives the single one. The
// preset is copied into the result, so the prepared work holds its own filter.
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

// The extension alone decides which loader runs, and it is lowered first, so "SOFT.FLF" is read as
// a linear filter. Other extensions are refused before the file is opened.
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
    // A loader's failure is raised again as EArgument with the option and the path in front, so
    // that a bad filter file is reported like any other bad argument, before a picture is touched.
    throw EArgument("--file: " + path + ": " + e.Message());
  }
  return chosen;
}

// The choice has been checked against rgb, hsv and hsl, so what is neither hsv nor hsl is rgb.
uint8_t SpaceOf(const std::string& name) {
  return name == "hsv" ? csHSV : name == "hsl" ? csHSL : csRGB;
}

// The multipass branch of PrepareFilter. It refuses --size and applies its own rules to --passes,
// which has a different meaning here: how many of the filter's passes run, not how often the
// filter is repeated.
TPrepared MultipassWork(const TChosenFilter& chosen, const TValues& values) {
  if (values.Has("size")) throw EArgument("--size applies to single filters only");
  // The parameter itself allows 1 to 1000, the range for single filters, so the text is parsed
  // again with the narrower range. For example, --passes 5 gets through the table's check but is
  // refused here, and no --passes means 4.
  int32_t passes =
      values.Has("passes") ? ParseIntegerIn(values.Text("passes"), 1, 4, "--passes") : 4;
  uint8_t space = SpaceOf(values.Text("space"));
  // One switch for each of the three channels; the lambda takes its own copy, as it runs after
  // values may be gone.
  auto on = values.Switches("channels");
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
            ApplyMultipassFilter(source, destination, chosen.Passes, passes, space, on[0], on[1],
                                 on[2], progress);
          },
          TAlphaUse::Kept};
}

TPrepared PrepareFilter(const TValues& values) {
  // Equal answers mean that both or neither were given, and both cases are refused.
  if (values.Has("preset") == values.Has("file")) throw EArgument("give either --preset or --file");
  TChosenFilter chosen = values.Has("preset") ? FindPreset(values.Text("preset"))
                                              : LoadFilterFile(values.Text("file"));
  // Only now is the kind of filter known, as it depends on the preset found or the file's
  // extension, so the checks that differ between the two kinds come after this point.
  if (chosen.Multipass) return MultipassWork(chosen, values);
  // The parameter's range is 1 to 3, so 0 is free to mean that no kernel size was given.
  auto size = static_cast<uint8_t>(values.Has("size") ? values.Integer("size") : 0);
  int32_t passes = values.Has("passes") ? values.Integer("passes") : 1;
  uint8_t space = SpaceOf(values.Text("space"));
  auto on = values.Switches("channels");
  // A single filter runs PASSES times, each pass on the result of the one before.
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
            ApplyFilter(source, destination, chosen.Linear, size, space, on[0], on[1], on[2],
                        progress);
            // The first pass has already run above, so the loop starts at 1: with passes = 3 it
            // runs twice more, and with 1 not at all. The source serves as the input buffer of
            // each further pass, so its original pixels are lost.
            for (int32_t pass = 1; pass < passes; ++pass) {
              source.Assign(destination);
              ApplyFilter(source, destination, chosen.Linear, size, space, on[0], on[1], on[2],
                          progress);
            }
          },
          TAlphaUse::Kept};
}

// Shared by filter and adjust, which differ only in the help text. The default switches all three
// channels on.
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
  // No default is set, because it depends on the filter: PrepareFilter uses 1 for a single filter
  // and MultipassWork uses 4 for a multipass one.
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

// At least one adjustment must be given; --channels by itself is not enough, as it only steers
// brightness and contrast. The lambda captures a copy of all the values and asks them again for
// each picture, to run just the adjustments given.
TPrepared PrepareAdjust(const TValues& values) {
  bool any = false;
  for (const char* name : {"brightness", "contrast", "hsl", "rgb", "gamma"})
    any |= values.Has(name);
  if (!any) throw EArgument("give at least one of --brightness, --contrast, --hsl, --rgb, --gamma");
  auto on = values.Switches("channels");
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
            // The copy is adjusted in place, so the source stays as it was and each step sees the
            // result of the one before. The order matters: brightness before contrast gives
            // another picture than contrast before brightness.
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
  // The count guarantees the three numbers that PrepareAdjust reads by index; the same holds for
  // rgb below.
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
  // Used by the members whose amount is a whole number; 0 when --amount is not given.
  int32_t Amount = 0;
  // Used in place of Amount by members with FractionalAmount set, which cannot do without it.
  double FractionalAmount = 0;
  bool Mono = false;
  // The reverse of the --per-row flag, so true unless that flag is given.
  bool PerPixel = true;
  // Six zeros, so that the sinus work can read w[0] to w[5] even when --wave is not given.
  std::vector<int32_t> Wave = std::vector<int32_t>(6, 0);
};

using TEffectWork = void (*)(const TEffectSettings&, TBitmap& source, TBitmap& destination,
                             const TProgressProc&);

// A member of the effect family: its name, whether it moves pixels (so that the alpha
// moves with them), whether its amount is a required fraction, and its work.
struct TEffectMember {
  const char* Name;
  bool Moves;
  bool FractionalAmount;
  TEffectWork Work;
};

// The one list of effects: it supplies the choices of the command, the lookup by name and the
// alpha treatment. The lambdas capture nothing, which is what lets them convert to the plain
// function pointer of TEffectWork; settings reach them as an argument.
const TEffectMember kEffects[] = {
    {"negative", false, false,
     [](const TEffectSettings&, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       NegativeBitmap(source, destination, p);
     }},
    {"solarize", false, false,
     [](const TEffectSettings& s, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       SolarizeBitmap(source, destination, s.Amount, p);
     }},
    {"grayscale", false, false,
     [](const TEffectSettings&, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       GrayscaleBitmap(source, destination, p);
     }},
    {"oldlook", false, false,
     [](const TEffectSettings&, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       // The "old look" is the grayscale run in place.
       GrayscaleBitmap(source, source, p);
       // The source already holds the grey picture here, so the destination receives the result
       // and the original colours are gone.
       destination.Assign(source);
     }},
    {"spray", true, false,
     [](const TEffectSettings& s, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       // Spray and sand start from the same random state for every picture.
       RandSeed = 0;
       // Spray moves pixels, so with alpha it runs once for the colour and once for the alpha
       // plane; the fixed seed gives both runs the same random numbers.
       SprayBitmap(source, destination, s.Amount, p);
     }},
    {"sand", false, false,
     [](const TEffectSettings& s, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       // Sand resets the generator too, but it changes colours and moves nothing, so it runs on
       // the colour only and the alpha is kept.
       RandSeed = 0;
       SandBitmap(source, destination, s.Amount, s.Mono, p);
     }},
    {"sinus", true, false,
     [](const TEffectSettings& s, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       const auto& w = s.Wave;
       // The six numbers are passed on in the order in which the help of --wave names them, from
       // VAMP to HSTART.
       SinusBitmap(source, destination, w[0], w[1], w[2], w[3], w[4], w[5], s.PerPixel, p);
     }},
    {"circle", true, false,
     [](const TEffectSettings& s, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       CircleAround(source, destination, s.Amount, p);
     }},
    {"fisheye", true, true,
     [](const TEffectSettings& s, TBitmap& source, TBitmap& destination, const TProgressProc& p) {
       FishEye(source, destination, s.FractionalAmount, p);
     }},
};

// The member has been checked against the names, so it is found.
const TEffectMember& EffectMember(const std::string& name) {
  for (const auto& member : kEffects)
    if (name == member.Name) return member;
  return kEffects[0];
}

// Turns the parsed values into settings for one member. A single --amount parameter serves all the
// effects, so whether it must be present and whether it may have a fraction is decided here, once
// the member is known.
TEffectSettings EffectSettings(const TEffectMember& member, const TValues& values) {
  TEffectSettings settings;
  if (member.FractionalAmount) {
    if (!values.Has("amount")) throw EArgument(std::string(member.Name) + " needs --amount");
    settings.FractionalAmount = values.Real("amount");
  } else if (values.Has("amount")) {
    double amount = values.Real("amount");
    // The amount is parsed as a real number, so 128 and 128.0 both pass as 128, while 12.5 is
    // refused because it differs from its whole part 12. NaN is refused too, as it never equals
    // itself. The size is tested before the cast, since casting a double that does not fit an
    // int32_t is undefined.
    if (amount != std::trunc(amount) || std::fabs(amount) > kNoHigh)
      throw EArgument("--amount: '" + values.Text("amount") + "' is not a 32-bit integer");
    settings.Amount = static_cast<int32_t>(amount);
  }
  settings.Mono = values.Flag("mono");
  settings.PerPixel = !values.Flag("per-row");
  if (values.Has("wave")) settings.Wave = values.Integers("wave");
  return settings;
}

// Everything is checked and looked up here, once for a batch. The work captures only the function
// pointer and a copy of the settings, so it does not depend on values afterwards. Members that
// move pixels have their alpha moved the same way; for the rest it is put back unchanged.
TPrepared PrepareEffect(const TValues& values) {
  const TEffectMember& member = EffectMember(values.Text("effect"));
  TEffectSettings settings = EffectSettings(member, values);
  TEffectWork work = member.Work;
  return {[work, settings](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
            work(settings, source, destination, progress);
          },
          member.Moves ? TAlphaUse::Moved : TAlphaUse::Kept};
}

TOperation Effect() {
  TOperation operation{
      "effect", "a pixel effect",
      "--amount is the threshold (solarize), the amount (spray, sand, circle; default 0)\n"
      "or the floating-point amount of fisheye (required). Spray and sand start from the\n"
      "same random state for every file, so a file gives the same result every time."};
  TParameter name{"effect", T::Choice, "EFFECT", "the effect", true};
  // The choices are read from kEffects, so a new row there is offered on the command line without
  // a change here. This is also why EffectMember can count on finding the name.
  for (const auto& member : kEffects) name.Choices.emplace_back(member.Name);
  TParameter mono{"mono", T::Flag, "", "sand: the same noise in all three channels"};
  // Tied to one choice, so that giving --mono with another effect is refused instead of being
  // ignored; --wave and --per-row are tied to sinus in the same way.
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

// The key has no range of its own. ReportsProgress stays false, since the work drops its progress
// callback.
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

// Single filters come first, then the multipass ones, each group in the order of its preset table.
// The suffix is added for display only and is not part of the filter's own name.
std::vector<std::string> PresetFilterNames() {
  std::vector<std::string> names;
  for (const auto& filter : DefaultFilters) names.push_back(FilterName(filter));
  for (const auto& filter : DefaultMultipassFilters)
    names.push_back(FilterName(filter) + " (Multipass)");
  return names;
}

void AddEffectOperations(std::vector<TOperation>& operations) {
  // The order of this list is the order in which the entries join the table. The four functions
  // have one type, so they can share a plain initializer list.
  for (auto make : {Filter, Adjust, Effect, Scramble}) operations.push_back(make());
}

}  // namespace trel::ops
