// The demonstration program's main window: one image, a menu of operations.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <memory>
#include <string>

#include "demo/trel_CtrlForm.h"
#include "platform/qt/image.h"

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
  QMenu* File1;
  QAction* Open1;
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
  TOpenPictureDialog OpenPictureDialog1;

  // The image: the program's only document.
  TBitmap& ImageBitmap() { return Image1->Bitmap(); }
  TBitmap& WorkBitmap() { return *FWorkBitmap; }

  void OpenClick();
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
  void Image1MouseUp(QObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y);

  // The protocol of every dialog command: hand the image over, show the dialog, take a
  // confirmed, non-empty result back. The dialog is destroyed on every way out.
  void RunDialog(std::unique_ptr<TCtrlForm> dialog);

 private:
  void FormCreate();
  void FormDestroy();
  void BuildMenu();
  QAction* AddItem(QMenu* menu, const char* name, const char* caption, void (TForm1::*handler)());
  QAction* AddMiscItem(const char* name, const char* caption, int32_t tag);
  int32_t AskKey(const std::string& prompt);

  std::unique_ptr<TBitmap> FWorkBitmap;
};

extern TForm1* Form1;

// Shows an error the way the program reports every failed command, and keeps running.
void ShowException(const std::exception& error);
// Runs a command; an error ends it and is shown.
template <typename F>
void Guarded(F command) {
  try {
    command();
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

}  // namespace trel
