/*
 * Translates colour plane names to TColorPlane values through one constant table, which both the
 * listing and the lookup read in its stored order. Both pass over the cp8bit entry unless
 * withIndex is set, so a name that is listed can also be looked up.
 */
#include "operations/trel_plane_names.h"

#include <utility>

namespace trel::ops {

namespace {

const std::vector<std::pair<std::string, TColorPlane>> kPlanes = {
    {"rgb", cpRGB},       {"red", cpRed},     {"green", cpGreen},
    {"blue", cpBlue},     {"hue", cpHueHSV},  {"saturation", cpSaturationHSV},
    {"value", cpValue},   {"cyan", cpCyan},   {"magenta", cpMagenta},
    {"yellow", cpYellow}, {"black", cpBlack}, {"intensity", cpIntensity},
    {"index", cp8bit},
};

}  // namespace

std::vector<std::string> PlaneNames(bool withIndex) {
  std::vector<std::string> names;
  for (const auto& [name, plane] : kPlanes)
    if (plane != cp8bit || withIndex) names.push_back(name);
  return names;
}

TColorPlane PlaneByName(const std::string& name, bool withIndex, const std::string& label) {
  for (const auto& [known, plane] : kPlanes)
    if (known == name && (plane != cp8bit || withIndex)) return plane;
  std::string choices;
  // The empty check puts the bar between names but not before the first.
  for (const auto& known : PlaneNames(withIndex)) choices += (choices.empty() ? "" : "|") + known;
  throw EArgument(label + ": '" + name + "' is not one of " + choices);
}

}  // namespace trel::ops
