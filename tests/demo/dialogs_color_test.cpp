// The colour-adjust dialog driven through its widgets: sliders and number fields, the
// gamma page and its curve, stacking with "Apply", "Finalize" and the decimal separator.
#include <gtest/gtest.h>

#include <QSignalBlocker>
#include <QTimer>

#include <trel/components/vcl_tools.h>
#include <trel/effects/trel_effects.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>
#include "demo/trel_ColorCtrl.h"
#include "support/dialog_checks.h"
#include "support/qt_app.h"

namespace trel {
namespace {

// Checks a colour dialog by setting its widgets and comparing the bytes it shows or hands back
// with those the effect functions give for the same settings. The fixture opens a fresh form on a
// synthetic picture for every test and records message boxes instead of showing them. Previews are
// compared with an effect run on the panel's current excerpt, final results with one run on the
// whole picture. The form changes the global decimal separator when it is created and destroyed,
// so teardown has to restore it after the form is gone.
void MakePicture(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      // Stored in a byte, so the ramp starts over: x = 52 in row 0 gives 260 and is kept as 4.
      row[3 * x] = static_cast<uint8_t>((x * 5 + y) % 256);
      row[3 * x + 1] = static_cast<uint8_t>(40 + (y * 3) % 180);
      // Falls from 255 at the left edge towards 0; with a width of 260 the last column gets 255 -
      // 254 = 1.
      row[3 * x + 2] = static_cast<uint8_t>(255 - (x * 255) / w);
    }
  }
}

// Takes three bytes for each pixel, so the bitmap must be pf24bit. Rows are fetched one at a time
// and only 3 * Width() bytes are taken, which keeps row padding out of the comparison.
std::vector<uint8_t> Pixels(TBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

// FPicture stays as it was built, so tests can compute the expected result from it after the form
// has changed its own image.
class ColorDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler answers OK at once, so a message cannot stop the test to wait for a click. It
    // captures this and must not outlive the fixture.
    FPreviousMessage = SetMessageDlgHandler(
        [this](const std::string& message, TMsgDlgType, TMsgDlgButtons, int32_t) {
          FMessages.push_back(message);
          return mrOk;
        });
    FForm = std::make_unique<TColCtrlForm>();
    MakePicture(FPicture, 260, 200);
    FForm->InputBitmap().Assign(FPicture);
    FForm->show();
  }
  void TearDown() override {
    // The order matters: destroying the form sets the separator to a comma, so the point can only
    // be put back afterwards. The handler goes last and still catches a message sent while the
    // form closes.
    FForm.reset();
    DecimalSeparator = '.';
    SetMessageDlgHandler(FPreviousMessage);
  }
  // Returns the panel's own bitmap, not a copy: after a zoom the same call yields the new excerpt.
  TBitmap& Original() { return FForm->PreviewPanel1->OriginalImage()->Bitmap(); }
  std::vector<uint8_t> Preview() { return Pixels(FForm->PreviewPanel1->PreviewImage()->Bitmap()); }
  // Emits the field's signal without a key event, so only the slots connected to the field run.
  // Tests that need Enter to reach the dialog as well use PressKey.
  void Enter(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->returnPressed();
  }

  std::unique_ptr<TColCtrlForm> FForm;
  TBitmap FPicture;
  std::vector<std::string> FMessages;
  TMessageDlgHandler FPreviousMessage;
};

