// The demo as a finished editor: long work that can be cancelled, file types from the
// library's table, commands that say what is wrong, and what picture viewers offer.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <filesystem>

#include <trel/components/vcl_tools.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/qt/services.h>
#include "demo/trel_ColorCtrl.h"
#include "demo/trel_FilterCtrl.h"
#include "demo/trel_resizectrl.h"
#include "demo/trellib_DEMOFRM.h"
#include "support/dialog_checks.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

void MakePicture(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < 3 * w; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 3);
  }
}

std::vector<uint8_t> Pixels(const TBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

std::string CommandNameOf(QAction* item) {
  return item->text().remove('&').toStdString();
}

// Clicks the progress panel's Cancel button once the work has reported progress.
void CancelWhenUnderway() {
  auto* watcher = new QTimer;
  watcher->setInterval(1);
  QObject::connect(watcher, &QTimer::timeout, watcher, [watcher] {
    if (XCancelButton && XProgressBar && XProgressBar->value() > 0) {
      XCancelButton->click();
      watcher->deleteLater();
    }
  });
  watcher->start();
}

class Finish : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings(QSettings::IniFormat, QSettings::UserScope, "trel", "trellib_DEMO").clear();
    FPreviousMessage = SetMessageDlgHandler(
        [this](const std::string& message, TMsgDlgType, TMsgDlgButtons, int32_t) {
          FMessages.push_back(message);
          return mrOk;
        });
    FPreviousInput =
        SetInputBoxHandler([this](const std::string&, const std::string&, const std::string& def) {
          if (FInputs.empty()) return def;
          std::string answer = FInputs.front();
          FInputs.pop_front();
          return answer;
        });
  }
  void TearDown() override {
    SetMessageDlgHandler(FPreviousMessage);
    SetInputBoxHandler(FPreviousInput);
  }
  std::string WritePicture(const std::string& name, int32_t w, int32_t h) {
    TBitmap b;
    MakePicture(b, w, h);
    const std::string file = FDir.File(name);
    SaveBMPToAnyFile(b, file, 0, 0);
    return file;
  }

  testing::TempDir FDir;
  std::vector<std::string> FMessages;
  std::deque<std::string> FInputs;
  TMessageDlgHandler FPreviousMessage;
  TInputBoxHandler FPreviousInput;
};

// A direct command cancelled half-way leaves the picture byte for byte as it was, and no
// undo step; the same command run to its end makes one named step.
TEST_F(Finish, CancelledCommandLeavesThePictureAndNoUndoStep) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(form.OpenFile(WritePicture("photo.bmp", 600, 2000)));
  const std::vector<uint8_t> before = Pixels(form.ImageBitmap());
  for (QAction* command : {form.Negative1, form.Flip121, form.Grayscale1, form.Encrypt1}) {
    CancelWhenUnderway();
    command->trigger();
    EXPECT_EQ(Pixels(form.ImageBitmap()), before) << CommandNameOf(command);
    EXPECT_FALSE(form.History().CanUndo());
    EXPECT_FALSE(XProcessing);
    EXPECT_TRUE(form.menuBar()->isEnabled());
    EXPECT_NE(form.statusBar()->currentMessage().indexOf("cancelled"), -1);
  }
  EXPECT_TRUE(FMessages.empty()) << "a cancel is no error";
  EXPECT_FALSE(form.Decrypt1->isEnabled()) << "nothing was scrambled to decrypt";
  form.Negative1->trigger();
  EXPECT_NE(Pixels(form.ImageBitmap()), before);
  EXPECT_EQ(form.Undo1->text().remove('&'), "Undo Negative");
  form.Undo1->trigger();
  EXPECT_EQ(form.Redo1->text().remove('&'), "Redo Negative");
}

