// trel.Bitmap: a library bitmap with a NumPy view of its rows.
#include <array>
#include <cstring>
#include <vector>

#include <pybind11/numpy.h>

#include <trel/colors/trel_colors.h>
#include <trel/platform/palettes.h>
#include "trel_python.h"

namespace trel::python {

namespace {

// Shape and strides of the view of a bitmap's pixels.
struct TViewLayout {
  // First is the address of element (0, 0) or (0, 0, 0), not the lowest address of the pixels: in
  // a colour view it is the red byte, and the blue of the same pixel lies two bytes below it.
  uint8_t* First = nullptr;
  int Dimensions = 0;
  std::array<Py_ssize_t, 3> Shape{};
  std::array<Py_ssize_t, 3> Strides{};
};

// Rows are stored blue, green, red; the view starts at each pixel's red byte and steps
// back through green and blue, so that it reads RGB without a copy or a swap.
TViewLayout LayoutOf(TBitmap& bitmap) {
  // Stands in for the rows of an empty bitmap, so that ScanLine(0) is not asked for a row. It is
  // static because its address leaves this function inside the layout.
  static uint8_t nothing = 0;
  TViewLayout layout;
  const Py_ssize_t height = bitmap.Height(), width = bitmap.Width();
  uint8_t* rows = bitmap.Empty() ? &nothing : bitmap.ScanLine(0);
  switch (bitmap.PixelFormat()) {
    case pf8bit:
      // Index (y, x) lies at rows + y * RowBytes + x. The third shape and stride are fillers that
      // a view of two dimensions does not use.
      layout = {rows, 2, {height, width, 0}, {bitmap.RowBytes(), 1, 0}};
      break;
    // Device bitmaps are laid out here exactly like 24-bit ones, three bytes a pixel.
    case pfDevice:
    case pf24bit:
      // For pixel x = 1 of row 0, red is at offset 2 + 3 = 5, green at 4 and blue at 3, which are
      // bytes 3 to 5 of the row.
      layout = {rows + 2, 3, {height, width, 3}, {bitmap.RowBytes(), 3, -1}};
      break;
    case pf32bit:
      // As for 24 bits, but pixels are four bytes apart: x = 1 has red at offset 6 and blue at 4.
      // The fourth byte of each pixel is skipped, so the view neither shows nor changes it.
      layout = {rows + 2, 3, {height, width, 3}, {bitmap.RowBytes(), 4, -1}};
      break;
    default:
      // Callers reading the buffer see this as a BufferError, since GetBitmapBuffer catches it.
      throw py::buffer_error("a " + GetPixelformatString(bitmap.PixelFormat()) +
                             " bitmap has no array view; use with_pixel_format(8) or (24)");
  }
  if (bitmap.Empty()) layout.First = &nothing;
  return layout;
}

// A colour view never qualifies, as its channel stride is -1. An index view does when its rows
// have no gap: width 8 with RowBytes 8 passes, width 5 with RowBytes 8 does not.
bool IsCContiguous(const TViewLayout& layout) {
  return layout.Dimensions == 2 && layout.Strides[0] == layout.Shape[1];
}

// A Py_buffer holds only pointers to its shape and strides, so the arrays must outlive the call
// that fills it. Each view owns one of these on the heap through view->internal until
// ReleaseBitmapBuffer deletes it.
struct TExportedView {
  std::array<Py_ssize_t, 3> Shape;
  std::array<Py_ssize_t, 3> Strides;
};

// Called by the interpreter as a C function, so no exception may leave it: a failure sets a Python
// error and returns -1, a success returns 0.
int GetBitmapBuffer(PyObject* object, Py_buffer* view, int flags) {
  // The buffer protocol wants obj null after a failure. Setting it first covers every path that
  // throws below.
  view->obj = nullptr;
  try {
    TBitmap& bitmap = py::handle(object).cast<TBitmap&>();
    TViewLayout layout = LayoutOf(bitmap);
    // PyBUF_STRIDES is made of several bits, among them PyBUF_ND, so the whole mask is compared. A
    // consumer that did not ask for strides would read the bytes in plain order and get wrong
    // pixels.
    if ((flags & PyBUF_STRIDES) != PyBUF_STRIDES && !IsCContiguous(layout))
      throw py::buffer_error("the bitmap's view needs strides (its rows are padded or BGR)");
    // Allocated after the last check that can throw, so a refused request leaks nothing.
    auto* exported = new TExportedView{layout.Shape, layout.Strides};
    view->buf = layout.First;
    // The length counts the bytes of the elements, not the gaps between rows: a colour bitmap 4
    // wide and 2 high gives 2 * 4 * 3 = 24 whatever its RowBytes.
    view->len = layout.Shape[0] * layout.Shape[1] * (layout.Dimensions == 3 ? 3 : 1);
    view->itemsize = 1;
    view->readonly = 0;
    view->ndim = layout.Dimensions;
    // "B" is the unsigned byte. A null format means the same to the consumer.
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>("B") : nullptr;
    view->shape = (flags & PyBUF_ND) ? exported->Shape.data() : nullptr;
    view->strides = (flags & PyBUF_STRIDES) ? exported->Strides.data() : nullptr;
    view->suboffsets = nullptr;
    view->internal = exported;
    view->obj = object;
    // The view holds its own reference, which keeps the bitmap and its pixels alive for as long as
    // the view exists.
    Py_INCREF(object);
    return 0;
  } catch (const py::buffer_error& e) {
    PyErr_SetString(PyExc_BufferError, e.what());
  } catch (const std::exception& e) {
    // Catches the rest, such as a failed cast or allocation, and reports it as a BufferError too.
    PyErr_SetString(PyExc_BufferError, e.what());
  }
  return -1;
}

// Frees the arrays only. The interpreter drops the reference in view->obj itself after this call,
// so a Py_DECREF here would release the bitmap twice.
void ReleaseBitmapBuffer(PyObject*, Py_buffer* view) {
  delete static_cast<TExportedView*>(view->internal);
}

// Entry i is the grey (i, i, i), so index 0 shows black and 255 white, and each possible byte has
// a colour.
std::vector<TPaletteEntry> GreyRamp() {
  std::vector<TPaletteEntry> entries(256);
  for (int i = 0; i < 256; ++i) {
    auto level = static_cast<uint8_t>(i);
    entries[static_cast<size_t>(i)] = {level, level, level, 0};
  }
  return entries;
}

// A palette may have fewer than 256 rows. The result then has just as many entries.
std::vector<TPaletteEntry> PaletteFromArray(const py::array& palette) {
  if (!palette.dtype().is(py::dtype::of<uint8_t>()) || palette.ndim() != 2 ||
      palette.shape(1) != 3 || palette.shape(0) < 1 || palette.shape(0) > 256)
    throw py::value_error("palette must be a (N, 3) uint8 array of RGB colours, N 1..256");
  // Unchecked access tests no bounds, so the shape must have been verified above. It follows the
  // array's strides, so slices work as well.
  auto rgb = palette.unchecked<uint8_t, 2>();
  std::vector<TPaletteEntry> entries;
  for (py::ssize_t i = 0; i < rgb.shape(0); ++i)
    entries.push_back({rgb(i, 0), rgb(i, 1), rgb(i, 2), 0});
  return entries;
}

// A wrong element type is a TypeError, a wrong shape a ValueError. Two dimensions always mean
// indices: a (4, 3) array is an index bitmap 3 wide and 4 high, not four colours.
void CheckArrayShape(const py::array& array) {
  if (!array.dtype().is(py::dtype::of<uint8_t>()))
    throw py::type_error("from_array takes uint8 arrays, not " +
                         py::str(array.dtype()).cast<std::string>());
  bool colour = array.ndim() == 3 && array.shape(2) == 3;
  if (!colour && array.ndim() != 2)
    throw py::value_error("from_array takes (H, W, 3) RGB or (H, W) index arrays");
  // FromArray narrows both sizes to int32_t, which would cut larger ones silently.
  if (array.shape(0) > INT32_MAX || array.shape(1) > INT32_MAX)
    throw py::value_error("the array is larger than a bitmap can be");
}

// Copies any strided uint8 array into a new bitmap: RGB into blue, green, red rows, or
// indices with the palette (a grey ramp by default).
TBitmapPtr FromArray(const py::array& array, const py::object& palette) {
  // Must come first: the narrowing casts and the reading of strides(2) rely on what it has
  // established.
  CheckArrayShape(array);
  const bool colour = array.ndim() == 3;
  if (colour && !palette.is_none()) throw py::value_error("palette goes with (H, W) arrays only");
  const auto height = static_cast<int32_t>(array.shape(0));
  const auto width = static_cast<int32_t>(array.shape(1));
  CheckBitmapPixels(width, height);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(colour ? pf24bit : pf8bit);
  if (!colour)
    bitmap->SetPalette(CreatePaletteFromEntries(
        palette.is_none() ? GreyRamp() : PaletteFromArray(palette.cast<py::array>())));
  bitmap->SetSize(width, height);
  // Pointer and strides are taken out while the GIL is held, so that the loop below works on plain
  // numbers and touches no Python object.
  const auto* data = static_cast<const uint8_t*>(array.data());
  // Steps are in bytes and may be negative, as for a flipped array, whose data() is still its
  // first element. A contiguous (H, 4, 3) array has steps 12, 3 and 1.
  const py::ssize_t rowStep = array.strides(0), columnStep = array.strides(1);
  const py::ssize_t channelStep = colour ? array.strides(2) : 0;
  WithoutGIL([&] {
    for (int32_t y = 0; y < height; ++y) {
      // Each row is asked for anew, because the end of one need not be the start of the next.
      uint8_t* row = bitmap->ScanLine(y);
      const uint8_t* source = data + y * rowStep;
      for (int32_t x = 0; x < width; ++x, source += columnStep) {
        // Colour channels are written in reverse: with a channel step of 1, source bytes 2, 1, 0
        // become bytes 0, 1, 2 of the pixel.
        if (colour) {
          *row++ = source[2 * channelStep];
          *row++ = source[channelStep];
          *row++ = source[0];
        } else {
          *row++ = *source;
        }
      }
    }
  });
  return bitmap;
}

// The array is a copy, so changing it leaves the bitmap's palette as it was.
py::object PaletteOf(const TBitmap& bitmap) {
  HPALETTE palette = bitmap.Palette();
  if (!palette) return py::none();
  std::vector<TPaletteEntry> entries(palette.Count());
  GetPaletteEntries(palette, 0, palette.Count(), entries.data());
  py::array_t<uint8_t> rgb({static_cast<py::ssize_t>(entries.size()), py::ssize_t{3}});
  auto out = rgb.mutable_unchecked<2>();
  for (size_t i = 0; i < entries.size(); ++i) {
    auto row = static_cast<py::ssize_t>(i);
    out(row, 0) = entries[i].peRed;
    out(row, 1) = entries[i].peGreen;
    out(row, 2) = entries[i].peBlue;
  }
  return rgb;
}

// The device format cannot be asked for by number: 24 gives pf24bit.
TPixelFormat FormatOfBits(int bits) {
  switch (bits) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 15:
      return pf15bit;
    case 16:
      return pf16bit;
    case 24:
      return pf24bit;
    case 32:
      return pf32bit;
    default:
      throw py::value_error("bits must be 1, 4, 8, 15, 16, 24 or 32");
  }
}

// Converts a copy, never the bitmap itself, whose NumPy views hold pointers into its rows. The
// bits are checked first, so a bad number costs no copy.
TBitmapPtr WithPixelFormat(const TBitmap& bitmap, int bits) {
  TPixelFormat format = FormatOfBits(bits);
  return WithoutGIL([&] {
    TBitmapPtr copy = CopyOf(bitmap);
    copy->SetPixelFormat(format);
    return copy;
  });
}

// A 24-bit bitmap of 640 by 480 reads <trel.Bitmap 640x480 24 bit>.
std::string Describe(const TBitmap& bitmap) {
  return "<trel.Bitmap " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) +
         " " + GetPixelformatString(bitmap.PixelFormat()) + ">";
}

