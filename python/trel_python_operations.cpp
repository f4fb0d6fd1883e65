// The operations table for Python: its description, from which trel._operations makes
// the module's functions, and the one entry point that checks values as the tool does
// and runs an operation.
#include <utility>
#include <vector>

#include "operations/trel_operations.h"
#include "trel_python.h"

namespace trel::python {

namespace {

using TTexts = std::vector<std::pair<std::string, std::string>>;

// These strings are the "type" values that Python sees, so changing one changes the table's
// format. The switch has no default label, which lets a compiler warn when a new enumerator is not
// handled.
const char* TypeName(ops::TParameterType type) {
  switch (type) {
    case ops::TParameterType::Integer:
      return "integer";
    case ops::TParameterType::Real:
      return "real";
    case ops::TParameterType::Size:
      return "size";
    case ops::TParameterType::Color:
      return "color";
    case ops::TParameterType::Choice:
      return "choice";
    case ops::TParameterType::Flag:
      return "flag";
    case ops::TParameterType::File:
      return "file";
    case ops::TParameterType::Text:
      return "text";
    case ops::TParameterType::Integers:
      return "integers";
    case ops::TParameterType::Switches:
      return "switches";
  }
  // Reached only by a value that matches none of the cases above.
  return "";
}

// The keys are a contract with the Python code that reads the table; renaming one here has to be
// matched there.
py::dict DescribeParameter(const ops::TParameter& parameter) {
  py::dict entry;
  entry["name"] = parameter.Name;
  entry["type"] = TypeName(parameter.Type);
  entry["label"] = parameter.Label();
  entry["placeholder"] = parameter.Placeholder;
  entry["help"] = parameter.Description();
  entry["positional"] = parameter.Positional;
  entry["required"] = parameter.Required;
  // An empty default becomes None, and any other stays text: "5" arrives as the string '5', not as
  // a number. The py::object cast gives both branches a common type.
  entry["default"] =
      parameter.Default.empty() ? py::object(py::none()) : py::str(parameter.Default);
  entry["choices"] = parameter.Choices;
  entry["count"] = parameter.Count;
  entry["range"] = parameter.RangeText();
  return entry;
}

// Builds new Python objects on each call, keeping operations and their parameters in the order of
// the table.
py::list DescribeOperations() {
  py::list operations;
  for (const auto& operation : ops::Operations()) {
    py::dict entry;
    entry["name"] = operation.Name;
    entry["summary"] = operation.Summary;
    entry["details"] = operation.Details;
    entry["progress"] = operation.ReportsProgress;
    py::list parameters;
    for (const auto& parameter : operation.Parameters)
      parameters.append(DescribeParameter(parameter));
    entry["parameters"] = parameters;
    operations.append(entry);
  }
  return operations;
}

// Turns the null pointer of an unknown name into a ValueError, so callers can use the reference
// without a test.
const ops::TOperation& Find(const std::string& name) {
  const ops::TOperation* operation = ops::FindOperation(name);
  if (!operation) throw py::value_error("no operation '" + name + "'");
  return *operation;
}

// The work for the texts, checked as the tool checks its command line.
ops::TRun Prepared(const std::string& name, const TTexts& texts) {
  // Stays outside the try block because Find already throws the Python error itself.
  const ops::TOperation& operation = Find(name);
  try {
    // Parsing and preparing share one handler, so an EArgument from either becomes a ValueError
    // with the same text. Other exception types pass through unchanged.
    return ops::Prepare(operation, ops::ParseValues(operation, texts));
  } catch (const ops::EArgument& e) {
    throw py::value_error(e.what());
  }
}

// Takes the same path as Run up to the finished work and then drops it, so values can be checked
// without a bitmap.
void Check(const std::string& name, const TTexts& texts) {
  Prepared(name, texts);
}

TBitmapPtr Run(const std::string& name, TBitmap& input, const TTexts& texts,
               const py::object& progress) {
  // Comes first so that a bad name or value raises before any bitmap is created or copied.
  ops::TRun run = Prepared(name, texts);
  auto destination = std::make_unique<TBitmap>();
  WithProgress(progress, [&](const TProgressProc& report) {
    // The work may change its source; the caller's bitmap stays as it was.
    TBitmapPtr source = CopyOf(input);
    // The copy is released when the lambda ends; only destination leaves this function.
    run(*source, *destination, report);
  });
  return destination;
}

}  // namespace

void AddOperations(py::module_& module) {
  using py::arg;
  module.def("_operations", &DescribeOperations,
             "The operations table: each operation's name, help and parameters.");
  module.def("_check", &Check, arg("name"), arg("texts"),
             "Checks (name, text) pairs of the tool's form as the tool does (ValueError).");
  module.def("filters", &ops::PresetFilterNames,
             "The preset filter names, as 'trel filters' lists them.");
  // texts is a list of pairs and not a dict, so the order and any repeated names reach
  // ops::ParseValues as given.
  module.def("_run", &Run, arg("name"), arg("bitmap"), arg("texts"), arg("progress") = py::none(),
             "Runs an operation on a copy of bitmap with (name, text) pairs of the tool's form.");
}

}  // namespace trel::python