TEST_F(ColorDialog, PagesSlidersAndRanges) {
  TColCtrlForm& f = *FForm;
  EXPECT_EQ(f.windowTitle(), "Colors") << "as the menu entry that opens it";
  EXPECT_EQ(f.height(), 364);
  EXPECT_GE(f.width(), 508) << "the tab titles fit";
  ASSERT_EQ(f.PageControl1->count(), 4);
  EXPECT_EQ(f.PageControl1->tabText(3), "Brightness/Contrast");
  EXPECT_EQ(f.PageControl1->currentIndex(), TColCtrlForm::pgHSL);
  // spin is null for the gamma row, whose number sits in a line edit and is checked after the
  // loop.
  struct Row {
    TExtTrackBar* track;
    QSpinBox* spin;
    int low, high, tick;
  };
  for (const Row& r :
       {Row{f.ExtTrackBar1, f.SpinEdit1, -180, 180, 10},
        Row{f.ExtTrackBar2, f.SpinEdit2, -255, 255, 15},
        Row{f.BlueTrack, f.BlueSpin, -255, 255, 15},
        Row{f.ExtTrackBar5, f.SpinEdit5, -255, 255, 15}, Row{f.GammaTrack, nullptr, 10, 500, 50}}) {
    SCOPED_TRACE(r.track->objectName().toStdString());
    EXPECT_EQ(r.track->Min(), r.low);
    EXPECT_EQ(r.track->Max(), r.high);
    EXPECT_EQ(r.track->Frequency(), r.tick);
    if (r.spin) {
      EXPECT_EQ(r.spin->minimum(), r.low);
      EXPECT_EQ(r.spin->maximum(), r.high);
      EXPECT_EQ(r.spin->value(), 0);
    }
  }
  // The gamma slider counts in hundredths: 100 stands for 1, and its range of 10 to 500 for 0.1 to
  // 5.
  EXPECT_EQ(f.GammaTrack->Position(), 100);
  EXPECT_EQ(f.Edit1->text(), "1");
  EXPECT_EQ(f.Image1->size(), QSize(128, 128));
}

TEST_F(ColorDialog, SliderAndNumberFieldFollowEachOtherAndPreview) {
  TColCtrlForm& f = *FForm;
  f.ExtTrackBar1->SetPosition(30);
  EXPECT_EQ(f.SpinEdit1->value(), 30);
  TBitmap expected;
  AdjustHSL(Original(), expected, 30, 0, 0, nullptr);
  EXPECT_EQ(Preview(), Pixels(expected));
  // Makes sure the shift is visible at all; otherwise a preview that never ran could pass.
  EXPECT_NE(Preview(), Pixels(Original()));

  f.SpinEdit3->setValue(-40);
  EXPECT_EQ(f.ExtTrackBar3->Position(), -40);
  // The hue of 30 set above still counts, because the page's values are applied together in one
  // call.
  AdjustHSL(Original(), expected, 30, 0, -40, nullptr);
  EXPECT_EQ(Preview(), Pixels(expected));

  f.PageControl1->setCurrentIndex(TColCtrlForm::pgRGB);
  f.GreenSpin->setValue(60);
  // The expected image starts from the plain excerpt again: the hue and the -40 belong to the page
  // left behind and must not show.
  AdjustRGB(Original(), expected, 0, 60, 0, nullptr);
  EXPECT_EQ(Preview(), Pixels(expected));
}

