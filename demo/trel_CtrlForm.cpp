#include "demo/trel_CtrlForm.h"

#include <QComboBox>
#include <QPalette>
#include <QScreen>
#include <algorithm>

#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>

namespace trel {

namespace {
constexpr const char* kMarkedProperty = "trelMarkedInvalid";
}

void TCtrlForm::setVisible(bool visible) {
  if (visible && !FSized) {
    FSized = true;
    ensurePolished();
    QSize size = minimumSizeHint().expandedTo(minimumSize());
    if (const QScreen* screen = this->screen())
      size = size.boundedTo(screen->availableGeometry().size());
    // A fixed border: no window manager offers to resize or maximise the dialog, so none
    // draws a resize handle below its buttons.
    setFixedSize(size);
  }
  QDialog::setVisible(visible);
}

void TCtrlForm::keyPressEvent(QKeyEvent* event) {
  // While a long operation runs, neither Enter nor Escape may end the dialog under it;
  // Escape stops the operation instead.
  if (XProcessing) {
    if (event->key() == Qt::Key_Escape) CancelXProgress();
    event->accept();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const auto* field = qobject_cast<const QLineEdit*>(focusWidget());
  if (enter && field && IsFieldMarked(field)) {
    event->accept();
    MessageDlg(field->toolTip().toStdString(), mtError, {mbOK}, 0);
    return;
  }
  QDialog::keyPressEvent(event);
}

void UseDefaultButton(QDialog* dialog, QPushButton* button) {
  for (QPushButton* other : dialog->findChildren<QPushButton*>()) {
    other->setAutoDefault(false);
    other->setDefault(false);
  }
  button->setDefault(true);
}

void SetMinimum(QWidget* control, int width, int height) {
  control->ensurePolished();
  // A combo box's hint is what its longest entry needs.
  QSize needs =
      qobject_cast<QComboBox*>(control) ? control->sizeHint() : control->minimumSizeHint();
  // A push button's own hint asks for a wide button whatever its text.
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    const QFontMetrics metrics = button->fontMetrics();
    needs = QSize(metrics.horizontalAdvance(button->text()) + 12, metrics.height() + 8);
  }
  control->setMinimumSize(std::max(width, needs.width()), std::max(height, needs.height()));
}

void ShowAllTabs(QTabWidget* tabs) {
  // Without scroll buttons and elided titles the tab bar asks for room for every title,
  // and the layout gives it.
  tabs->setUsesScrollButtons(false);
  tabs->setElideMode(Qt::ElideNone);
}

void MarkField(QLineEdit* field, const std::string& reason) {
  const bool marked = !reason.empty();
  if (marked == IsFieldMarked(field) && field->toolTip().toStdString() == reason) return;
  field->setProperty(kMarkedProperty, marked);
  field->setToolTip(QString::fromStdString(reason));
  if (!marked) {
    field->setPalette(QPalette());  // back to the inherited colours
    return;
  }
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, QColor(255, 205, 205));
  field->setPalette(palette);
}

bool IsFieldMarked(const QLineEdit* field) {
  return field->property(kMarkedProperty).toBool();
}

bool ReadWholeNumber(QLineEdit* field, int32_t& value) {
  const std::string text = field->text().trimmed().toStdString();
  const bool begun = text.empty() || text == "-" || text == "+";
  const bool number = !begun && TryStrToInt(text, value);
  MarkField(field, number || begun ? "" : "'" + text + "' is not a valid integer value");
  return number;
}

TProgressScope::TProgressScope(QWidget* form, const std::string& caption) {
  // The panel keeps a small margin to the form's edges when the form is narrow.
  const int32_t width = std::min(200, std::max(form->width() - 8, 1));
  const int32_t height = std::min(XPanelHeight(form), std::max(form->height() - 8, 1));
  for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isEnabled() || child->isWindow()) continue;
    child->setEnabled(false);
    FDisabled.emplace_back(child);
  }
  CreateXPanel(form, width, height);
  if (XPanel) XPanel->SetCaption(caption);
}

TProgressScope::~TProgressScope() {
  ReleaseXPanel();
  for (const QPointer<QWidget>& child : FDisabled)
    if (child) child->setEnabled(true);
}

}  // namespace trel
