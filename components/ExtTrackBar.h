/// @file
/// A track bar whose mouse-down and mouse-up reach the form, so that a dialog can run an
/// expensive preview only when the user lets go of the thumb.
#pragma once

#include <QSlider>
#include <functional>

#include <trel/export.h>
#include <trel/platform/qt/image.h>

TREL_API_BEGIN
namespace trel {

/// A horizontal track bar (a QSlider) with the platform's property names and events.
class TExtTrackBar : public QSlider {
  Q_OBJECT

 public:
  /// A horizontal track bar, a child of parent when given.
  explicit TExtTrackBar(QWidget* parent = nullptr);

  int32_t Min() const { return minimum(); }             ///< the smallest position
  int32_t Max() const { return maximum(); }             ///< the largest position
  int32_t Position() const { return value(); }          ///< the thumb's position
  int32_t Frequency() const { return tickInterval(); }  ///< positions between tick marks
  void SetMin(int32_t value) { setMinimum(value); }     ///< sets Min
  void SetMax(int32_t value) { setMaximum(value); }     ///< sets Max
  /// Moves the thumb (kept within Min..Max); OnChange fires when the position changes.
  void SetPosition(int32_t value) { setValue(value); }
  void SetFrequency(int32_t value) { setTickInterval(value); }  ///< sets Frequency

  /// Raised on every change of the position, by the user or by SetPosition.
  std::function<void(QObject* sender)> OnChange;
  TMouseEvent OnMouseDown;  ///< a mouse button went down over the bar
  TMouseEvent OnMouseUp;    ///< a mouse button was released (the thumb let go)

 protected:
  /// Moves the thumb as QSlider does, then fires OnMouseDown.
  void mousePressEvent(QMouseEvent* event) override;
  /// Lets QSlider finish the drag, then fires OnMouseUp.
  void mouseReleaseEvent(QMouseEvent* event) override;
};

/// Makes the components known to Qt Designer under the group "Pelvarine".
constexpr const char* kComponentGroup = "Pelvarine";

}  // namespace trel
TREL_API_END
