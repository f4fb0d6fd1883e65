// Subcommands of the effects engine: filter, adjust, effect, scramble and filters.
#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include "cli/trel_cli_alpha.h"
#include "cli/trel_cli_commands.h"
#include "cli/trel_cli_io.h"

namespace trel::cli {

namespace {

// Multipass tells which of the two filters is filled in; the other keeps its default value and
// must not be used.
struct TChosenFilter {
  bool Multipass = false;
  TLinearFilter Linear{};
  TMultipassFilter Passes{};
};

// Single filters are searched first, so a name known to both lists gives the single one. The
// preset is copied, which leaves the result independent of the pointer the search returned.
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
  throw EUsage("--preset: no preset filter '" + name + "' (see 'trel filters')");
}

// The extension alone decides which loader runs and whether the filter counts as multipass; the
// content is not consulted for that choice.
TChosenFilter LoadFilterFile(const std::string& path) {
  TChosenFilter chosen;
  std::string ext = LowerExtension(path);
  if (ext != ".flf" && ext != ".fmf") throw EUsage("--file: Illegal filter file");
  // A library Exception becomes an EUsage that names the file. As loading happens while the
  // arguments are checked, such a failure ends the command before the work function exists.
  try {
    if (ext == ".flf") {
      LoadLinearFilter(path, chosen.Linear);
    } else {
      chosen.Multipass = true;
      LoadMultipassFilter(path, chosen.Passes);
    }
  } catch (const Exception& e) {
    throw EUsage("--file: " + path + ": " + e.Message());
  }
  return chosen;
}

// Three switches from "101": red (hue), green (saturation), blue (value, lightness).
std::array<bool, 3> ParseChannels(const std::string& text) {
  // The length is checked first, which makes the three index reads below valid. "101" gives true,
  // false, true; "11", "1111" and "1x1" are refused.
  if (text.size() != 3 || text.find_first_not_of("01") != std::string::npos)
    throw EUsage("--channels: '" + text + "' is not three digits 0 or 1, like 101");
  return {text[0] == '1', text[1] == '1', text[2] == '1'};
}

// Names, files and numbers are resolved here once, then captured by value. The work differs for
// multipass and single filters, and so do the meaning and the range of --passes.
TTransform MakeFilter(const TArgs& args, const std::vector<std::string>&) {
  // Equal answers mean that both options were given or neither was; both cases are refused.
  if (args.Has("preset") == args.Has("file")) throw EUsage("give either --preset or --file");
  TChosenFilter chosen =
      args.Has("preset") ? FindPreset(args.Get("preset")) : LoadFilterFile(args.Get("file"));
  // 0 lies outside the accepted range 1..3 and stands for "no --size given".
  auto size =
      static_cast<uint8_t>(args.Has("size") ? ParseIntRange(args.Get("size"), 1, 3, "--size") : 0);
  static const std::vector<std::pair<std::string, uint8_t>> spaces = {
      {"rgb", csRGB}, {"hsv", csHSV}, {"hsl", csHSL}};
  uint8_t space = LookupName(spaces, args.Get("space", "rgb"), "--space");
  std::array<bool, 3> channels = ParseChannels(args.Get("channels", "111"));
  if (chosen.Multipass) {
    // ApplyMultipassFilter takes no size argument, so the option is refused rather than silently
    // dropped.
    if (args.Has("size")) throw EUsage("--size applies to single filters only");
    // Here the count is handed to a single library call, which runs the passes itself; the loop
    // further down belongs to single filters.
    int32_t passes = args.Has("passes") ? ParseIntRange(args.Get("passes"), 1, 4, "--passes") : 4;
    return KeepingAlpha(
        [=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
          Ensure24Bit(source);
          ApplyMultipassFilter(source, destination, chosen.Passes, passes, space, channels[0],
                               channels[1], channels[2], progress);
        },
        TPixelPlaces::Kept);
  }
  // A single filter runs PASSES times, each pass on the result of the one before.
  int32_t passes = args.Has("passes") ? ParseIntRange(args.Get("passes"), 1, 1000, "--passes") : 1;
  return KeepingAlpha(
      [=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
        Ensure24Bit(source);
        // The first pass runs outside the loop because it needs no copy: with --passes 3 this call
        // is followed by two rounds of the loop.
        ApplyFilter(source, destination, chosen.Linear, size, space, channels[0], channels[1],
                    channels[2], progress);
        for (int32_t pass = 1; pass < passes; ++pass) {
          // The result so far becomes the input of the next pass, so source and destination stay
          // separate bitmaps during each call. The original pixels in source are lost from here
          // on.
          source.Assign(destination);
          ApplyFilter(source, destination, chosen.Linear, size, space, channels[0], channels[1],
                      channels[2], progress);
        }
      },
      TPixelPlaces::Kept);
}

// Builds one function that applies the requested adjustments one after another. --channels alone
// does not count as an adjustment and ends in the EUsage below.
TTransform MakeAdjust(const TArgs& args, const std::vector<std::string>&) {
  bool any = false;
  for (const char* name : {"brightness", "contrast", "hsl", "rgb", "gamma"}) any |= args.Has(name);
  if (!any) throw EUsage("give at least one of --brightness, --contrast, --hsl, --rgb, --gamma");
  // Presence is kept apart from the value, because a given 0 and a missing option would otherwise
  // look the same. The flags decide which adjustments run.
  bool hasBrightness = args.Has("brightness"), hasContrast = args.Has("contrast");
  int32_t brightness = args.GetInt("brightness", 0), contrast = args.GetInt("contrast", 0);
  bool hasHsl = args.Has("hsl"), hasRgb = args.Has("rgb"), hasGamma = args.Has("gamma");
  // The zeros merely fill the vector; they are not passed on, since the call that reads them is
  // guarded by hasHsl. The same holds for rgb and hasRgb.
  std::vector<int32_t> hsl =
      hasHsl ? ParseIntList(args.Get("hsl"), 3, "--hsl") : std::vector<int32_t>{0, 0, 0};
  std::vector<int32_t> rgb =
      hasRgb ? ParseIntList(args.Get("rgb"), 3, "--rgb") : std::vector<int32_t>{0, 0, 0};
  double gamma = args.GetDouble("gamma", 1.0);
  // The switches are parsed even when neither brightness nor contrast is given, so a malformed
  // value is refused in any case.
  std::array<bool, 3> channels = ParseChannels(args.Get("channels", "111"));
  return KeepingAlpha(
      [=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
        Ensure24Bit(source);
        // The adjustments work on this copy and leave source alone. Their order matters: 120 with
        // --brightness 20 becomes 140, which a positive contrast then pushes up from 128, whereas
        // contrast applied first would have pushed 120 down.
        destination.Assign(source);
        // Every adjustment given runs in place on the result, in the order of the help text.
        if (hasBrightness)
          AdjustBrightness(destination, destination, brightness, channels[0], channels[1],
                           channels[2], progress);
        if (hasContrast)
          AdjustContrast(destination, destination, contrast, channels[0], channels[1], channels[2],
                         progress);
        if (hasHsl) AdjustHSL(destination, destination, hsl[0], hsl[1], hsl[2], progress);
        if (hasRgb) AdjustRGB(destination, destination, rgb[0], rgb[1], rgb[2], progress);
        if (hasGamma) AdjustGamma(destination, destination, gamma, progress);
      },
      TPixelPlaces::Kept);
}

// The effect name arrives as the first positional argument after IN OUT, as the Extras entry of
// the command declares. Options that belong to another effect are refused here, before any file is
// processed.
TTransform MakeEffect(const TArgs& args, const std::vector<std::string>& extras) {
  const std::string& name = extras[0];
  // These numbers are used in the checks below, in the choice of places and in the switch, so a
  // change to one must be carried through all of them.
  static const std::vector<std::pair<std::string, int>> effects = {
      {"negative", 0}, {"solarize", 1}, {"grayscale", 2}, {"oldlook", 3}, {"spray", 4},
      {"sand", 5},     {"sinus", 6},    {"circle", 7},    {"fisheye", 8}};
  int effect = LookupName(effects, name, "EFFECT");
  // The other effects fall back to an amount of 0 when the option is missing.
  if (effect == 8 && !args.Has("amount")) throw EUsage("fisheye needs --amount");
  if (args.Has("mono") && effect != 5) throw EUsage("--mono goes with sand only");
  if ((args.Has("wave") || args.Has("per-row")) && effect != 6)
    throw EUsage("--wave and --per-row go with sinus only");
  // Fish-eye takes a fractional amount such as 0.5, so the integer reading is skipped for it and
  // the value comes from GetDouble on the next line.
  int32_t amount = effect == 8 ? 0 : args.GetInt("amount", 0);
  long double fishAmount = args.GetDouble("amount", 0);
  // perPixel is the reverse of the option: giving --per-row makes it false.
  bool mono = args.Has("mono"), perPixel = !args.Has("per-row");
  // ParseIntList is asked for six numbers, and the default also holds six, so wave[0] to wave[5]
  // exist. They are passed to SinusBitmap in the order of the help text: VAMP, VDELTA, HAMP,
  // HDELTA, VSTART, HSTART.
  std::vector<int32_t> wave =
      args.Has("wave") ? ParseIntList(args.Get("wave"), 6, "--wave") : std::vector<int32_t>(6, 0);
  // Spray, sinus, circle and fish-eye move pixels; the others change colours in place.
  const TPixelPlaces places = effect == 4 || effect >= 6 ? TPixelPlaces::Moved : TPixelPlaces::Kept;
  return KeepingAlpha(
      [=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
        Ensure24Bit(source);
        // Each branch must leave its result in destination, whether the library call writes there
        // or the branch copies it.
        switch (effect) {
          case 0:
            NegativeBitmap(source, destination, progress);
            break;
          case 1:
            SolarizeBitmap(source, destination, amount, progress);
            break;
          case 2:
            GrayscaleBitmap(source, destination, progress);
            break;
          case 3:
            // The "old look" is the grayscale run in place.
            GrayscaleBitmap(source, source, progress);
            // The grayscale result is in source at this point, so it has to be copied over.
            destination.Assign(source);
            break;
          case 4:
            SprayBitmap(source, destination, amount, progress);
            break;
          case 5:
            SandBitmap(source, destination, amount, mono, progress);
            break;
          case 6:
            SinusBitmap(source, destination, wave[0], wave[1], wave[2], wave[3], wave[4], wave[5],
                        perPixel, progress);
            break;
          case 7:
            CircleAround(source, destination, amount, progress);
            break;
          // Number 8, fisheye, ends up here. A new effect needs a case of its own, or it would run
          // as fisheye.
          default:
            FishEye(source, destination, fishAmount, progress);
            break;
        }
      },
      places);
}

// KEY is parsed once and the same number is used for each file. There is no separate command for
// the way back: running EncryptBitmap again with that key restores the image.
TTransform MakeScramble(const TArgs&, const std::vector<std::string>& extras) {
  int32_t key = ParseInt(extras[0], "KEY");
  // The alpha is scrambled with the same key, so that unscrambling restores it too.
  return KeepingAlpha(
      [key](TBitmap& source, TBitmap& destination, const TProgressProc&) {
        Ensure24Bit(source);
        EncryptBitmap(source, destination, key);
      },
      TPixelPlaces::Moved);
}

// Single filters come first, then the multipass ones with a mark, the same order in which
// FindPreset searches the two kinds.
std::string ListFilters() {
  std::string text;
  for (const auto& filter : DefaultFilters) text += FilterName(filter) + "\n";
  for (const auto& filter : DefaultMultipassFilters) text += FilterName(filter) + " (Multipass)\n";
  return text;
}

}  // namespace

