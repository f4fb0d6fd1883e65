// The geometry operations: convert, resample, stretch, fit, rotate, flip, mirror, crop
// and canvas.
#include <trel/core/trel_alpha.h>
#include <trel/geometry/trel_RotResize.h>
#include "operations/trel_kernel_names.h"
#include "operations/trel_operations_topics.h"

namespace trel::ops {

namespace {

using T = TParameterType;

// A vector of pairs, not a map, so the modes are listed in this order. Crop takes its choices from
// the names and PrepareCrop looks up the value in the same table, which keeps the two in step.
const std::vector<std::pair<std::string, TCropMode>> kCropModes = {
    {"left", crLeft},           {"right", crRight},         {"top", crTop}, {"bottom", crBottom},
    {"leftright", CrLeftRight}, {"topbottom", crTopBottom}, {"all", crAll},
};

// The names of a table in its order, for use as a parameter's choices; shared by the crop modes
// and the resample kernels.
template <typename V>
std::vector<std::string> NamesOf(const std::vector<std::pair<std::string, V>>& table) {
  std::vector<std::string> names;
  for (const auto& entry : table) names.push_back(entry.first);
  return names;
}

// The parameter's choice has been checked against the names, so it is found.
template <typename V>
V ValueOf(const std::vector<std::pair<std::string, V>>& table, const std::string& name) {
  // The first match wins. The value returned after the loop needs a table with at least one entry.
  for (const auto& entry : table)
    if (entry.first == name) return entry.second;
  return table.front().second;
}

// Required wherever it is used, so the Prepare functions read both numbers, width first and height
// second, without asking whether they were given.
TParameter SizeParameter() {
  return {"size", T::Size, "WxH", "the new size in pixels", true};
}

TParameter CentreFlag(const char* help) {
  return {"center", T::Flag, "", help};
}

// It has no default on purpose: the colour used in its absence depends on the picture, and FillFor
// picks it.
TParameter Background() {
  return {"background", T::Color, "RRGGBB",
          "colour of the uncovered area (black when not given, transparent for a picture with "
          "alpha)"};
}

// Without --background the uncovered area of a picture with alpha is transparent.
TColor FillFor(const TBitmap& source, const TValues& values) {
  // A colour the user gave wins even for a picture with alpha. The alpha test needs the picture
  // itself, so this is called inside the work, once for each picture, and not while preparing.
  if (values.Given("background")) return values.Color("background");
  return HasAlpha(source) ? clNone : clBlack;
}

TOperation Convert() {
  TOperation operation{"convert", "copy an image into another format"};
  // There are no parameters to check, and Input keeps its default, so the picture arrives in
  // whatever pixel format it was loaded.
  operation.Prepare = [](const TValues&) {
    // The loaded image is saved as it is: its pixels change hands, they are not copied.
    return TPrepared{[](TBitmap& source, TBitmap& destination, const TProgressProc&) {
      destination.TakeOver(source);
    }};
  };
  return operation;
}

// Input stays AnyFormat and the alpha treatment stays Own, so Resample receives the picture
// unconverted, alpha included.
TOperation ResampleOperation() {
  TOperation operation{"resample", "resize with a reconstruction kernel",
                       "The result is 24-bit (32-bit for a picture with alpha)."};
  TParameter kernel{"kernel", T::Choice, "K", "the reconstruction kernel"};
  kernel.Choices = NamesOf(ResampleKernels());
  kernel.Default = "spline";
  TParameter support{"support", T::Real, "S", "source pixels the kernel gathers over"};
  support.Default = "3.0";
  support.Low = 0;
  // The lower limit itself is refused: a support of 0 would gather no source pixels, while 0.5 is
  // accepted.
  support.LowExcluded = true;
  operation.Parameters = {SizeParameter(), kernel, support};
  operation.ReportsProgress = true;
  operation.Prepare = [](const TValues& values) {
    auto size = values.Integers("size");
    // The kernel is looked up once here in the same table that supplied the choices.
    TResampleKernel chosen = ValueOf(ResampleKernels(), values.Text("kernel"));
    auto gathered = static_cast<float>(values.Real("support"));
    return TPrepared{[=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
      Resample(source, destination, size[0], size[1], chosen, gathered, progress);
    }};
  };
  return operation;
}

TOperation Stretch() {
  TOperation operation{
      "stretch", "scale by the longer side into a box of WxH",
      "The output is the box; the area the image does not cover gets the background."};
  operation.Parameters = {
      SizeParameter(),
      CentreFlag("centre the image in the box"),
      Background(),
      {"keep-small", T::Flag, "", "do not enlarge an image smaller than the box"}};
  // Size and flags are read once, but the lambda also captures a copy of values, because FillFor
  // needs it to choose the background for each picture.
  operation.Prepare = [](const TValues& values) {
    auto size = values.Integers("size");
    bool centre = values.Flag("center"), keepSmall = values.Flag("keep-small");
    return TPrepared{[=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
      StretchResize(source, &destination, size[0], size[1], centre, FillFor(source, values),
                    keepSmall);
    }};
  };
  return operation;
}

TOperation Fit() {
  TOperation operation{
      "fit", "fit into a box of WxH",
      "Modes: 0 copy the image, 1 fit both sides, 2 fit the width, 3 fit the height."};
  // Required and limited to 0 to 3, the four modes the help describes, so the work can pass the
  // number on without a further check.
  TParameter mode{"mode", T::Integer, "M", "how the image fits the box"};
  mode.Required = true;
  mode.Low = 0;
  mode.High = 3;
  operation.Parameters = {SizeParameter(), mode, CentreFlag("centre the image in the box"),
                          Background()};
  operation.Prepare = [](const TValues& values) {
    auto size = values.Integers("size");
    int32_t chosen = values.Integer("mode");
    bool centre = values.Flag("center");
    return TPrepared{[=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
      // The fill is worked out for each picture, so one batch can give black borders to opaque
      // pictures and transparent ones to pictures with alpha.
      FitResize(source, &destination, size[0], size[1], centre, FillFor(source, values), chosen);
    }};
  };
  return operation;
}

TOperation Rotate() {
  TOperation operation{"rotate", "turn clockwise by whole degrees",
                       "The result is 24-bit (32-bit for a picture with alpha). Negative DEGREES "
                       "turn\ncounter-clockwise."};
  TParameter centre{"center", T::Integers, "X,Y",
                    "centre of the turn in source pixels (the middle when not given)"};
  // Exactly two numbers, so the work can read X at index 0 and Y at index 1.
  centre.Count = 2;
  operation.Parameters = {{"degrees", T::Integer, "DEGREES", "the angle", true},
                          centre,
                          {"enlarge", T::Flag, "", "grow the canvas to the turned image"},
                          Background()};
  operation.ReportsProgress = true;
  operation.Prepare = [](const TValues& values) {
    // The angle has no range, so negative values and those beyond a full turn reach RotateBitmap
    // as they are.
    int32_t angle = values.Integer("degrees");
    bool enlarge = values.Flag("enlarge");
    return TPrepared{[=](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
      // Without --center the image turns about its middle, as the rotate dialog offers.
      bool given = values.Has("center");
      // The middle depends on the size of each picture, so it is found in the work and not while
      // preparing. The division drops the fraction: a picture of 101 by 50 turns about 50,25.
      int32_t x = given ? values.Integers("center")[0] : source.Width() / 2;
      int32_t y = given ? values.Integers("center")[1] : source.Height() / 2;
      RotateBitmap(source, destination, angle, x, y, enlarge, FillFor(source, values), progress);
    }};
  };
  return operation;
}

TOperation Flip() {
  TOperation operation{"flip", "turn upside down"};
  operation.ReportsProgress = true;
  // Nothing to check, so the work captures nothing; mirror is built the same way.
  operation.Prepare = [](const TValues&) {
    return TPrepared{[](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
      FlipBitmap(source, destination, progress);
    }};
  };
  return operation;
}

TOperation Mirror() {
  TOperation operation{"mirror", "exchange left and right"};
  operation.ReportsProgress = true;
  operation.Prepare = [](const TValues&) {
    return TPrepared{[](TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
      MirrorBitmap(source, destination, progress);
    }};
  };
  return operation;
}

// Crop has two forms, a rectangle or an amount with a mode. Equal answers from the first test mean
// both or neither were given; after it, exactly one form remains and each branch checks what goes
// with it.
TPrepared PrepareCrop(const TValues& values) {
  if (values.Has("rect") == values.Has("amount"))
    throw EArgument("give either --amount N --mode MODE or --rect LEFT,TOP,RIGHT,BOTTOM");
  if (values.Has("rect")) {
    // Refused because a rectangle already says which edges are cut, so the mode would have no
    // effect.
    if (values.Has("mode")) throw EArgument("--mode goes with --amount, not with --rect");
    const auto& r = values.Integers("rect");
    // The order is left, top, right, bottom, with the last two exclusive: 10,20,110,70 keeps 100
    // by 50 pixels when the image covers that area.
    TRect rect = Rect(r[0], r[1], r[2], r[3]);
    return {[=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
      CropBitmapToSelection(source, destination, rect);
    }};
  }
  if (!values.Has("mode")) throw EArgument("--amount needs --mode");
  // The mode is known to be present and to be one of the names, so the lookup finds it.
  TCropMode mode = ValueOf(kCropModes, values.Text("mode"));
  int32_t amount = values.Integer("amount");
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    CropBitmap(source, destination, amount, mode);
  }};
}

