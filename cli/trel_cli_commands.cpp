/*
 * Builds the subcommand table and the shared option lists, and derives lookup, usage lines and
 * help texts from them. Each table is a function-local static, filled on first use and constant
 * afterwards, so references and pointers into it stay valid while the program runs. AllOptions
 * joins a command's own options with the shared lists that suit its kind, and CommandHelp prints
 * that joined list. A new option or command therefore shows up in the help once it is in its
 * table.
 */
#include "cli/trel_cli_commands.h"

#include <algorithm>

#include "cli/trel_cli_io.h"

namespace trel::cli {

// The lambda fills the vector during the one-time initialisation, which C++ guards against
// concurrent first calls. The order of the Add calls is the order in which ToolHelp lists the
// commands.
const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = [] {
    std::vector<TCommand> all;
    AddReportCommands(all);
    AddOperationCommands(all);
    return all;
  }();
  return commands;
}

// The match is exact and case-sensitive. The result is nullptr for an unknown name, otherwise a
// pointer into the static table, which the caller must not delete.
const TCommand* FindCommand(const std::string& name) {
  for (const auto& command : Commands())
    if (command.Name == name) return &command;
  return nullptr;
}

// A short name of 0 means that the option has its long form alone; OptionLines then prints blanks
// in its place.
const std::vector<TOptionSpec>& CommonOptions() {
  static const std::vector<TOptionSpec> options = {
      {"quiet", 'q', false, "", "no progress bar"},
      {"verbose", 'v', false, "", "time and threads of each file on standard error"},
      {"threads", 0, true, "N",
       "threads per file, 0 = one per core (default 0; 1 with -j above 1; or TREL_THREADS)"},
      {"help", 'h', false, "", "show this help"},
  };
  return options;
}

// The short name of "null" is the character '0', not the number 0, so the help shows it as -0.
const std::vector<TOptionSpec>& ListOptions() {
  static const std::vector<TOptionSpec> options = {
      {"files-from", 0, true, "FILE", "more inputs, one name a line ('-': standard input)"},
      {"null", '0', false, "", "names in --files-from end with a NUL (find -print0)"},
      {"json", 0, false, "", "one JSON object per input on standard output"},
  };
  return options;
}

namespace {

// "a b c" as the choices of an option's value, "a|b|c", the form the completion reads.
std::string ChoiceForm(std::string names) {
  // "bmp png tif" becomes "bmp|png|tif".
  std::replace(names.begin(), names.end(), ' ', '|');
  return names;
}

}  // namespace

const std::vector<TOptionSpec>& BatchOptions() {
  static const std::vector<TOptionSpec> options = [] {
    std::vector<TOptionSpec> batch = {
        {"output-dir", 'o', true, "DIR",
         "several inputs: write each output into DIR, named after its input"},
        {"format", 0, true, ChoiceForm(WritableExtensionList()),
         "with -o or the output '-': extension (and format) of the outputs"},
        {"keep-tree", 0, false, "", "with -o: keep each input's path below the base folder"},
        {"base", 0, true, "DIR",
         "with --keep-tree: the folder paths are kept below (default: the "
         "inputs' longest common folder)"},
        {"skip-existing", 0, false, "",
         "leave out inputs whose output exists, and remove temporaries of an interrupted run"},
        {"jobs", 'j', true, "N", "with -o: N worker processes, 0 = one per core (default 1)"},
        {"quality", 0, true, "Q",
         "quality of JPEG, WebP, JPEG XL, AVIF and HEIC outputs, 1..100 (default 90)"},
        {"lossless", 0, false, "", "WebP and JPEG XL outputs lossless (--quality is then unused)"},
        {"compression", 0, true, "none|packbits|lzw|deflate", "of TIFF outputs (default none)"},
        {"auto-orient", 0, false, "",
         "turn or mirror JPEG photos upright as their EXIF orientation says, first"},
        {"strip", 0, false, "", "write no colour profile, EXIF or XMP into the outputs"},
        {"keep-profile", 0, false, "",
         "keep the stored colours and their ICC profile (default: convert to sRGB)"},
    };
    // The list and common options are already part of this list, so AllOptions must not add them
    // again for a command with a Transform.
    batch.insert(batch.end(), ListOptions().begin(), ListOptions().end());
    batch.insert(batch.end(), CommonOptions().begin(), CommonOptions().end());
    return batch;
  }();
  return options;
}

