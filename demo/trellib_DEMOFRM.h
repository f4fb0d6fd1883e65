// The demonstration program's main window: one image, a menu of operations, and what an
// editor keeps a user's work with (save, undo, zoom, recent files).
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include <trel/platform/qt/image.h>
#include "demo/trel_CtrlForm.h"
#include "demo/trel_UndoHistory.h"

namespace trel {

// The file-open dialog of Open: its settings and the file the user chose.
struct TOpenPictureDialog {
  std::string Title;
  std::string InitialDir;
  std::string Filter;  // "Description|pattern|Description|pattern..."
  std::string FileName;
  // Asks for a file; false when the user cancels.
  bool Execute(QWidget* parent);
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  TImage* Image1;
  QScrollArea* ScrollBox1;
  QLabel* StatusLabel1;
  // The pixel under the pointer: its position and colour.
  QLabel* PixelLabel1;
  QMenu* File1;
  QAction* Open1;
  QMenu* Recent1;
  QAction* Save1;
  QAction* SaveAs1;
  QAction* Exit1;
  QMenu* Edit1;
  QAction* Undo1;
  QAction* Redo1;
  QMenu* View1;
  QAction* ZoomIn1;
  QAction* ZoomOut1;
  QAction* ActualSize1;
  QAction* FitToWindow1;
  QMenu* Effects1;
  QAction* Filters1;
  QAction* Colors1;
  QAction* Resample1;
  QAction* Rotate1;
  QAction* Deformations1;
  QAction* Solarize1;
  QAction* Negative1;
  QAction* Flip1;
  QAction* Flip121;
  QAction* Miror1;
  QAction* Mirror121;
  QAction* Oldlook1;
  QAction* Grayscale1;
  QMenu* Crypt1;
  QAction* Encrypt1;
  QAction* Decrypt1;
  QAction* MagicWand1;
  QAction* WandTolerance1;
  TOpenPictureDialog OpenPictureDialog1;

  // The image: the program's only document.
  TBitmap& ImageBitmap() { return Image1->Bitmap(); }
  TBitmap& WorkBitmap() { return *FWorkBitmap; }
  // The file the image was opened from or last saved to; "" before the first Open.
  const std::string& FileName() const { return FFileName; }
  // Whether the image differs from what was last opened or saved.
  bool Modified() const { return FRevision != FSavedRevision; }
  const TUndoHistory& History() const { return FHistory; }

  void OpenClick();
  // Opens fileName after asking about unsaved changes; a file that does not load keeps
  // the current image and tells which file failed and why. True when it was opened.
  bool OpenFile(const std::string& fileName);
  // Save writes to the current file (Save As when its format cannot be written);
  // both are false when nothing was saved.
  bool Save();
  bool SaveAs();
  void UndoClick();
  void RedoClick();
  void SetZoom(double zoom);
  void ZoomIn();
  void ZoomOut();
  void FitToWindow();

  void EffectsClick();
  void Colors1Click();
  void Resample1Click();
  void Rotate1Click();
  void Deformations1Click();
  void Solarize1Click();
  void MiscClick(int32_t tag);
  void Encrypt1Click();
  void Decrypt1Click();
  void MagicWand1Click();
  // Asks for the magic wand's tolerance (0 to 255 per channel, 45 at start).
  void WandTolerance1Click();
  int32_t WandTolerance() const { return FWandTolerance; }
  void Image1MouseUp(QObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y);

  // The protocol of every dialog command: hand the image over, show the dialog, take a
  // confirmed, non-empty result back. The dialog is destroyed on every way out.
  /// coloursOnly: the dialog changes colours only, so the picture keeps its alpha.
  void RunDialog(std::unique_ptr<TCtrlForm> dialog, bool coloursOnly = false);

  // Opens the file named after the program on its command line, if any.
  void OpenStartFile(const QStringList& arguments);
  // The recently opened files, newest first, as the program's settings keep them.
  static QStringList RecentFiles();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormCreate();
  void FormDestroy();
  void BuildMenu();
  void BuildFileMenu();
  void BuildEditAndViewMenus();
  void BuildEffectsMenu();
  QAction* AddItem(QMenu* menu, const char* name, const char* caption,
                   std::function<void()> handler, const QList<QKeySequence>& keys = {});
  QAction* AddMiscItem(const char* name, const char* caption, int32_t tag, const QKeySequence& key);
  int32_t AskKey(const std::string& prompt);

  // Runs a command that may change the image; a change (also one an error cut short)
  // becomes an undo step of that name and marks the image modified. A cancelled command
  // leaves the image as it was and no undo step.
  template <typename F>
  void ChangeImage(const std::string& name, F command);
  void KeepForUndo(std::unique_ptr<TBitmap> before, const std::string& name);
  // A note in the status bar for a few seconds.
  void ShowNote(const QString& note);
  void ShowProgressWhenSlow();
  bool CanScramble(const TBitmap& picture, const char* command);
  QString WandHint() const;
  QString PictureText() const;
  void ShowPixelAt(QPoint controlPoint);
  // Fits a picture larger than the window into it; a smaller one is shown 1:1.
  void ShowWhole();
  bool PanEvent(QEvent* event);
  bool ScrollKey(QKeyEvent* key);
  void ApplyMisc(int32_t tag);
  // Asks whether to save unsaved changes; false when the user cancels (or saving failed).
  bool MaybeSave();
  bool SaveTo(const std::string& fileName);
  bool AskJPEGQuality();
  void AddRecentFile(const std::string& fileName);
  void ForgetRecentFile(const std::string& fileName);
  void BuildRecentMenu();
  void UpdateRecentMenu();
  // Menus, title and status line after the image or its file changed.
  void ImageChanged();
  void UpdateTitle();
  void ZoomAround(double zoom, QPoint viewportPoint);

  std::unique_ptr<TBitmap> FWorkBitmap;
  TUndoHistory FHistory;
  std::string FFileName;
  QString FDraggedFile;  // what the drag under way carries, read as it entered
  int64_t FRevision = 0;
  int64_t FSavedRevision = 0;
  int64_t FLastRevision = 0;
  int32_t FJPEGQuality = 90;
  // How far each of red, green and blue may lie from the clicked pixel's: 0.3 x 150, the
  // library's tolerance as a share of 150.
  int32_t FWandTolerance = 45;
  int64_t FFileBytes = -1;  // the size of the file the picture came from or went to
  // Panning: where the drag began, the scroll position then, and its state.
  QPoint FPanStart;
  QPoint FPanScroll;
  bool FPanPending = false;
  bool FPanning = false;
  bool FSpaceDown = false;
};

extern TForm1* Form1;

// Shows an error the way the program reports every failed command, and keeps running.
void ShowException(const std::exception& error);
// Runs a command; an error ends it and is shown. Work the user cancelled ends quietly.
template <typename F>
void Guarded(F command) {
  try {
    command();
  } catch (const EOperationCancelled&) {
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

// Keeps a window and its frame on the free area of its screen: on a small screen or at a
// large scale the window shrinks and moves up and left, never off the screen.
void FitOnScreen(QWidget& window, QSize frame);

}  // namespace trel
