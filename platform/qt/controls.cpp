/*
 * Draws a framed caption panel and a frame that lets the mouse through, both on QFrame, and
 * converts between QColor and TColor by their red, green and blue bytes.
 */
#include <trel/platform/qt/controls.h>

#include <QPainter>

namespace trel {

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Raised);
  // Makes Qt fill the panel with its Window colour, the one Color() reports.
  setAutoFillBackground(true);
}

void TPanel::SetCaption(const std::string& caption) {
  FCaption = caption;
  update();
}

TColor TPanel::Color() const {
  return ColorFromQColor(palette().color(QPalette::Window));
}

void TPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (FCaption.empty()) return;
  // Opened after the base class has painted the frame, since a widget takes one active painter at
  // a time.
  QPainter painter(this);
  painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(FCaption));
}

TBevel::TBevel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Sunken);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

TColor ColorFromQColor(const QColor& color) {
  return RGB(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
             static_cast<uint8_t>(color.blue()));
}

QColor QColorFromColor(TColor color) {
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

}  // namespace trel
