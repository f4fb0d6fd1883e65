#include "cli/trel_cli_args.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace trel::cli {

std::string TArgs::Get(const std::string& name, const std::string& fallback) const {
  auto it = FValues.find(name);
  return it == FValues.end() ? fallback : it->second;
}

int32_t TArgs::GetInt(const std::string& name, int32_t fallback) const {
  return Has(name) ? ParseInt(Get(name), "--" + name) : fallback;
}

double TArgs::GetDouble(const std::string& name, double fallback) const {
  return Has(name) ? ParseDouble(Get(name), "--" + name) : fallback;
}

namespace {

bool LooksNumeric(const std::string& word) {
  return word.size() >= 2 && word[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

const TOptionSpec* FindLong(const std::vector<TOptionSpec>& specs, const std::string& name) {
  for (const auto& known : specs)
    if (known.Name == name) return &known;
  return nullptr;
}

const TOptionSpec* FindShort(const std::vector<TOptionSpec>& specs, char letter) {
  for (const auto& known : specs)
    if (known.Short != 0 && known.Short == letter) return &known;
  return nullptr;
}

}  // namespace

TArgs ParseArgs(const std::vector<std::string>& args, const std::vector<TOptionSpec>& specs) {
  TArgs result;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      result.Positional.insert(result.Positional.end(), args.begin() + i + 1, args.end());
      break;
    }
    // "-0" is the option -0 where there is one, else a number.
    bool zeroOption = word == "-0" && FindShort(specs, '0');
    if (word.size() < 2 || word[0] != '-' || (LooksNumeric(word) && !zeroOption)) {
      result.Positional.push_back(word);
      continue;
    }
    const TOptionSpec* known = nullptr;
    std::optional<std::string> inlineValue;
    if (word[1] == '-') {
      std::string name = word.substr(2);
      if (auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
      known = FindLong(specs, name);
    } else if (word.size() == 2) {
      known = FindShort(specs, word[1]);
    } else {
      // "-j4" style: a short option with its value attached.
      known = FindShort(specs, word[1]);
      if (known && known->TakesValue)
        inlineValue = word.substr(2);
      else
        known = nullptr;
    }
    if (!known) throw EUsage("unknown option '" + word + "'");
    if (!known->TakesValue) {
      if (inlineValue) throw EUsage("option --" + known->Name + " takes no value");
      result.Set(known->Name, "");
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) throw EUsage("option --" + known->Name + " needs a value");
      inlineValue = args[++i];
    }
    result.Set(known->Name, *inlineValue);
  }
  return result;
}

int32_t ParseInt(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE ||
      std::isspace(static_cast<unsigned char>(text[0])) ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EUsage(what + ": '" + text + "' is not a 32-bit integer");
  return static_cast<int32_t>(value);
}

double ParseDouble(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) ||
      std::isspace(static_cast<unsigned char>(text[0])))
    throw EUsage(what + ": '" + text + "' is not a number");
  return value;
}

void ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  auto x = text.find_first_of("xX");
  if (x == std::string::npos) throw EUsage("size '" + text + "' is not WIDTHxHEIGHT");
  width = ParseIntRange(text.substr(0, x), 0, std::numeric_limits<int32_t>::max(), "width");
  height = ParseIntRange(text.substr(x + 1), 0, std::numeric_limits<int32_t>::max(), "height");
}

TColor ParseColor(const std::string& text) {
  std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw EUsage("colour '" + text + "' is not RRGGBB");
  auto rgb = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
  return RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
             static_cast<uint8_t>(rgb));
}

std::vector<int32_t> ParseIntList(const std::string& text, size_t count, const std::string& what) {
  std::vector<int32_t> values;
  size_t start = 0;
  while (true) {
    auto comma = text.find(',', start);
    values.push_back(ParseInt(text.substr(start, comma - start), what));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != count)
    throw EUsage(what + ": expected " + std::to_string(count) + " comma-separated integers");
  return values;
}

int32_t ParseIntRange(const std::string& text, int32_t low, int32_t high, const std::string& what) {
  int32_t value = ParseInt(text, what);
  if (value < low || value > high)
    throw EUsage(what + ": " + text + " is outside " + std::to_string(low) + ".." +
                 std::to_string(high));
  return value;
}

}  // namespace trel::cli
