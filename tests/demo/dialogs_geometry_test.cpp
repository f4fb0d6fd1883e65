// The resize and rotate dialogs driven through their widgets: the size fields and their
// key rules, kernels, the rotate thumbnail, centre, fixed angles, colour and OK.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTimer>

#include <trel/components/vcl_tools.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>
#include "demo/trel_RotateCtrl.h"
#include "demo/trel_resizectrl.h"
#include "operations/trel_kernel_names.h"
#include "operations/trel_operations.h"
#include "support/dialog_checks.h"
#include "support/qt_app.h"

namespace trel {
namespace {

// Three patterns that react differently to scaling and turning: the first byte follows x, the
// third follows y, and the second is a checkerboard of 20-pixel squares. The pixel at x = 300, y =
// 5 gets 44, 255 and 5.
void MakePicture(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x % 256);
      row[3 * x + 1] = static_cast<uint8_t>(((x / 20 + y / 20) % 2) * 255);
      row[3 * x + 2] = static_cast<uint8_t>(y % 256);
    }
  }
}

// Flattens a 24-bit bitmap without any row padding. It assumes three bytes for each pixel, so
// palette pictures have to be widened before they come here.
std::vector<uint8_t> Pixels(TBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

// Replaces the edit's text by typing, one key press and release per character.
void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  // With everything selected, the first character replaces the old text and the rest are appended.
  // An empty text would therefore leave the field as it was.
  edit->selectAll();
  for (QChar c : text) {
    // For letters and digits the Qt key code equals the code of the upper-case character, so 'x'
    // is sent as the X key while the event's text stays as typed.
    const int key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    // sendEvent delivers before it returns, which is why the events can live on the stack. The
    // dialog sees each intermediate text: typing 320 passes through 3 and 32.
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
  }
}

// Records messages instead of showing them and undoes the global settings that a test changes: the
// message handler, the colour dialog and the decimal separator.
class GeometryDialogs : public ::testing::Test {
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
    SetColorDialogService(nullptr);
    // Reset here as well as in SetUp, because a test may leave the comma set and the separator is
    // global to the program.
    DecimalSeparator = '.';
  }
  std::vector<std::string> FMessages;
  TMessageDlgHandler FPreviousMessage;
};

// Kept as text and not as numbers, so that a half-typed or wrong entry such as "32x" can be
// compared too.
struct Fields {
  std::string width, height, widthPercent, heightPercent;
};

Fields Shown(TResizeCtrlForm& f) {
  // ActHPercEdit belongs to the width and ActVPercEdit to the height, and they are listed in that
  // order after the two sizes.
  return {f.ActWidEdit->text().toStdString(), f.ActHeiEdit->text().toStdString(),
          f.ActHPercEdit->text().toStdString(), f.ActVPercEdit->text().toStdString()};
}

bool operator==(const Fields& a, const Fields& b) {
  return std::tie(a.width, a.height, a.widthPercent, a.heightPercent) ==
         std::tie(b.width, b.height, b.widthPercent, b.heightPercent);
}
// GoogleTest finds this operator through the namespace and uses it to print both sides of a failed
// comparison in readable form.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << f.width << " x " << f.height << ", " << f.widthPercent << " % x " << f.heightPercent
             << " %";
}

std::unique_ptr<TResizeCtrlForm> OpenResize(int32_t w, int32_t h) {
  auto form = std::make_unique<TResizeCtrlForm>();
  TBitmap picture;
  MakePicture(picture, w, h);
  // The size fields are filled from the picture on opening, so it has to be assigned before
  // show().
  form->InputBitmap().Assign(picture);
  form->show();
  return form;
}

