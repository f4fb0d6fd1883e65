/*
 * Sorts the words of a command line into positional arguments and named values by a table of
 * option specs. ParseArgs walks the words once, looks each option up by long name or letter, and
 * stores it under its long name, so callers need not know which form was typed.
 */
#include "cli/trel_cli_args.h"

#include <cctype>

namespace trel::cli {

std::string TArgs::Get(const std::string& name, const std::string& fallback) const {
  auto it = FValues.find(name);
  return it == FValues.end() ? fallback : it->second;
}

namespace {

// True for "-5" and "-.5", false for "-" and "-x". The cast is needed because isdigit is undefined
// for negative char values.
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
    // Optional, so that "--name=" with an empty value differs from no value at all.
    std::optional<std::string> inlineValue;
    if (word[1] == '-') {
      std::string name = word.substr(2);
      // Only the first '=' splits: "--base=a=b" gives the value "a=b".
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
      // The next word is taken whatever it looks like, even with a leading dash.
      inlineValue = args[++i];
    }
    result.Set(known->Name, *inlineValue);
  }
  return result;
}

}  // namespace trel::cli
