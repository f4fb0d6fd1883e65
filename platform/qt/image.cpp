#include "platform/qt/image.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace trel {

QImage BitmapToQImage(const TBitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  TPixelFormat format = bitmap.PixelFormat();
  if (format == pf24bit || format == pfDevice)
    return QImage(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.RowBytes()), QImage::Format_BGR888);
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.GetPixelColor(x, y);
      row[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  return image;
}

void QImageToBitmap(const QImage& image, TBitmap& bitmap) {
  QImage source = image.convertToFormat(QImage::Format_BGR888);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(source.width(), source.height());
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    std::memcpy(bitmap.ScanLine(y), source.constScanLine(y),
                static_cast<size_t>(3 * source.width()));
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  FBitmap.OnChange = [this](TObject*) { update(); };
}

void TImage::SetCenter(bool value) {
  FCenter = value;
  update();
}

QPoint TImage::BitmapOrigin() const {
  if (!FCenter) return QPoint(0, 0);
  return QPoint((width() - FBitmap.Width()) / 2, (height() - FBitmap.Height()) / 2);
}

void TImage::paintEvent(QPaintEvent*) {
  if (FBitmap.Empty()) return;
  QPainter painter(this);
  painter.drawImage(BitmapOrigin(), BitmapToQImage(FBitmap));
}

TMouseButton ButtonOf(const QMouseEvent* event) {
  switch (event->button()) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

TShiftState ShiftOf(const QMouseEvent* event) {
  TShiftState shift = 0;
  Qt::KeyboardModifiers keys = event->modifiers();
  if (keys & Qt::ShiftModifier) shift |= ssShift;
  if (keys & Qt::AltModifier) shift |= ssAlt;
  if (keys & Qt::ControlModifier) shift |= ssCtrl;
  Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

void TImage::mousePressEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, ButtonOf(event), ShiftOf(event), p.x(), p.y());
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (OnMouseMove) OnMouseMove(this, ShiftOf(event), p.x(), p.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (OnMouseUp) OnMouseUp(this, ButtonOf(event), ShiftOf(event), p.x(), p.y());
}

}  // namespace trel
