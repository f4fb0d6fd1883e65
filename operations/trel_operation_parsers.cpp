/*
 * Turns the texts of options and arguments into numbers, sizes and colours, or throws EArgument.
 * The C conversion functions accept more than these forms allow, so the text is checked around
 * each call. Sizes and lists are split first, and their pieces go through ParseInteger, which
 * refuses empty ones.
 */
#include "operations/trel_operation_parsers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace trel::ops {

int32_t ParseInteger(const std::string& text, const std::string& label) {
  // strtoll leaves errno alone on success, so an old ERANGE would refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // Empty text would otherwise pass as 0, and strtoll skips leading blanks; "12x" fails because
  // end stops at the x.
  if (text.empty() || *end != '\0' || errno == ERANGE ||
      std::isspace(static_cast<unsigned char>(text[0])) ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EArgument(label + ": '" + text + "' is not a 32-bit integer");
  return static_cast<int32_t>(value);
}

int32_t ParseIntegerIn(const std::string& text, int32_t low, int32_t high,
                       const std::string& label) {
  int32_t value = ParseInteger(text, label);
  if (value < low || value > high) {
    // Named as a positional is: by its label as it stands.
    TParameter named{"", TParameterType::Integer, label, "", true};
    named.Low = low;
    named.High = high;
    throw EArgument(OutOfRangeMessage(named, text));
  }
  return value;
}

double ParseReal(const std::string& text, const std::string& label) {
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod reads "inf" and "nan" as well, which isfinite turns away.
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) ||
      std::isspace(static_cast<unsigned char>(text[0])))
    throw EArgument(label + ": '" + text + "' is not a number");
  return value;
}

std::vector<int32_t> ParseSize(const std::string& text, const std::string& label) {
  auto x = text.find_first_of("xX");
  if (x == std::string::npos) throw EArgument(label + ": '" + text + "' is not WIDTHxHEIGHT");
  constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
  // Splitting at the first x leaves "480x2" as the height of "640x480x2", which ParseInteger
  // refuses.
  return {ParseIntegerIn(text.substr(0, x), 0, kLargest, "width"),
          ParseIntegerIn(text.substr(x + 1), 0, kLargest, "height")};
}

TColor ParseColor(const std::string& text, const std::string& label) {
  std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  // Checking the digits first keeps out a sign or a "0x", which strtoul would take.
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw EArgument(label + ": '" + text + "' is not RRGGBB");
  // "FF8000" becomes 0xFF8000: red 0xFF, green 0x80, blue 0, so the TColor is 0x000080FF.
  auto rgb = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
  return RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
             static_cast<uint8_t>(rgb));
}

std::vector<int32_t> ParseIntegers(const std::string& text, size_t count,
                                   const std::string& label) {
  std::vector<int32_t> values;
  size_t start = 0;
  while (true) {
    auto comma = text.find(',', start);
    // After the last comma the count is npos less start, which substr cuts at the end of the text.
    values.push_back(ParseInteger(text.substr(start, comma - start), label));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != count)
    throw EArgument(label + ": expected " + std::to_string(count) + " comma-separated integers");
  return values;
}

}  // namespace trel::ops
