// Running a subcommand over its files: one IN OUT pair, or several inputs into a folder
// with worker processes; and the reporting subcommands over their inputs.
#pragma once

#include <string>
#include <vector>

#include "cli/trel_cli_args.h"
#include "cli/trel_cli_commands.h"

namespace trel::cli {

// One input and the output it becomes.
struct TJob {
  std::string Input;
  std::string Output;
};

// The jobs of an IN OUT subcommand: "IN OUT extras..." without -o, "IN... extras..." with
// -o DIR (outputs DIR/<input name without extension>.<--format or the input's extension>).
// extras receives the trailing positional arguments. EUsage for a wrong count, an output
// type the library cannot write, or two inputs that would write the same output.
std::vector<TJob> PlanJobs(const TCommand& command, const TArgs& args,
                           std::vector<std::string>& extras);

// Exit status 0 when every file succeeded, 1 when one failed; EUsage passes through.
int RunTransformCommand(const TCommand& command, const TArgs& args);
int RunReportCommand(const TCommand& command, const TArgs& args);

}  // namespace trel::cli
