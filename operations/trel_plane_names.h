// Names of the colour planes, as the tool, the Python module and the operations take them.
#pragma once

#include <string>
#include <vector>

#include <trel/core/trel_basedef_colors.h>
#include "operations/trel_operation_values.h"

namespace trel::ops {

/// rgb red green blue hue saturation value cyan magenta yellow black intensity, and with
/// withIndex also "index" (cp8bit).
std::vector<std::string> PlaneNames(bool withIndex);

/// The plane of name; EArgument ("LABEL: 'NAME' is not one of rgb|...") for another.
TColorPlane PlaneByName(const std::string& name, bool withIndex, const std::string& label);

}  // namespace trel::ops
