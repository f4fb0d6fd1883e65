// Running a subcommand over its files: one IN OUT pair, or several inputs into a folder
// with worker processes; and the reporting subcommands over their inputs.
#pragma once

#include "cli/trel_cli_args.h"
#include "cli/trel_cli_commands.h"

namespace trel::cli {

// Exit status 0 when every file succeeded, 1 when one failed; EUsage passes through.
int RunTransformCommand(const TCommand& command, const TArgs& args);
int RunReportCommand(const TCommand& command, const TArgs& args);

}  // namespace trel::cli