TEST_F(ColorDialog, ReleasingASliderThatMovedPreviewsAgain) {
  TColCtrlForm& f = *FForm;
  f.PageControl1->setCurrentIndex(TColCtrlForm::pgRGB);
  const QPoint start = f.RedTrack->rect().center();
  testing::SendMouse(f.RedTrack, QEvent::MouseButtonPress, start);
  {
    // A move whose own preview did not run.
    QSignalBlocker quiet(f.RedTrack);
    // With its signals blocked the slider moves but nobody hears of it, so the preview stays old.
    // The blocker ends with this scope, before the button is released.
    f.RedTrack->SetPosition(f.RedTrack->Position() + 70);
  }
  const auto stale = Preview();
  testing::SendMouse(f.RedTrack, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
  TBitmap expected;
  // Reads the position back instead of assuming 70, since the press itself may have moved the
  // slider.
  AdjustRGB(Original(), expected, f.RedTrack->Position(), 0, 0, nullptr);
  EXPECT_EQ(Preview(), Pixels(expected));
  EXPECT_NE(Preview(), stale);
}

TEST_F(ColorDialog, BrightnessAfterContrastAndRecomputedWhenTheExcerptMoves) {
  TColCtrlForm& f = *FForm;
  f.PageControl1->setCurrentIndex(TColCtrlForm::pgBrightnessContrast);
  f.SpinEdit4->setValue(50);
  f.SpinEdit5->setValue(80);
  // Contrast runs first and brightness on its result; the other order would clip different values.
  // The excerpt is read on each call, so the same lambda serves before and after the zoom.
  auto expected = [&] {
    TBitmap contrasted, result;
    AdjustContrast(Original(), contrasted, 80, true, true, true, nullptr);
    AdjustBrightness(contrasted, result, 50, true, true, true, nullptr);
    return Pixels(result);
  };
  EXPECT_EQ(Preview(), expected());
  const auto before = Pixels(Original());
  f.PreviewPanel1->PlusButton()->click();
  // If the excerpt had not changed, the comparison below would only repeat the one above.
  ASSERT_NE(Pixels(Original()), before) << "the excerpt is zoomed";
  EXPECT_EQ(Preview(), expected());
}

TEST_F(ColorDialog, GammaFieldOnEnter) {
  struct Case {
    const char* typed;
    int position;
    const char* shown;
  };
  // The typed number times 100 is limited to 10..500 and the field then shows the limited value:
  // "7" would be 700, so it becomes 500 and "5"; "0.05" would be 5, so it becomes 10 and "0.1".
  const Case cases[] = {{"7", 500, "5"}, {"0.05", 10, "0.1"}, {"1.5", 150, "1.5"}, {"2", 200, "2"}};
  TColCtrlForm& f = *FForm;
  f.PageControl1->setCurrentIndex(TColCtrlForm::pgGamma);
  for (const Case& c : cases) {
    Enter(f.Edit1, c.typed);
    EXPECT_EQ(f.GammaTrack->Position(), c.position) << c.typed;
    EXPECT_EQ(f.Edit1->text().toStdString(), c.shown) << c.typed;
  }
  TBitmap expected;
  // 2.0 is what the last case left in the field.
  AdjustGamma(Original(), expected, 2.0, nullptr);
  EXPECT_EQ(Preview(), Pixels(expected));
  EXPECT_TRUE(FMessages.empty());

  // Text that is no number (the dialog reads a point) is marked in the field.
  Enter(f.Edit1, "1,5");
  // Bad input is reported by the mark and the tool tip alone, without a message box.
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(IsFieldMarked(f.Edit1));
  EXPECT_EQ(f.Edit1->toolTip(), "'1,5' is not a number");
  EXPECT_EQ(f.GammaTrack->Position(), 200) << "nothing else changes";
  EXPECT_DOUBLE_EQ(f.Gamma(), 2.0);
  Enter(f.Edit1, "1.5");
  EXPECT_FALSE(IsFieldMarked(f.Edit1));
}

TEST_F(ColorDialog, GammaCurve) {
  TColCtrlForm& f = *FForm;
  TBitmap& curve = f.Image1->Bitmap();
  ASSERT_EQ(curve.Width(), 128);
  // Gamma 1 is the diagonal from the bottom left to the top right (a line leaves out its
  // end point, so the last pixel drawn is one before the corner).
  for (int i : {0, 1, 64, 126}) EXPECT_EQ(curve.Canvas().Pixels(i, 127 - i), clBlack) << i;
  // Both corners off the diagonal must stay background, which rules out a curve drawn upside down.
  EXPECT_EQ(curve.Canvas().Pixels(127, 127), clWhite);
  EXPECT_EQ(curve.Canvas().Pixels(0, 0), clWhite);
  f.GammaTrack->SetPosition(250);
  // The 256 levels share 128 pixels, two to a pixel, so column 64 stands for level 128. With gamma
  // 1, v would be 128 and the row 128 - 64 - 1 = 63, just the diagonal's pixel 127 - 64.
  const int v = IntGamma(2.5, 128);
  EXPECT_EQ(curve.Canvas().Pixels(64, 128 - v / 2 - 1), clBlack);
  EXPECT_EQ(curve.Canvas().Pixels(64, 127 - 64), clWhite) << "no longer the diagonal";
}

TEST_F(ColorDialog, ApplyStacksAndFinalizeHandsBackTheResult) {
  TColCtrlForm& f = *FForm;
  f.SpinEdit1->setValue(30);
  f.Button2->click();
  f.Button2->click();
  TBitmap once, twice;
  AdjustHSL(FPicture, once, 30, 0, 0, nullptr);
  // The second pass starts from the first one's output, as the second click must.
  AdjustHSL(once, twice, 30, 0, 0, nullptr);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(twice));
  EXPECT_EQ(Pixels(f.InputBitmap()), Pixels(twice)) << "the panel shows the adjusted image";
  EXPECT_EQ(f.SpinEdit1->value(), 30) << "the sliders keep their values";
  // Nothing was previewed after the last click on Button2, so finalizing must not add a third
  // shift.
  f.Button3->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(twice));
}

