// One input of an IN OUT subcommand: loaded, processed and saved, with its record.
#pragma once

#include <string>

#include "cli/trel_cli_commands.h"
#include "cli/trel_cli_metadata.h"
#include "cli/trel_cli_progress.h"
#include "cli/trel_cli_record.h"

namespace trel::cli {

// One input and the output it becomes ("-" for standard input and output).
struct TJob {
  std::string Input;
  std::string Output;
};

struct TJobSettings {
  TTransform Transform;
  std::string StandardOutputType;  // ".png": the type written when the output is "-"
  bool CreateFolders = false;      // make the output's folders first (--keep-tree)
  TMetadataPolicy Metadata;        // what the output carries of the input's blocks
};

// Runs the job; a failure is printed on standard error and recorded.
TRecord RunJob(const TJob& job, const TJobSettings& settings, TProgressBar& bar);

// The record of a job left out because its output exists.
TRecord SkippedJob(const TJob& job);

}  // namespace trel::cli
