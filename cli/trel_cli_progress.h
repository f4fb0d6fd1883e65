// The progress bar on standard error, fed by the operations' progress callbacks, and
// the one place that writes messages to standard error.
#pragma once

#include <string>

#include <trel/core/trel_basedef.h>

namespace trel::cli {

class TProgressBar {
 public:
  // Draws only when enabled and standard error is a terminal.
  explicit TProgressBar(bool enabled);
  ~TProgressBar() { Finish(); }
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  bool Active() const { return FActive; }
  // Text shown before the bar (the file being processed).
  void SetLabel(const std::string& label);
  // Shows position within minimum..maximum; redraws only when the percentage changes.
  void Update(int32_t minimum, int32_t maximum, int32_t position);
  // A callback for the library's operations; empty when the bar is off, so that the
  // operations skip their reports entirely.
  TProgressProc Callback();
  // Clears the bar's line.
  void Finish();

 private:
  bool FActive;
  bool FShown = false;
  int FPercent = -1;
  std::string FLabel;
};

// Writes "trel: <text>" and a newline to standard error in one write, so that lines of
// several worker processes do not mix; a bar on the line is cleared first.
void PrintError(const std::string& text);
// The bar PrintError clears (the process's current one, or none).
void SetCurrentBar(TProgressBar* bar);
// In a worker process: clear the terminal line first, where another process may have
// drawn its bar.
void SetClearLineBeforeErrors(bool value);

}  // namespace trel::cli
