/// @file
/// The picture-format registry: codecs register a graphic class per file extension.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// Makes a new, empty graphic of a registered class.
using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

/// One registered picture format.
struct TFileFormat {
  std::string Extension;    ///< without the dot, lower case ("bmp")
  std::string Description;  ///< for file dialogs ("Bitmaps")
  std::string ClassName;    ///< the graphic class's name ("TBitmap")
  TGraphicFactory Create;   ///< makes a graphic of the class
};

/// The process's registry of picture formats, filled by the codecs before main. It is
/// shared by every thread: change it only before other threads read it.
class TPicture {
 public:
  /// A later registration of the same extension replaces the earlier one.
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const std::string& className, TGraphicFactory factory);
  /// Removes every format of the class.
  static void UnregisterGraphicClass(const std::string& className);
  /// The format for an extension, with or without its dot, any letter case; null if none.
  /// The pointer stays valid until the next registration or unregistration.
  static const TFileFormat* FindFormat(const std::string& extension);
  /// A copy of the registered formats, in registration order.
  static std::vector<TFileFormat> Formats();
  /// "All (*.bmp;*.jpg)|*.bmp;*.jpg|Bitmaps (*.bmp)|*.bmp|..." for file dialogs, in
  /// registration order; empty when nothing is registered.
  static std::string GraphicFilter();
};

/// Keeps Graphic registered for an extension while the library is loaded: a codec's unit
/// holds one such object at namespace scope.
template <typename Graphic>
class TFormatRegistration {
 public:
  /// Registers Graphic for extension with description and className.
  TFormatRegistration(const char* extension, const char* description, const char* className)
      : FClassName(className) {
    TPicture::RegisterFileFormat(extension, description, className,
                                 [] { return std::make_unique<Graphic>(); });
  }
  /// Unregisters the class.
  ~TFormatRegistration() { TPicture::UnregisterGraphicClass(FClassName); }
  TFormatRegistration(const TFormatRegistration&) = delete;
  TFormatRegistration& operator=(const TFormatRegistration&) = delete;

 private:
  std::string FClassName;
};

}  // namespace trel
TREL_API_END
