#include "demo/trellib_DEMOFRM.h"

#include <QMenuBar>

#include "demo/trel_ColorCtrl.h"
#include "demo/trel_EffectCtrl.h"
#include "demo/trel_FilterCtrl.h"
#include "demo/trel_RotateCtrl.h"
#include "demo/trel_SolCtrl.h"
#include "demo/trel_resizectrl.h"

#include "effects/trel_crypt.h"
#include "effects/trel_effects.h"
#include "effects/trel_masks.h"
#include "formats/trel_files.h"
#include "geometry/trel_RotResize.h"
#include "platform/dialogs.h"
#include "platform/qt/services.h"

namespace trel {

TForm1* Form1 = nullptr;

namespace {

constexpr const char* kAllPictures =
    "Alle Dateien (*.bw;*.cel;*.icb;*.pcc;*.pcd;*.pcx;*.pic;*.rgb;*.scr;*.tga;*.tif;*.tiff;"
    "*.vda;*.vst;*.win;*.gif;*.tif;*.tga;*.pcd;*.pcx;*.png;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;"
    "*.wmf)";

constexpr std::pair<const char*, const char*> kPictureFilters[] = {
    {"SGI black/white images (*.bw)", "*.bw"},
    {"Autodesk images (*.cel)", "*.cel"},
    {"Truevision images (*.icb)", "*.icb"},
    {"ZSoft PCC images (*.pcc)", "*.pcc"},
    {"Kodak Photo-CD images (*.pcd)", "*.pcd"},
    {"ZSoft PCX images (*.pcx)", "*.pcx"},
    {"Autodesk images (*.pic)", "*.pic"},
    {"SGI true color images (*.rgb)", "*.rgb"},
    {"Word 5.x screen capture images (*.scr)", "*.scr"},
    {"Truevision images (*.tga)", "*.tga"},
    {"TIFF images (*.tif)", "*.tif"},
    {"TIFF images (*.tiff)", "*.tiff"},
    {"Truevision images (*.vda)", "*.vda"},
    {"Truevision images (*.vst)", "*.vst"},
    {"Truevision images (*.win)", "*.win"},
    {"GIF Image (*.gif)", "*.gif"},
    {"TIFF-Format (*.tif)", "*.tif"},
    {"TGA-Format (*.tga)", "*.tga"},
    {"PCD-Format (*.pcd)", "*.pcd"},
    {"PCX-Format (*.pcx)", "*.pcx"},
    {"PNG-Format (*.png)", "*.png"},
    {"JPEG Bilddatei (*.jpg)", "*.jpg"},
    {"JPEG Bilddatei (*.jpeg)", "*.jpeg"},
    {"Bitmaps (*.bmp)", "*.bmp"},
    {"Symbole (*.ico)", "*.ico"},
    {"Erweiterte Metadateien (*.emf)", "*.emf"},
    {"Metadateien (*.wmf)", "*.wmf"},
};

// The first entry offers every pattern that its description lists.
std::string PictureFilter() {
  std::string all = kAllPictures;
  size_t open = all.find('('), close = all.rfind(')');
  std::string filter = all + "|" + all.substr(open + 1, close - open - 1);
  for (const auto& [description, pattern] : kPictureFilters)
    filter += std::string("|") + description + "|" + pattern;
  return filter;
}

}  // namespace

bool TOpenPictureDialog::Execute(QWidget* parent) {
  std::string chosen = ExecuteOpenDialog(parent, Title, InitialDir, Filter);
  if (chosen.empty()) return false;
  FileName = chosen;
  return true;
}

void ShowException(const std::exception& error) {
  MessageDlg(error.what(), mtError, {mbOK}, 0);
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), Image1(new TImage(this)) {
  setObjectName("Form1");
  setWindowTitle("Form1");
  // The outer size 707 x 627 less the window frame (8 x 27), as for the dialogs.
  move(314, 99);
  resize(707 - 8, 627 - 27);
  Image1->setObjectName("Image1");
  setCentralWidget(Image1);
  Image1->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    Guarded([&] { Image1MouseUp(s, b, sh, x, y); });
  };
  OpenPictureDialog1 = {"Opening Work File", ".", PictureFilter(), ""};
  BuildMenu();
  FormCreate();
}

TForm1::~TForm1() {
  FormDestroy();
}

void TForm1::FormCreate() {
  FWorkBitmap = std::make_unique<TBitmap>();
}
void TForm1::FormDestroy() {
  FWorkBitmap.reset();
}

QAction* TForm1::AddItem(QMenu* menu, const char* name, const char* caption,
                         void (TForm1::*handler)()) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  connect(item, &QAction::triggered, this,
          [this, handler] { Guarded([&] { (this->*handler)(); }); });
  return item;
}

QAction* TForm1::AddMiscItem(const char* name, const char* caption, int32_t tag) {
  QAction* item = Effects1->addAction(caption);
  item->setObjectName(name);
  item->setProperty("tag", tag);
  connect(item, &QAction::triggered, this, [this, tag] { Guarded([&] { MiscClick(tag); }); });
  return item;
}

