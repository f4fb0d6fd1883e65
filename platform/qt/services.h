/// @file
/// User-interface services of a Qt program: message and input dialogs for the platform's
/// MessageDlg and InputBox, file and colour dialogs that tests can answer, the cursor.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include <trel/export.h>
#include <trel/platform/types.h>

TREL_API_BEGIN
namespace trel {

/// Routes MessageDlg and InputBox to Qt message boxes and input dialogs.
void InstallQtDialogHandlers();

/// A file dialog: parent, title, initial folder, filter in the "Description|*.ext|..."
/// form. The answer is the chosen file, or "" when the user cancels.
using TFileDialogService =
    std::function<std::string(QWidget* parent, const std::string& title,
                              const std::string& initialDir, const std::string& filter)>;
/// A colour dialog: parent and the colour to start from (changed when the user confirms).
using TColorDialogService = std::function<bool(QWidget* parent, TColor& color)>;

/// Each setter returns the service it replaces; an empty function restores Qt's dialog.
/// Each setter returns the service it replaces; an empty function restores Qt's dialog.
/// This one replaces the dialog that opens a file.
TFileDialogService SetOpenFileService(TFileDialogService service);
/// Replaces the dialog that chooses a file to save, as SetOpenFileService.
TFileDialogService SetSaveFileService(TFileDialogService service);
/// Replaces the colour dialog, as SetOpenFileService.
TColorDialogService SetColorDialogService(TColorDialogService service);

/// Asks for a file to open through the current service; "" when the user cancels.
std::string ExecuteOpenDialog(QWidget* parent, const std::string& title,
                              const std::string& initialDir, const std::string& filter);
/// Asks for a file to save through the current service; "" when the user cancels.
std::string ExecuteSaveDialog(QWidget* parent, const std::string& title,
                              const std::string& initialDir, const std::string& filter);
/// Asks for a colour through the current service; true (color changed) when confirmed.
bool ExecuteColorDialog(QWidget* parent, TColor& color);

/// "Desc (*.a;*.b)|*.a;*.b|..." as a Qt name filter list ("Desc (*.a *.b);;...").
QString QtNameFilters(const std::string& filter);

/// The cursors a program shows over all its windows.
enum TCursor {
  crDefault,   ///< each widget's own cursor
  crHourGlass  ///< busy
};
/// The cursor over all windows of the program.
void SetScreenCursor(TCursor cursor);
/// The cursor SetScreenCursor set last (crDefault at start).
TCursor ScreenCursor();

}  // namespace trel
TREL_API_END
