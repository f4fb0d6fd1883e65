#include "cli/trel_cli_version.h"

#include <jconfig.h>
#include <tiffio.h>
#include <zlib.h>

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

}  // namespace

std::string VersionText() {
  return "trel " + VersionString() + "\nzlib " + zlibVersion() + "\nlibjpeg-turbo " +
         JpegTurboVersion() + "\nlibtiff " + TiffVersion() + "\nlibwmf " TREL_LIBWMF_VERSION "\n";
}

}  // namespace trel::cli
