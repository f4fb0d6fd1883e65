// The parameters of the operations table: their types, ranges and defaults, and the one
// parser and checker of their values that the tool and the Python module share, so that
// a bad value gives the same message in both.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <trel/platform/types.h>

namespace trel::ops {

/// A value an operation refuses; the message names the parameter ("--bits: 9 is outside
/// 1..8").
class EArgument : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The type of a parameter, and so the form of its text.
enum class TParameterType {
  Integer,   ///< a 32-bit integer, within Low..High
  Real,      ///< a finite number, within Low..High (above Low when LowExcluded)
  Size,      ///< "WxH", both at least 0
  Color,     ///< "RRGGBB" in hexadecimal, optionally after '#'
  Choice,    ///< one of Choices
  Flag,      ///< present or not; has no text
  File,      ///< a file name
  Text,      ///< any text (a preset name)
  Integers,  ///< Count integers separated by commas
  Switches,  ///< three switches "0"/"1", like "101"
};

constexpr double kNoLow = std::numeric_limits<int32_t>::min();   ///< no lower bound
constexpr double kNoHigh = std::numeric_limits<int32_t>::max();  ///< no upper bound

/// One parameter of an operation.
struct TParameter {
  std::string Name{};  ///< the option's name ("keep-small"); a positional's keyword
  TParameterType Type = TParameterType::Integer;  ///< see TParameterType
  std::string Placeholder{};  ///< the value in the help ("N", "RRGGBB"); a positional's label
  std::string Help{};         ///< one line for the help
  bool Positional = false;    ///< an argument after IN OUT, in the table's order
  bool Required = false;      ///< must be given (positionals always are)
  std::string Default{};      ///< the text used when it is not given; "" for none
  double Low = kNoLow;        ///< Integer and Real: the smallest value
  double High = kNoHigh;      ///< Integer and Real: the largest value
  bool LowExcluded = false;   ///< Real: the value must be above Low
  std::vector<std::string> Choices{};   ///< Choice: the names
  size_t Count = 0;                     ///< Integers: how many
  std::vector<std::string> OnlyWith{};  ///< choices of the operation's positional choice
                                        ///< this goes with; empty for all

  /// How messages and the tool name it: "--bits", or a positional's label ("DEGREES").
  std::string Label() const;
  /// The range as messages and help show it ("1..8", "above 0"); "" when unbounded.
  std::string RangeText() const;
  /// The value's form in a synopsis: the choices ("rgb|hsv"), the range, or Placeholder.
  std::string ValueForm() const;
  /// Help with what ValueForm does not show of the range, and the default: "the kernel
  /// (default spline)".
  std::string Description() const;
};

/// "LABEL: TEXT is outside RANGE", the one message of a value out of range.
std::string OutOfRangeMessage(const TParameter& parameter, const std::string& text);

/// The checked values of one call of an operation, by parameter name: those given, and
/// the defaults of those not given.
class TValues {
 public:
  /// Given, or filled in from a default.
  bool Has(const std::string& name) const { return FValues.count(name) != 0; }
  /// Given by the caller (a default does not count).
  bool Given(const std::string& name) const;
  int32_t Integer(const std::string& name) const;          ///< Integer
  double Real(const std::string& name) const;              ///< Real
  TColor Color(const std::string& name) const;             ///< Color
  const std::string& Text(const std::string& name) const;  ///< Choice, File, Text, Switches
  const std::vector<int32_t>& Integers(const std::string& name) const;  ///< Integers, Size
  std::array<bool, 3> Switches(const std::string& name) const;          ///< Switches
  bool Flag(const std::string& name) const { return Has(name); }        ///< Flag

  /// Stores the value of parameter parsed from text (EArgument for a bad one).
  void Parse(const TParameter& parameter, const std::string& text, bool given);

 private:
  struct TValue {
    bool Given = false;
    std::string Text;
    double Number = 0;
    std::vector<int32_t> Numbers;
  };
  const TValue& At(const std::string& name) const;
  std::map<std::string, TValue> FValues;
};

}  // namespace trel::ops