// Escape on the window stops a command as the Cancel button does.
TEST_F(Finish, EscapeCancelsTheCommandOfTheWindow) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(form.OpenFile(WritePicture("photo.bmp", 400, 1500)));
  const std::vector<uint8_t> before = Pixels(form.ImageBitmap());
  QTimer::singleShot(0, &form, [&] { testing::PressKey(&form, Qt::Key_Escape); });
  form.Miror1->trigger();
  EXPECT_EQ(Pixels(form.ImageBitmap()), before);
  EXPECT_FALSE(form.History().CanUndo());
}

// A multipass filter cancelled half-way through "Apply to Image": the dialog stays open
// with the picture it was given, and nothing reaches the main window.
TEST_F(Finish, MultipassFilterCancelledHalfWayKeepsThePicture) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(form.OpenFile(WritePicture("photo.bmp", 500, 1200)));
  const std::vector<uint8_t> before = Pixels(form.ImageBitmap());
  bool stayedOpen = false;
  auto dialog = std::make_unique<TFilterCtrlForm>(&form);
  TFilterCtrlForm* f = dialog.get();
  QTimer::singleShot(0, f, [&] {
    f->PageControl1->setCurrentIndex(TFilterCtrlForm::pgMultipass);
    f->TwoPass->setCurrentRow(0);
    CancelWhenUnderway();
    f->Button3->click();
    stayedOpen = f->isVisible() && f->result() != QDialog::Accepted;
    f->reject();
  });
  form.RunDialog(std::move(dialog));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(Pixels(form.ImageBitmap()), before);
  EXPECT_FALSE(form.History().CanUndo());
  EXPECT_TRUE(FMessages.empty());
}

// Every extension the Open dialog lists opens a picture of that format; the Save list is
// what the library writes; both are English and without repeats.
TEST_F(Finish, OpenAndSaveListsComeFromTheFormatTable) {
  TForm1 form;
  const std::string filter = form.OpenPictureDialog1.Filter;
  EXPECT_EQ(filter.find("Alle"), std::string::npos);
  EXPECT_EQ(filter.find("*.ico"), std::string::npos) << "no format the library cannot read";
  TBitmap picture;
  MakePicture(picture, 9, 7);
  for (const TImageFormat& format : ImageFormats()) {
    for (const std::string& ext : format.Extensions) {
      const bool listed = filter.find("*" + ext + ";") != std::string::npos ||
                          filter.find("*" + ext + "|") != std::string::npos ||
                          filter.find("*" + ext + ")") != std::string::npos;
      EXPECT_EQ(format.CanRead(), listed) << ext;
      if (!format.CanRead() || !format.CanWrite()) continue;
      const std::string file = FDir.File("picture" + ext);
      SaveBMPToAnyFile(picture, file, 0, 0);
      EXPECT_TRUE(form.OpenFile(file)) << ext;
      EXPECT_EQ(form.ImageBitmap().Width(), 9) << ext;
    }
  }
  EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0]);
}

// Captions say what the menu says, without typing errors.
TEST_F(Finish, CaptionsMatchTheMenu) {
  TColCtrlForm colors;
  EXPECT_EQ(colors.windowTitle(), "Colors");
  std::vector<QString> texts;
  for (QLabel* label : colors.findChildren<QLabel*>()) texts.push_back(label->text());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Monitor Pixel Output"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Brightness"), texts.end());
  TFilterCtrlForm filters;
  EXPECT_EQ(filters.FunctLabels[0]->text(), "Arithmetic 1");
  EXPECT_EQ(filters.CancelButton->text(), "Cancel");
  EXPECT_EQ(colors.CancelButton->text(), "Cancel");
  filters.CancelButton->click();
  EXPECT_EQ(filters.result(), QDialog::Rejected);
  TForm1 form;
  for (QAction* item : {form.Filters1, form.Colors1, form.Resample1, form.Rotate1,
                        form.Deformations1, form.Solarize1, form.Negative1, form.Grayscale1})
    EXPECT_FALSE(item->shortcut().isEmpty()) << CommandNameOf(item);
}