TEST_F(GeometryDialogs, ResizeShowsTheImageSize) {
  auto form = OpenResize(640, 480);
  EXPECT_EQ(form->windowTitle(), "Resize");
  EXPECT_EQ(Shown(*form), (Fields{"640", "480", "100", "100"}));
  // Rounded, so that it fits its field, and with a point whatever the decimal separator.
  EXPECT_EQ(form->RatioEdit->text().toStdString(), "1.3333");
  EXPECT_TRUE(form->RatioCheckBox->isChecked());
  EXPECT_TRUE(form->SynchronCheck->isChecked());
  EXPECT_EQ(form->TypeCombo->currentText(), "MitchellFilter");
  EXPECT_EQ(form->TypeCombo->count(), 7);
  DecimalSeparator = ',';
  // Hiding and showing runs the opening again, now with a comma as the separator; the ratio must
  // still be written with a point.
  form->hide();
  form->show();
  EXPECT_EQ(form->RatioEdit->text().toStdString(), "1.3333");
  EXPECT_GE(form->RatioEdit->width(),
            form->RatioEdit->fontMetrics().horizontalAdvance(form->RatioEdit->text()));
  // Typed with either mark, a ratio means the same.
  Type(form->RatioEdit, "1,6");
  // 640 / 1.6 = 400, and 400 of 480 is 83.3 percent, shown as 83.
  EXPECT_EQ(Shown(*form), (Fields{"640", "400", "100", "83"}));
  EXPECT_FALSE(IsFieldMarked(form->RatioEdit));
}

