// The progress bar on standard error, fed by the operations' progress callbacks and by
// the batch, and the one place that writes messages to standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <trel/core/trel_basedef.h>

namespace trel::cli {

// One line: for a single file its name and its progress; for a batch the files done of
// the total, the file begun last, the whole batch's progress, the time taken and an
// estimate of the time left.
class TProgressBar {
 public:
  // Draws only when enabled and standard error is a terminal.
  explicit TProgressBar(bool enabled);
  ~TProgressBar() { Finish(); }
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  bool Active() const { return FActive; }
  // Files in the batch; above 1 the line shows the batch as a whole.
  void SetTotal(int64_t total);
  // The file being processed, and how many files are done.
  void SetLabel(const std::string& label);
  void SetDone(int64_t done);
  // The current file's progress within minimum..maximum.
  void Update(int32_t minimum, int32_t maximum, int32_t position);
  // Redraws when the shown time would change.
  void Tick();
  // A callback for the library's operations; empty when the bar is off, so that the
  // operations skip their reports entirely.
  TProgressProc Callback();
  // Clears the bar's line.
  void Finish();

 private:
  void Draw(bool force);
  std::string Line(int percent, int64_t seconds) const;

  bool FActive;
  bool FShown = false;
  int FPercent = -1;
  int64_t FSeconds = -1;
  int64_t FTotal = 0, FDone = 0;
  double FFileFraction = 0;
  std::string FLabel;
  std::chrono::steady_clock::time_point FStart;
};

// Writes "trel: <text>" and a newline to standard error in one write, so that lines of
// several worker processes do not mix; a bar on the line is cleared first.
void PrintError(const std::string& text);
// The failure of one file: its name (escaped like a tab-separated field) and the
// message on one line.
void PrintFailure(const std::string& file, const std::string& message);
// The bar PrintError clears (the process's current one, or none).
void SetCurrentBar(TProgressBar* bar);
// In a worker process: clear the terminal line first, where another process may have
// drawn its bar.
void SetClearLineBeforeErrors(bool value);

}  // namespace trel::cli
