// User-interface services of a Qt program: message and input dialogs for the platform's
// MessageDlg and InputBox, file and colour dialogs that tests can answer, the cursor.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include <trel/export.h>
#include <trel/platform/types.h>

TREL_API_BEGIN
namespace trel {

// Routes MessageDlg and InputBox to Qt message boxes and input dialogs.
void InstallQtDialogHandlers();

// A file dialog: parent, title, initial folder, filter in the "Description|*.ext|..."
// form. The answer is the chosen file, or "" when the user cancels.
using TFileDialogService =
    std::function<std::string(QWidget* parent, const std::string& title,
                              const std::string& initialDir, const std::string& filter)>;
// A colour dialog: parent and the colour to start from (changed when the user confirms).
using TColorDialogService = std::function<bool(QWidget* parent, TColor& color)>;

// Each setter returns the service it replaces; an empty function restores Qt's dialog.
TFileDialogService SetOpenFileService(TFileDialogService service);
TFileDialogService SetSaveFileService(TFileDialogService service);
TColorDialogService SetColorDialogService(TColorDialogService service);

std::string ExecuteOpenDialog(QWidget* parent, const std::string& title,
                              const std::string& initialDir, const std::string& filter);
std::string ExecuteSaveDialog(QWidget* parent, const std::string& title,
                              const std::string& initialDir, const std::string& filter);
bool ExecuteColorDialog(QWidget* parent, TColor& color);

// "Desc (*.a;*.b)|*.a;*.b|..." as a Qt name filter list ("Desc (*.a *.b);;...").
QString QtNameFilters(const std::string& filter);

enum TCursor { crDefault, crHourGlass };
// The cursor over all windows of the program.
void SetScreenCursor(TCursor cursor);
TCursor ScreenCursor();

}  // namespace trel
TREL_API_END
