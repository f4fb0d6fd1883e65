/*
 * Connects the platform's message, input, file and colour dialogs and its screen cursor to Qt.
 * Message and input dialogs are reached through handlers that must first be registered with
 * InstallQtDialogHandlers; the file and colour functions are called directly and need no such
 * step. These look at a replaceable service held in a global of this file and open Qt's own dialog
 * only while that service is empty. The cursor functions share one more global, which remembers
 * the last cursor asked for.
 */
#include <trel/platform/qt/services.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

#include <trel/platform/dialogs.h>

namespace trel {

namespace {

TFileDialogService gOpenFileService;
TFileDialogService gSaveFileService;
TColorDialogService gColorDialogService;
TCursor gCursor = crDefault;

// Ties a platform button to its Qt counterpart and to the modal result reported for it.
// QtMessageDlg reads the table in both directions, so a button without a row can be neither shown
// nor reported.
struct ButtonMap {
  TMsgDlgBtn button;
  QMessageBox::StandardButton qt;
  int32_t result;
};

constexpr ButtonMap kButtons[] = {{mbYes, QMessageBox::Yes, mrYes},
                                  {mbNo, QMessageBox::No, mrNo},
                                  {mbOK, QMessageBox::Ok, mrOk},
                                  {mbCancel, QMessageBox::Cancel, mrCancel},
                                  {mbAbort, QMessageBox::Abort, mrAbort},
                                  {mbRetry, QMessageBox::Retry, mrRetry},
                                  {mbIgnore, QMessageBox::Ignore, mrIgnore},
                                  {mbAll, QMessageBox::YesAll, mrAll},
                                  {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
                                  {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
                                  {mbHelp, QMessageBox::Help, mrNone}};

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

// The unnamed last parameter is ignored. The box is modal to the active window, or has no parent
// when no window is active.
int32_t QtMessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                     int32_t) {
  QMessageBox box(IconOf(type), QApplication::applicationName(), QString::fromStdString(message),
                  QMessageBox::NoButton, QApplication::activeWindow());
  for (const ButtonMap& b : kButtons)
    if (buttons.Contains(b.button)) box.addButton(b.qt);
  box.exec();
  QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const ButtonMap& b : kButtons)
    if (b.qt == clicked) return b.result;
  // Reached when the clicked button has no row in the table, for instance NoButton when the box
  // ended without a click.
  return mrCancel;
}

bool QtInputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  bool ok = false;
  QString text = QInputDialog::getText(
      QApplication::activeWindow(), QString::fromStdString(caption), QString::fromStdString(prompt),
      QLineEdit::Normal, QString::fromStdString(value), &ok);
  // On cancel the caller's value stays as it was; QtInputBox relies on this to return its default.
  if (ok) value = text.toStdString();
  return ok;
}

std::string QtInputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultValue) {
  std::string value = defaultValue;
  QtInputQuery(caption, prompt, value);
  return value;
}

// Moves the old value out before the new one goes in, so a caller can keep it and later put it
// back.
template <typename T>
T Replace(T& slot, T value) {
  T previous = std::move(slot);
  slot = std::move(value);
  return previous;
}

}  // namespace

void InstallQtDialogHandlers() {
  SetMessageDlgHandler(QtMessageDlg);
  SetInputBoxHandler(QtInputBox);
  SetInputQueryHandler(QtInputQuery);
}

TFileDialogService SetOpenFileService(TFileDialogService service) {
  return Replace(gOpenFileService, std::move(service));
}
TFileDialogService SetSaveFileService(TFileDialogService service) {
  return Replace(gSaveFileService, std::move(service));
}
TColorDialogService SetColorDialogService(TColorDialogService service) {
  return Replace(gColorDialogService, std::move(service));
}

// "Pictures (*.bmp;*.png)|*.bmp;*.png" becomes "Pictures (*.bmp *.png)". An empty filter gives an
// empty string.
QString QtNameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList result;
  // Parts are taken in pairs; a last description without patterns is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    int open = description.lastIndexOf('(');
    // Cuts a closing parenthesised group, since the patterns are appended in parentheses next and
    // would otherwise appear twice.
    if (open >= 0 && description.endsWith(')')) description = description.left(open).trimmed();
    result << description + " (" + patterns + ")";
  }
  return result.join(";;");
}

std::string ExecuteOpenDialog(QWidget* parent, const std::string& title,
                              const std::string& initialDir, const std::string& filter) {
  // A service gets the filter in its original "|" form; only Qt's dialog needs the converted one.
  if (gOpenFileService) return gOpenFileService(parent, title, initialDir, filter);
  return QFileDialog::getOpenFileName(parent, QString::fromStdString(title),
                                      QString::fromStdString(initialDir), QtNameFilters(filter))
      .toStdString();
}

std::string ExecuteSaveDialog(QWidget* parent, const std::string& title,
                              const std::string& initialDir, const std::string& filter) {
  if (gSaveFileService) return gSaveFileService(parent, title, initialDir, filter);
  return QFileDialog::getSaveFileName(parent, QString::fromStdString(title),
                                      QString::fromStdString(initialDir), QtNameFilters(filter))
      .toStdString();
}

bool ExecuteColorDialog(QWidget* parent, TColor& color) {
  if (gColorDialogService) return gColorDialogService(parent, color);
  QColor chosen =
      QColorDialog::getColor(QColor(GetRValue(color), GetGValue(color), GetBValue(color)), parent);
  // Qt reports a cancelled dialog as an invalid colour; color is then left untouched.
  if (!chosen.isValid()) return false;
  color = RGB(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
              static_cast<uint8_t>(chosen.blue()));
  return true;
}

void SetScreenCursor(TCursor cursor) {
  // Qt stacks override cursors. Skipping repeats keeps at most one pushed from here, so a single
  // crDefault ends the hourglass however often it was requested.
  if (cursor == gCursor) return;
  if (qApp) {
    if (cursor == crHourGlass)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
  gCursor = cursor;
}

TCursor ScreenCursor() {
  return gCursor;
}

}  // namespace trel
