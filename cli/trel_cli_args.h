// Command-line parsing of the trel tool: the subcommand, its positional arguments and
// its options, and the value parsers the subcommands share.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace trel::cli {

// Bad usage: reported with the subcommand's usage line, exit status 2.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An option a subcommand accepts.
struct TOptionSpec {
  std::string Name;  // long name without the dashes ("kernel")
  char Short = 0;    // one-letter form, 0 for none
  bool TakesValue = false;
  std::string Value;  // placeholder shown in the help ("N", "RRGGBB")
  std::string Help;
};

// The parsed command line after the subcommand name.
class TArgs {
 public:
  std::vector<std::string> Positional;

  bool Has(const std::string& name) const { return FValues.count(name) != 0; }
  // The last value given for name, or fallback.
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  void Set(const std::string& name, const std::string& value) { FValues[name] = value; }

 private:
  std::map<std::string, std::string> FValues;
};

// Splits args (the words after the subcommand) by the given option specs. "--" ends the
// options; "--name=value" and "--name value" are both accepted; a word that looks like a
// negative number is positional. EUsage for unknown options or a missing value.
TArgs ParseArgs(const std::vector<std::string>& args, const std::vector<TOptionSpec>& specs);

}  // namespace trel::cli
