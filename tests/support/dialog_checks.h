// Checks on dialogs as a user sees them: keys pressed on a widget, controls whose text
// does not fit, and a larger font for the whole program.
#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <string>
#include <vector>

namespace trel::testing {

// A key press and release on the widget, passed on to its parents while ignored.
inline void PressKey(QWidget* widget, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// The whole program with a style sheet that sets a larger font, while the object lives.
class LargerFont {
 public:
  explicit LargerFont(int points = 13) {
    qApp->setStyleSheet(QString("* { font-size: %1pt; }").arg(points));
  }
  ~LargerFont() { qApp->setStyleSheet(QString()); }
  LargerFont(const LargerFont&) = delete;
  LargerFont& operator=(const LargerFont&) = delete;
};

inline std::string Describe(const QWidget* widget, const QString& text, QSize has, QSize needs) {
  return (widget->metaObject()->className() + QString(" '") + text + "' " +
          QString("%1x%2 < %3x%4")
              .arg(has.width())
              .arg(has.height())
              .arg(needs.width())
              .arg(needs.height()))
      .toStdString();
}

inline bool Smaller(QSize has, QSize needs) {
  return has.width() < needs.width() || has.height() < needs.height();
}

// Every visible control of the window whose text is cut: labels, check and radio boxes
// and group boxes smaller than they ask for, push buttons narrower than their text,
// combo boxes narrower than their longest entry, lists narrower than an entry, fields
// lower than their text (spin boxes also narrower than their range), tab bars that cannot show all
// tabs.
inline std::vector<std::string> ClippedControls(QWidget* window) {
  std::vector<std::string> clipped;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window)) continue;
    const QSize has = w->size();
    const QFontMetrics metrics = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (!label->text().isEmpty() && Smaller(has, label->minimumSizeHint()))
        clipped.push_back(Describe(w, label->text(), has, label->minimumSizeHint()));
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      auto* box = static_cast<QAbstractButton*>(w);
      if (Smaller(has, box->sizeHint()))
        clipped.push_back(Describe(w, box->text(), has, box->sizeHint()));
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      const QSize needs(metrics.horizontalAdvance(button->text()) + 4, metrics.height());
      if (Smaller(has, needs)) clipped.push_back(Describe(w, button->text(), has, needs));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      if (Smaller(has, group->minimumSizeHint()))
        clipped.push_back(Describe(w, group->title(), has, group->minimumSizeHint()));
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      if (Smaller(has, combo->sizeHint()))
        clipped.push_back(Describe(w, combo->objectName(), has, combo->sizeHint()));
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        const QSize needs(metrics.horizontalAdvance(text) + 6, 0);
        if (Smaller(list->viewport()->size(), needs))
          clipped.push_back(Describe(w, text, list->viewport()->size(), needs));
      }
    } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
      if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
      const QSize needs(qobject_cast<QAbstractSpinBox*>(w) ? w->minimumSizeHint().width() : 0,
                        metrics.height() + 2);
      if (Smaller(has, needs)) clipped.push_back(Describe(w, w->objectName(), has, needs));
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
      if (has.width() < tabs->sizeHint().width())
        clipped.push_back(Describe(w, "tabs", has, tabs->sizeHint()));
    }
  }
  return clipped;
}

// True when the window fits the screen it is shown on.
inline bool FitsTheScreen(const QWidget* window) {
  const QRect screen = window->screen()->availableGeometry();
  return window->frameGeometry().width() <= screen.width() &&
         window->frameGeometry().height() <= screen.height();
}

}  // namespace trel::testing