void TForm1::BuildMenu() {
  menuBar()->setObjectName("MainMenu1");
  File1 = menuBar()->addMenu("File");
  File1->setObjectName("File1");
  Open1 = AddItem(File1, "Open1", "Open", &TForm1::OpenClick);
  Effects1 = menuBar()->addMenu("Effects");
  Effects1->setObjectName("Effects1");
  Effects1->setEnabled(false);
  Filters1 = AddItem(Effects1, "Filters1", "Filters", &TForm1::EffectsClick);
  Colors1 = AddItem(Effects1, "Colors1", "Colors", &TForm1::Colors1Click);
  Resample1 = AddItem(Effects1, "Resample1", "Resample", &TForm1::Resample1Click);
  Rotate1 = AddItem(Effects1, "Rotate1", "Rotate", &TForm1::Rotate1Click);
  Deformations1 = AddItem(Effects1, "Deformations1", "Deformations", &TForm1::Deformations1Click);
  Solarize1 = AddItem(Effects1, "Solarize1", "Solarize", &TForm1::Solarize1Click);
  Negative1 = AddMiscItem("Negative1", "Negative", 3);
  Flip1 = AddMiscItem("Flip1", "Flip", 1);
  Flip121 = AddMiscItem("Flip121", "Flip 1/2", 5);
  Miror1 = AddMiscItem("Miror1", "Mirror", 2);
  Mirror121 = AddMiscItem("Mirror121", "Mirror 1/2", 6);
  Oldlook1 = AddMiscItem("Oldlook1", "Old look", 7);
  Grayscale1 = AddMiscItem("Grayscale1", "Grayscale", 4);
  Crypt1 = Effects1->addMenu("Crypt");
  Crypt1->setObjectName("Crypt1");
  Encrypt1 = AddItem(Crypt1, "Encrypt1", "Encrypt", &TForm1::Encrypt1Click);
  Decrypt1 = AddItem(Crypt1, "Decrypt1", "Decrypt", &TForm1::Decrypt1Click);
  Decrypt1->setEnabled(false);
  MagicWand1 = AddItem(Effects1, "MagicWand1", "Magic Wand", &TForm1::MagicWand1Click);
  MagicWand1->setCheckable(true);
}

void TForm1::OpenClick() {
  if (!OpenPictureDialog1.Execute(this)) return;
  LoadAnyImageToBMP(ImageBitmap(), OpenPictureDialog1.FileName, false, 0, 0);
  Image1->Repaint();
  Effects1->setEnabled(true);
}

void TForm1::RunDialog(std::unique_ptr<TCtrlForm> dialog) {
  dialog->InputBitmap().Assign(ImageBitmap());
  if (dialog->ShowModal() != mrOk) return;
  // A dialog that produced nothing must not wipe the image.
  if (dialog->ResultBitmap().Empty()) return;
  ImageBitmap().Assign(dialog->ResultBitmap());
  Image1->Repaint();
}

void TForm1::EffectsClick() {
  RunFreshDialog(this, FilterCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Colors1Click() {
  RunFreshDialog(this, ColCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Resample1Click() {
  RunFreshDialog(this, ResizeCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Rotate1Click() {
  RunFreshDialog(this, RotCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Deformations1Click() {
  RunFreshDialog(this, EffectCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Solarize1Click() {
  RunFreshDialog(this, SolCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}

void TForm1::MiscClick(int32_t tag) {
  TBitmap temporary;
  TBitmap& image = ImageBitmap();
  struct RepaintOnExit {
    TImage* image;
    ~RepaintOnExit() { image->Repaint(); }
  } repaint{Image1};
  switch (tag) {
    case 1:
      FlipBitmap(image, temporary, nullptr);
      break;
    case 2:
      MirrorBitmap(image, temporary, nullptr);
      break;
    case 3:
      NegativeBitmap(image, temporary, nullptr);
      break;
    case 4:
      GrayscaleBitmap(image, temporary, nullptr);
      break;
    case 5:
      FlipBitmap(image, image, nullptr);
      return;
    case 6:
      MirrorBitmap(image, image, nullptr);
      return;
    case 7:
      GrayscaleBitmap(image, image, nullptr);
      return;
    default:
      return;
  }
  image.Assign(temporary);
}

int32_t TForm1::AskKey(const std::string& prompt) {
  return StrToInt(InputBox("Enter Value", prompt, "0"));
}

void TForm1::Encrypt1Click() {
  int32_t key = AskKey("Encryption Value");
  EncryptBitmap(ImageBitmap(), WorkBitmap(), key);
  ImageBitmap().Canvas().CopyMode = cmSrcCopy;
  ImageBitmap().Canvas().Draw(0, 0, WorkBitmap());
  Image1->Repaint();
  Decrypt1->setEnabled(true);
}

void TForm1::Decrypt1Click() {
  int32_t key = AskKey("Decryption Value");
  DecryptBitmap(WorkBitmap(), ImageBitmap(), key);
  Image1->Repaint();
}

// The item is checkable: triggering it has already toggled its check mark.
void TForm1::MagicWand1Click() {}

void TForm1::Image1MouseUp(QObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
  if (!MagicWand1->isChecked()) return;
  // The control may be larger than the image; a click beside it selects nothing.
  if (x < 0 || y < 0 || x >= ImageBitmap().Width() || y >= ImageBitmap().Height()) return;
  WorkBitmap().Assign(ImageBitmap());
  TColor seed = WorkBitmap().Canvas().Pixels(x, y);
  TBool2dArray mask;
  MagicWand(WorkBitmap(), x, y, mask, 0.3, seed);
  MarkSelection(WorkBitmap(), mask);
  ImageBitmap().Assign(WorkBitmap());
}

}  // namespace trel
