/*
 * Shows a bitmap in a Qt widget with zoom, centring and mouse events, and converts bitmaps to and
 * from QImage. A change of the bitmap or the zoom goes through PictureChanged, which updates the
 * minimum size and asks for a repaint. Painting and mouse handling share BitmapOrigin and FZoom,
 * so a click lands on the pixel drawn there.
 */
#include <trel/platform/qt/image.h>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <cstring>

#include <trel/core/trel_alpha.h>

namespace trel {

QImage BitmapToQImage(const TBitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  TPixelFormat format = bitmap.PixelFormat();
  // This image and the 32-bit one below use the bitmap's own rows without copying them. They must
  // not outlive the bitmap or a reallocation of its pixels; the image built pixel by pixel at the
  // end owns its memory.
  if (format == pf24bit || format == pfDevice)
    return QImage(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.RowBytes()), QImage::Format_BGR888);
  // B, G, R, A bytes are Qt's 32-bit ARGB words on a little-endian machine.
  if (HasAlpha(bitmap) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
    return QImage(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.RowBytes()),
                  bitmap.AlphaFormat() == afPremultiplied ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_ARGB32);
  const bool alpha = HasAlpha(bitmap);
  QImage image(bitmap.Width(), bitmap.Height(),
               alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uint8_t* bytes = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      TColor c = bitmap.GetPixelColor(x, y);
      row[x] = qRgba(GetRValue(c), GetGValue(c), GetBValue(c), alpha ? bytes[4 * x + 3] : 255);
    }
  }
  // Only relabels the pixels, whose values were stored as premultiplied; a conversion would
  // multiply by alpha again.
  if (alpha && bitmap.AlphaFormat() == afPremultiplied)
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  return image;
}

void DrawCheckerboard(QPainter& painter, const QRect& area, QPoint anchor) {
  painter.save();
  painter.setClipRect(area, Qt::IntersectClip);
  painter.fillRect(area, QColor(255, 255, 255));
  const int size = kCheckerSquare;
  // Rounds down, where integer division would round towards zero: an area starting 3 pixels left
  // of the anchor needs column -1, not 0.
  const int firstColumn = static_cast<int>(std::floor(double(area.left() - anchor.x()) / size));
  const int firstRow = static_cast<int>(std::floor(double(area.top() - anchor.y()) / size));
  // QRect's bottom and right are inclusive, hence <=. The parity test compares with 0 because an
  // odd negative sum gives -1.
  for (int row = firstRow; anchor.y() + row * size <= area.bottom(); ++row)
    for (int column = firstColumn; anchor.x() + column * size <= area.right(); ++column)
      if ((row + column) % 2 != 0)
        painter.fillRect(anchor.x() + column * size, anchor.y() + row * size, size, size,
                         QColor(204, 204, 204));
  painter.restore();
}

void QImageToBitmap(const QImage& image, TBitmap& bitmap) {
  QImage source = image.convertToFormat(QImage::Format_BGR888);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(source.width(), source.height());
  // Copied row by row, as the two row strides may differ: 5 pixels take 15 bytes, but a QImage row
  // is padded to 16.
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    std::memcpy(bitmap.ScanLine(y), source.constScanLine(y),
                static_cast<size_t>(3 * source.width()));
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  FBitmap.OnChange = [this](TObject*) { PictureChanged(); };
}

void TImage::PictureChanged() {
  if (FAutoSize) setMinimumSize(ZoomedSize());
  update();
}

void TImage::SetZoom(double value) {
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(value > 0) || value == FZoom) return;
  FZoom = value;
  PictureChanged();
}

void TImage::SetAutoSize(bool value) {
  FAutoSize = value;
  // Turning it off resets the minimum size to 0, whatever it was before.
  setMinimumSize(FAutoSize ? ZoomedSize() : QSize(0, 0));
}

