/*
 * Sends finished records to their streams: the verbose line through PrintError, the JSON line to
 * standard output. The first failed write to standard output is remembered in FOutputFailed, after
 * which WriteOut drops its text.
 */
#include "cli/trel_cli_results.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <trel/platform/threads.h>
#include "cli/trel_cli_progress.h"
#include "cli/trel_cli_text.h"

namespace trel::cli {

bool WriteStandardOutput(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(STDOUT_FILENO, data, left);
    // A signal interrupted the call before anything was written, so the same piece is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

void TResults::Add(const TRecord& record) {
  AddVerbose(record);
  if (FJson) WriteOut(RecordJson(record));
}

// Builds a line such as "a.png -> b.png: ok, 12.3 ms, 8 threads", leaving out the output and the
// time when the record has none.
void TResults::AddVerbose(const TRecord& record) const {
  if (!FVerbose) return;
  std::string line = EscapeField(record.Input);
  if (record.Output) line += " -> " + EscapeField(*record.Output);
  line += ": " + record.Status;
  if (record.Milliseconds) {
    char time[32];
    std::snprintf(time, sizeof time, ", %.1f ms", *record.Milliseconds);
    line += time;
  }
  // A skipped input was not processed, so a thread count would say nothing about it.
  if (record.Status != "skipped") line += ", " + std::to_string(ActiveThreadCount()) + " threads";
  PrintError(line);
}

void TResults::WriteOut(const std::string& text) {
  // Testing the flag first means that one failure gives one message, however many records follow.
  if (FOutputFailed || WriteStandardOutput(text)) return;
  FOutputFailed = true;
  PrintError(std::string("standard output: ") + std::strerror(errno));
}

}  // namespace trel::cli
