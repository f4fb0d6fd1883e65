// The picture-format registry.
#include <trel/platform/picture.h>

#include <algorithm>

namespace trel {

namespace {

// Function-local, so that codecs may register from their own static initialisers.
std::vector<TFileFormat>& Registry() {
  static std::vector<TFileFormat> formats;
  return formats;
}

// The key form of an extension: one leading dot goes and the rest is lowercased, so ".BMP" and
// "bmp" both become "bmp". Registration and lookup both pass through here, because FindFormat
// compares the results exactly.
std::string NormalExtension(const std::string& extension) {
  std::string ext = extension;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return LowerCase(ext);
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, TGraphicFactory factory) {
  TFileFormat format{NormalExtension(extension), description, className, std::move(factory)};
  std::vector<TFileFormat>& formats = Registry();
  auto same = std::find_if(formats.begin(), formats.end(),
                           [&](const TFileFormat& f) { return f.Extension == format.Extension; });
  // Overwriting in place keeps the format's position, so a replacement does not reorder Formats or
  // GraphicFilter.
  if (same != formats.end()) {
    *same = std::move(format);
  } else {
    formats.push_back(std::move(format));
  }
}

// Class names are compared exactly, letter case included. An extension that another class has
// since taken over stays, as its entry carries the newer class name.
void TPicture::UnregisterGraphicClass(const std::string& className) {
  std::erase_if(Registry(), [&](const TFileFormat& f) { return f.ClassName == className; });
}

const TFileFormat* TPicture::FindFormat(const std::string& extension) {
  std::string ext = NormalExtension(extension);
  for (const TFileFormat& format : Registry())
    if (format.Extension == ext) return &format;
  return nullptr;
}

std::vector<TFileFormat> TPicture::Formats() {
  return Registry();
}

std::string TPicture::GraphicFilter() {
  const std::vector<TFileFormat>& formats = Registry();
  if (formats.empty()) return "";
  std::string masks, entries;
  // Each piece of entries brings its own leading "|", so it can follow masks directly; with bmp
  // and then jpg, masks grows to "*.bmp;*.jpg".
  for (const TFileFormat& format : formats) {
    std::string mask = "*." + format.Extension;
    masks += (masks.empty() ? "" : ";") + mask;
    entries += "|" + format.Description + " (" + mask + ")|" + mask;
  }
  return "All (" + masks + ")|" + masks + entries;
}

}  // namespace trel