// Commands that cannot do what was asked say why and keep their dialog open.
TEST_F(Finish, ImpossibleRequestsSayWhatIsWrong) {
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(WritePicture("photo.bmp", 40, 30)));
  TResizeCtrlForm resize;
  resize.InputBitmap().Assign(form.ImageBitmap());
  resize.show();
  resize.ActWidEdit->setText("0");
  testing::PressKey(resize.ActWidEdit, Qt::Key_0, "0");
  resize.BitBtn1->click();
  EXPECT_TRUE(resize.isVisible());
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(FMessages[0].find("at least 1 x 1"), std::string::npos) << FMessages[0];

  // Scrambling a one-row picture says what it needs.
  FMessages.clear();
  ASSERT_TRUE(form.OpenFile(WritePicture("row.bmp", 40, 1)));
  form.Encrypt1->trigger();
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(FMessages[0].find("at least two rows"), std::string::npos);
  EXPECT_FALSE(form.Decrypt1->isEnabled());
}

// A gamma value typed is previewed at once (slider, curve, preview) and kept when the
// focus leaves the field before Finalize.
TEST_F(Finish, TypedGammaIsPreviewedAndKept) {
  TColCtrlForm f;
  TBitmap picture;
  MakePicture(picture, 60, 40);
  f.InputBitmap().Assign(picture);
  f.show();
  f.PageControl1->setCurrentIndex(TColCtrlForm::pgGamma);
  f.Edit1->setFocus();
  f.Edit1->clear();
  for (QChar c : QString("2.5")) testing::PressKey(f.Edit1, 0, QString(c));
  EXPECT_EQ(f.Edit1->text(), "2.5");
  EXPECT_EQ(f.GammaTrack->Position(), 250);
  EXPECT_DOUBLE_EQ(f.Gamma(), 2.5);
  TBitmap expected;
  AdjustGamma(f.PreviewPanel1->OriginalImage()->Bitmap(), expected, 2.5, nullptr);
  EXPECT_EQ(Pixels(f.PreviewPanel1->PreviewImage()->Bitmap()), Pixels(expected));
  f.Edit1->setText("1.5");  // typed, then the focus goes elsewhere
  f.Button2->setFocus();
  emit f.Edit1->editingFinished();
  EXPECT_DOUBLE_EQ(f.Gamma(), 1.5);
  f.Button3->click();
  TBitmap finalized;
  AdjustGamma(picture, finalized, 1.5, nullptr);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(finalized));
}

// The wand's tolerance can be set, and the status bar says what a click does.
TEST_F(Finish, MagicWandHasAToleranceAndAHint) {
  TForm1 form;
  TBitmap ramp;
  ramp.SetPixelFormat(pf24bit);
  ramp.SetSize(30, 5);
  for (int x = 0; x < 30; ++x)
    for (int y = 0; y < 5; ++y) ramp.Canvas().SetPixels(x, y, RGB(x * 8, x * 8, x * 8));
  ramp.SaveToFile(FDir.File("ramp.bmp"));
  ASSERT_TRUE(form.OpenFile(FDir.File("ramp.bmp")));
  form.MagicWand1->trigger();
  EXPECT_NE(form.statusBar()->currentMessage().indexOf("Magic Wand"), -1);
  EXPECT_NE(form.statusBar()->currentMessage().indexOf("45"), -1);
  FInputs = {"300", "0"};
  form.WandTolerance1->trigger();
  EXPECT_EQ(form.WandTolerance(), 0);
  EXPECT_EQ(FMessages.size(), 1u) << "300 is out of range";
  TBitmap before;
  before.Assign(form.ImageBitmap());
  form.Image1MouseUp(form.Image1, mbLeft, 0, 15, 2);
  // Tolerance 0 on a ramp selects one column: its border is the column itself, inverted
  // in the inner rows only.
  EXPECT_EQ(form.ImageBitmap().Canvas().Pixels(15, 2), RGB(255 - 120, 255 - 120, 255 - 120));
  EXPECT_EQ(form.ImageBitmap().Canvas().Pixels(14, 2), before.Canvas().Pixels(14, 2));
}