// Four of the entries work on files through a Transform factory; the last one, filters, has just a
// Listing.
void AddEffectCommands(std::vector<TCommand>& commands) {
  commands.push_back(
      {"filter",
       "IN OUT (--preset NAME | --file FILTER.flf|FILTER.fmf) [--passes N] [--size 1|2|3]\n"
       "            [--space rgb|hsv|hsl] [--channels 111]",
       "convolution, rank or multipass filter",
       "NAME is a preset of 'trel filters', in full (\"Blur more (Blur linear)\") or without\n"
       "its category (\"blur more\"). A multipass filter runs N of its passes (1..4, default\n"
       "4); a single filter runs N times (default 1). --size overrides the kernel size\n"
       "(1 = 3x3, 2 = 5x5, 3 = 7x7). The channels are red, green, blue (or hue, saturation,\n"
       "value or lightness); an unselected channel passes through.",
       {},
       {{"preset", 0, true, "NAME", "a preset filter"},
        {"file", 0, true, "FILE", "a filter file (.flf linear, .fmf multipass)"},
        {"passes", 0, true, "N", "passes (see above)"},
        {"size", 0, true, "S", "kernel size override 1..3"},
        {"space", 0, true, "SPACE", "rgb (default), hsv or hsl"},
        {"channels", 0, true, "CCC", "channel switches, default 111"}},
       MakeFilter});
  commands.push_back(
      {"adjust",
       "IN OUT [--brightness N] [--contrast N] [--hsl H,S,L] [--rgb R,G,B] [--gamma G]",
       "brightness, contrast, HSL, RGB and gamma adjustments",
       "Adjustments given together run in the order above, each on the result of the one\n"
       "before. --channels chooses the channels of --brightness and --contrast.",
       {},
       {{"brightness", 0, true, "N", "add N to each channel"},
        {"contrast", 0, true, "N", "push values away from (N < 0: toward) 128"},
        {"hsl", 0, true, "H,S,L", "shift hue, saturation and lightness"},
        {"rgb", 0, true, "R,G,B", "shift red, green and blue"},
        {"gamma", 0, true, "G", "gamma curve (1 leaves the image as it is)"},
        {"channels", 0, true, "RGB", "channel switches for brightness and contrast, default 111"}},
       MakeAdjust});
  commands.push_back(
      {"effect",
       "IN OUT EFFECT [--amount N] [--mono] [--wave VAMP,VDELTA,HAMP,HDELTA,VSTART,HSTART]\n"
       "            [--per-row]",
       "a pixel effect",
       "EFFECT is negative, solarize, grayscale, oldlook, spray, sand, sinus, circle or\n"
       "fisheye. --amount is the threshold (solarize), the amount (spray, sand, circle;\n"
       "default 0) or the floating-point amount of fisheye (required). Spray and sand start\n"
       "from the same random state for every file, so a file gives the same result every\n"
       "time.",
       {"EFFECT"},
       {{"amount", 0, true, "N", "threshold or amount"},
        {"mono", 0, false, "", "sand: the same noise in all three channels"},
        {"wave", 0, true, "V,V,H,H,V,H", "sinus: the six wave settings (default all 0)"},
        {"per-row", 0, false, "", "sinus: step the horizontal wave once per row"}},
       MakeEffect});
  // KEY is declared as an extra and so reaches MakeScramble as extras[0]. The empty list after it
  // means that scramble has no options beyond the shared ones.
  commands.push_back(
      {"scramble",
       "IN OUT KEY",
       "scramble reversibly with a numeric key",
       "Scrambling the output again with the same KEY restores the image. Save to a\n"
       "lossless format (bmp, png, pcx, tif, tga); the image needs at least two rows.",
       {"KEY"},
       {},
       MakeScramble});
  // The braces set Name, Synopsis and Summary; the other fields keep their defaults. With
  // Transform and Report empty, AllOptions yields the common options alone and UsageText leaves
  // out the batch form.
  TCommand filters{"filters", "", "list the preset filter names"};
  filters.Listing = ListFilters;
  commands.push_back(filters);
}

}  // namespace trel::cli