TOperation Crop() {
  TOperation operation{"crop", "cut pixels off the edges, or cut out a rectangle",
                       "Give --amount with --mode, or --rect. The rectangle's right and bottom "
                       "are exclusive;\nit is clipped to the image."};
  TParameter mode{"mode", T::Choice, "MODE", "the edges to cut"};
  mode.Choices = NamesOf(kCropModes);
  TParameter rect{"rect", T::Integers, "L,T,R,B", "the rectangle to keep"};
  rect.Count = 4;
  // None of the three is marked required, because which ones are needed depends on the others;
  // PrepareCrop enforces that.
  operation.Parameters = {
      {"amount", T::Integer, "N", "pixels to cut off each chosen edge"}, mode, rect};
  operation.Prepare = PrepareCrop;
  return operation;
}

// Unlike stretch and fit there is no --background, so FillFor is not used and only the size and
// the centring are passed on.
TOperation Canvas() {
  TOperation operation{"canvas", "place the image on a canvas of WxH",
                       "The image is drawn at the top left (or centred); the rest of the canvas "
                       "is white\n(transparent for a picture with alpha)."};
  operation.Parameters = {SizeParameter(), CentreFlag("centre the image on the canvas")};
  operation.Prepare = [](const TValues& values) {
    auto size = values.Integers("size");
    bool centre = values.Flag("center");
    return TPrepared{[=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
      EnlargeCanvas(source, destination, size[0], size[1], centre);
    }};
  };
  return operation;
}

}  // namespace

void AddGeometryOperations(std::vector<TOperation>& operations) {
  // The order here is the order of these entries in the table, so a new operation goes where the
  // help should list it.
  for (auto make : {Convert, ResampleOperation, Stretch, Fit, Rotate, Flip, Mirror, Crop, Canvas})
    operations.push_back(make());
}

}  // namespace trel::ops
