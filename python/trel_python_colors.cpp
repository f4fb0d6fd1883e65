// The colour unit's reports: statistics and histograms, as the trel tool makes them.
#include <array>
#include <vector>

#include <pybind11/numpy.h>

#include <trel/colors/trel_colors.h>
#include "operations/trel_plane_names.h"
#include "trel_python.h"

namespace trel::python {

namespace {

// Turns the tool's argument error into a ValueError for Python, so both share one set of plane
// names.
TColorPlane PlaneByName(const std::string& name, bool withIndex) {
  try {
    return ops::PlaneByName(name, withIndex, "plane");
  } catch (const ops::EArgument& e) {
    throw py::value_error(e.what());
  }
}

// The library's mark of an undefined mean or deviation becomes None.
py::object Statistic(double value) {
  // An exact comparison is right here, since the mark is a fixed constant and not a computed
  // value.
  if (value == kUndefinedStatistic) return py::none();
  return py::float_(value);
}

// The plane name is resolved before any pixel work, so a wrong one fails at once. Unlike
// HistogramOp, it passes false for the index plane.
py::dict StatsOp(TBitmap& input, const std::string& name) {
  TColorPlane plane = PlaneByName(name, false);
  TDescriptiveStatistics statistics;
  WithoutGIL([&] {
    // The source lives only inside the lambda; the statistics are declared outside it and so
    // outlast it.
    TSource source(input);
    GetBitmapStatistics(source.Get(), plane, statistics);
  });
  // Python objects are built only from here on, when the GIL is held again.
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
  // The braces set all counts to zero before the library gets the histogram.
  THistogram histogram{};
  WithoutGIL([&] {
    // Reads the input directly and leaves the lambda, because a 24-bit source would no longer hold
    // the indices.
    if (plane == cp8bit) return GetHistogram(input, plane, histogram);
    TSource source(input);
    GetHistogram(source.Get(), plane, histogram);
  });
  // The histogram is copied into an array that Python owns, one count for each value 0..255.
  py::array_t<int64_t> counts(256);
  auto out = counts.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < 256; ++i) out(i) = histogram[static_cast<size_t>(i)];
  return counts;
}

}  // namespace

void AddColors(py::module_& module) {
  using py::arg;
  module.def("stats", &StatsOp, arg("bitmap"), py::kw_only(), arg("plane") = "intensity",
             "Count, mean, standard deviation (std), minimum and maximum of a plane as a\n"
             "dict; None where undefined (a deviation of fewer than two pixels).");
  module.def("histogram", &HistogramOp, arg("bitmap"), py::kw_only(), arg("plane") = "intensity",
             "The 256 counts of a plane (the hue scaled to 0..255) as an int64 array;\n"
             "plane='index' counts the palette indices of an 8-bit image.");
}

}  // namespace trel::python
