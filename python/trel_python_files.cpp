// Loading and saving through the library's dispatcher, as the trel tool does.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string_view>

#include <trel/colors/trel_colors.h>
#include <trel/fileutils/io_files.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_jxl.h>
#include <trel/formats/trel_tiff.h>
#include <trel/formats/trel_webp.h>
#include <trel/platform/classes.h>
#include <trel/platform/jpeg.h>
#include <trel/platform/sysutils.h>
#include "trel_python.h"

namespace trel::python {

namespace {

const TImageFormat* WriterOf(const std::string& ext) {
  const TImageFormat* format = ext.empty() ? nullptr : FindImageFormat(ext);
  return format && format->CanWrite() ? format : nullptr;
}

bool IsWritable(const std::string& ext) {
  return WriterOf(ext) != nullptr;
}

std::string WritableList() {
  std::string list;
  for (const TImageFormat& format : ImageFormats())
    if (format.CanWrite())
      for (const std::string& ext : format.Extensions)
        list += (list.empty() ? "" : " ") + ext.substr(1);
  return list;
}

[[noreturn]] void RaiseNamed(const char* className, const std::string& message) {
  py::object errors = py::module_::import("trel._errors");
  PyErr_SetString(errors.attr(className).ptr(), message.c_str());
  throw py::error_already_set();
}

// Outcome of a load made without the GIL; the errors are raised after it is back.
enum TLoadProblem { lpNone, lpCannotOpen, lpNoImage };

// The extension chooses the codec, or the content where the two disagree, as in the tool.
TLoadProblem LoadInto(const std::string& path, TBitmap& bitmap, std::string& reason) {
  int descriptor = OpenRegularFileForReading(path, reason);
  if (descriptor < 0) return lpCannotOpen;
  close(descriptor);
  LoadAnyImageToBMP(bitmap, path, false, 0, 0);
  return bitmap.Empty() ? lpNoImage : lpNone;
}

void RaiseProblem(TLoadProblem problem, const std::string& path, const std::string& reason) {
  switch (problem) {
    case lpCannotOpen:
      RaiseNamed("FileError", path + ": cannot open: " + reason);
    case lpNoImage:
      RaiseNamed("FormatError", path + ": no image could be read from the file");
    case lpNone:
      break;
  }
}

TBitmapPtr LoadFile(const std::string& path) {
  auto bitmap = std::make_unique<TBitmap>();
  std::string reason;
  TLoadProblem problem = WithoutGIL([&] { return LoadInto(path, *bitmap, reason); });
  RaiseProblem(problem, path, reason);
  return bitmap;
}

// Bytes are recognised by their content alone.
TBitmapPtr LoadMemory(const py::bytes& data) {
  auto bitmap = std::make_unique<TBitmap>();
  std::string_view bytes = data;
  WithoutGIL([&] { LoadAnyImageFromMemory(*bitmap, bytes.data(), bytes.size()); });
  if (bitmap->Empty()) RaiseNamed("FormatError", "no image could be read from the data");
  return bitmap;
}

std::string WritableExtension(const std::string& format) {
  std::string ext = LowerCase(format);
  if (!ext.empty() && ext[0] != '.') ext.insert(0, ".");
  if (!IsWritable(ext))
    RaiseNamed("FormatError",
               "cannot write images of type '" + format + "' (" + WritableList() + ")");
  return ext;
}

TTiffCompression CompressionByName(const std::string& name) {
  static const std::array<std::pair<const char*, TTiffCompression>, 4> kNames = {
      {{"none", tcNone}, {"packbits", tcPackBits}, {"lzw", tcLZW}, {"deflate", tcDeflate}}};
  for (const auto& [known, compression] : kNames)
    if (name == known) return compression;
  throw py::value_error("compression: '" + name + "' is not one of none, packbits, lzw, deflate");
}

struct TSaveOptions {
  std::string Ext;
  TJPEGQualityRange Quality = 90;
  TTiffCompression Compression = tcNone;
  bool Lossless = false;  // WebP and JPEG XL
};

// This thread's WebP and JPEG XL settings for one save, as they were afterwards.
class TCodecSettingsForSave {
 public:
  explicit TCodecSettingsForSave(const TSaveOptions& options) {
    defWebPQuality = defJXLQuality = options.Quality;
    defWebPLossless = defJXLLossless = options.Lossless;
  }
  ~TCodecSettingsForSave() {
    defWebPQuality = FWebPQuality, defJXLQuality = FJXLQuality;
    defWebPLossless = FWebPLossless, defJXLLossless = FJXLLossless;
  }
  TCodecSettingsForSave(const TCodecSettingsForSave&) = delete;
  TCodecSettingsForSave& operator=(const TCodecSettingsForSave&) = delete;

