/*
 * Draws a one-line progress bar on standard error and prints error messages there without mixing
 * the two. Update turns a position into a whole percentage and redraws the line in place;
 * PrintError first finishes the bar registered with SetCurrentBar. That bar is not owned here, so
 * it must be unregistered before it is destroyed.
 */
#include "cli/trel_cli_progress.h"

#include <unistd.h>

#include <algorithm>

namespace trel::cli {

namespace {

TProgressBar* gCurrentBar = nullptr;
bool gClearLine = false;

// Loops because write may take only part of the text; on an error the rest is dropped.
void WriteAll(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(STDERR_FILENO, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

constexpr int kBarWidth = 30;
constexpr size_t kLabelWidth = 36;

}  // namespace

TProgressBar::TProgressBar(bool enabled) : FActive(enabled && isatty(STDERR_FILENO) == 1) {}

void TProgressBar::SetLabel(const std::string& label) {
  // Long names keep their end, which is the part that tells files apart.
  FLabel =
      label.size() > kLabelWidth ? "..." + label.substr(label.size() - kLabelWidth + 3) : label;
  // No percentage equals -1, so the next Update draws the new label even at an unchanged position.
  FPercent = -1;
}

void TProgressBar::Update(int32_t minimum, int32_t maximum, int32_t position) {
  if (!FActive) return;
  // In 64 bits, since neither the difference nor the product by 100 need fit 32. Position 50 of
  // 0..200 gives 25 percent and 7 filled cells.
  int64_t span = static_cast<int64_t>(maximum) - minimum;
  int64_t done = static_cast<int64_t>(position) - minimum;
  int percent = span <= 0 ? 0 : static_cast<int>(std::clamp<int64_t>(done * 100 / span, 0, 100));
  if (percent == FPercent) return;
  FPercent = percent;
  int filled = percent * kBarWidth / 100;
  std::string line = "\r" + FLabel + " [" + std::string(filled, '#') +
                     std::string(kBarWidth - filled, '.') + "] " + std::to_string(percent) + "%";
  line += "\x1b[K";  // erase what a longer earlier line left
  WriteAll(line);
  FShown = true;
}

TProgressProc TProgressBar::Callback() {
  if (!FActive) return {};
  // Holds a bare pointer to the bar, which must outlive the callback.
  return [this](int32_t minimum, int32_t maximum, int32_t position) {
    Update(minimum, maximum, position);
  };
}

void TProgressBar::Finish() {
  if (!FShown) return;
  WriteAll("\r\x1b[K");
  FShown = false;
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

}  // namespace trel::cli
