// The colour unit: planes, quantisation, statistics and histograms, called as the trel
// tool calls them.
#include <array>
#include <vector>

#include <pybind11/numpy.h>

#include <trel/colors/trel_colors.h>
#include <trel/platform/palettes.h>
#include "trel_python.h"

namespace trel::python {

namespace {

TColorPlane PlaneByName(const std::string& name, bool allowIndex) {
  static const std::array<std::pair<const char*, TColorPlane>, 13> kPlanes = {{
      {"rgb", cpRGB},
      {"red", cpRed},
      {"green", cpGreen},
      {"blue", cpBlue},
      {"hue", cpHueHSV},
      {"saturation", cpSaturationHSV},
      {"value", cpValue},
      {"cyan", cpCyan},
      {"magenta", cpMagenta},
      {"yellow", cpYellow},
      {"black", cpBlack},
      {"intensity", cpIntensity},
      {"index", cp8bit},
  }};
  for (const auto& [known, plane] : kPlanes)
    if (name == known && (plane != cp8bit || allowIndex)) return plane;
  throw py::value_error("plane: '" + name +
                        "' is not one of rgb|red|green|blue|hue|saturation|value|cyan|magenta|"
                        "yellow|black|intensity" +
                        (allowIndex ? "|index" : ""));
}

TBitmapPtr PlaneOp(TBitmap& input, const std::string& name, bool color) {
  auto destination = std::make_unique<TBitmap>();
  if (name == "lightness") {
    WithoutGIL([&] {
      TSource source(input, TSource::suAs24Bit);
      GetLigPlane(source.Get(), *destination);
    });
    return destination;
  }
  TColorPlane plane = PlaneByName(name, false);
  WithoutGIL([&] {
    TSource source(input, TSource::suAs24Bit);
    destination->SetPixelFormat(pf24bit);
    destination->SetSize(source.Get().Width(), source.Get().Height());
    GetImagePlane(plane, color, source.Get(), *destination);
  });
  return destination;
}

TBitmapPtr QuantizeOp(TBitmap& input, int32_t bits, int32_t colors) {
  if (bits < 1 || bits > 8) throw py::value_error("bits must be 1..8");
  if (colors < 1 || colors > 256) throw py::value_error("colors must be 1..256");
  auto destination = std::make_unique<TBitmap>();
  WithoutGIL([&] {
    TSource source(input, TSource::suAs24Bit);
    TColorQuantizer quantizer(colors, bits);
    quantizer.ProcessImage(&source.Get());
    std::vector<RGBQUAD> table;
    quantizer.GetColorTable(table);
    table.resize(static_cast<size_t>(quantizer.LeafCount()));
    std::vector<TPaletteEntry> entries;
    for (const RGBQUAD& colour : table)
      entries.push_back({colour.rgbRed, colour.rgbGreen, colour.rgbBlue, 0});
    // Each pixel takes the nearest palette colour when the copy becomes 8-bit.
    destination->Assign(source.Get());
    destination->SetPalette(CreatePaletteFromEntries(entries));
    destination->SetPixelFormat(pf8bit);
  });
  return destination;
}

// The library's mark of an undefined mean or deviation becomes None.
py::object Statistic(double value) {
  if (value == kUndefinedStatistic) return py::none();
  return py::float_(value);
}

py::dict StatsOp(TBitmap& input, const std::string& name) {
  TColorPlane plane = PlaneByName(name, false);
  TDescriptiveStatistics statistics;
  WithoutGIL([&] {
    TSource source(input, TSource::suAs24Bit);
    GetBitmapStatistics(source.Get(), plane, statistics);
  });
  py::dict result;
  result["count"] = statistics.Count();
  result["mean"] = Statistic(statistics.MeanValue());
  result["std"] = Statistic(statistics.StandardDeviation());
  result["min"] = Statistic(statistics.Minimum());
  result["max"] = Statistic(statistics.Maximum());
  return result;
}

py::array_t<int64_t> HistogramOp(TBitmap& input, const std::string& name) {
  TColorPlane plane = PlaneByName(name, true);
  // Palette indices are counted in the image's own 8-bit form, planes in 24 bits.
  if (plane == cp8bit && input.PixelFormat() != pf8bit)
    throw py::value_error("the index plane needs an 8-bit image");
  THistogram histogram{};
  WithoutGIL([&] {
    if (plane == cp8bit) return GetHistogram(input, plane, histogram);
    TSource source(input, TSource::suAs24Bit);
    GetHistogram(source.Get(), plane, histogram);
  });
  py::array_t<int64_t> counts(256);
  auto out = counts.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < 256; ++i) out(i) = histogram[static_cast<size_t>(i)];
  return counts;
}

}  // namespace

void AddColors(py::module_& module) {
  using py::arg;
  module.def("plane", &PlaneOp, arg("bitmap"), py::kw_only(), arg("plane"), arg("color") = false,
             "One colour plane as a 24-bit image: rgb, red, green, blue, hue, saturation,\n"
             "value, cyan, magenta, yellow, black, intensity or lightness; grey unless color\n"
             "keeps the red, green or blue channel (or the whole pixel for rgb).");
  module.def("quantize", &QuantizeOp, arg("bitmap"), py::kw_only(), arg("bits") = 8,
             arg("colors") = 256,
             "Reduced to an octree palette of at most colors colours, telling apart the top\n"
             "bits bits of each channel; each pixel takes the nearest palette colour. The\n"
             "result is 8-bit.");
  module.def("stats", &StatsOp, arg("bitmap"), py::kw_only(), arg("plane") = "intensity",
             "Count, mean, standard deviation (std), minimum and maximum of a plane as a\n"
             "dict; None where undefined (a deviation of fewer than two pixels).");
  module.def("histogram", &HistogramOp, arg("bitmap"), py::kw_only(), arg("plane") = "intensity",
             "The 256 counts of a plane (the hue scaled to 0..255) as an int64 array;\n"
             "plane='index' counts the palette indices of an 8-bit image.");
}

}  // namespace trel::python