// A wand click on a large one-colour picture lasts: cancelled, it leaves the picture and
// no undo step, and Decrypt still finds the scrambled picture the click had not finished.
TEST_F(Finish, CancelledWandClickKeepsThePictureAndTheScrambledOne) {
  TForm1 form;
  form.show();
  TBitmap flat;
  flat.SetPixelFormat(pf24bit);
  flat.SetSize(1500, 1500);
  for (int32_t y = 0; y < 1500; ++y) std::fill_n(flat.ScanLine(y), 3 * 1500, uint8_t{255});
  flat.SaveToFile(FDir.File("flat.bmp"));
  ASSERT_TRUE(form.OpenFile(FDir.File("flat.bmp")));
  const std::vector<uint8_t> original = Pixels(form.ImageBitmap());
  FInputs = {"77", "77"};
  form.Encrypt1->trigger();
  form.Undo1->trigger();  // the plain picture again, the scrambled one kept for Decrypt
  ASSERT_EQ(Pixels(form.ImageBitmap()), original);
  form.MagicWand1->trigger();
  CancelWhenUnderway();
  form.Image1MouseUp(form.Image1, mbLeft, 0, 700, 700);
  EXPECT_EQ(Pixels(form.ImageBitmap()), original);
  EXPECT_FALSE(form.History().CanUndo());
  EXPECT_FALSE(XProcessing);
  EXPECT_TRUE(FMessages.empty()) << "a cancel is no error";
  form.MagicWand1->trigger();
  form.Decrypt1->trigger();
  EXPECT_EQ(Pixels(form.ImageBitmap()), original) << "Decrypt read an unscrambled picture";
}