// What the preview shows when the dialog is confirmed is what the image becomes.
TEST_F(ColorDialog, FinalizeAppliesWhatThePreviewShows) {
  TColCtrlForm& f = *FForm;
  // Button2 is not clicked here, so the pending hue has to be applied by finalizing itself.
  f.SpinEdit1->setValue(105);
  f.Button3->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  TBitmap expected;
  AdjustHSL(FPicture, expected, 105, 0, 0, nullptr);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(expected));
}

// The dialog opens with the hue field holding the focus: a value typed at once and Enter
// finalize with it.
TEST_F(ColorDialog, AHueTypedAsSoonAsTheDialogOpensIsFinalizedWithEnter) {
  TColCtrlForm& f = *FForm;
  // The keys below go to this widget, so the test stops here if the focus is elsewhere.
  ASSERT_EQ(f.focusWidget(), f.SpinEdit1);
  QWidget* field = f.focusWidget();
  // Selects the initial 0 so that the digits replace it instead of joining it.
  f.SpinEdit1->selectAll();
  for (QChar c : QString("45")) testing::PressKey(field, c.unicode(), QString(c));
  EXPECT_EQ(f.SpinEdit1->value(), 45);
  testing::PressKey(field, Qt::Key_Return);
  EXPECT_EQ(f.result(), QDialog::Accepted);
  TBitmap expected;
  AdjustHSL(FPicture, expected, 45, 0, 0, nullptr);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(expected));
}

TEST_F(ColorDialog, FinalizeAfterApplyAddsOnlyWhatIsPreviewedSince) {
  struct Case {
    const char* name;
    bool moveExcerpt;
    int applications;
  };
  for (const Case& c : {Case{"nothing previewed since", false, 1},
                        Case{"the excerpt moved and previews again", true, 2}}) {
    SCOPED_TRACE(c.name);
    // The new form is built before the old one is destroyed, so the old form's destructor runs
    // last and leaves the comma as separator. Only whole numbers are set here.
    FForm = std::make_unique<TColCtrlForm>();
    FForm->InputBitmap().Assign(FPicture);
    FForm->show();
    TColCtrlForm& f = *FForm;
    f.SpinEdit1->setValue(30);
    f.Button2->click();
    // Zooming previews the hue of 30 on the new excerpt, so finalizing applies it once more on top
    // of the first application: two in all.
    if (c.moveExcerpt) f.PreviewPanel1->PlusButton()->click();
    f.Button3->click();
    TBitmap expected, next;
    expected.Assign(FPicture);
    for (int i = 0; i < c.applications; ++i) {
      AdjustHSL(expected, next, 30, 0, 0, nullptr);
      expected.Assign(next);
    }
    EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(expected));
  }
}

TEST_F(ColorDialog, SwitchingPagesPreviewsThePageInFront) {
  TColCtrlForm& f = *FForm;
  f.SpinEdit1->setValue(60);
  f.PageControl1->setCurrentIndex(TColCtrlForm::pgRGB);
  EXPECT_EQ(Preview(), Pixels(Original())) << "the RGB page changes nothing yet";
  // The hue of 60 was previewed but never applied, so it is dropped with its page and the picture
  // comes back unchanged.
  f.Button3->click();
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(FPicture));
}

