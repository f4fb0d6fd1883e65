/*
 * Describes a parameter for help and messages, and turns its text into a checked value kept under
 * its name. TValues::Parse picks the parser by type, checks the range and then stores; the getters
 * read back the field that the type fills. Integers, reals and colours share one double, sizes and
 * lists share one vector, and the text itself is kept whatever the type.
 */
#include "operations/trel_operation_values.h"

#include <algorithm>
#include <cstdio>

#include "operations/trel_operation_parsers.h"

namespace trel::ops {

namespace {

// Ten significant digits show the 32-bit limits in full: 2147483647 stays as it is, where plain %g
// would give 2.14748e+09.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

bool Bounded(const TParameter& parameter) {
  return parameter.Low != kNoLow || parameter.High != kNoHigh;
}

void CheckRange(const TParameter& parameter, double value, const std::string& text) {
  // With Low 0 excluded, 0 is refused and 0.5 passes; a value equal to High is accepted.
  bool below = parameter.LowExcluded ? !(value > parameter.Low) : value < parameter.Low;
  if (below || value > parameter.High) throw EArgument(OutOfRangeMessage(parameter, text));
}

}  // namespace

std::string TParameter::Label() const {
  return Positional ? Placeholder : "--" + Name;
}

std::string TParameter::RangeText() const {
  if (!Bounded(*this)) return "";
  if (LowExcluded && High == kNoHigh) return "above " + Number(Low);
  return Number(Low) + ".." + Number(High);
}

std::string TParameter::ValueForm() const {
  if (Type == TParameterType::Choice) return Joined(Choices, "|");
  // A range with an excluded low end gives the placeholder here, and Description then adds the
  // range as a note.
  if (!RangeText().empty() && !LowExcluded) return RangeText();
  return Placeholder;
}

std::string TParameter::Description() const {
  std::vector<std::string> notes;
  // Help "gamma" with Low 0 excluded and default 1 gives "gamma (above 0, default 1)". For a range
  // of 1..8 the value form already shows it, so it is not noted again.
  if (!RangeText().empty() && ValueForm() != RangeText()) notes.push_back(RangeText());
  if (Required && !Positional) notes.emplace_back("required");
  if (!Default.empty()) notes.push_back("default " + Default);
  return notes.empty() ? Help : Help + " (" + Joined(notes, ", ") + ")";
}

std::string OutOfRangeMessage(const TParameter& parameter, const std::string& text) {
  if (parameter.LowExcluded && parameter.High == kNoHigh)
    return parameter.Label() + ": " + text + " is not " + parameter.RangeText();
  return parameter.Label() + ": " + text + " is outside " + parameter.RangeText();
}

bool TValues::Given(const std::string& name) const {
  // Has comes first because At throws for a name that is not stored.
  return Has(name) && At(name).Given;
}

int32_t TValues::Integer(const std::string& name) const {
  // A double holds any 32-bit integer exactly, so the cast gives back the number that was parsed.
  return static_cast<int32_t>(At(name).Number);
}

double TValues::Real(const std::string& name) const {
  return At(name).Number;
}

TColor TValues::Color(const std::string& name) const {
  return static_cast<TColor>(At(name).Number);
}

const std::string& TValues::Text(const std::string& name) const {
  return At(name).Text;
}

const std::vector<int32_t>& TValues::Integers(const std::string& name) const {
  return At(name).Numbers;
}

std::array<bool, 3> TValues::Switches(const std::string& name) const {
  const std::string& text = Text(name);
  // The indexing relies on Parse having accepted a Switches text of exactly three characters.
  return {text[0] == '1', text[1] == '1', text[2] == '1'};
}

const TValues::TValue& TValues::At(const std::string& name) const {
  auto found = FValues.find(name);
  // Signals a mistake in the calling code, not in the user's input. EArgument also derives from
  // std::logic_error, so a handler for EArgument must come before one for std::logic_error.
  if (found == FValues.end()) throw std::logic_error("no value of '" + name + "'");
  return found->second;
}

void TValues::Parse(const TParameter& parameter, const std::string& text, bool given) {
  TValue value{given, text, 0, {}};
  const std::string label = parameter.Label();
  switch (parameter.Type) {
    case TParameterType::Integer:
      value.Number = ParseInteger(text, label);
      CheckRange(parameter, value.Number, text);
      break;
    case TParameterType::Real:
      value.Number = ParseReal(text, label);
      CheckRange(parameter, value.Number, text);
      break;
    case TParameterType::Size:
      value.Numbers = ParseSize(text, label);
      break;
    case TParameterType::Color:
      value.Number = ParseColor(text, label);
      break;
    case TParameterType::Choice:
      if (std::find(parameter.Choices.begin(), parameter.Choices.end(), text) ==
          parameter.Choices.end())
        throw EArgument(label + ": '" + text + "' is not one of " + Joined(parameter.Choices, "|"));
      break;
    case TParameterType::Integers:
      value.Numbers = ParseIntegers(text, parameter.Count, label);
      break;
    case TParameterType::Switches:
      if (text.size() != 3 || text.find_first_not_of("01") != std::string::npos)
        throw EArgument(label + ": '" + text + "' is not three digits 0 or 1, like 101");
      break;
    case TParameterType::Flag:
    case TParameterType::File:
    case TParameterType::Text:
      break;
  }
  // Reached only when the checks have passed, so a refused text leaves the stored values as they
  // were. A name parsed twice keeps the later value.
  FValues[parameter.Name] = std::move(value);
}

}  // namespace trel::ops
