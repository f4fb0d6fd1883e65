// Subcommands of the colour unit: plane and quantize, and the plane names.
#include <trel/colors/trel_colors.h>
#include "cli/trel_cli_commands.h"
#include "cli/trel_cli_planes.h"

namespace trel::cli {

// The table is built on each call because its contents depend on allowIndex. "--plane" goes to
// LookupName as the option the name came from.
TColorPlane PlaneByName(const std::string& name, bool allowIndex) {
  std::vector<std::pair<std::string, TColorPlane>> planes = {
      {"rgb", cpRGB},       {"red", cpRed},     {"green", cpGreen},
      {"blue", cpBlue},     {"hue", cpHueHSV},  {"saturation", cpSaturationHSV},
      {"value", cpValue},   {"cyan", cpCyan},   {"magenta", cpMagenta},
      {"yellow", cpYellow}, {"black", cpBlack}, {"intensity", cpIntensity},
  };
  // MakePlane passes false, so "index" is not among the names it accepts.
  if (allowIndex) planes.emplace_back("index", cp8bit);
  return LookupName(planes, name, "--plane");
}

namespace {

// Arguments are checked here, once; the returned function holds copies of the plane and the colour
// switch and can run for many files.
TTransform MakePlane(const TArgs& args, const std::vector<std::string>&) {
  if (!args.Has("plane")) throw EUsage("--plane is required");
  bool colored = args.Has("color");
  // "lightness" has no TColorPlane entry in PlaneByName, so it must be caught before the lookup.
  // This branch ignores --color.
  if (args.Get("plane") == "lightness") {
    return [](TBitmap& source, TBitmap& destination, const TProgressProc&) {
      Ensure24Bit(source);
      GetLigPlane(source, destination);
    };
  }
  TColorPlane plane = PlaneByName(args.Get("plane"), false);
  return [=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    Ensure24Bit(source);
    // Format and size are set before GetImagePlane is called, so it is handed a 24-bit destination
    // as large as the source.
    destination.SetPixelFormat(pf24bit);
    destination.SetSize(source.Width(), source.Height());
    GetImagePlane(plane, colored, source, destination);
  };
}

// Without options this gives 256 colours and 8 bits per channel. Both limits are captured by
// value.
TTransform MakeQuantize(const TArgs& args, const std::vector<std::string>&) {
  int32_t bits = args.Has("bits") ? ParseIntRange(args.Get("bits"), 1, 8, "--bits") : 8;
  int32_t colours =
      args.Has("colors") ? ParseIntRange(args.Get("colors"), 1, 256, "--colors") : 256;
  return [=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    Ensure24Bit(source);
    // The quantizer is created inside the work function, so colours of one file never reach the
    // palette of the next.
    TColorQuantizer quantizer(colours, bits);
    quantizer.ProcessImage(&source);
    std::vector<RGBQUAD> table;
    quantizer.GetColorTable(table);
    // The table is set to the number of leaves, so that the palette gets one entry per leaf and no
    // spare ones.
    table.resize(static_cast<size_t>(quantizer.LeafCount()));
    std::vector<TPaletteEntry> entries;
    for (const RGBQUAD& colour : table)
      entries.push_back({colour.rgbRed, colour.rgbGreen, colour.rgbBlue, 0});
    // Each pixel takes the nearest palette colour when the copy becomes 8-bit.
    destination.Assign(source);
    // The palette must be in place before the switch to pf8bit, since that conversion matches the
    // pixels against it.
    destination.SetPalette(CreatePaletteFromEntries(entries));
    destination.SetPixelFormat(pf8bit);
  };
}

}  // namespace

// The initialisers follow the field order of TCommand and stop at Transform. Report and Listing
// stay empty, so AllOptions adds the batch options to both commands.
void AddColorCommands(std::vector<TCommand>& commands) {
  commands.push_back(
      {"plane",
       "IN OUT --plane NAME [--color]",
       "one colour plane as an image",
       "Planes: rgb, red, green, blue, hue, saturation, value, cyan, magenta, yellow, black,\n"
       "intensity, lightness (HSL). The result is 24-bit, grey unless --color keeps the\n"
       "red, green or blue channel (or the whole pixel for rgb) in colour.",
       {},
       {{"plane", 0, true, "NAME", "the plane (required)"},
        {"color", 0, false, "", "coloured output for rgb, red, green and blue"}},
       MakePlane});
  commands.push_back(
      {"quantize",
       "IN OUT [--bits 1..8] [--colors N]",
       "reduce to an octree palette, 8-bit output",
       "Pixels are grouped by the top BITS bits of each channel (default 8) and merged\n"
       "until at most N colours (default 256) remain; each pixel then takes the nearest\n"
       "palette colour. Save to a format that keeps 8-bit images (bmp, png, pcx, tif, tga).",
       {},
       {{"bits", 0, true, "B", "bits per channel the octree tells apart (1..8)"},
        {"colors", 0, true, "N", "largest number of palette colours (1..256)"}},
       MakeQuantize});
}

}  // namespace trel::cli
