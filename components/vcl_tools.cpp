#include <trel/components/vcl_tools.h>

#include <QApplication>
#include <algorithm>

namespace trel {

QPointer<TPanel> XPanel;
QPointer<QProgressBar> XProgressBar;
bool XProcessing = false;
int32_t XInstance = 0;

void CreateXPanel(QWidget* form, int32_t width, int32_t height) {
  ++XInstance;
  XProcessing = true;
  auto* panel = new TPanel(form);
  panel->setGeometry((form->width() - width) / 2, (form->height() - height) / 2, width, height);
  auto* bar = new QProgressBar(panel);
  bar->setTextVisible(false);
  int32_t barWidth = width - 10;
  bar->setGeometry((width - barWidth) / 2, height - 14, barWidth, 10);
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
  if (--XInstance > 0) return;
  XProcessing = false;
  delete XProgressBar.data();
  delete XPanel.data();
}

void ReleaseXPanelCallback(const std::function<void()>& callback) {
  ReleaseXPanel();
  if (callback) callback();
}

void XProgress(int32_t minimum, int32_t maximum, int32_t position) {
  QApplication::processEvents();
  if (!XProgressBar) return;
  XProgressBar->setMinimum(minimum);
  XProgressBar->setMaximum(maximum);
  XProgressBar->setValue(position);
}

void CenterForm(QWidget* form, const QWidget* reference) {
  int32_t left = reference->width() > form->width()
                     ? (reference->width() - form->width()) / 2 + reference->x()
                     : reference->x();
  int32_t top = reference->height() > form->height()
                    ? (reference->height() - form->height()) / 2 + reference->y()
                    : reference->y();
  form->move(left, top);
}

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
