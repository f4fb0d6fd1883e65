// Plain controls of the platform on Qt: a panel that shows a caption in its middle and
// a bevel drawn as a frame.
#pragma once

#include <QFrame>
#include <string>

#include <trel/export.h>
#include <trel/platform/types.h>

TREL_API_BEGIN
namespace trel {

class TPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TPanel(QWidget* parent = nullptr);
  std::string Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  // The panel's background colour.
  TColor Color() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string FCaption;
};

class TBevel : public QFrame {
  Q_OBJECT

 public:
  explicit TBevel(QWidget* parent = nullptr);
};

// TColor of a Qt colour and back.
TColor ColorFromQColor(const QColor& color);
QColor QColorFromColor(TColor color);

}  // namespace trel
TREL_API_END