TEST_F(GeometryDialogs, ResizeKeyRules) {
  struct Case {
    const char* name;
    bool ratio, synchron;
    const char* edit;
    const char* typed;
    Fields expected;
  };
  // The percentages refer to the 640 x 480 picture. A width of 320 with the ratio 4:3 kept gives a
  // height of 240 and 50 percent for both. A ratio of 2 keeps the width and sets the height to
  // 320, which is 66.7 percent, shown as 67. SynchronCheck alone couples the two percent fields:
  // with it off, 150 percent leaves the height at 480 although the ratio is kept.
  const Case cases[] = {
      {"width, ratio kept", true, true, "ActWidEdit", "320", {"320", "240", "50", "50"}},
      {"width, ratio free", false, true, "ActWidEdit", "320", {"320", "480", "50", "100"}},
      {"height, ratio kept", true, true, "ActHeiEdit", "240", {"320", "240", "50", "50"}},
      {"percent, synchron", true, true, "ActHPercEdit", "150", {"960", "720", "150", "150"}},
      {"percent, alone", true, false, "ActHPercEdit", "150", {"960", "480", "150", "100"}},
      {"height percent, synchron", true, true, "ActVPercEdit", "25", {"160", "120", "25", "25"}},
      {"ratio, kept", true, true, "RatioEdit", "2", {"640", "320", "100", "67"}},
      {"ratio, free", false, true, "RatioEdit", "2", {"640", "320", "100", "67"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case, so that no size typed in one case is the starting point of the
    // next.
    auto form = OpenResize(640, 480);
    form->RatioCheckBox->setChecked(c.ratio);
    form->SynchronCheck->setChecked(c.synchron);
    // The field is found by its Qt object name, so the names in the table have to match those the
    // dialog gives its edits.
    Type(form->findChild<QLineEdit*>(c.edit), c.typed);
    EXPECT_EQ(Shown(*form), c.expected);
  }
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(GeometryDialogs, ResizeRatioFieldKeepsAFractionBeingTyped) {
  auto form = OpenResize(640, 480);
  // After the second key the field holds "1.", which already reads as 1. Writing the computed
  // ratio back at that moment would remove the point and turn the 6 into a new digit.
  Type(form->RatioEdit, "1.6");
  EXPECT_EQ(form->RatioEdit->text(), "1.6");
  EXPECT_EQ(Shown(*form), (Fields{"640", "400", "100", "83"}));
}

// A bad key is marked in its field, never answered by a message box that would take the
// following keys; Enter there says what is wrong and stays.
TEST_F(GeometryDialogs, ResizeBadKeysAreMarkedAndChangeNothing) {
  auto form = OpenResize(640, 480);
  Type(form->ActWidEdit, "32x");
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(IsFieldMarked(form->ActWidEdit));
  EXPECT_EQ(form->ActWidEdit->toolTip(), "'32x' is not a valid integer value");
  // The last good text was 32: 32 * 480 / 640 = 24, and both are 5 percent of the original. The x
  // leaves these values standing.
  EXPECT_EQ(Shown(*form), (Fields{"32x", "24", "5", "5"})) << "as after the last good key";
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) testing::PressKey(form->ActWidEdit, key);
  EXPECT_EQ(FMessages, (std::vector<std::string>(2, "'32x' is not a valid integer value")));
  EXPECT_TRUE(form->isVisible()) << "Enter in a marked field does not confirm";
  // OK says once what is wrong and stays open for the correction.
  form->BitBtn1->click();
  ASSERT_EQ(FMessages.size(), 3u);
  EXPECT_EQ(FMessages[2], "'32x' is not a valid integer value");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->ResultBitmap().Empty());
  FMessages.clear();
  // Removing the x leaves 32, which is valid again, and the mark goes without any other action.
  testing::PressKey(form->ActWidEdit, Qt::Key_Backspace);
  EXPECT_FALSE(IsFieldMarked(form->ActWidEdit));
  Type(form->RatioEdit, "0");
  EXPECT_TRUE(IsFieldMarked(form->RatioEdit)) << "a ratio of 0 has no height";
  EXPECT_TRUE(FMessages.empty());
  // Percentages are taken from the picture's own size and not from the sizes now in the fields, so
  // 50 gives 320 x 240 although the width had been typed as 32.
  Type(form->ActHPercEdit, "50");
  EXPECT_EQ(Shown(*form), (Fields{"320", "240", "50", "50"}));
}

TEST_F(GeometryDialogs, ResizeWidthLetterNeverOpensAMessage) {
  auto form = OpenResize(640, 480);
  form->ActWidEdit->setFocus();
  // Moves the cursor behind the last digit, so that the letter is appended and the number stays in
  // the field in front of it.
  testing::PressKey(form->ActWidEdit, Qt::Key_End);
  testing::PressKey(form->ActWidEdit, Qt::Key_A, "a");
  EXPECT_EQ(form->ActWidEdit->text(), "640a");
  EXPECT_TRUE(IsFieldMarked(form->ActWidEdit));
  testing::PressKey(form->ActWidEdit, Qt::Key_Escape);
  EXPECT_TRUE(FMessages.empty());
  EXPECT_FALSE(form->isVisible()) << "Escape cancels as in every dialog";
}

// The panel fits the narrow dialog and is drawn enabled while the rest is disabled.
TEST_F(GeometryDialogs, ProgressPanelFitsTheResizeDialog) {
  auto form = OpenResize(400, 300);
  bool inside = false, panelEnabled = false, controlsDisabled = false;
  QTimer::singleShot(0, [&] {
    // Without a panel the three flags stay false and the expectations after the click fail, so a
    // missing panel is reported without a null pointer being used.
    if (!XPanel) return;
    inside = form->rect().contains(XPanel->geometry());
    // isEnabled() is also false when a parent is disabled, so this holds only if the dialog
    // disables its controls one by one and not itself as a whole.
    panelEnabled = XPanel->isEnabled() && XProgressBar->isEnabled();
    controlsDisabled = !form->BitBtn1->isEnabled() && !form->ActWidEdit->isEnabled();
  });
  form->BitBtn1->click();
  EXPECT_TRUE(inside);
  EXPECT_TRUE(panelEnabled);
  EXPECT_TRUE(controlsDisabled);
  EXPECT_TRUE(form->BitBtn1->isEnabled());
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

// Escape pressed while the resampling runs stops the resampling, not the dialog: it stays
// open, says nothing, and OK afterwards resamples the whole picture.
TEST_F(GeometryDialogs, EscapeWhileTheProgressPanelIsUpCancelsTheWorkOnly) {
  auto form = OpenResize(400, 300);
  Type(form->ActWidEdit, "800");
  bool stillOpen = false;
  // The timer fires while click() is still inside the resampling, which is the only time when
  // Escape means the work and not the dialog.
  QTimer::singleShot(0, [&] {
    testing::PressKey(form.get(), Qt::Key_Escape);
    stillOpen = form->isVisible();
  });
  form->BitBtn1->click();
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(form->isVisible());
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_TRUE(FMessages.empty());
  EXPECT_FALSE(XProcessing);
  EXPECT_TRUE(form->BitBtn1->isEnabled()) << "the controls come back";
  // No timer is waiting this time, so the same button runs to the end. The result must have the
  // typed width of 800, which shows that the cancelled run left the fields alone.
  form->BitBtn1->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->ResultBitmap().Width(), 800);
}

// The dialog's kernels are the resample operation's, in the table's order.
TEST_F(GeometryDialogs, ResizeKernelsAreTheOperationsKernels) {
  auto form = OpenResize(8, 6);
  const auto& kernels = ops::ResampleKernels();
  ASSERT_EQ(form->TypeCombo->count(), static_cast<int>(kernels.size()));
  // Checked before the loop because Choices and kernels are both indexed with the combo's row.
  ASSERT_EQ(ops::ParameterOf("resample", "kernel").Choices.size(), kernels.size());
  for (int i = 0; i < form->TypeCombo->count(); ++i) {
    const std::string& choice = ops::ParameterOf("resample", "kernel").Choices[i];
    // The operation's names are the short lower-case forms: the combo's "BoxFilter" corresponds to
    // "box" with "filter" appended.
    EXPECT_EQ(form->TypeCombo->itemText(i).toLower().toStdString(), choice + "filter");
    form->TypeCombo->setCurrentIndex(i);
    EXPECT_EQ(form->Kernel(), kernels[i].second) << choice;
  }
  EXPECT_EQ(TResizeCtrlForm::Support(), 3.0f);
}

TEST_F(GeometryDialogs, ResizeOkResamplesWithTheChosenKernel) {
  auto form = OpenResize(64, 48);
  // With the ratio kept, a width of 40 for a 64 x 48 picture gives a height of 30, the size passed
  // to Resample below.
  Type(form->ActWidEdit, "40");
  form->TypeCombo->setCurrentIndex(3);
  ASSERT_EQ(form->TypeCombo->currentText(), "BoxFilter");
  // A typed name that matches no entry keeps the last chosen kernel.
  form->TypeCombo->setEditText("Unknown");
  EXPECT_EQ(form->Kernel(), &BoxFilter);
  TBitmap source, expected;
  source.Assign(form->SourceBitmap());
  // The support of 3.0 is the dialog's fixed value and goes with whichever kernel is chosen, so
  // the expected picture has to use it for the box filter too.
  Resample(source, expected, 40, 30, BoxFilter, 3.0f, nullptr);
  std::string caption;
  QTimer::singleShot(0, [&] {
    if (XPanel) caption = XPanel->Caption();
  });
  form->BitBtn1->click();
  EXPECT_EQ(caption, "Resampling...");
  EXPECT_TRUE(XPanel.isNull());
  EXPECT_EQ(ScreenCursor(), crDefault);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  ASSERT_EQ(form->ResultBitmap().Width(), 40);
  EXPECT_EQ(Pixels(form->ResultBitmap()), Pixels(expected));
}

TEST_F(GeometryDialogs, ResizeOfAnEmptyImage) {
  auto form = std::make_unique<TResizeCtrlForm>();
  form->show();
  // There is no size to divide by, so the dialog falls back to 100 percent and a ratio of 1. A
  // typed width of 10 therefore gives a height of 10 and the percentages do not move.
  EXPECT_EQ(Shown(*form), (Fields{"0", "0", "100", "100"}));
  EXPECT_EQ(form->RatioEdit->text(), "1");
  Type(form->ActWidEdit, "10");
  EXPECT_EQ(Shown(*form), (Fields{"10", "10", "100", "100"}));
  form->BitBtn1->click();
  EXPECT_TRUE(form->ResultBitmap().Empty());
  EXPECT_TRUE(FMessages.empty());
}

std::unique_ptr<TRotCtrlForm> OpenRotate(int32_t w, int32_t h) {
  auto form = std::make_unique<TRotCtrlForm>();
  TBitmap picture;
  MakePicture(picture, w, h);
  form->InputBitmap().Assign(picture);
  form->show();
  return form;
}

// The thumbnail turned as the preview should show it.
std::vector<uint8_t> Turned(TRotCtrlForm& f, int angle, int x, int y, bool enlarge, TColor colour) {
  // The centre is given in thumbnail pixels, not image pixels, so the callers scale it themselves.
  // The thumbnail is copied first so that the dialog's own bitmaps stay untouched.
  TBitmap thumb, rotated;
  thumb.Assign(f.Thumbnail());
  RotateBitmap(thumb, rotated, angle, x, y, enlarge, colour, nullptr);
  return Pixels(rotated);
}

TEST_F(GeometryDialogs, RotateThumbnailAndCentre) {
  auto form = OpenRotate(400, 200);
  TRotCtrlForm& f = *form;
  EXPECT_EQ(f.windowTitle(), "Rotate");
  EXPECT_EQ(f.RotXEdit->text(), "200");
  EXPECT_EQ(f.RotYEdit->text(), "100");
  EXPECT_EQ(f.DegreeEdit->text(), "45");
  EXPECT_TRUE(f.EnlCanv->isChecked());
  EXPECT_EQ(f.ValueGroup->ItemIndex(), -1);
  // The thumbnail has the image's shape, so the preview shows no padding the result lacks.
  EXPECT_EQ(f.Thumbnail().Width(), 100);
  EXPECT_EQ(f.Thumbnail().Height(), 50);
  TBitmap scaled;
  StretchResize(f.SourceBitmap(), &scaled, 100, 50, false, clNone, true);
  EXPECT_EQ(Pixels(f.Thumbnail()), Pixels(scaled));
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Pixels(f.Thumbnail())) << "unturned at first";
  f.PreviewButton->click();
  // The image centre 200, 100 is scaled with the picture, at 100 / 400, and becomes 50, 25 on the
  // thumbnail.
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, 45, 50, 25, true, clBlack));
  f.ValueGroup->Button(1)->click();
  EXPECT_EQ(f.DegreeEdit->text(), "90");
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, 90, 50, 25, true, clBlack));
  f.EnlCanv->click();
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, 90, 50, 25, false, clBlack));
  // Typing a centre refreshes; an emptied edit leaves the preview as it is.
  f.RotXEdit->setText("0");
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, 90, 0, 25, false, clBlack));
  // With both fields empty there is no value to turn by, so the preview still shows 90 degrees
  // around x = 0, and an empty field counts as unfinished, not as an error.
  f.RotXEdit->setText("");
  f.DegreeEdit->setText("");
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, 90, 0, 25, false, clBlack));
  EXPECT_TRUE(FMessages.empty());
  // A closed dialog refreshes nothing.
  f.reject();
  f.DegreeEdit->setText("x");
  EXPECT_FALSE(IsFieldMarked(f.DegreeEdit));
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(GeometryDialogs, RotateThumbnailOfUprightAndSmallImages) {
  struct Case {
    int32_t w, h, thumbWidth, thumbHeight;
  };
  // 200 x 400 is limited by its height. 60 x 40 already fits and is not enlarged. 1000 x 3 would
  // come out 0.3 pixels high and is kept at 1.
  for (const Case& c : {Case{200, 400, 50, 100}, Case{60, 40, 60, 40}, Case{1000, 3, 100, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    auto form = OpenRotate(c.w, c.h);
    EXPECT_EQ(form->Thumbnail().Width(), c.thumbWidth);
    EXPECT_EQ(form->Thumbnail().Height(), c.thumbHeight);
  }
}

// A palette picture (a 16-colour BMP, say) is turned in true colour: the thumbnail shows
// its colours, and OK turns it as the preview did.
TEST_F(GeometryDialogs, RotatePaletteImageThumbnailKeepsItsColours) {
  TBitmap picture;
  MakePicture(picture, 300, 150);
  picture.SetPixelFormat(pf4bit);
  TBitmap widened;
  // The reference is widened from the 4-bit picture, since the colours lost in the reduction
  // cannot be expected in the thumbnail.
  widened.Assign(picture);
  widened.SetPixelFormat(pf24bit);
  TRotCtrlForm form;
  form.InputBitmap().Assign(picture);
  form.show();
  EXPECT_EQ(form.Thumbnail().PixelFormat(), pf24bit);
  TBitmap scaled;
  StretchResize(widened, &scaled, 100, 50, false, clNone, true);
  EXPECT_EQ(Pixels(form.Thumbnail()), Pixels(scaled));
  EXPECT_EQ(Pixels(form.PreviewImage->Bitmap()), Pixels(scaled));
  form.BitBtn1->click();
  TBitmap turned;
  // Nothing was changed in the dialog, so OK uses the opening values: 45 degrees around the middle
  // of 300 x 150, enlarged, on black.
  RotateBitmap(widened, turned, 45, 150, 75, true, clBlack, nullptr);
  EXPECT_EQ(Pixels(form.ResultBitmap()), Pixels(turned));
  EXPECT_TRUE(FMessages.empty()) << FMessages.front();
}

// Each field takes typing as it comes: a sign first, an emptied field, a wrong key
// marked in the field rather than answered by a message.
TEST_F(GeometryDialogs, RotateFieldsAcceptTypingAsItComes) {
  auto form = OpenRotate(400, 200);
  TRotCtrlForm& f = *form;
  // The text passes through "-" and "-3" on its way. A lone sign must neither raise a message nor
  // be removed, or the digits after it would give 30.
  Type(f.DegreeEdit, "-30");
  EXPECT_EQ(f.DegreeEdit->text(), "-30") << "no key lost";
  EXPECT_TRUE(FMessages.empty());
  EXPECT_FALSE(IsFieldMarked(f.DegreeEdit));
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, -30, 50, 25, true, clBlack));
  // The 8 is a good centre and moves the preview to 8 * 100 / 400 = 2. The a is refused, so the
  // preview stays there.
  Type(f.RotXEdit, "8a");
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(IsFieldMarked(f.RotXEdit));
  EXPECT_FALSE(f.RotXEdit->toolTip().isEmpty());
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, -30, 2, 25, true, clBlack))
      << "as it was after the last good key";
  // Enter in the marked field says why and keeps the dialog open.
  testing::PressKey(f.RotXEdit, Qt::Key_Return);
  EXPECT_TRUE(f.isVisible());
  EXPECT_NE(f.result(), QDialog::Accepted);
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0], f.RotXEdit->toolTip().toStdString());
  FMessages.clear();
  testing::PressKey(f.RotXEdit, Qt::Key_Backspace);
  EXPECT_FALSE(IsFieldMarked(f.RotXEdit));
  // The field now reads 80, which is 20 on the thumbnail: the corrected entry takes effect again
  // with the next key.
  testing::PressKey(f.RotXEdit, Qt::Key_0, "0");
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, -30, 20, 25, true, clBlack));
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(GeometryDialogs, RotateColourDialogConfirmedOrCancelled) {
  auto form = OpenRotate(120, 60);
  TRotCtrlForm& f = *form;
  f.PreviewButton->click();
  const auto before = Pixels(f.PreviewImage->Bitmap());
  // Returning false stands for a cancelled colour dialog. The preview has to keep black and still
  // take the new angle.
  SetColorDialogService([](QWidget*, TColor&) { return false; });
  f.DegreeEdit->setText("30");
  f.ColorButton->click();
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, 30, 50, 25, true, clBlack));
  EXPECT_NE(Pixels(f.PreviewImage->Bitmap()), before);
  // A confirmed dialog hands its colour back through the reference and returns true. Red then
  // fills the corners that the turned picture leaves free.
  SetColorDialogService([](QWidget*, TColor& colour) {
    colour = clRed;
    return true;
  });
  f.ColorButton->click();
  EXPECT_EQ(f.BackgroundColor(), clRed);
  EXPECT_EQ(Pixels(f.PreviewImage->Bitmap()), Turned(f, 30, 50, 25, true, clRed));
}

