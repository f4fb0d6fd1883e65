// The subcommands of the trel tool: their table, their help texts, and the factories
// that turn parsed arguments into the work done for each file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/platform/graphics.h>
#include "cli/trel_cli_args.h"
#include "cli/trel_cli_record.h"

namespace trel::cli {

// Work for one file of an IN OUT subcommand: source into destination.
using TTransform =
    std::function<void(TBitmap& source, TBitmap& destination, const TProgressProc& progress)>;
// Checks the arguments once (EUsage) and returns the work; extras are the positional
// arguments after IN OUT.
using TTransformFactory =
    std::function<TTransform(const TArgs& args, const std::vector<std::string>& extras)>;

// What a reporting subcommand found about one input: the text for standard output, and
// the same as a record for --json.
struct TReportOutput {
  std::string Text;
  TRecord Record;
};
// Work for one input of a reporting subcommand.
using TReport = std::function<TReportOutput(const std::string& path)>;
using TReportFactory = std::function<TReport(const TArgs& args)>;

struct TCommand {
  std::string Name{};
  std::string Synopsis{};                  // after "trel NAME "
  std::string Summary{};                   // one line for the command list
  std::string Details{};                   // further help text, may be empty
  std::vector<std::string> Extras{};       // positional parameters after IN OUT
  std::vector<TOptionSpec> Options{};      // the subcommand's own options
  TTransformFactory Transform{};           // IN OUT subcommands
  TReportFactory Report{};                 // FILE... subcommands
  std::function<std::string()> Listing{};  // subcommands without files
  bool SingleInput = false;                // reporting subcommands that take one file
  std::vector<std::string> RecordKeys{};   // a report's own fields, null when it fails
};

// The subcommands: those of the operations table, and the tool's reports and lists.
void AddOperationCommands(std::vector<TCommand>& commands);
void AddReportCommands(std::vector<TCommand>& commands);

const std::vector<TCommand>& Commands();
const TCommand* FindCommand(const std::string& name);

// Options every IN OUT subcommand accepts (-o, --format, -j, --json, --quiet, --help...)
// and the ones every other subcommand accepts (--quiet, --verbose, --help...); the
// options of subcommands that read a list of inputs (--files-from, -0, --json).
const std::vector<TOptionSpec>& BatchOptions();
const std::vector<TOptionSpec>& CommonOptions();
const std::vector<TOptionSpec>& ListOptions();
// The subcommand's options followed by the shared ones.
std::vector<TOptionSpec> AllOptions(const TCommand& command);

// A line of a help's list: the left column, padded to 30 characters, and the help.
std::string HelpLine(std::string left, const std::string& help);

std::string ToolHelp();
std::string CommandHelp(const TCommand& command);
std::string UsageLine(const TCommand& command);
// "usage: ..." with the batch form for IN OUT subcommands, ending in a newline.
std::string UsageText(const TCommand& command);

// Converts to pf24bit for the operations that need it (pfDevice too, which some
// operations do not take for 24-bit).
void Ensure24Bit(TBitmap& bitmap);

}  // namespace trel::cli
