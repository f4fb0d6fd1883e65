// The result of one input: what --json prints as one line and -v summarises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trel::cli {

struct TRecord {
  std::string Input;
  std::optional<std::string> Output;  // none for the reporting subcommands
  std::string Status = "ok";          // "ok", "error" or "skipped"
  std::string Message;                // why it failed or was skipped, "" when none
  std::optional<int64_t> Width, Height;
  std::optional<std::string> PixelFormat;  // as info prints it ("24 bit")
  std::optional<int64_t> BytesWritten;
  std::optional<double> Milliseconds;
  // Further fields of a subcommand (info's crc32, stats' figures): the key and the value
  // as JSON text, "null" when unknown.
  std::vector<std::pair<std::string, std::string>> Extra;
};

// One JSON object on one line, newline included: the keys input, output, status, message,
// width, height, pixel_format, bytes_written, milliseconds in this order, then the extra
// fields; unknown values are null.
std::string RecordJson(const TRecord& record);

// A JSON number: integers as they are, other values with up to 10 significant digits;
// "null" for a value that is not finite.
std::string JsonNumber(double value);

}  // namespace trel::cli
