// Shared pieces of the Python module: the bitmap holder, GIL handling and the parts the
// module is assembled from.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <trel/core/trel_basedef.h>
#include <trel/platform/graphics.h>

namespace trel::python {

namespace py = pybind11;

using TBitmapPtr = std::unique_ptr<TBitmap>;

// A progress procedure that calls a Python callable (or nothing for None). The library
// reports progress on the calling thread, so the callback takes the GIL there; the
// callable must outlive the call it is given to.
TProgressProc ProgressOf(const py::object& callback);

// Runs work without the GIL, so that other Python threads go on meanwhile.
template <typename F>
auto WithoutGIL(F&& work) {
  py::gil_scoped_release released;
  return std::forward<F>(work)();
}

// A new bitmap with the pixels, size, format and palette of source.
TBitmapPtr CopyOf(const TBitmap& source);

// The 24-bit source of the operations the tool gives 24-bit inputs: the caller's bitmap
// itself when it is 24-bit and only read, else a converted copy, so that the caller's
// bitmap never changes.
class TSource24 {
 public:
  TSource24(TBitmap& source, bool writtenTo);
  TBitmap& Get() { return FCopy ? *FCopy : FSource; }

 private:
  TBitmap& FSource;
  TBitmapPtr FCopy;
};

void AddErrors(py::module_& module);
void AddBitmap(py::module_& module);
void AddFiles(py::module_& module);
void AddGeometry(py::module_& module);
void AddEffects(py::module_& module);
void AddColors(py::module_& module);

}  // namespace trel::python