// Apply and Finalize on a large image show the progress panel, drawn enabled, inside the
// dialog.
TEST_F(ColorDialog, ApplyAndFinalizeShowProgress) {
  TColCtrlForm& f = *FForm;
  TBitmap large;
  MakePicture(large, 1200, 800);
  f.InputBitmap().Assign(large);
  // Button3 comes second because it closes the dialog.
  for (QPushButton* button : {f.Button2, f.Button3}) {
    SCOPED_TRACE(button->text().toStdString());
    // The second value differs from the first, so the spin box signals a change and there is
    // something new to finalize.
    f.SpinEdit1->setValue(button == f.Button2 ? 20 : 40);
    std::string caption;
    bool panelEnabled = false, inside = false;
    int updates = 0;
    // Fires from the event loop, which runs while click() is still busy. Without a panel the
    // caption stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
      if (!XPanel) return;
      caption = XPanel->Caption();
      panelEnabled = XPanel->isEnabled() && XProgressBar->isEnabled();
      inside = f.rect().contains(XPanel->geometry());
    });
    auto* counter = new QTimer(&f);
    QObject::connect(counter, &QTimer::timeout, [&] {
      if (XProgressBar && XProgressBar->value() > 0) ++updates;
    });
    counter->start(0);
    button->click();
    // The timer's slot writes to a local of this loop pass, so the timer must go before the pass
    // ends.
    delete counter;
    EXPECT_EQ(caption, "Adjusting colors...");
    EXPECT_TRUE(panelEnabled);
    EXPECT_TRUE(inside);
    EXPECT_GT(updates, 0) << "the bar moves";
    EXPECT_TRUE(XPanel.isNull());
    EXPECT_TRUE(f.PageControl1->isEnabled()) << "the controls come back";
  }
}

TEST_F(ColorDialog, GammaApplyOnAPaletteImage) {
  TBitmap gray;
  gray.Assign(FPicture);
  gray.SetPixelFormat(pf8bit);
  FForm = std::make_unique<TColCtrlForm>();
  FForm->InputBitmap().Assign(gray);
  FForm->show();
  FForm->PageControl1->setCurrentIndex(TColCtrlForm::pgGamma);
  FForm->GammaTrack->SetPosition(150);
  FForm->Button2->click();
  EXPECT_TRUE(FMessages.empty());
  TBitmap wide, expected;
  // Starts from the 8-bit image, not from FPicture, because the conversion to a palette has
  // already changed colours.
  wide.Assign(gray);
  wide.SetPixelFormat(pf24bit);
  AdjustGamma(wide, expected, 1.5, nullptr);
  EXPECT_EQ(Pixels(FForm->ResultBitmap()), Pixels(expected));
}

TEST_F(ColorDialog, CreatingSetsThePointAndDestroyingTheComma) {
  // Destroys the fixture's form first, so that its own comma is not mistaken for the one this test
  // looks for.
  FForm.reset();
  // Starts from a comma so that the change to a point on creation can be seen.
  DecimalSeparator = ',';
  auto form = std::make_unique<TColCtrlForm>();
  EXPECT_EQ(DecimalSeparator, '.');
  form.reset();
  EXPECT_EQ(DecimalSeparator, ',');
}

TEST_F(ColorDialog, Screenshot) {
  TColCtrlForm& f = *FForm;
  f.SpinEdit1->setValue(120);
  EXPECT_TRUE(f.grab().save(QString::fromStdString(testing::ScreenshotPath("dialog_color.png"))));
  f.PageControl1->setCurrentIndex(TColCtrlForm::pgGamma);
  f.GammaTrack->SetPosition(220);
  EXPECT_TRUE(
      f.grab().save(QString::fromStdString(testing::ScreenshotPath("dialog_color_gamma.png"))));
}

}  // namespace
}  // namespace trel
