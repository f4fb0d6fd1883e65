// The extension module trel._trel: the library's bitmaps, files and operations for
// Python, with the library's exceptions as the classes of trel._errors.
#include "trel_python.h"

#include <new>

#include <trel/core/trel_basedef.h>
#include <trel/formats/PNGZLIB.h>
#include <trel/formats/trel_png.h>
#include <trel/platform/sysutils.h>
#include <trel/platform/threads.h>
#include <trel/version.h>

namespace trel::python {

TProgressProc TProgressBridge::Proc() {
  if (FCallback.is_none()) return {};
  return [this](int32_t minimum, int32_t maximum, int32_t position) {
    py::gil_scoped_acquire gil;
    try {
      FCallback(minimum, maximum, position);
    } catch (py::error_already_set& raised) {
      // A Python error must not travel through the library, which may keep exceptions
      // beyond the GIL's reach.
      FRaised.emplace(std::move(raised));
      throw ECallbackRaised();
    }
  };
}

void TProgressBridge::RaiseAgain() {
  py::error_already_set raised = std::move(*FRaised);
  FRaised.reset();
  throw raised;
}

TBitmapPtr CopyOf(const TBitmap& source) {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(source);
  return copy;
}

TSource::TSource(TBitmap& source) : FSource(source) {
  if (source.PixelFormat() == pf24bit) return;
  FCopy = CopyOf(source);
  FCopy->SetPixelFormat(pf24bit);
}

namespace {

// Raises the Python class named in trel._errors with the library's message.
[[noreturn]] void Raise(const char* className, const std::string& message) {
  py::object errors = py::module_::import("trel._errors");
  PyErr_SetString(errors.attr(className).ptr(), message.c_str());
  throw py::error_already_set();
}

// The most specific class first: the handlers are tried in order.
void TranslateLibraryError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EStreamError& e) {
    Raise("FileError", e.Message());
  } catch (const EInOutError& e) {
    Raise("FileError", e.Message());
  } catch (const EGraphicEffects& e) {
    Raise("EffectsError", e.Message());
  } catch (const EGraphicConvert& e) {
    Raise("ConvertError", e.Message());
  } catch (const EConvertError& e) {
    Raise("ConvertError", e.Message());
  } catch (const EInvalidGraphic& e) {
    Raise("FormatError", e.Message());
  } catch (const EInvalidGraphicOperation& e) {
    Raise("FormatError", e.Message());
  } catch (const EGraphicFormat& e) {
    Raise("FormatError", e.Message());
  } catch (const EPNGImageException& e) {
    Raise("FormatError", e.Message());
  } catch (const EZLibError& e) {
    Raise("FormatError", e.Message());
  } catch (const Exception& e) {
    Raise("Error", e.Message());
  }
}

}  // namespace

void AddErrors(py::module_&) {
  py::register_exception_translator([](std::exception_ptr error) {
    if (error) TranslateLibraryError(error);
  });
}

}  // namespace trel::python

PYBIND11_MODULE(_trel, module) {
  using namespace trel::python;
  module.doc() = "The trel imaging library: bitmaps, image files and operations.";
  module.attr("__version__") = trel::VersionString();
  module.def("set_thread_count", &trel::SetThreadCount, py::arg("count"),
             "Threads each operation may use: 0 = one per core (the default), 1 = the\n"
             "sequential path. Process-wide, like the tool's --threads.");
  module.def("thread_count", &trel::ThreadCount, "The thread count set (0 = one per core).");
  AddErrors(module);
  AddBitmap(module);
  AddFiles(module);
  AddOperations(module);
  AddColors(module);
}
