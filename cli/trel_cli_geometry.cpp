// Subcommands of the geometry unit: convert, resample, stretch, fit, rotate, flip,
// mirror, crop and canvas.
#include <trel/core/trel_alpha.h>
#include <trel/geometry/trel_RotResize.h>
#include "cli/trel_cli_commands.h"

namespace trel::cli {

namespace {

// Each factory here reads and checks its options first, then returns a closure that holds the
// results. RunJob runs that closure on its picture, so a usage error found in a factory comes up
// before any picture is passed through it.
TTransform MakeConvert(const TArgs&, const std::vector<std::string>&) {
  // The loaded image is saved as it is: its pixels change hands, they are not copied.
  return [](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    destination.TakeOver(source);
  };
}

// Built at the first call and kept until the program ends, so the returned reference stays valid.
// The help of --kernel repeats these names by hand, and the two lists have to change together.
const std::vector<std::pair<std::string, TResampleKernel>>& Kernels() {
  static const std::vector<std::pair<std::string, TResampleKernel>> kernels = {
      {"spline", SplineFilter},     {"bell", BellFilter},       {"triangle", TriangleFilter},
      {"box", BoxFilter},           {"hermite", HermiteFilter}, {"lanczos3", Lanczos3Filter},
      {"mitchell", MitchellFilter},
  };
  return kernels;
}

TTransform MakeResample(const TArgs& args, const std::vector<std::string>& extras) {
  int32_t width = 0, height = 0;
  ParseSize(extras[0], width, height);
  TResampleKernel kernel = LookupName(Kernels(), args.Get("kernel", "spline"), "--kernel");
  auto support = static_cast<float>(args.GetDouble("support", 3.0));
  // The negated comparison also refuses NaN, which support <= 0 would let through. It tests the
  // float: 1e-50 is positive as a double but becomes 0 in the narrowing and is refused too.
  if (!(support > 0)) throw EUsage("--support must be above 0");
  return [=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
    Resample(source, destination, width, height, kernel, support, progress);
  };
}

TColor Background(const TArgs& args) {
  return args.Has("background") ? ParseColor(args.Get("background")) : clBlack;
}

// Without --background the uncovered area of a picture with alpha is transparent.
TColor FillFor(const TBitmap& source, const TArgs& args, TColor background) {
  // Without the option, a picture with alpha gets clNone and one without gets black; with
  // --background FF0000 both get red.
  return HasAlpha(source) && !args.Has("background") ? clNone : background;
}

TTransform MakeStretch(const TArgs& args, const std::vector<std::string>& extras) {
  int32_t width = 0, height = 0;
  ParseSize(extras[0], width, height);
  bool centre = args.Has("center"), keepSmall = args.Has("keep-small");
  TColor background = Background(args);
  // args is a reference, yet [=] copies the object it refers to, so FillFor can still ask about
  // --background after this function has returned.
  return [=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    // The fill is chosen inside the closure because only the loaded source tells whether there is
    // alpha, and one closure may serve pictures of both kinds.
    StretchResize(source, &destination, width, height, centre, FillFor(source, args, background),
                  keepSmall);
  };
}

TTransform MakeFit(const TArgs& args, const std::vector<std::string>& extras) {
  int32_t width = 0, height = 0;
  ParseSize(extras[0], width, height);
  // The option table merely describes --mode as required; this test is what enforces it.
  if (!args.Has("mode")) throw EUsage("--mode is required");
  int32_t mode = ParseIntRange(args.Get("mode"), 0, 3, "--mode");
  bool centre = args.Has("center");
  TColor background = Background(args);
  return [=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    FitResize(source, &destination, width, height, centre, FillFor(source, args, background), mode);
  };
}

TTransform MakeRotate(const TArgs& args, const std::vector<std::string>& extras) {
  int32_t angle = ParseInt(extras[0], "DEGREES");
  bool hasCentre = args.Has("center");
  // --center carries a value here, while in stretch, fit and canvas it is a bare flag. The 0,0 is
  // a placeholder: the closure reads centre only when hasCentre is true.
  std::vector<int32_t> centre =
      hasCentre ? ParseIntList(args.Get("center"), 2, "--center") : std::vector<int32_t>{0, 0};
  bool enlarge = args.Has("enlarge");
  TColor background = Background(args);
  return [=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
    // Without --center the image turns about its middle, as the rotate dialog offers.
    int32_t x = hasCentre ? centre[0] : source.Width() / 2;
    // The middle is worked out here because the size is unknown before loading. Integer division
    // drops the half: a 641 by 480 source turns about 320,240.
    int32_t y = hasCentre ? centre[1] : source.Height() / 2;
    RotateBitmap(source, destination, angle, x, y, enlarge, FillFor(source, args, background),
                 progress);
  };
}

TTransform MakeFlip(const TArgs&, const std::vector<std::string>&) {
  return [](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
    FlipBitmap(source, destination, progress);
  };
}

TTransform MakeMirror(const TArgs&, const std::vector<std::string>&) {
  return [](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
    MirrorBitmap(source, destination, progress);
  };
}

TTransform MakeCrop(const TArgs& args, const std::vector<std::string>&) {
  // The two flags are equal both when neither option is given and when both are, so one comparison
  // refuses the two cases and exactly one option is present below.
  if (args.Has("rect") == args.Has("amount"))
    throw EUsage("give either --amount N --mode MODE or --rect LEFT,TOP,RIGHT,BOTTOM");
  if (args.Has("rect")) {
    if (args.Has("mode")) throw EUsage("--mode goes with --amount, not with --rect");
    std::vector<int32_t> r = ParseIntList(args.Get("rect"), 4, "--rect");
    // With exclusive right and bottom edges, --rect 10,20,110,70 spans 100 by 50 pixels. The
    // picture's size is not known yet, so the numbers go to CropBitmapToSelection as given.
    TRect rect = Rect(r[0], r[1], r[2], r[3]);
    return [=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
      CropBitmapToSelection(source, destination, rect);
    };
  }
  static const std::vector<std::pair<std::string, TCropMode>> modes = {
      {"left", crLeft},           {"right", crRight},         {"top", crTop}, {"bottom", crBottom},
      {"leftright", CrLeftRight}, {"topbottom", crTopBottom}, {"all", crAll},
  };
  if (!args.Has("mode")) throw EUsage("--amount needs --mode");
  TCropMode mode = LookupName(modes, args.Get("mode"), "--mode");
  int32_t amount = ParseInt(args.Get("amount"), "--amount");
  return [=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    CropBitmap(source, destination, amount, mode);
  };
}

// No colour is read: the fill is left to EnlargeCanvas, and FillFor has no part in this command.
TTransform MakeCanvas(const TArgs& args, const std::vector<std::string>& extras) {
  int32_t width = 0, height = 0;
  ParseSize(extras[0], width, height);
  bool centre = args.Has("center");
  return [=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    EnlargeCanvas(source, destination, width, height, centre);
  };
}

// Shared by stretch and fit. The third field tells whether a value follows the option: false makes
// this a flag, while kBackground has true and expects RRGGBB.
const TOptionSpec kCentreFlag{"center", 0, false, "", "centre the image in the box"};
const TOptionSpec kBackground{"background", 0, true, "RRGGBB",
                              "colour of the uncovered area (default 000000, transparent "
                              "for a picture with alpha)"};

}  // namespace

// Each entry ties a command's help to its factory. Run parses the words against the command's
// options, so an option that a factory queries has to be listed in its entry too.
void AddGeometryCommands(std::vector<TCommand>& commands) {
  commands.push_back(
      {"convert", "IN OUT", "copy an image into another format", "", {}, {}, MakeConvert});
  commands.push_back(
      {"resample",
       "IN OUT WxH [--kernel K] [--support S]",
       "resize with a reconstruction kernel",
       "The result is 24-bit (32-bit for a picture with alpha). WxH is the new size in pixels.",
       {"WxH"},
       {{"kernel", 0, true, "K",
         "spline (default), bell, triangle, box, hermite, lanczos3, mitchell"},
        {"support", 0, true, "S", "source pixels the kernel gathers over (default 3.0)"}},
       MakeResample});
  commands.push_back(
      {"stretch",
       "IN OUT WxH [--center] [--background RRGGBB] [--keep-small]",
       "scale by the longer side into a box of WxH",
       "The output is the box; the area the image does not cover gets the background.",
       {"WxH"},
       {kCentreFlag,
        kBackground,
        {"keep-small", 0, false, "", "do not enlarge an image smaller than the box"}},
       MakeStretch});
  commands.push_back(
      {"fit",
       "IN OUT WxH --mode 0|1|2|3 [--center] [--background RRGGBB]",
       "fit into a box of WxH",
       "Modes: 0 copy the image, 1 fit both sides, 2 fit the width, 3 fit the height.",
       {"WxH"},
       {{"mode", 0, true, "M", "0, 1, 2 or 3 (required)"}, kCentreFlag, kBackground},
       MakeFit});
  commands.push_back(
      {"rotate",
       "IN OUT DEGREES [--center X,Y] [--enlarge] [--background RRGGBB]",
       "turn clockwise by whole degrees",
       "The result is 24-bit (32-bit for a picture with alpha). Negative DEGREES turn\n"
       "counter-clockwise.",
       {"DEGREES"},
       {{"center", 0, true, "X,Y", "centre of the turn in source pixels (default the middle)"},
        {"enlarge", 0, false, "", "grow the canvas to the turned image"},
        kBackground},
       MakeRotate});
  commands.push_back({"flip", "IN OUT", "turn upside down", "", {}, {}, MakeFlip});
  commands.push_back({"mirror", "IN OUT", "exchange left and right", "", {}, {}, MakeMirror});
  // The entry does not express that --amount and --rect exclude each other, or that --amount needs
  // --mode. MakeCrop checks both, so a change to the synopsis has to be matched there.
  commands.push_back({"crop",
                      "IN OUT (--amount N --mode MODE | --rect LEFT,TOP,RIGHT,BOTTOM)",
                      "cut pixels off the edges, or cut out a rectangle",
                      "Modes: left, right, top, bottom, leftright, topbottom, all.\n"
                      "The rectangle's right and bottom are exclusive; it is clipped to the image.",
                      {},
                      {{"amount", 0, true, "N", "pixels to cut off each chosen edge"},
                       {"mode", 0, true, "MODE", "the edges to cut"},
                       {"rect", 0, true, "L,T,R,B", "the rectangle to keep"}},
                      MakeCrop});
  commands.push_back(
      {"canvas",
       "IN OUT WxH [--center]",
       "place the image on a canvas of WxH",
       "The image is drawn at the top left (or centred); the rest of the canvas is white\n"
       "(transparent for a picture with alpha).",
       {"WxH"},
       {{"center", 0, false, "", "centre the image on the canvas"}},
       MakeCanvas});
}

}  // namespace trel::cli