 private:
  int32_t FWebPQuality = defWebPQuality, FJXLQuality = defJXLQuality;
  bool FWebPLossless = defWebPLossless, FJXLLossless = defJXLLossless;
};

// The dispatcher's writers, with the quality, lossless switch and TIFF compression of
// this call rather than the defaults, so that threads saving at once do not mix them.
void SaveToStream(TBitmap& bitmap, TStream& stream, const TSaveOptions& options) {
  const std::string& name = WriterOf(options.Ext)->Name;
  const TCodecSettingsForSave settings(options);
  if (name == "JPEG") {
    CheckNotEmptyForSave(bitmap);
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(options.Quality);
    jpeg.Compress(bitmap);
    jpeg.SaveToStream(stream);
  } else if (name == "TIFF") {
    TTIFFFile tiff;
    tiff.SetSaveCompression(options.Compression);
    tiff.SaveBitmap(bitmap, stream);
  } else {
    SaveBMPToAnyStream(bitmap, stream, options.Ext);
  }
}

// A link at the path is replaced by the new file, never written through; the bytes go
// to a temporary beside it that is renamed into place when complete.
void SaveToFile(TBitmap& bitmap, const std::string& path, const TSaveOptions& options) {
  TFileSaveStream stream(path, TFileSaveStream::lpReplaceLinks);
  SaveToStream(bitmap, stream, options);
  stream.Commit();
}

py::object Save(TBitmap& bitmap, const py::object& path, const std::string& format, int quality,
                const std::string& compression, bool lossless) {
  if (quality < 1 || quality > 100) throw py::value_error("quality must be 1..100");
  TSaveOptions options{WritableExtension(format), static_cast<TJPEGQualityRange>(quality),
                       CompressionByName(compression), lossless};
  if (!path.is_none()) {
    auto name = path.cast<std::string>();
    WithoutGIL([&] { SaveToFile(bitmap, name, options); });
    return py::none();
  }
  TMemoryStream memory;
  WithoutGIL([&] { SaveToStream(bitmap, memory, options); });
  const auto& bytes = memory.Bytes();
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::dict Info(const std::string& path) {
  auto bitmap = std::make_unique<TBitmap>();
  std::string reason;
  uint32_t crc = 0;
  // The CRC-32 of the file's bytes, as the tool's info gives it, whatever this thread's
  // checksum switch says.
  TLoadProblem problem = WithoutGIL([&] {
    TLoadProblem outcome = LoadInto(path, *bitmap, reason);
    if (outcome == lpNone) crc = CRC32File(path);
    return outcome;
  });
  RaiseProblem(problem, path, reason);
  char text[16];
  std::snprintf(text, sizeof text, "%08x", crc);
  py::dict info;
  info["name"] = path;
  info["width"] = bitmap->Width();
  info["height"] = bitmap->Height();
  info["pixel_format"] = GetPixelformatString(bitmap->PixelFormat());
  info["crc32"] = std::string(text);
  return info;
}

}  // namespace

void AddFiles(py::module_& module) {
  module.def("_load_file", &LoadFile, py::arg("path"));
  module.def("_save", &Save, py::arg("bitmap"), py::arg("path"), py::arg("format"),
             py::arg("quality"), py::arg("compression"), py::arg("lossless"));
  module.def("_info", &Info, py::arg("path"));
  module.def("_load_memory", &LoadMemory, py::arg("data"));
  module.def("_is_writable_extension", &IsWritable, py::arg("ext"));
}

}  // namespace trel::python
