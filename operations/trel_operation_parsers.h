// The parsers of the texts of values, shared by the operations' parameters and the
// tool's own options. Each raises EArgument naming what it read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <trel/platform/types.h>
#include "operations/trel_operation_values.h"

namespace trel::ops {

/// A 32-bit integer; "LABEL: 'TEXT' is not a 32-bit integer" otherwise.
int32_t ParseInteger(const std::string& text, const std::string& label);
/// An integer that must lie in low..high ("LABEL: TEXT is outside LOW..HIGH").
int32_t ParseIntegerIn(const std::string& text, int32_t low, int32_t high,
                       const std::string& label);
/// A finite number; "LABEL: 'TEXT' is not a number" otherwise.
double ParseReal(const std::string& text, const std::string& label);
/// "640x480" (also "640X480") as {width, height}, both at least 0.
std::vector<int32_t> ParseSize(const std::string& text, const std::string& label);
/// "RRGGBB" hexadecimal, optionally after '#', as a TColor (0x00BBGGRR).
TColor ParseColor(const std::string& text, const std::string& label);
/// Exactly count integers separated by commas.
std::vector<int32_t> ParseIntegers(const std::string& text, size_t count, const std::string& label);

}  // namespace trel::ops
