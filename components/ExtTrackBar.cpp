/*
 * Sets up a horizontal slider with a maximum of 10 and passes its value changes and mouse buttons
 * on to optional callbacks, after QSlider has handled the mouse itself.
 */
#include <trel/components/ExtTrackBar.h>

#include <QMouseEvent>

namespace trel {

TExtTrackBar::TExtTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::TicksBelow);
  setMaximum(10);
  setTickInterval(1);
  // Tested first, because calling an empty std::function throws.
  connect(this, &QSlider::valueChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

void TExtTrackBar::mousePressEvent(QMouseEvent* event) {
  QSlider::mousePressEvent(event);
  QPoint p = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, ButtonOf(event), ShiftOf(event), p.x(), p.y());
}

void TExtTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  QPoint p = event->position().toPoint();
  if (OnMouseUp) OnMouseUp(this, ButtonOf(event), ShiftOf(event), p.x(), p.y());
}

}  // namespace trel
