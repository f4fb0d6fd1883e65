// Shared pieces of the Python module: the bitmap holder, GIL handling and the parts the
// module is assembled from.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <trel/core/trel_basedef.h>
#include <trel/platform/graphics.h>

namespace trel::python {

namespace py = pybind11;

using TBitmapPtr = std::unique_ptr<TBitmap>;

// Runs work without the GIL, so that other Python threads go on meanwhile.
template <typename F>
auto WithoutGIL(F&& work) {
  py::gil_scoped_release released;
  return std::forward<F>(work)();
}

// Thrown through the library when the Python progress callback raised; the Python error
// itself waits in the bridge and is raised again once the GIL is back.
struct ECallbackRaised : std::exception {};

// A progress procedure that calls a Python callable (nothing for None). The library
// reports progress on the calling thread, so the callback takes the GIL there.
class TProgressBridge {
 public:
  explicit TProgressBridge(const py::object& callback) : FCallback(callback) {}
  TProgressProc Proc();
  [[noreturn]] void RaiseAgain();

 private:
  const py::object& FCallback;
  std::optional<py::error_already_set> FRaised;
};

// Runs work(report) without the GIL, report reaching callback; an exception the
// callback raises stops the operation and is raised from here.
template <typename F>
void WithProgress(const py::object& callback, F&& work) {
  TProgressBridge bridge(callback);
  try {
    WithoutGIL([&] { work(bridge.Proc()); });
  } catch (const ECallbackRaised&) {
    bridge.RaiseAgain();
  }
}

// A new bitmap with the pixels, size, format and palette of source.
TBitmapPtr CopyOf(const TBitmap& source);

// The 24-bit source a report reads: the caller's bitmap itself when it is 24-bit, else a
// converted copy, so that the caller's bitmap never changes: the library converts other
// formats in place.
class TSource {
 public:
  explicit TSource(TBitmap& source);
  TBitmap& Get() { return FCopy ? *FCopy : FSource; }

 private:
  TBitmap& FSource;
  TBitmapPtr FCopy;
};

void AddErrors(py::module_& module);
void AddBitmap(py::module_& module);
void AddFiles(py::module_& module);
void AddOperations(py::module_& module);
void AddColors(py::module_& module);

}  // namespace trel::python
