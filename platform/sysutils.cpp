// Runtime services: conversions, rounding, the pseudo-random generator, file names.
#include <trel/platform/sysutils.h>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace trel {

char DecimalSeparator = '.';
thread_local uint32_t RandSeed = 0;

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of s from pos to its end in the given base; false on an empty or bad run or
// when the value passes limit.
bool ParseDigits(const std::string& s, size_t pos, int base, uint64_t limit, uint64_t& value) {
  if (pos >= s.size()) return false;
  value = 0;
  for (; pos < s.size(); ++pos) {
    int digit = base == 16 ? HexValue(s[pos]) : (IsDigit(s[pos]) ? s[pos] - '0' : -1);
    if (digit < 0) return false;
    value = value * base + digit;
    if (value > limit) return false;
  }
  return true;
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

// Decimal with an optional sign, or hexadecimal after "$" or "0x". Hexadecimal values
// up to FFFFFFFF are taken as the bits of a 32-bit integer, as the original runtime does.
bool TryStrToInt(const std::string& s, int32_t& value) {
  size_t pos = 0;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  uint64_t magnitude = 0;
  if (pos < s.size() && s[pos] == '$') {
    if (!ParseDigits(s, pos + 1, 16, 0xFFFFFFFFu, magnitude)) return false;
  } else if (pos + 1 < s.size() && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
    if (!ParseDigits(s, pos + 2, 16, 0xFFFFFFFFu, magnitude)) return false;
  } else {
    uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    if (!ParseDigits(s, pos, 10, limit, magnitude)) return false;
    int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    value = static_cast<int32_t>(v);
    return true;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  return true;
}

int32_t StrToInt(const std::string& s) {
  int32_t value = 0;
  if (!TryStrToInt(s, value)) throw EConvertError("'" + s + "' is not a valid integer value");
  return value;
}

int32_t StrToIntDef(const std::string& s, int32_t fallback) {
  int32_t value = 0;
  return TryStrToInt(s, value) ? value : fallback;
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

std::string IntToHex(uint64_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (digits > 16) digits = 16;
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// Blanks around the number are allowed; inside it: sign, digits, the decimal separator,
// digits (at least one digit in all), and an exponent "E[sign]digits".
bool TryStrToFloat(const std::string& s, double& value) {
  size_t begin = 0, end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  std::string plain;  // the number with '.' as separator, for from_chars
  size_t pos = begin;
  bool negative = false;
  if (pos < end && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  int digits = 0;
  // Decimal exponent of the first significant digit, to tell overflow from underflow.
  int64_t magnitude = 0;
  bool significant = false;
  for (; pos < end && IsDigit(s[pos]); ++pos, ++digits) {
    plain += s[pos];
    if (s[pos] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (pos < end && s[pos] == DecimalSeparator) {
    plain += '.';
    for (++pos; pos < end && IsDigit(s[pos]); ++pos, ++digits) {
      plain += s[pos];
      if (!significant && s[pos] != '0') significant = true;
      if (!significant) --magnitude;
    }
  }
  if (digits == 0) return false;
  int64_t exponent = 0;
  if (pos < end && (s[pos] == 'e' || s[pos] == 'E')) {
    plain += 'e';
    ++pos;
    bool expNegative = false;
    if (pos < end && (s[pos] == '+' || s[pos] == '-')) {
      expNegative = s[pos] == '-';
      plain += s[pos++];
    }
    size_t first = pos;
    for (; pos < end && IsDigit(s[pos]); ++pos) {
      plain += s[pos];
      if (exponent < 100000) exponent = exponent * 10 + (s[pos] - '0');
    }
    if (pos == first) return false;
    if (expNegative) exponent = -exponent;
  }
  if (pos != end) return false;
  double parsed = 0;
  auto result = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
  if (result.ec == std::errc::result_out_of_range) {
    if (magnitude + exponent > 0) return false;  // too large for a double
    parsed = 0;                                  // too small: it reads as zero
  } else if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) {
    return false;
  }
  value = negative ? -parsed : parsed;
  return true;
}

double StrToFloat(const std::string& s) {
  double value = 0;
  if (!TryStrToFloat(s, value))
    throw EConvertError("'" + s + "' is not a valid floating point value");
  return value;
}

// General format with 15 significant digits: fixed notation while the decimal exponent
// lies in -4..14 (0.0001 up to 15 integer digits), otherwise "1.5E20" / "1E-5".
std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  std::string text(buffer, result.ptr);
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t ePos = text.find('e');
  int exponent = std::stoi(text.substr(ePos + 1));
  std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  if (exponent >= 15 || exponent < -4) {
    out += digits[0];
    if (digits.size() > 1) out += DecimalSeparator + digits.substr(1);
    out += 'E' + std::to_string(exponent);
  } else if (exponent < 0) {
    out += '0';
    out += DecimalSeparator;
    out += std::string(-exponent - 1, '0') + digits;
  } else {
    size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + DecimalSeparator + digits.substr(intDigits);
    }
  }
  return out;
}

std::string Trim(const std::string& s) {
  size_t begin = 0, end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

std::string LowerCase(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string UpperCase(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

// An integral double to int64 without overflow: NaN gives 0, the rest saturates.
int64_t Saturate(double integral) {
  if (std::isnan(integral)) return 0;
  // 2^63 is exact as a double; everything below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (integral >= kLimit) return std::numeric_limits<int64_t>::max();
  if (integral < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(integral);
}

}  // namespace

int64_t Round(double x) {
  return Saturate(std::nearbyint(x));
}

int64_t Trunc(double x) {
  return Saturate(std::trunc(x));
}

int32_t Random(int32_t range) {
  RandSeed = RandSeed * 134775813u + 1u;
  // For a negative range the result lies in range..0 (floor of the product).
  return static_cast<int32_t>((static_cast<int64_t>(range) * RandSeed) >> 32);
}

double RandomFloat() {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed / 4294967296.0;
}

bool FileExists(const std::string& name) {
  struct stat info;
  return !name.empty() && stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& name) {
  struct stat info;
  return !name.empty() && stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

// Index of the dot that starts the extension of the last name component, or npos.
size_t ExtensionDot(const std::string& name) {
  size_t dot = name.find_last_of(std::string(".") + PathDelim);
  if (dot == std::string::npos || name[dot] != '.') return std::string::npos;
  return dot;
}

}  // namespace

std::string ExtractFileExt(const std::string& name) {
  size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractFileName(const std::string& name) {
  size_t slash = name.rfind(PathDelim);
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& name) {
  size_t slash = name.rfind(PathDelim);
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  size_t dot = ExtensionDot(name);
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ext;
}

int64_t FileSizeOf(const std::string& name) {
  struct stat info;
  if (name.empty() || stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace trel
