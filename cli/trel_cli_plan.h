// Where the outputs of a batch go (-o DIR, --format, --keep-tree, --base), and the check
// of a whole batch before any work: every output type writable, every input inside the
// base, no two inputs writing one output.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "cli/trel_cli_inputs.h"

namespace trel::cli {

struct TOutputNaming {
  std::string Folder;     // ends with '/'
  std::string Format;     // extension of the outputs without its dot; "" keeps the input's
  bool KeepTree = false;  // keep the path below Base, else only the file name
  std::string Base;       // absolute, without a trailing '/'; found by PlanBatch when ""
};

// EUsage when no writer takes the type of output's name.
void CheckOutputType(const std::string& output);

// The output of input. EUsage for a type no writer takes or an input outside the base.
std::string OutputFor(const TOutputNaming& naming, const std::string& input);

// The absolute form of path with "." and ".." resolved by name (links are not followed).
std::string AbsolutePath(const std::string& path);

struct TBatchSummary {
  size_t Count = 0;
  std::set<std::string> Folders;  // of the outputs, when asked for
};

// Reads the inputs (two or three times, never all at once): sets naming.Base to the
// longest common folder of the inputs when it is empty and the tree is kept, checks every
// output and refuses a clash with EUsage naming both inputs. Outputs are told apart by a
// 64-bit hash, and only inputs whose hashes meet are compared by name.
TBatchSummary PlanBatch(TInputList& inputs, TOutputNaming& naming, bool collectFolders);

}  // namespace trel::cli
