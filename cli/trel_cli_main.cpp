// The trel command-line tool: the library's operations for scripts and batches.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/trel_cli_args.h"
#include "cli/trel_cli_batch.h"
#include "cli/trel_cli_commands.h"
#include "cli/trel_cli_io.h"
#include "cli/trel_cli_progress.h"
#include "cli/trel_cli_signals.h"
#include "cli/trel_cli_text.h"
#include "cli/trel_cli_version.h"
#include "operations/trel_operation_values.h"
#include "operations/trel_operations.h"

using namespace trel::cli;

namespace {

constexpr int kExitUsage = 2;

void PrintOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Gives the reason and then the command's usage, both on standard error, so that standard output
// holds nothing but results.
int RefuseUsage(const TCommand& command, const std::string& message) {
  // The message may quote file names: one line whatever they hold.
  PrintError(command.Name + ": " + EscapeField(message));
  std::fputs(UsageText(command).c_str(), stderr);
  return kExitUsage;
}

int Run(const std::vector<std::string>& words) {
  // A call without words is a usage error: the same help as --help, but on standard error and with
  // status 2.
  if (words.empty()) {
    std::fputs(ToolHelp().c_str(), stderr);
    return kExitUsage;
  }
  const std::string& name = words[0];
  if (name == "--version") {
    PrintOut(VersionText());
    return 0;
  }
  if (name == "--synopsis") {
    PrintOut(trel::ops::SynopsisBlock());
    return 0;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    // An unknown word after help falls back to the general help, still with status 0.
    if (words.size() > 1 && FindCommand(words[1]))
      PrintOut(CommandHelp(*FindCommand(words[1])));
    else
      PrintOut(ToolHelp());
    return 0;
  }
  const TCommand* command = FindCommand(name);
  if (!command) {
    PrintError("unknown command '" + EscapeField(name) + "' (see 'trel --help')");
    std::fputs("usage: trel COMMAND [ARGUMENTS] [OPTIONS]\n", stderr);
    return kExitUsage;
  }
  try {
    TArgs args = ParseArgs({words.begin() + 1, words.end()}, AllOptions(*command));
    // Tested before the arguments are judged, so 'trel crop --help' works without IN and OUT.
    if (args.Has("help")) {
      PrintOut(CommandHelp(*command));
      return 0;
    }
    if (command->Listing) {
      if (!args.Positional.empty()) throw EUsage("takes no arguments");
      PrintOut(command->Listing());
      return 0;
    }
    // The kind of command follows from which member is set: Listing first, then Report, and a
    // transform when neither is.
    if (command->Report) return RunReportCommand(*command, args);
    return RunTransformCommand(*command, args);
  } catch (const EUsage& e) {
    // Usage errors from parsing and from the command's own checks meet here, where the command is
    // known and its usage can be shown.
    return RefuseUsage(*command, e.what());
  } catch (const trel::ops::EArgument& e) {
    return RefuseUsage(*command, e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before Run, so the handlers are in place before a command can create a temporary file.
  InstallCleanupHandlers();
  int status = Run(std::vector<std::string>(argv + 1, argv + argc));
  std::fflush(stdout);
  return status;
}