const char* kBitmapDoc =
    "A raster bitmap of the library.\n\n"
    "numpy.asarray(bitmap) is a view of its pixels without a copy, and writing through it\n"
    "changes the bitmap: (H, W, 3) uint8 in RGB order for 24- and 32-bit bitmaps, (H, W)\n"
    "palette indices for 8-bit ones (their colours are .palette). The rows are stored\n"
    "blue, green, red inside; the view reads them backwards within each pixel (a channel\n"
    "stride of -1), so no swap is ever made. Consumers that need C-contiguous data copy\n"
    "it (numpy.ascontiguousarray). The view stays valid while the bitmap lives: no\n"
    "function of the module resizes a bitmap in place. Other formats (1, 4, 15, 16 bits)\n"
    "have no view: convert them with with_pixel_format().";

}  // namespace

void AddBitmap(py::module_& module) {
  py::class_<TBitmap> bitmap(module, "Bitmap", py::buffer_protocol(), kBitmapDoc);
  // pybind11's own buffer hook cannot describe the BGR rows read backwards, nor refuse
  // a request it cannot serve: the type gets handlers of its own.
  auto* type = reinterpret_cast<PyHeapTypeObject*>(bitmap.ptr());
  // Must follow the construction of the class, as buffer_protocol() makes pybind11 fill these
  // slots with its own functions. Both are replaced together, because the release handler deletes
  // what the get handler allocated.
  type->as_buffer.bf_getbuffer = GetBitmapBuffer;
  type->as_buffer.bf_releasebuffer = ReleaseBitmapBuffer;
  bitmap.def(py::init<>(), "An empty bitmap (0 x 0).")
      .def_property_readonly("width", &TBitmap::Width, "Width in pixels.")
      .def_property_readonly("height", &TBitmap::Height, "Height in pixels.")
      .def_property_readonly(
          "pixel_format", [](const TBitmap& b) { return GetPixelformatString(b.PixelFormat()); },
          "The pixel format as 'trel info' prints it: '1 bit' ... '32 bit', 'Device'.")
      .def_property_readonly(
          "bits_per_pixel", [](const TBitmap& b) { return BitsPerPixel(b.PixelFormat()); },
          "Bits per pixel (24 for the device format).")
      .def_property_readonly("palette", &PaletteOf,
                             "The palette as an (N, 3) uint8 RGB array, or None.")
      .def_static("from_array", &FromArray, py::arg("array"), py::arg("palette") = py::none(),
                  "A new bitmap from an (H, W, 3) RGB or (H, W) uint8 array, contiguous or\n"
                  "not: 24-bit, or 8-bit with palette ((N, 3) uint8; a grey ramp by\n"
                  "default). The pixels are copied.")
      .def("copy", &CopyOf, "An independent copy.")
      .def("with_pixel_format", &WithPixelFormat, py::arg("bits"),
           "A copy converted to 1, 4, 8, 15, 16, 24 or 32 bits per pixel (to a palette\n"
           "format by the nearest colour of the bitmap's palette, or a default one).")
      .def("__repr__", &Describe)
      // NumPy takes the buffer when there is one; when it fails, NumPy turns to this and
      // so reports the buffer's error instead of making an array of one object.
      .def(
          "__array__",
          [](const py::object& self, const py::object& dtype) {
            // The memoryview runs GetBitmapBuffer, whose BufferError then reaches the caller.
            // Handing self to asarray instead would lead NumPy back to this method when the buffer
            // fails.
            return py::module_::import("numpy").attr("asarray")(py::memoryview(self), dtype);
          },
          py::arg("dtype") = py::none());
}

}  // namespace trel::python
