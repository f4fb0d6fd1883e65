/*
 * Holds the table of operations and carries a call from texts to a runnable function:
 * FindOperation gives the entry, ParseValues turns name and text pairs into checked values, and
 * Prepare makes the function that works on the bitmaps. The synopsis functions write the help from
 * the same table that drives the parsing. The table is built on first use and then only read, so
 * pointers and references into it stay valid.
 */
#include "operations/trel_operations.h"

#include <algorithm>

#include "operations/trel_operations_alpha.h"
#include "operations/trel_operations_topics.h"

namespace trel::ops {

const std::vector<TOperation>& Operations() {
  // The lambda runs once, during the first call. The functions it calls must not look anything up
  // through Operations, since re-entering the initialisation of a static local is undefined.
  static const std::vector<TOperation> operations = [] {
    std::vector<TOperation> all;
    AddGeometryOperations(all);
    AddEffectOperations(all);
    AddColorOperations(all);
    return all;
  }();
  return operations;
}

const TOperation* FindOperation(const std::string& name) {
  for (const auto& operation : Operations())
    if (operation.Name == name) return &operation;
  return nullptr;
}

const TParameter& ParameterOf(const std::string& operation, const std::string& name) {
  if (const TOperation* found = FindOperation(operation))
    for (const auto& parameter : found->Parameters)
      if (parameter.Name == name) return parameter;
  throw std::logic_error("the operations table has no parameter " + operation + " " + name);
}

namespace {

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

// The positional choice that names a family's member (the effect), or nullptr.
const TParameter* FamilyChoice(const TOperation& operation) {
  for (const auto& parameter : operation.Parameters)
    if (parameter.Positional && parameter.Type == TParameterType::Choice) return &parameter;
  return nullptr;
}

void CheckFamilyMember(const TOperation& operation, const TParameter& parameter,
                       const TValues& values) {
  const TParameter* family = FamilyChoice(operation);
  if (parameter.OnlyWith.empty() || !family) return;
  // Text throws std::logic_error if the choice has no value. ParseValues goes in table order, so a
  // missing choice is reported as required when it stands before the options that depend on it.
  const std::string& chosen = values.Text(family->Name);
  if (std::find(parameter.OnlyWith.begin(), parameter.OnlyWith.end(), chosen) ==
      parameter.OnlyWith.end())
    throw EArgument(parameter.Label() + " goes with " + Joined(parameter.OnlyWith, ", ") + " only");
}

}  // namespace

TValues ParseValues(const TOperation& operation,
                    const std::vector<std::pair<std::string, std::string>>& given) {
  TValues values;
  for (const auto& [name, text] : given) {
    // The init-capture is needed in C++17, where a lambda cannot capture a structured binding
    // directly.
    auto known = std::find_if(operation.Parameters.begin(), operation.Parameters.end(),
                              [&name = name](const TParameter& p) { return p.Name == name; });
    if (known == operation.Parameters.end())
      throw EArgument(operation.Name + " has no parameter '" + name + "'");
    values.Parse(*known, text, true);
  }
  // Given texts are parsed before this loop, so a bad value is reported ahead of a missing one.
  // Defaults skip the family check and are stored even for another member's parameters, so Has
  // does not tell whether a parameter applies to the chosen one.
  for (const auto& parameter : operation.Parameters) {
    if (values.Given(parameter.Name)) {
      CheckFamilyMember(operation, parameter, values);
    } else if (parameter.Required || parameter.Positional) {
      throw EArgument(parameter.Label() + " is required");
    } else if (!parameter.Default.empty()) {
      values.Parse(parameter, parameter.Default, false);
    }
  }
  return values;
}

TRun Prepare(const TOperation& operation, const TValues& values) {
  TPrepared prepared = operation.Prepare(values);
  TRun run = std::move(prepared.Run);
  // The old function is moved into the lambda before run is assigned, so work calls that one and
  // not the wrapper. The change to 24-bit happens in the source bitmap itself, inside what
  // KeepingAlpha wraps below.
  if (operation.Input == TInputNeed::TrueColor)
    run = [work = std::move(run)](TBitmap& source, TBitmap& destination,
                                  const TProgressProc& progress) {
      // pfDevice too, which some operations do not take for 24-bit.
      source.SetPixelFormat(pf24bit);
      work(source, destination, progress);
    };
  if (prepared.Alpha == TAlphaUse::Own) return run;
  return KeepingAlpha(std::move(run), prepared.Alpha);
}

namespace {

// Words of a synopsis, a bracketed option with its value as one.
std::vector<std::string> SynopsisWords(const TOperation& operation) {
  std::vector<std::string> words = {"IN", "OUT"};
  for (const auto& parameter : operation.Parameters) {
    if (parameter.Positional) {
      words.push_back(parameter.Type == TParameterType::Choice ? parameter.ValueForm()
                                                               : parameter.Placeholder);
      continue;
    }
    std::string word = "--" + parameter.Name;
    if (parameter.Type != TParameterType::Flag) word += " " + parameter.ValueForm();
    words.push_back(parameter.Required ? word : "[" + word + "]");
  }
  return words;
}

std::string Defaults(const TOperation& operation) {
  std::string text;
  for (const auto& parameter : operation.Parameters)
    if (!parameter.Default.empty())
      text += (text.empty() ? "" : ", ") + parameter.Label() + " " + parameter.Default;
  return text;
}

}  // namespace

std::string Synopsis(const TOperation& operation) {
  return Joined(SynopsisWords(operation), " ");
}

std::string SynopsisBlock() {
  constexpr size_t kWidth = 92;
  const std::string indent(16, ' ');
  std::string block;
  for (const auto& operation : Operations()) {
    std::string line = "    trel " + operation.Name;
    for (const auto& word : SynopsisWords(operation)) {
      // A word too long for any line stays on the one it begins.
      bool fitsAlone = indent.size() + word.size() <= kWidth;
      // A line of 80 characters takes a word of 11, since 80 + 1 + 11 is 92, but not one of 12.
      // With the indent of 16, words of up to 76 can move to a new line.
      if (line.size() + 1 + word.size() > kWidth && fitsAlone) {
        block += line + "\n";
        line = indent + word;
      } else {
        line += " " + word;
      }
    }
    block += line + "\n";
    std::string defaults = Defaults(operation);
    block +=
        "        " + operation.Summary + (defaults.empty() ? "" : "; default " + defaults) + "\n";
  }
  return block;
}

}  // namespace trel::ops
