// The image control: shows a bitmap at the top left or centred, 1:1 or zoomed, and passes
// mouse events on in control coordinates (picture coordinates when zoomed).
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state of a mouse event: bits for the keys and buttons held.
enum TShiftFlag : uint32_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32
};
using TShiftState = uint32_t;

using TMouseEvent = std::function<void(QObject* sender, TMouseButton button, TShiftState shift,
                                       int32_t x, int32_t y)>;
using TMouseMoveEvent =
    std::function<void(QObject* sender, TShiftState shift, int32_t x, int32_t y)>;

// A view of the bitmap's rows for 24-bit bitmaps (no copy; valid while the bitmap keeps
// its size and format), a converted copy for the other formats.
QImage BitmapToQImage(const TBitmap& bitmap);
// Makes bitmap a 24-bit copy of image.
void QImageToBitmap(const QImage& image, TBitmap& bitmap);

class TImage : public QWidget {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr);

  // The bitmap shown; a change of its size or format repaints the control.
  TBitmap& Bitmap() { return FBitmap; }
  bool Center() const { return FCenter; }
  void SetCenter(bool value);
  // Where the bitmap's top-left pixel lies in the control.
  QPoint BitmapOrigin() const;
  // Screen pixels per bitmap pixel (1 at start). Mouse positions reach the events as
  // BitmapOrigin() plus the bitmap pixel under the mouse.
  double Zoom() const { return FZoom; }
  void SetZoom(double value);
  // With AutoSize the control is never smaller than the zoomed bitmap (false at start).
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  // The bitmap's size on the screen at the current zoom.
  QSize ZoomedSize() const;
  void Repaint() { repaint(); }

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PictureChanged();
  QPoint EventPoint(const QMouseEvent* event) const;

  TBitmap FBitmap;
  bool FCenter = false;
  double FZoom = 1.0;
  bool FAutoSize = false;
};

// Mouse button and shift state of a Qt mouse event.
TMouseButton ButtonOf(const QMouseEvent* event);
TShiftState ShiftOf(const QMouseEvent* event);

}  // namespace trel
TREL_API_END
