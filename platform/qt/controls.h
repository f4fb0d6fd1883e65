/// @file
/// Plain controls of the platform on Qt: a panel that shows a caption in its middle and
/// a bevel drawn as a frame.
#pragma once

#include <QFrame>
#include <string>

#include <trel/export.h>
#include <trel/platform/types.h>

TREL_API_BEGIN
namespace trel {

/// A raised panel showing its caption in its middle (the progress panel is one).
class TPanel : public QFrame {
  Q_OBJECT

 public:
  /// An empty panel, a child of parent when given.
  explicit TPanel(QWidget* parent = nullptr);
  /// The text shown in the middle.
  std::string Caption() const { return FCaption; }
  /// Sets the caption and repaints.
  void SetCaption(const std::string& caption);
  /// The panel's background colour.
  TColor Color() const;

 protected:
  /// Draws the frame and the caption.
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string FCaption;
};

/// A sunken frame that groups controls.
class TBevel : public QFrame {
  Q_OBJECT

 public:
  /// A bevel, a child of parent when given.
  explicit TBevel(QWidget* parent = nullptr);
};

/// TColor of a Qt colour and back.
TColor ColorFromQColor(const QColor& color);
/// The Qt colour of a TColor (its low three bytes).
QColor QColorFromColor(TColor color);

}  // namespace trel
TREL_API_END
