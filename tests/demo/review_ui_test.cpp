// Dialog behaviours checked once more from the user's side: sizes the user may type,
// tiny pictures in the preview, and handlers that must not refresh the preview.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <trel/components/vcl_tools.h>
#include <trel/effects/trel_effects.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>
#include "demo/trel_ColorCtrl.h"
#include "demo/trel_FilterCtrl.h"
#include "demo/trel_RotateCtrl.h"
#include "demo/trel_resizectrl.h"
#include "support/qt_app.h"

namespace trel {
namespace {

// Drives the dialog forms the way a user does, through key events and button clicks, and then
// checks recorded messages, form state and preview pixels. Open fills a form's input from a
// generated picture before showing it, and Type feeds text into an edit key by key. The fixture
// swaps the global message handler for one that stores the text and answers mrOk, so no box waits
// for a person. That handler captures the fixture, so TearDown has to put the previous one back
// before the fixture is destroyed.
void MakePicture(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>((x * 7 + y) % 256);
      row[3 * x + 1] = static_cast<uint8_t>(((x / 5 + y / 5) % 2) * 200 + 30);
      row[3 * x + 2] = static_cast<uint8_t>((y * 9) % 256);
    }
  }
}

// Takes 3 * width bytes from each row and leaves row padding out, so two snapshots compare by
// picture alone. The bitmap must be 24-bit.
std::vector<uint8_t> Pixels(TBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

template <typename Form>
std::unique_ptr<Form> Open(int32_t w, int32_t h) {
  auto form = std::make_unique<Form>();
  TBitmap picture;
  MakePicture(picture, w, h);
  form->InputBitmap().Assign(picture);
  form->show();
  return form;
}

void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  // With the old text selected, the first typed character replaces it.
  edit->selectAll();
  for (QChar c : text) {
    // Qt numbers the keys of Latin letters, digits and the minus sign by their upper-case
    // character code, while the event's text carries the character as typed.
    const int key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    // Key events pass through the edit's own input handling, including a validator if it has one,
    // which setText would bypass.
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
  }
}

class ReviewDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    DecimalSeparator = '.';
    FPreviousMessage = SetMessageDlgHandler(
        [this](const std::string& message, TMsgDlgType, TMsgDlgButtons, int32_t) {
          FMessages.push_back(message);
          return mrOk;
        });
  }
  void TearDown() override {
    SetMessageDlgHandler(FPreviousMessage);
    DecimalSeparator = '.';
  }
  std::vector<std::string> FMessages;
  TMessageDlgHandler FPreviousMessage;
};

TEST_F(ReviewDialogs, ResizeToSizesWithoutPixels) {
  for (const char* width : {"0", "-5"}) {
    SCOPED_TRACE(width);
    auto form = Open<TResizeCtrlForm>(40, 30);
    form->RatioCheckBox->setChecked(false);
    Type(form->ActWidEdit, width);
    FMessages.clear();
    form->BitBtn1->click();
    // A refused or failed resize must leave nothing half done: normal cursor, no leftover XPanel,
    // and a form that takes input again.
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_TRUE(XPanel.isNull());
    EXPECT_TRUE(form->isEnabled());
  }
}

TEST_F(ReviewDialogs, PreviewOfATinyPictureAtEveryZoom) {
  auto form = Open<TColCtrlForm>(1, 1);
  TPreviewPanel& panel = *form->PreviewPanel1;
  // Four clicks must end at index 0, so the nine plus clicks below start from a known place and
  // finish at 9.
  for (int i = 0; i < 4; ++i) panel.MinusButton()->click();
  EXPECT_EQ(panel.ZoomIndex(), 0);
  EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0]);
  for (int i = 0; i < 9; ++i) panel.PlusButton()->click();
  EXPECT_EQ(panel.ZoomIndex(), 9);
  EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0]);
}

TEST_F(ReviewDialogs, FilterSizeAndMirrorClicksDoNotRefreshThePreview) {
  auto form = Open<TFilterCtrlForm>(120, 90);
  TFilterCtrlForm& f = *form;
  f.ListBox1->setCurrentRow(0);
  f.ListBox1Click();
  // Snapshot of the preview after the list click; both later comparisons are made against it.
  const auto previewed = Pixels(f.PreviewPanel1->PreviewImage()->Bitmap());
  f.NewLin->click();
  EXPECT_EQ(f.PageControl1->currentIndex(), TFilterCtrlForm::pgUserDefined);
  // Row 3, column 3 of the 7 by 7 grid, cell 24, is the centre weight.
  f.Cells[7 * 3 + 3]->setText("50");
  f.RadioGroup1->Button(2)->click();
  EXPECT_EQ(Pixels(f.PreviewPanel1->PreviewImage()->Bitmap()), previewed);
  f.MirrorTopBotCB->click();
  EXPECT_EQ(Pixels(f.PreviewPanel1->PreviewImage()->Bitmap()), previewed);
}

TEST_F(ReviewDialogs, RotateLargeAnglesAndCentres) {
  auto form = Open<TRotCtrlForm>(60, 40);
  TRotCtrlForm& f = *form;
  // 100000 degrees is 277 full turns and 280 degrees. The centres fit in 32 bits, but doubling
  // either one would not.
  f.DegreeEdit->setText("100000");
  f.RotXEdit->setText("2000000000");
  f.RotYEdit->setText("-2000000000");
  f.PreviewButton->click();
  EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0]);
}

}  // namespace
}  // namespace trel