TEST_F(GeometryDialogs, RotateOkTurnsTheWholeImage) {
  auto form = OpenRotate(90, 60);
  TRotCtrlForm& f = *form;
  f.DegreeEdit->setText("4x");
  // Only messages caused by OK are to be counted from here on.
  FMessages.clear();
  f.BitBtn1->click();
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(f.result(), QDialog::Accepted) << "the dialog stays open for a correction";
  EXPECT_TRUE(f.ResultBitmap().Empty());
  // The refused attempt must not leave a progress panel or an hourglass behind, since the same
  // dialog is used again below.
  EXPECT_TRUE(XPanel.isNull());
  EXPECT_EQ(ScreenCursor(), crDefault);

  f.DegreeEdit->setText("30");
  f.RotYEdit->setText("10");
  TBitmap source, expected;
  source.Assign(f.SourceBitmap());
  // The whole picture is turned, so the centre is in image pixels: 45 is half of the width 90,
  // untouched since the opening, and 10 is the value typed above.
  RotateBitmap(source, expected, 30, 45, 10, true, clBlack, nullptr);
  std::string caption;
  // Queued after the refused attempt, so that it fires during the run that really turns the
  // picture.
  QTimer::singleShot(0, [&] {
    if (XPanel) caption = XPanel->Caption();
  });
  f.BitBtn1->click();
  EXPECT_EQ(caption, "Rotating...");
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(expected));
}

TEST_F(GeometryDialogs, Screenshots) {
  auto resize = OpenResize(640, 480);
  EXPECT_TRUE(
      resize->grab().save(QString::fromStdString(testing::ScreenshotPath("dialog_resize.png"))));
  auto rotate = OpenRotate(400, 200);
  // The preview starts unturned, so it is refreshed first to have the picture show a rotation.
  rotate->PreviewButton->click();
  EXPECT_TRUE(
      rotate->grab().save(QString::fromStdString(testing::ScreenshotPath("dialog_rotate.png"))));
}

}  // namespace
}  // namespace trel
