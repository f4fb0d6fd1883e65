// The subcommands of the operations table: their options, help texts and checks come
// from the table's entries.
#include "cli/trel_cli_commands.h"
#include "operations/trel_operations.h"

namespace trel::cli {

namespace {

std::string ArgumentLines(const ops::TOperation& operation) {
  std::string text;
  for (const auto& parameter : operation.Parameters) {
    if (!parameter.Positional) continue;
    std::string left = "  " + parameter.Placeholder;
    // A choice shows its allowed values beside the placeholder, as an argument has no option line
    // to list them.
    if (parameter.Type == ops::TParameterType::Choice) left += " " + parameter.ValueForm();
    text += HelpLine(left, parameter.Description());
  }
  return text.empty() ? "" : "arguments:\n" + text;
}

std::string DetailsOf(const ops::TOperation& operation) {
  std::string arguments = ArgumentLines(operation);
  // The blank line between the two parts is added only when both have text.
  if (arguments.empty() || operation.Details.empty()) return arguments + operation.Details;
  return arguments + "\n" + operation.Details;
}

TCommand CommandFor(const ops::TOperation& operation) {
  TCommand command{operation.Name, ops::Synopsis(operation), operation.Summary,
                   DetailsOf(operation)};
  for (const auto& parameter : operation.Parameters) {
    // Positional parameters become extras in table order, which the Transform below relies on to
    // match them up again.
    if (parameter.Positional) {
      command.Extras.push_back(parameter.Placeholder);
      continue;
    }
    bool takesValue = parameter.Type != ops::TParameterType::Flag;
    command.Options.push_back({parameter.Name, 0, takesValue,
                               takesValue ? parameter.ValueForm() : "", parameter.Description()});
  }
  // The lambda keeps a reference to the table's entry, so that entry must outlive the command.
  command.Transform = [&operation](const TArgs& args, const std::vector<std::string>& extras) {
    std::vector<std::pair<std::string, std::string>> given;
    size_t next = 0;
    // Walks the parameters in the order used for Extras. With positional A, option b and
    // positional C, A takes extras[0], b comes from args and C takes extras[1]. It needs one extra
    // for each positional parameter; options not given are left out of the list.
    for (const auto& parameter : operation.Parameters) {
      if (parameter.Positional)
        given.emplace_back(parameter.Name, extras[next++]);
      else if (args.Has(parameter.Name))
        given.emplace_back(parameter.Name, args.Get(parameter.Name));
    }
    return ops::Prepare(operation, ops::ParseValues(operation, given));
  };
  return command;
}

}  // namespace

void AddOperationCommands(std::vector<TCommand>& commands) {
  for (const auto& operation : ops::Operations()) commands.push_back(CommandFor(operation));
}

}  // namespace trel::cli
