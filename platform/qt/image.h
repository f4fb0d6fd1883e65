/// @file
/// The image control: shows a bitmap at the top left or centred, 1:1 or zoomed, and passes
/// mouse events on in control coordinates (picture coordinates when zoomed).
#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <functional>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// The mouse button of an event.
enum TMouseButton {
  mbLeft,   ///< the left (primary) button
  mbRight,  ///< the right button
  mbMiddle  ///< the middle button
};

/// Shift state of a mouse event: bits for the keys and buttons held.
enum TShiftFlag : uint32_t {
  ssShift = 1,   ///< a Shift key
  ssAlt = 2,     ///< an Alt key
  ssCtrl = 4,    ///< a Ctrl key
  ssLeft = 8,    ///< the left button
  ssRight = 16,  ///< the right button
  ssMiddle = 32  ///< the middle button
};
/// A combination of TShiftFlag bits.
using TShiftState = uint32_t;

/// A mouse button went down or up at (x, y) of the sender.
using TMouseEvent = std::function<void(QObject* sender, TMouseButton button, TShiftState shift,
                                       int32_t x, int32_t y)>;
/// The mouse moved to (x, y) of the sender.
using TMouseMoveEvent =
    std::function<void(QObject* sender, TShiftState shift, int32_t x, int32_t y)>;

/// A view of the bitmap's rows for 24-bit bitmaps and for pf32bit with alpha (as ARGB32,
/// premultiplied where the bitmap is; no copy, valid while the bitmap keeps its size and
/// format), a converted copy for the other formats.
QImage BitmapToQImage(const TBitmap& bitmap);
/// Side of a square of the checkerboard below transparent pixels, in screen pixels.
constexpr int kCheckerSquare = 8;
/// Fills area with a white and light grey checkerboard whose squares start at anchor.
void DrawCheckerboard(QPainter& painter, const QRect& area, QPoint anchor);
/// Makes bitmap a 24-bit copy of image.
void QImageToBitmap(const QImage& image, TBitmap& bitmap);

/// Shows its own bitmap (24-bit rows without a copy) and passes the mouse on.
class TImage : public QWidget {
  Q_OBJECT

 public:
  /// An empty bitmap at zoom 1, at the top left, a child of parent when given.
  explicit TImage(QWidget* parent = nullptr);

  /// The bitmap shown; a change of its size or format repaints the control.
  TBitmap& Bitmap() { return FBitmap; }
  /// Whether the bitmap is centred in the control (else at the top left; false at start).
  bool Center() const { return FCenter; }
  /// Sets Center and repaints.
  void SetCenter(bool value);
  /// Where the bitmap's top-left pixel lies in the control.
  QPoint BitmapOrigin() const;
  /// Screen pixels per bitmap pixel (1 at start). Mouse positions reach the events as
  /// BitmapOrigin() plus the bitmap pixel under the mouse.
  double Zoom() const { return FZoom; }
  /// Sets Zoom and repaints; values that are not above 0 are ignored.
  void SetZoom(double value);
  /// With AutoSize the control is never smaller than the zoomed bitmap (false at start).
  bool AutoSize() const { return FAutoSize; }
  /// Sets AutoSize.
  void SetAutoSize(bool value);
  /// The bitmap's size on the screen at the current zoom.
  QSize ZoomedSize() const;
  /// Repaints at once (after the caller drew on the bitmap).
  void Repaint() { repaint(); }

  TMouseEvent OnMouseDown;      ///< a button went down over the control
  TMouseEvent OnMouseUp;        ///< a button was released
  TMouseMoveEvent OnMouseMove;  ///< the mouse moved over the control

 protected:
  /// Draws the bitmap at its origin and zoom.
  void paintEvent(QPaintEvent* event) override;
  /// Fires OnMouseDown.
  void mousePressEvent(QMouseEvent* event) override;
  /// Fires OnMouseMove.
  void mouseMoveEvent(QMouseEvent* event) override;
  /// Fires OnMouseUp.
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PictureChanged();
  QPoint EventPoint(const QMouseEvent* event) const;

  TBitmap FBitmap;
  bool FCenter = false;
  double FZoom = 1.0;
  bool FAutoSize = false;
};

/// Mouse button and shift state of a Qt mouse event.
TMouseButton ButtonOf(const QMouseEvent* event);
/// The keys and buttons held during a Qt mouse event, as TShiftFlag bits.
TShiftState ShiftOf(const QMouseEvent* event);

}  // namespace trel
TREL_API_END
