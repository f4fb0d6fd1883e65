// Names of the colour planes on the command line.
#pragma once

#include <string>

#include <trel/core/trel_basedef_colors.h>

namespace trel::cli {

// rgb red green blue hue saturation value cyan magenta yellow black intensity, and
// with allowIndex also "index" (cp8bit). EUsage for any other name.
TColorPlane PlaneByName(const std::string& name, bool allowIndex);

}  // namespace trel::cli
