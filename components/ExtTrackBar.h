// A track bar whose mouse-down and mouse-up reach the form, so that a dialog can run an
// expensive preview only when the user lets go of the thumb.
#pragma once

#include <QSlider>
#include <functional>

#include <trel/export.h>
#include <trel/platform/qt/image.h>

TREL_API_BEGIN
namespace trel {

class TExtTrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TExtTrackBar(QWidget* parent = nullptr);

  int32_t Min() const { return minimum(); }
  int32_t Max() const { return maximum(); }
  int32_t Position() const { return value(); }
  int32_t Frequency() const { return tickInterval(); }
  void SetMin(int32_t value) { setMinimum(value); }
  void SetMax(int32_t value) { setMaximum(value); }
  void SetPosition(int32_t value) { setValue(value); }
  void SetFrequency(int32_t value) { setTickInterval(value); }

  // Raised on every change of the position, by the user or by SetPosition.
  std::function<void(QObject* sender)> OnChange;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Makes the components known to Qt Designer under the group "Pelvarine".
constexpr const char* kComponentGroup = "Pelvarine";

}  // namespace trel
TREL_API_END
