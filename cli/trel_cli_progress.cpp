/*
 * Draws a one-line progress bar on standard error and prints error messages without leaving
 * remains of the bar beside them. Labels, finished files and callback positions change the bar's
 * state, and each change goes through Draw, which skips the write when nothing visible would
 * differ. PrintError reaches the bar through a process-wide pointer set by SetCurrentBar and
 * clears it before writing.
 */
#include "cli/trel_cli_progress.h"

#include <unistd.h>

#include <algorithm>

#include "cli/trel_cli_text.h"

namespace trel::cli {

namespace {

// Not owned: PrintError calls through it, so it must be reset before the bar it points to is
// destroyed.
TProgressBar* gCurrentBar = nullptr;
bool gClearLine = false;

void WriteAll(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    // One write may take just part of the text, hence the loop. On failure the rest is dropped
    // without a report.
    ssize_t written = write(STDERR_FILENO, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

constexpr int kBarWidth = 30;
constexpr size_t kLabelWidth = 36;

// Minutes are not split into hours: 125 gives "2:05" and 3725 gives "62:05".
std::string Clock(int64_t seconds) {
  std::string minutes = std::to_string(seconds / 60);
  std::string rest = std::to_string(seconds % 60);
  return minutes + ":" + (rest.size() < 2 ? "0" : "") + rest;
}

}  // namespace

TProgressBar::TProgressBar(bool enabled)
    : FActive(enabled && isatty(STDERR_FILENO) == 1), FStart(std::chrono::steady_clock::now()) {}

void TProgressBar::SetTotal(int64_t total) {
  FTotal = total;
  // Restarts the clock, so that time spent before the batch does not enter the estimate.
  FStart = std::chrono::steady_clock::now();
}

void TProgressBar::SetLabel(const std::string& label) {
  // Long names keep their end, which is the part that tells files apart.
  std::string name = EscapeField(label);
  // A 40-character name keeps its last 33 characters after the dots, which makes 36 again.
  FLabel = name.size() > kLabelWidth ? "..." + name.substr(name.size() - kLabelWidth + 3) : name;
  FFileFraction = 0;
  Draw(FTotal > 1);
}

void TProgressBar::SetDone(int64_t done) {
  FDone = done;
  // The finished file is now part of FDone; leaving its fraction would count it twice.
  FFileFraction = 0;
  Draw(true);
}

void TProgressBar::Update(int32_t minimum, int32_t maximum, int32_t position) {
  // Widened to 64 bits first, as the difference of two 32-bit values can overflow. An empty range
  // counts as no progress.
  int64_t span = static_cast<int64_t>(maximum) - minimum;
  int64_t done = static_cast<int64_t>(position) - minimum;
  FFileFraction = span <= 0 ? 0 : std::clamp(static_cast<double>(done) / span, 0.0, 1.0);
  Draw(false);
}

void TProgressBar::Tick() {
  Draw(false);
}

std::string TProgressBar::Line(int percent, int64_t seconds) const {
  // Relies on Draw keeping percent within 0..100; 50 fills 15 of the 30 places.
  int filled = percent * kBarWidth / 100;
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                    std::to_string(percent) + "%";
  if (FTotal <= 1) return FLabel + " " + bar;
  std::string line = std::to_string(FDone) + "/" + std::to_string(FTotal) + " " + FLabel + " " +
                     bar + " " + Clock(seconds);
  double progress = static_cast<double>(FDone) + FFileFraction;
  // Avoids dividing by zero before any progress. With 2.5 of 10 files done in 30 seconds, 30 * 7.5
  // / 2.5 = 90 gives "~1:30 left".
  if (progress > 0)
    line +=
        ", ~" +
        Clock(static_cast<int64_t>(seconds * (static_cast<double>(FTotal) - progress) / progress)) +
        " left";
  return line;
}

void TProgressBar::Draw(bool force) {
  if (!FActive) return;
  double fraction =
      FTotal > 1 ? (static_cast<double>(FDone) + FFileFraction) / FTotal : FFileFraction;
  int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - FStart)
          .count();
  bool timeShown = FTotal > 1;
  // Callbacks may come far more often than the line changes, so unforced calls write only for a
  // new percentage or, in a batch, a new second.
  if (!force && percent == FPercent && (!timeShown || seconds == FSeconds)) return;
  FPercent = percent;
  FSeconds = seconds;
  // "\x1b[K" erases what a longer earlier line left.
  WriteAll("\r" + Line(percent, seconds) + "\x1b[K");
  FShown = true;
}

TProgressProc TProgressBar::Callback() {
  if (!FActive) return {};
  // Captures this, so the bar must outlive each operation that holds the callback.
  return [this](int32_t minimum, int32_t maximum, int32_t position) {
    Update(minimum, maximum, position);
  };
}

void TProgressBar::Finish() {
  if (!FShown) return;
  WriteAll("\r\x1b[K");
  FShown = false;
  // No real percentage equals -1, so the next Draw shows the bar again even if its progress has
  // not moved.
  FPercent = -1;
}

void SetCurrentBar(TProgressBar* bar) {
  gCurrentBar = bar;
}

void SetClearLineBeforeErrors(bool value) {
  gClearLine = value && isatty(STDERR_FILENO) == 1;
}

void PrintError(const std::string& text) {
  if (gCurrentBar) gCurrentBar->Finish();
  WriteAll((gClearLine ? "\r\x1b[K" : "") + ("trel: " + text + "\n"));
}

void PrintFailure(const std::string& file, const std::string& message) {
  PrintError(EscapeField(file) + ": " + OneLine(message));
}

}  // namespace trel::cli
