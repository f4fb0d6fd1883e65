/*
 * Shows a progress panel over a form while long work runs on the GUI thread, and lets the user
 * stop that work. A create puts up the panel, the work then calls XProgress repeatedly, and a
 * release takes the panel down. A click on Cancel is delivered by the event handling inside
 * XProgress and only sets a flag, which the same function turns into an exception. The state is
 * global and unlocked, and XInstance counts nested creates, so each create needs its release even
 * when the work ends by an exception.
 */
#include <trel/components/vcl_tools.h>

#include <QApplication>
#include <algorithm>

namespace trel {

QPointer<TPanel> XPanel;
QPointer<QProgressBar> XProgressBar;
QPointer<QPushButton> XCancelButton;
bool XProcessing = false;
int32_t XInstance = 0;

namespace {
bool CancelRequested = false;
// The bar is 10 pixels high, so this leaves 4 pixels free beneath it.
constexpr int32_t kBarTopFromBottom = 14;
constexpr int32_t kGap = 4;

// The Cancel button sits centred just above the bar, below the caption.
QPushButton* AddCancelButton(TPanel* panel, int32_t width, int32_t height) {
  auto* button = new QPushButton("Cancel", panel);
  button->setObjectName("XCancelButton");
  // In a dialog, an auto-default button could be triggered by Enter and cancel the work
  // unintentionally.
  button->setAutoDefault(false);
  const QSize hint = button->sizeHint();
  // Keeps the button inside a narrow panel: at width 60 and a hint of 80 it becomes 50 wide, and
  // it never falls below 1.
  const int32_t buttonWidth = std::min(hint.width(), std::max(width - 10, 1));
  button->setGeometry((width - buttonWidth) / 2, height - kBarTopFromBottom - kGap - hint.height(),
                      buttonWidth, hint.height());
  QObject::connect(button, &QPushButton::clicked, button, [] { CancelXProgress(); });
  return button;
}
}  // namespace

void CreateXPanel(QWidget* form, int32_t width, int32_t height) {
  // Only the outermost create clears the flag, so a cancel requested during outer work survives a
  // nested create.
  if (++XInstance == 1) CancelRequested = false;
  XProcessing = true;
  auto* panel = new TPanel(form);
  panel->setGeometry((form->width() - width) / 2, (form->height() - height) / 2, width, height);
  auto* bar = new QProgressBar(panel);
  bar->setTextVisible(false);
  int32_t barWidth = width - 10;
  bar->setGeometry((width - barWidth) / 2, height - kBarTopFromBottom, barWidth, 10);
  XCancelButton = AddCancelButton(panel, width, height);
  // A child added to a form that is already visible stays hidden until shown; raising it puts it
  // above its siblings.
  panel->show();
  panel->raise();
  XPanel = panel;
  XProgressBar = bar;
}

void CreateXPanelCallback(QWidget* form, int32_t width, int32_t height,
                          const std::function<void()>& callback) {
  CreateXPanel(form, width, height);
  if (callback) callback();
}

void ReleaseXPanel() {
  if (XInstance <= 0) return;
  // An inner release stops here, leaving the panel and a pending cancel to the outer work.
  if (--XInstance > 0) return;
  XProcessing = false;
  CancelRequested = false;
  // Both are guarded pointers: if the form was destroyed first and took the panel along, they are
  // null and the deletes do nothing. Deleting the panel also deletes its Cancel button.
  delete XProgressBar.data();
  delete XPanel.data();
}

void ReleaseXPanelCallback(const std::function<void()>& callback) {
  ReleaseXPanel();
  if (callback) callback();
}

void XProgress(int32_t minimum, int32_t maximum, int32_t position) {
  // Events come first so that a click already waiting takes effect in this very call. Their
  // handlers may run other code, including a release, so the bar is tested only afterwards.
  QApplication::processEvents();
  // The flag stays set, so further reports under the same panel throw again until the last release
  // clears it.
  if (CancelRequested) throw EOperationCancelled();
  if (!XProgressBar) return;
  XProgressBar->setMinimum(minimum);
  XProgressBar->setMaximum(maximum);
  XProgressBar->setValue(position);
}

void CancelXProgress() {
  if (XProcessing) CancelRequested = true;
}

bool XCancelRequested() {
  return CancelRequested;
}

int32_t XPanelHeight(const QWidget* form) {
  const QPushButton probe("Cancel");
  const int32_t caption = form->fontMetrics().height();
  const int32_t button = probe.sizeHint().height();
  // The caption is drawn in the middle: the half below it, the button and the bar.
  return std::max(100, caption + 2 * (button + kBarTopFromBottom + 2 * kGap));
}

// Each axis is decided on its own. The position comes from reference's x and y, so both widgets
// must use the same coordinate system. A reference at x 100, 800 wide, puts a form 400 wide at
// 300.
void CenterForm(QWidget* form, const QWidget* reference) {
  int32_t left = reference->width() > form->width()
                     ? (reference->width() - form->width()) / 2 + reference->x()
                     : reference->x();
  int32_t top = reference->height() > form->height()
                    ? (reference->height() - form->height()) / 2 + reference->y()
                    : reference->y();
  form->move(left, top);
}

// The corners may come in any order: (10, 40) and (30, 20) give left 10, top 20, right 30, bottom
// 40 and a size of 20 by 20. Equal points give size 0.
void GetDimensions(const TPoint& p1, const TPoint& p2, int32_t& width, int32_t& height,
                   TRect& rectangle) {
  rectangle.Left = std::min(p1.X, p2.X);
  rectangle.Right = std::max(p1.X, p2.X);
  rectangle.Top = std::min(p1.Y, p2.Y);
  rectangle.Bottom = std::max(p1.Y, p2.Y);
  width = rectangle.Right - rectangle.Left;
  height = rectangle.Bottom - rectangle.Top;
}

}  // namespace trel
