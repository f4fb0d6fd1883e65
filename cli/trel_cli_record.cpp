/*
 * Builds the JSON line of a record by joining text. Fixed fields go through helpers that turn
 * absent values into null, so those keys appear in each line whatever is known. Extra fields
 * follow as ready JSON.
 */
#include "cli/trel_cli_record.h"

#include <cmath>
#include <cstdio>

#include "cli/trel_cli_text.h"

namespace trel::cli {

namespace {

std::string OrNull(const std::optional<std::string>& text) {
  // Text is quoted and escaped here; the number overload below writes its digits bare.
  return text ? JsonString(*text) : "null";
}

std::string OrNull(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

std::string Milliseconds(const std::optional<double>& value) {
  if (!value) return "null";
  char text[32];
  // Fixed notation with three decimals: 12.3456 becomes 12.346.
  std::snprintf(text, sizeof text, "%.3f", *value);
  return text;
}

}  // namespace

std::string JsonNumber(double value) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string RecordJson(const TRecord& record) {
  std::string json = "{\"input\":" + JsonString(record.Input);
  json += ",\"output\":" + OrNull(record.Output);
  json += ",\"status\":" + JsonString(record.Status);
  json += ",\"message\":" + JsonString(record.Message);
  json += ",\"width\":" + OrNull(record.Width);
  json += ",\"height\":" + OrNull(record.Height);
  json += ",\"pixel_format\":" + OrNull(record.PixelFormat);
  json += ",\"bytes_written\":" + OrNull(record.BytesWritten);
  json += ",\"milliseconds\":" + Milliseconds(record.Milliseconds);
  // The value is inserted as it stands, so callers must pass valid JSON; text has to go through
  // JsonString first, as info does with its checksum.
  for (const auto& [key, value] : record.Extra) json += "," + JsonString(key) + ":" + value;
  return json + "}\n";
}

}  // namespace trel::cli
