// Where the records of a run go: JSON lines on standard output (--json), a summary line
// per file on standard error (-v).
#pragma once

#include <string>

#include "cli/trel_cli_record.h"

namespace trel::cli {

class TResults {
 public:
  TResults(bool json, bool verbose) : FJson(json), FVerbose(verbose) {}

  bool Json() const { return FJson; }
  bool Verbose() const { return FVerbose; }
  // Both of the record's forms that were asked for.
  void Add(const TRecord& record);
  // The verbose line only (a worker's job, whose JSON line the main process prints).
  void AddVerbose(const TRecord& record) const;
  // Text for standard output (a finished JSON line, a tab-separated line), in one piece.
  void WriteOut(const std::string& text);
  // Whether writing to standard output failed (said once on standard error).
  bool OutputFailed() const { return FOutputFailed; }

 private:
  bool FJson, FVerbose;
  bool FOutputFailed = false;
};

// Text to standard output in one piece; false (and errno) when it could not be written.
bool WriteStandardOutput(const std::string& text);

}  // namespace trel::cli
