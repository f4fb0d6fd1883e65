/*
 * Prepares text of arbitrary bytes for three kinds of output: tab-separated fields, one-line
 * messages and JSON strings. Each function builds a new string in one pass over the input. Only
 * JsonString looks past single bytes: from 0x80 up it asks Utf8SequenceLength whether to copy a
 * whole sequence or escape one byte.
 */
#include "cli/trel_cli_text.h"

#include <cstdint>
#include <cstdio>

namespace trel::cli {

std::string EscapeField(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // The escape character is escaped too, so a real tab and a backslash followed by t stay
      // distinct.
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string OneLine(const std::string& text) {
  std::string line;
  bool inBreak = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      inBreak = true;
      continue;
    }
    // Breaks are written only between text, so leading and trailing ones vanish: "\na\r\n\nb\n"
    // gives "a; b".
    if (inBreak && !line.empty()) line += "; ";
    inBreak = false;
    line += c;
  }
  return line;
}

namespace {

// Length of the valid UTF-8 sequence at text[at], 0 when the bytes there are not one
// (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(at);
  // Leads 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms,
  // hence 0.
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead > 0xF4 || length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  uint8_t second = byte(at + 1);
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // above U+10FFFF
  return length;
}

std::string UnicodeEscape(unsigned value) {
  // Room for six characters and the terminator; callers pass at most 0xDCFF.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
  return buffer;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) {
      size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        json += UnicodeEscape(0xDC00u + c);
        ++i;
      } else {
        json.append(text, i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\b':
        json += "\\b";
        break;
      case '\f':
        json += "\\f";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        json += c < 0x20 ? UnicodeEscape(c) : std::string(1, static_cast<char>(c));
    }
    ++i;
  }
  return json + "\"";
}

}  // namespace trel::cli