// Viewer habits: a status bar with the picture's facts and the pixel under the pointer,
// Home/End, dragging to pan, and Open Recent telling equal names apart by folder.
TEST_F(Finish, StatusBarKeysPanningAndRecentFolders) {
  TForm1 form;
  form.show();
  const std::string file = WritePicture("photo.bmp", 2000, 1500);
  ASSERT_TRUE(form.OpenFile(file));
  QApplication::processEvents();
  const QString status = form.StatusLabel1->text();
  EXPECT_NE(status.indexOf("2000 × 1500 pixels, 24-bit"), -1) << status.toStdString();
  EXPECT_NE(status.indexOf(" MB"), -1) << "the file's size";
  const QPoint origin = form.Image1->BitmapOrigin();
  QMouseEvent move(QEvent::MouseMove, QPointF(origin), QPointF(form.Image1->mapToGlobal(origin)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form.Image1, &move);
  EXPECT_TRUE(form.PixelLabel1->text().startsWith("x 0, y 0: R "))
      << form.PixelLabel1->text().toStdString();

  form.ActualSize1->trigger();
  QApplication::processEvents();
  QScrollBar* h = form.ScrollBox1->horizontalScrollBar();
  QScrollBar* v = form.ScrollBox1->verticalScrollBar();
  testing::PressKey(form.ScrollBox1, Qt::Key_End);
  EXPECT_EQ(h->value(), h->maximum());
  EXPECT_EQ(v->value(), v->maximum());
  testing::PressKey(form.ScrollBox1, Qt::Key_Home);
  EXPECT_EQ(QPoint(h->value(), v->value()), QPoint(0, 0));
  testing::SendMouse(form.Image1, QEvent::MouseButtonPress, QPoint(300, 300));
  testing::SendMouse(form.Image1, QEvent::MouseMove, QPoint(200, 250), Qt::NoButton,
                     Qt::LeftButton);
  testing::SendMouse(form.Image1, QEvent::MouseButtonRelease, QPoint(200, 250), Qt::LeftButton,
                     Qt::NoButton);
  EXPECT_GT(h->value(), 0) << "dragging left shows more of the right";
  EXPECT_GT(v->value(), 0);

  const std::string other = FDir.File("other");
  std::filesystem::create_directory(other);
  TBitmap b;
  MakePicture(b, 8, 8);
  SaveBMPToAnyFile(b, other + "/photo.bmp", 0, 0);
  ASSERT_TRUE(form.OpenFile(other + "/photo.bmp"));
  const QString first = form.Recent1->actions()[0]->text();
  EXPECT_NE(first.indexOf("/other"), -1) << first.toStdString();
  EXPECT_NE(form.Recent1->actions()[1]->text(), first);
}

// Opening a file can be cancelled: the window stops waiting for the reader, the picture
// and its file stay as they were, and no error is shown. Saving cannot stop half-way, so
// its panel offers no Cancel button that would do nothing.
TEST_F(Finish, OpeningCanBeCancelledAndSavingOffersNoCancel) {
  TForm1 form;
  form.show();
  const std::string first = WritePicture("first.bmp", 40, 30);
  ASSERT_TRUE(form.OpenFile(first));
  const std::vector<uint8_t> before = Pixels(form.ImageBitmap());
  const std::string large = WritePicture("large.png", 3000, 3000);
  bool offeredCancel = false;
  QTimer cancelOnceBusy;
  QObject::connect(&cancelOnceBusy, &QTimer::timeout, [&] {
    if (!XProcessing || XCancelRequested()) return;
    offeredCancel = XCancelButton && !XCancelButton->isHidden();
    CancelXProgress();
  });
  cancelOnceBusy.start(1);
  EXPECT_FALSE(form.OpenFile(large));
  cancelOnceBusy.stop();
  EXPECT_TRUE(offeredCancel);
  EXPECT_EQ(Pixels(form.ImageBitmap()), before);
  EXPECT_EQ(form.FileName(), first);
  EXPECT_FALSE(form.History().CanUndo());
  EXPECT_FALSE(XProcessing);
  EXPECT_NE(form.statusBar()->currentMessage().indexOf("cancelled"), -1);
  EXPECT_TRUE(FMessages.empty()) << FMessages.front();
  EXPECT_TRUE(form.OpenFile(large)) << "the next Open reads the file whole";
  EXPECT_EQ(form.ImageBitmap().Width(), 3000);

  bool savingOfferedCancel = true;
  QTimer lookWhileSaving;
  QObject::connect(&lookWhileSaving, &QTimer::timeout, [&] {
    if (XProcessing) savingOfferedCancel = XCancelButton && !XCancelButton->isHidden();
  });
  lookWhileSaving.start(1);
  form.MiscClick(3);
  EXPECT_TRUE(form.Save());
  EXPECT_FALSE(savingOfferedCancel);
}

// The status bar is the window's last widget: its rows end the window, at the default
// font and at a larger one (the strip a window manager draws below is its resize handle).
TEST_F(Finish, NothingBelowTheStatusBar) {
  for (int points : {0, 13}) {
    SCOPED_TRACE(points);
    std::unique_ptr<testing::LargerFont> font;
    if (points) font = std::make_unique<testing::LargerFont>(points);
    TForm1 form;
    form.show();
    ASSERT_TRUE(form.OpenFile(WritePicture("photo.bmp", 300, 200)));
    QApplication::processEvents();
    EXPECT_EQ(form.statusBar()->geometry().bottom(), form.height() - 1);
    const QImage window = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage bar = form.statusBar()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(window.width(), bar.width());
    for (int row = 1; row <= 3; ++row)
      EXPECT_EQ(window.copy(0, window.height() - row, window.width(), 1),
                bar.copy(0, bar.height() - row, bar.width(), 1))
          << "row " << row << " from the bottom";
  }
}

}  // namespace
}  // namespace trel
