#include "cli/trel_cli_version.h"

#include <avif/avif.h>
#include <gif_lib.h>
#include <jconfig.h>
#include <jxl/decode.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>
#include <exiv2/exiv2.hpp>

#include <string>
#include <utility>

#include <trel/version.h>

namespace trel::cli {

namespace {

// libjpeg-turbo has no run-time version call: the version built against.
std::string JpegTurboVersion() {
  int number = LIBJPEG_TURBO_VERSION_NUMBER;
  return std::to_string(number / 1000000) + "." + std::to_string(number / 1000 % 1000) + "." +
         std::to_string(number % 1000);
}

// The number from the first line of libtiff's text, "LIBTIFF, Version 4.5.0".
std::string TiffVersion() {
  std::string text = TIFFGetVersion();
  text = text.substr(0, text.find('\n'));
  auto space = text.find_last_of(' ');
  return space == std::string::npos ? text : text.substr(space + 1);
}

// libwebp and libjxl give major, minor and patch in one number: 8 bits each for libwebp,
// decimal places for libjxl.
std::string WebPVersion() {
  const int number = WebPGetDecoderVersion();
  return std::to_string(number >> 16) + "." + std::to_string(number >> 8 & 0xff) + "." +
         std::to_string(number & 0xff);
}

std::string JXLVersion() {
  const uint32_t number = JxlDecoderVersion();
  return std::to_string(number / 1000000) + "." + std::to_string(number / 1000 % 1000) + "." +
         std::to_string(number % 1000);
}

// giflib has no run-time version call: the version built against.
std::string GifVersion() {
  return std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
         std::to_string(GIFLIB_RELEASE);
}

// lcms2 gives 2140 for 2.14.
std::string LcmsVersion() {
  const int number = cmsGetEncodedCMMversion();
  return std::to_string(number / 1000) + "." + std::to_string(number / 10 % 100);
}

}  // namespace

std::string VersionText() {
  // One line per library, so that codecs added later are one line each.
  const std::pair<const char*, std::string> libraries[] = {
      {"zlib", zlibVersion()},     {"libjpeg-turbo", JpegTurboVersion()},
      {"libtiff", TiffVersion()},  {"libwmf", TREL_LIBWMF_VERSION},
      {"libwebp", WebPVersion()},  {"giflib", GifVersion()},
      {"libjxl", JXLVersion()},    {"lcms2", LcmsVersion()},
      {"exiv2", Exiv2::version()}, {"libheif", heif_get_version()},
      {"libavif", avifVersion()},
  };
  std::string text = "trel " + VersionString() + "\n";
  for (const auto& [name, version] : libraries) text += std::string(name) + " " + version + "\n";
  return text;
}

}  // namespace trel::cli