QSize TImage::ZoomedSize() const {
  // Rounded up so that a partly covered last pixel still has room: 5 pixels at zoom 0.5 need 3.
  return QSize(static_cast<int>(std::ceil(FBitmap.Width() * FZoom)),
               static_cast<int>(std::ceil(FBitmap.Height() * FZoom)));
}

void TImage::SetCenter(bool value) {
  FCenter = value;
  update();
}

QPoint TImage::BitmapOrigin() const {
  if (!FCenter) return QPoint(0, 0);
  QSize shown = ZoomedSize();
  // Negative when the picture is larger than the widget, which crops both sides alike: 300 shown
  // in 100 starts at -100.
  return QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2);
}

void TImage::paintEvent(QPaintEvent* event) {
  if (FBitmap.Empty()) return;
  QPainter painter(this);
  const QPoint origin = BitmapOrigin();
  // Transparent parts show a checkerboard, which moves with the picture.
  if (HasAlpha(FBitmap))
    DrawCheckerboard(painter, QRect(origin, ZoomedSize()).intersected(event->rect()), origin);
  if (FZoom == 1.0) {
    painter.drawImage(origin, BitmapToQImage(FBitmap));
    return;
  }
  // Only the exposed part is scaled: a large photo zoomed in would cost seconds otherwise.
  const QRectF exposed = QRectF(event->rect()).translated(-origin);
  // The exposed area in bitmap pixels, then widened to whole pixels and cut to the bitmap. At zoom
  // 4, widget columns 6 to 11 become 1.5 to 2.75, so pixels 1 and 2 are drawn.
  const QRectF wanted(exposed.topLeft() / FZoom, exposed.size() / FZoom);
  const QRect source =
      wanted.toAlignedRect().intersected(QRect(0, 0, FBitmap.Width(), FBitmap.Height()));
  if (source.isEmpty()) return;
  // Computed back from the whole pixels, not from the exposed area, so that partial repaints line
  // up; pixels 1 and 2 at zoom 4 cover 4 to 12 from the origin.
  const QRectF target(QPointF(source.topLeft()) * FZoom + origin, QSizeF(source.size()) * FZoom);
  // Enlarged pixels stay sharp squares; a reduced picture is smoothed.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, FZoom < 1.0);
  painter.drawImage(target, BitmapToQImage(FBitmap), QRectF(source));
}

// The result is the origin plus the bitmap pixel, at any zoom, so a handler subtracts BitmapOrigin
// to get the pixel. With origin 10 and zoom 2, x = 15 gives 10 + floor(2.5) = 12. Rounding down
// keeps points left of the picture negative instead of folding them onto pixel 0.
QPoint TImage::EventPoint(const QMouseEvent* event) const {
  const QPointF p = event->position();
  if (FZoom == 1.0) return p.toPoint();
  const QPoint origin = BitmapOrigin();
  return origin + QPoint(static_cast<int>(std::floor((p.x() - origin.x()) / FZoom)),
                         static_cast<int>(std::floor((p.y() - origin.y()) / FZoom)));
}

TMouseButton ButtonOf(const QMouseEvent* event) {
  switch (event->button()) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    // Further buttons, such as back and forward, are reported as the left one.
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
  // Holds the buttons still down after the event, so on a release the released button is missing
  // here and only ButtonOf tells it.
  Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

void TImage::mousePressEvent(QMouseEvent* event) {
  QPoint p = EventPoint(event);
  if (OnMouseDown) OnMouseDown(this, ButtonOf(event), ShiftOf(event), p.x(), p.y());
}

// Qt sends moves without a pressed button only when mouse tracking is on for the widget.
void TImage::mouseMoveEvent(QMouseEvent* event) {
  QPoint p = EventPoint(event);
  if (OnMouseMove) OnMouseMove(this, ShiftOf(event), p.x(), p.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  QPoint p = EventPoint(event);
  if (OnMouseUp) OnMouseUp(this, ButtonOf(event), ShiftOf(event), p.x(), p.y());
}

}  // namespace trel
