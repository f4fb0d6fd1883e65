// The geometry operations, called as the trel tool calls them.
#include <array>
#include <optional>

#include <trel/geometry/trel_RotResize.h>
#include "trel_python.h"

namespace trel::python {

namespace {

// KernelByName scans this table from the top. A new kernel needs three edits: an entry here, the
// array size 7, and the list in the error text below, which nothing checks against the table.
const std::array<std::pair<const char*, TResampleKernel>, 7> kKernels = {{
    {"spline", SplineFilter},
    {"bell", BellFilter},
    {"triangle", TriangleFilter},
    {"box", BoxFilter},
    {"hermite", HermiteFilter},
    {"lanczos3", Lanczos3Filter},
    {"mitchell", MitchellFilter},
}};

// The match is exact and case-sensitive, so "box" is found and "Box" ends in the ValueError.
TResampleKernel KernelByName(const std::string& name) {
  for (const auto& [known, kernel] : kKernels)
    if (name == known) return kernel;
  throw py::value_error("kernel: '" + name +
                        "' is not one of spline|bell|triangle|box|hermite|lanczos3|mitchell");
}

// A colour as "RRGGBB" (optionally after '#') or an (r, g, b) tuple, as a TColor
// (0x00BBGGRR).
TColor ColorOf(const py::object& colour) {
  if (py::isinstance<py::str>(colour)) {
    std::string text = colour.cast<std::string>();
    // At most one '#' is dropped: "#FF8000" becomes "FF8000", while "##FF8000" keeps a '#' and
    // fails the next check.
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    // Both tests must come before std::stoul, which by itself would accept a sign, leading spaces
    // or a "0x" prefix and would stop quietly at the first bad character. "0x1234" has the right
    // length and is refused only for its 'x'.
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      throw py::value_error("background: '" + text + "' is not RRGGBB in hexadecimal");
    // Six hexadecimal digits give at most 0xFFFFFF, so the narrowing to 32 bits loses nothing.
    auto rgb = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    // Red and blue change places and green stays in the middle byte: "FF8000" is read as 0xFF8000
    // and becomes 0x0080FF.
    return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
  }
  // Anything that does not convert to exactly three integers throws here, before the range check.
  auto parts = colour.cast<std::array<int, 3>>();
  for (int part : parts)
    if (part < 0 || part > 255) throw py::value_error("background: each of r, g, b is 0..255");
  // The range check above keeps each part within its own byte. (255, 128, 0) gives 0xFF | 0x8000 |
  // 0 = 0x0080FF, the same value as "FF8000".
  return static_cast<TColor>(parts[0] | (parts[1] << 8) | (parts[2] << 16));
}

// Only negative sizes are refused. Zero passes, and its meaning is left to the operation that
// receives it.
void CheckSize(int32_t width, int32_t height) {
  if (width < 0 || height < 0) throw py::value_error("width and height must be at least 0");
}

// Runs operation(source, destination, report) without the GIL on the caller's bitmap
// (or a copy, see TSource) into a new bitmap.
template <typename F>
TBitmapPtr Into(TBitmap& input, const py::object& progress, F&& operation) {
  // Created outside the lambda so that it outlives the work and can be handed to the caller. If
  // the operation throws, the unique pointer frees it.
  auto destination = std::make_unique<TBitmap>();
  // The lambda holds references to locals here and in the calling function, so the work has to be
  // finished when WithProgress returns.
  WithProgress(progress, [&](const TProgressProc& report) {
    TSource source(input, TSource::suAsItIs);
    // No Python object may be touched inside operation, because the GIL is released. That is why
    // the callers turn colours, names and centres into plain C++ values before they call Into.
    operation(source.Get(), *destination, report);
  });
  return destination;
}

TBitmapPtr ResampleOp(TBitmap& input, int32_t width, int32_t height, const std::string& kernel,
                      double support, const py::object& progress) {
  CheckSize(width, height);
  TResampleKernel chosen = KernelByName(kernel);
  // Written as a negated comparison so that NaN is refused too; support <= 0 would let it through.
  if (!(support > 0)) throw py::value_error("support must be above 0");
  return Into(
      input, progress, [&](TBitmap& source, TBitmap& destination, const TProgressProc& report) {
        Resample(source, destination, width, height, chosen, static_cast<float>(support), report);
      });
}

TBitmapPtr StretchOp(TBitmap& input, int32_t width, int32_t height, bool center,
                     const py::object& background, bool keepSmall) {
  CheckSize(width, height);
  // ColorOf reads a Python object, so it has to run here, while the GIL is still held, and not
  // inside the lambda.
  TColor colour = ColorOf(background);
  // The function takes no progress argument: None goes to Into, and the report it supplies is left
  // unnamed and unused.
  return Into(input, py::none(), [&](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    StretchResize(source, &destination, width, height, center, colour, keepSmall);
  });
}

TBitmapPtr FitOp(TBitmap& input, int32_t width, int32_t height, int32_t mode, bool center,
                 const py::object& background) {
  CheckSize(width, height);
  // Checked here so that a wrong mode raises ValueError before a destination exists or any image
  // work starts.
  if (mode < 0 || mode > 3) throw py::value_error("mode must be 0, 1, 2 or 3");
  TColor colour = ColorOf(background);
  return Into(input, py::none(), [&](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    FitResize(source, &destination, width, height, center, colour, mode);
  });
}

TBitmapPtr RotateOp(TBitmap& input, int32_t degrees, const py::object& center, bool enlarge,
                    const py::object& background, const py::object& progress) {
  // Without a centre the image turns about its middle, as the tool does.
  std::array<int32_t, 2> about = {input.Width() / 2, input.Height() / 2};
  // A given centre replaces both coordinates and must convert to two integers. The default uses
  // integer division, so a 5 x 4 image turns about (2, 2).
  if (!center.is_none()) about = center.cast<std::array<int32_t, 2>>();
  TColor colour = ColorOf(background);
  return Into(
      input, progress, [&](TBitmap& source, TBitmap& destination, const TProgressProc& report) {
        RotateBitmap(source, destination, degrees, about[0], about[1], enlarge, colour, report);
      });
}

// With no values to check, the call goes straight to Into; MirrorOp has the same shape.
TBitmapPtr FlipOp(TBitmap& input, const py::object& progress) {
  return Into(input, progress,
              [&](TBitmap& source, TBitmap& destination, const TProgressProc& report) {
                FlipBitmap(source, destination, report);
              });
}

TBitmapPtr MirrorOp(TBitmap& input, const py::object& progress) {
  return Into(input, progress,
              [&](TBitmap& source, TBitmap& destination, const TProgressProc& report) {
                MirrorBitmap(source, destination, report);
              });
}

TCropMode CropModeByName(const std::string& name) {
  // Static, so the table is set up once and shared by later calls. As with the kernels, the size 7
  // and the names in the error text have to follow any change to the entries.
  static const std::array<std::pair<const char*, TCropMode>, 7> kModes = {{
      {"left", crLeft},
      {"right", crRight},
      {"top", crTop},
      {"bottom", crBottom},
      {"leftright", CrLeftRight},
      {"topbottom", crTopBottom},
      {"all", crAll},
  }};
  for (const auto& [known, mode] : kModes)
    if (name == known) return mode;
  throw py::value_error("mode: '" + name +
                        "' is not one of left|right|top|bottom|leftright|topbottom|all");
}

TBitmapPtr CropOp(TBitmap& input, const std::optional<int32_t>& amount,
                  const std::optional<std::string>& mode,
                  const std::optional<std::array<int32_t, 4>>& rect) {
  // The two flags are equal when both values are given or neither is, so this one test leaves
  // exactly one of amount and rect set.
  if (rect.has_value() == amount.has_value())
    throw py::value_error("give either amount and mode, or rect=(left, top, right, bottom)");
  if (rect) {
    // A mode beside rect is reported as an error, not silently ignored.
    if (mode) throw py::value_error("mode goes with amount, not with rect");
    // Right and bottom lie just outside the kept area: (10, 5, 70, 45) keeps 60 x 40 pixels.
    TRect kept = Rect((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]);
    return Into(input, py::none(),
                [&](TBitmap& source, TBitmap& destination, const TProgressProc&) {
                  CropBitmapToSelection(source, destination, kept);
                });
  }
  if (!mode) throw py::value_error("amount needs mode");
  TCropMode edges = CropModeByName(*mode);
  return Into(input, py::none(), [&](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    // Dereferencing amount is valid because rect was empty, and the first check then guarantees
    // that amount holds a value.
    CropBitmap(source, destination, *amount, edges);
  });
}

// Unlike StretchOp and FitOp this takes no background; the fill is left to EnlargeCanvas.
TBitmapPtr CanvasOp(TBitmap& input, int32_t width, int32_t height, bool center) {
  CheckSize(width, height);
  return Into(input, py::none(), [&](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    EnlargeCanvas(source, destination, width, height, center);
  });
}

// Does not go through Into, since the copy is itself the result and no second bitmap is needed.
TBitmapPtr ConvertOp(TBitmap& source) {
  return WithoutGIL([&] { return CopyOf(source); });
}

}  // namespace

// The arg entries are matched to the C++ parameters by position, so their order must follow each
// function's signature. Those after py::kw_only() can be passed by name only.
void AddGeometry(py::module_& module) {
  using py::arg;
  const auto none = py::none();
  module.def("convert", &ConvertOp, arg("bitmap"),
             "A copy of the bitmap as it is (saving it elsewhere converts the file).");
  // The default support of 3.0 applies whichever kernel is named; choosing "box" does not change
  // it.
  module.def("resample", &ResampleOp, arg("bitmap"), arg("width"), arg("height"), py::kw_only(),
             arg("kernel") = "spline", arg("support") = 3.0, arg("progress") = none,
             "Resized with a reconstruction kernel: spline (default), bell, triangle, box,\n"
             "hermite, lanczos3, mitchell; support is the source pixels the kernel gathers\n"
             "over. The result is 24-bit.");
  module.def("stretch", &StretchOp, arg("bitmap"), arg("width"), arg("height"), py::kw_only(),
             arg("center") = false, arg("background") = "000000", arg("keep_small") = false,
             "Scaled by the longer side into a box of width x height; the area the image\n"
             "does not cover gets the background ('RRGGBB' or (r, g, b)).");
  // mode has no default although it is keyword-only, so each call has to name it.
  module.def("fit", &FitOp, arg("bitmap"), arg("width"), arg("height"), py::kw_only(), arg("mode"),
             arg("center") = false, arg("background") = "000000",
             "Fitted into a box: mode 0 copies the image, 1 fits both sides, 2 the width,\n"
             "3 the height.");
  module.def("rotate", &RotateOp, arg("bitmap"), arg("degrees"), py::kw_only(),
             arg("center") = none, arg("enlarge") = false, arg("background") = "000000",
             arg("progress") = none,
             "Turned clockwise by whole degrees about center=(x, y) (default the middle);\n"
             "enlarge grows the canvas to the turned image. The result is 24-bit.");
  module.def("flip", &FlipOp, arg("bitmap"), py::kw_only(), arg("progress") = none,
             "Turned upside down.");
  module.def("mirror", &MirrorOp, arg("bitmap"), py::kw_only(), arg("progress") = none,
             "Left and right exchanged.");
  // All three default to None, which arrives as an empty optional. A call with the bitmap alone is
  // therefore legal for the binding and is refused by the first check in CropOp.
  module.def("crop", &CropOp, arg("bitmap"), py::kw_only(), arg("amount") = none,
             arg("mode") = none, arg("rect") = none,
             "amount pixels cut off the edges of mode (left, right, top, bottom, leftright,\n"
             "topbottom, all), or the rectangle rect=(left, top, right, bottom) kept (right\n"
             "and bottom exclusive, clipped to the image).");
  module.def("canvas", &CanvasOp, arg("bitmap"), arg("width"), arg("height"), py::kw_only(),
             arg("center") = false,
             "The image on a white canvas of width x height, at the top left or centred.");
}

}  // namespace trel::python