// A transform gets its own options and the batch list; a report over several inputs gets its own,
// the list options and the common ones; a single-input report or a listing gets its own and the
// common ones.
std::vector<TOptionSpec> AllOptions(const TCommand& command) {
  std::vector<TOptionSpec> all = command.Options;
  if (command.Report && !command.SingleInput)
    all.insert(all.end(), ListOptions().begin(), ListOptions().end());
  const auto& shared = command.Transform ? BatchOptions() : CommonOptions();
  all.insert(all.end(), shared.begin(), shared.end());
  return all;
}

std::string UsageLine(const TCommand& command) {
  return "trel " + command.Name + (command.Synopsis.empty() ? "" : " " + command.Synopsis);
}

namespace {

// The four blanks stand in for "-q, ", so the long names line up whether or not an option has a
// short one.
std::string OptionLines(const std::vector<TOptionSpec>& options) {
  std::string text;
  for (const auto& option : options) {
    std::string left = "  ";
    left += option.Short ? std::string("-") + option.Short + ", " : "    ";
    left += "--" + option.Name + (option.TakesValue ? " " + option.Value : "");
    text += HelpLine(left, option.Help);
  }
  return text;
}

}  // namespace

// At least two blanks separate the columns. "  -q, --quiet" has 13 characters and is padded to 30,
// while a left column of 45 grows to 47 and pushes its help text to the right.
std::string HelpLine(std::string left, const std::string& help) {
  left.resize(std::max<size_t>(left.size() + 2, 30), ' ');
  return left + help + "\n";
}

std::string UsageText(const TCommand& command) {
  std::string text = "usage: " + UsageLine(command) + "\n";
  if (command.Transform) {
    std::string batch = "       trel " + command.Name +
                        " -o DIR [--format EXT] [-j N] [--keep-tree] IN... | --files-from FILE";
    // Extras come after the inputs here too, so effect shows "... --files-from FILE EFFECT
    // [options]".
    for (const auto& extra : command.Extras) batch += " " + extra;
    text += batch + " [options]\n";
  }
  return text;
}

std::string CommandHelp(const TCommand& command) {
  std::string text = UsageText(command) + "\n" + command.Summary + "\n";
  if (!command.Details.empty()) text += "\n" + command.Details + "\n";
  text += "\noptions:\n" + OptionLines(AllOptions(command));
  return text;
}

std::string ToolHelp() {
  std::string text =
      "usage: trel COMMAND [ARGUMENTS] [OPTIONS]\n"
      "       trel COMMAND --help\n\n"
      "Loads images through the trel library (" +
      ReadableExtensionList() +
      ",\nknown by the extension or the content), applies one operation and saves the result\n"
      "in the format of the output's extension (" +
      WritableExtensionList() + ").\n\ncommands:\n";
  for (const auto& command : Commands()) {
    std::string left = "  " + command.Name;
    // Names of up to 10 characters share a column of 14; a longer one widens its own line and
    // keeps two blanks before the summary.
    left.resize(std::max<size_t>(left.size() + 2, 14), ' ');
    text += left + command.Summary + "\n";
  }
  text +=
      "\nAn input '-' is standard input; an output '-' is standard output (with --format).\n"
      "'--' ends the options, for file names that begin with '-'. 'trel --version' names\n"
      "the versions of the tool and of its libraries; 'trel --synopsis' prints the\n"
      "operations' synopsis as the README shows it.\n"
      "Exit status: 0 success, 1 a file failed (the others are still processed),\n"
      "2 bad usage.\n";
  return text;
}

// The conversion happens in place, so a transform that calls this on its source changes the
// caller's bitmap.
void Ensure24Bit(TBitmap& bitmap) {
  bitmap.SetPixelFormat(pf24bit);
}

}  // namespace trel::cli
