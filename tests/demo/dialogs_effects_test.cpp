// The effects and solarize dialogs driven through their widgets, and the six dialog
// commands of the main window run as a user runs them.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QTimer>

#include <trel/components/vcl_tools.h>
#include <trel/effects/trel_effects.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>
#include "demo/trel_ColorCtrl.h"
#include "demo/trel_EffectCtrl.h"
#include "demo/trel_FilterCtrl.h"
#include "demo/trel_RotateCtrl.h"
#include "demo/trel_SolCtrl.h"
#include "demo/trel_resizectrl.h"
#include "demo/trellib_DEMOFRM.h"
#include "support/dialog_checks.h"
#include "support/qt_app.h"

namespace trel {
namespace {

// Compares what several dialogs preview and return with direct calls to the effect functions,
// first on dialogs opened alone and then through the main window's commands. Small templates open
// a form on a patterned picture and read its excerpt and preview, so the same checks serve
// different form types. Random effects are compared by setting the global seed to the same value
// before each of the two runs. Modal commands are answered by a script that is queued before the
// command starts and runs inside the dialog's event loop.
void MakePicture(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>((x * 3) % 256);
      // A checkerboard of 12-pixel squares with the values 40 and 220; its hard edges make
      // displaced pixels easy to tell apart.
      row[3 * x + 1] = static_cast<uint8_t>(((x / 12 + y / 12) % 2) * 180 + 40);
      row[3 * x + 2] = static_cast<uint8_t>((y * 4) % 256);
    }
  }
}

// Reads three bytes for each pixel and so needs a pf24bit bitmap.
std::vector<uint8_t> Pixels(TBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

// The caption is set before the form gets its picture and is shown, because TSolCtrlForm picks its
// effect by caption and previews as soon as it opens. With nullptr the form keeps its own title.
template <typename Form>
std::unique_ptr<Form> Open(int32_t w, int32_t h, const char* caption = nullptr) {
  auto form = std::make_unique<Form>();
  if (caption) form->setWindowTitle(caption);
  TBitmap picture;
  MakePicture(picture, w, h);
  form->InputBitmap().Assign(picture);
  form->show();
  return form;
}

// Works for any form with a PreviewPanel1 and returns the panel's live bitmap, not a copy.
template <typename Form>
TBitmap& Original(Form& f) {
  return f.PreviewPanel1->OriginalImage()->Bitmap();
}
template <typename Form>
std::vector<uint8_t> Preview(Form& f) {
  return Pixels(f.PreviewPanel1->PreviewImage()->Bitmap());
}

// Sends the signal only, no key event, so the dialog's own handling of Enter stays out of it.
void Enter(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->returnPressed();
}

// Unlike a fixture that owns a form, this one only catches messages. The forms are locals of the
// tests and are gone before TearDown puts the old handler back.
class EffectDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    FPreviousMessage = SetMessageDlgHandler(
        [this](const std::string& message, TMsgDlgType, TMsgDlgButtons, int32_t) {
          FMessages.push_back(message);
          return mrOk;
        });
  }
  void TearDown() override { SetMessageDlgHandler(FPreviousMessage); }
  std::vector<std::string> FMessages;
  TMessageDlgHandler FPreviousMessage;
};

TEST_F(EffectDialogs, SolarizeControlsAndPreviewAtOnce) {
  auto form = Open<TSolCtrlForm>(200, 150);
  TSolCtrlForm& f = *form;
  EXPECT_EQ(f.windowTitle(), "Solarize");
  EXPECT_EQ(f.TrackBar1->minimum(), 0);
  EXPECT_EQ(f.TrackBar1->maximum(), 256);
  EXPECT_EQ(f.TrackBar1->tickInterval(), 10);
  EXPECT_EQ(f.Edit1->text(), "0");
  TBitmap expected;
  // Checked before any widget is touched: opening alone must produce the preview.
  SolarizeBitmap(Original(f), expected, 0, nullptr);
  EXPECT_EQ(Preview(f), Pixels(expected));
  f.TrackBar1->setValue(128);
  EXPECT_EQ(f.Edit1->text(), "128");
  SolarizeBitmap(Original(f), expected, 128, nullptr);
  EXPECT_EQ(Preview(f), Pixels(expected));
}

TEST_F(EffectDialogs, SolarizeModesByCaption) {
  struct Case {
    const char* caption;
    int threshold;
    std::function<void(TBitmap&, TBitmap&)> engine;
  };
  // Both fisheye cases fit a factor of 1 + threshold / 10: 0 gives 1.0 and 256 gives 26.6. The
  // other two effects take the threshold as it is.
  const Case cases[] = {
      {"FishEye", 0, [](TBitmap& s, TBitmap& d) { FishEye(s, d, 1.0L, nullptr); }},
      {"FishEye", 256, [](TBitmap& s, TBitmap& d) { FishEye(s, d, 26.6L, nullptr); }},
      {"Circle around", 40, [](TBitmap& s, TBitmap& d) { CircleAround(s, d, 40, nullptr); }},
      {"Solarize", 200, [](TBitmap& s, TBitmap& d) { SolarizeBitmap(s, d, 200, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + " " + std::to_string(c.threshold));
    auto form = Open<TSolCtrlForm>(160, 120, c.caption);
    form->TrackBar1->setValue(c.threshold);
    TBitmap expected;
    // The preview is compared on the excerpt, the result further down on the whole input.
    c.engine(Original(*form), expected);
    EXPECT_EQ(Preview(*form), Pixels(expected));
    TBitmap source, whole;
    // Takes its copy before the click, so the expected image does not depend on what the dialog
    // does to its input.
    source.Assign(form->InputBitmap());
    c.engine(source, whole);
    form->BitBtn1->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(Pixels(form->ResultBitmap()), Pixels(whole));
    // The busy cursor must not remain once the effect is done.
    EXPECT_EQ(ScreenCursor(), crDefault);
  }
}

TEST_F(EffectDialogs, SolarizeWithAnUnknownCaptionProducesNothing) {
  auto form = Open<TSolCtrlForm>(80, 60, "Something else");
  form->BitBtn1->click();
  // A caption without an effect leaves the result empty, and no message is shown.
  EXPECT_TRUE(form->ResultBitmap().Empty());
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(EffectDialogs, ThresholdFieldOnEnter) {
  auto form = Open<TSolCtrlForm>(160, 120);
  TSolCtrlForm& f = *form;
  Enter(f.Edit1, "300");
  // The slider stops at its maximum of 256, and the effect uses that value although the field
  // still reads 300.
  EXPECT_EQ(f.TrackBar1->value(), 256);
  EXPECT_EQ(f.Edit1->text(), "300") << "the field keeps what was typed";
  TBitmap expected;
  SolarizeBitmap(Original(f), expected, 256, nullptr);
  EXPECT_EQ(Preview(f), Pixels(expected));
  // Text that is no number is marked in the field, and Enter there says why and keeps
  // the dialog open.
  f.Edit1->setFocus();
  f.Edit1->setText("abc");
  // A real key press, so both the field and the dialog's default handling see it. Comparing the
  // whole list also proves that the message appears just once.
  testing::PressKey(f.Edit1, Qt::Key_Return);
  EXPECT_EQ(FMessages, std::vector<std::string>{"'abc' is not a valid integer value"});
  EXPECT_TRUE(IsFieldMarked(f.Edit1));
  EXPECT_EQ(f.Edit1->toolTip(), "'abc' is not a valid integer value");
  EXPECT_NE(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.TrackBar1->value(), 256);
  // The rejected text changes neither threshold nor picture; the values from "300" still stand.
  EXPECT_EQ(Preview(f), Pixels(expected));
  // A good value and Enter: the value is taken, the field unmarked, the dialog confirmed.
  f.Edit1->setText("40");
  testing::PressKey(f.Edit1, Qt::Key_Return);
  EXPECT_FALSE(IsFieldMarked(f.Edit1));
  EXPECT_EQ(f.result(), QDialog::Accepted);
  // One key press has to do both steps: had the dialog closed before taking over the 40, the
  // result would still show threshold 256.
  SolarizeBitmap(f.InputBitmap(), expected, 40, nullptr);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(expected));
}

TEST_F(EffectDialogs, EffectsDialogSprayAndSand) {
  RandSeed = 1234;
  auto form = Open<TEffectCtrlForm>(300, 200);
  TEffectCtrlForm& f = *form;
  EXPECT_EQ(f.windowTitle(), "Deformations") << "as the menu entry that opens it";
  EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
  EXPECT_FALSE(f.Panel1->isVisible());
  EXPECT_EQ(f.ExtTrackBar6->Max(), 255);
  // Spray at threshold 0 when the dialog opens.
  TBitmap expected;
  // The seed is not set again here, so this relies on a spray of 0 not depending on the random
  // numbers drawn.
  SprayBitmap(Original(f), expected, 0, nullptr);
  EXPECT_EQ(Preview(f), Pixels(expected));

  RandSeed = 99;
  f.TrackBar1->setValue(12);
  TBitmap spray;
  // The same seed as before the slider moved, so both runs draw the same random sequence.
  RandSeed = 99;
  SprayBitmap(Original(f), spray, 12, nullptr);
  EXPECT_EQ(Preview(f), Pixels(spray));
  // Shows that a threshold of 12 really moves pixels, which a spray of 0 would not prove.
  EXPECT_NE(Preview(f), Pixels(Original(f)));

  // Choosing "Sand" previews it at once: OK does what the preview shows.
  RandSeed = 3;
  f.RadioGroup1->Button(1)->click();
  TBitmap chosen;
  RandSeed = 3;
  // The threshold of 12 carries over from the spray effect to the newly chosen one.
  SandBitmap(Original(f), chosen, 12, true, nullptr);
  EXPECT_EQ(Preview(f), Pixels(chosen));
  EXPECT_EQ(f.Edit1->text(), "12");
  RandSeed = 7;
  // Taking over the field also moves the slider, yet only one preview may run: a second one would
  // start further along the random sequence and no longer match.
  Enter(f.Edit1, "20");
  TBitmap sand;
  RandSeed = 7;
  SandBitmap(Original(f), sand, 20, true, nullptr);
  EXPECT_EQ(Preview(f), Pixels(sand));
  EXPECT_EQ(f.TrackBar1->value(), 20);

  TBitmap source, whole;
  source.Assign(f.InputBitmap());
  RandSeed = 5;
  SandBitmap(source, whole, 20, true, nullptr);
  // Set again because the direct call above used up the sequence; the click must start the effect
  // from the same point.
  RandSeed = 5;
  f.BitBtn1->click();
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(whole));
}

TEST_F(EffectDialogs, EffectsDialogSinusWaves) {
  auto form = Open<TEffectCtrlForm>(300, 200);
  TEffectCtrlForm& f = *form;
  f.RadioGroup1->Button(2)->click();
  EXPECT_TRUE(f.Panel1->isVisible());
  TBitmap still;
  // With all amplitudes, deltas and starts at 0 this is what choosing the waves must show before
  // any slider moves.
  SinusBitmap(Original(f), still, 0, 0, 0, 0, 0, 0, true, nullptr);
  EXPECT_EQ(Preview(f), Pixels(still)) << "the waves are previewed once chosen";
  f.ExtTrackBar1->SetPosition(10);  // VAmp
  f.ExtTrackBar2->SetPosition(20);  // VDelta
  f.ExtTrackBar3->SetPosition(3);   // VStart
  f.ExtTrackBar4->SetPosition(5);   // HAmp
  f.ExtTrackBar5->SetPosition(30);  // HDelta
  f.ExtTrackBar6->SetPosition(7);   // HStart
  TBitmap expected;
  // The arguments do not follow the slider order: both amplitude and delta pairs come first (10,
  // 20, 5, 30), then the two starts (3, 7). Six different values make a swapped pair show up.
  SinusBitmap(Original(f), expected, 10, 20, 5, 30, 3, 7, true, nullptr);
  EXPECT_EQ(Preview(f), Pixels(expected));
  // The threshold does not drive the waves.
  Enter(f.Edit1, "90");
  EXPECT_EQ(Preview(f), Pixels(expected));
  TBitmap source, whole;
  source.Assign(f.InputBitmap());
  SinusBitmap(source, whole, 10, 20, 5, 30, 3, 7, true, nullptr);
  f.BitBtn1->click();
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(whole));
  // Going back to the first effect hides the wave controls again.
  f.RadioGroup1->Button(0)->click();
  EXPECT_FALSE(f.Panel1->isVisible());
}

// OK of both dialogs shows the progress panel while the effect runs on the image.
TEST_F(EffectDialogs, OkShowsProgress) {
  auto effects = Open<TEffectCtrlForm>(400, 300);
  auto solarize = Open<TSolCtrlForm>(400, 300, "FishEye");
  for (auto [form, ok] : {std::pair<TCtrlForm*, QPushButton*>{effects.get(), effects->BitBtn1},
                          {solarize.get(), solarize->BitBtn1}}) {
    SCOPED_TRACE(form->windowTitle().toStdString());
    std::string caption;
    bool inside = false;
    // Queued before the click and run by the event loop while the effect is at work, so it sees
    // the panel that is gone once click() returns.
    QTimer::singleShot(0, [&] {
      if (!XPanel) return;
      caption = XPanel->Caption();
      inside = form->rect().contains(XPanel->geometry());
    });
    ok->click();
    EXPECT_EQ(caption, "Applying Effect...");
    EXPECT_TRUE(inside);
    // XPanel clears itself when the panel is destroyed, so null here means that nothing was left
    // behind.
    EXPECT_TRUE(XPanel.isNull());
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  TBitmap expected;
  // The slider was never moved, so the factor is the one for threshold 0.
  FishEye(solarize->InputBitmap(), expected, 1.0L, nullptr);
  EXPECT_EQ(Pixels(solarize->ResultBitmap()), Pixels(expected));
}

TEST_F(EffectDialogs, Screenshots) {
  auto solarize = Open<TSolCtrlForm>(300, 240);
  solarize->TrackBar1->setValue(100);
  // Only the saving is checked; the pictures are for looking at.
  EXPECT_TRUE(solarize->grab().save(
      QString::fromStdString(testing::ScreenshotPath("dialog_solarize.png"))));
  auto effects = Open<TEffectCtrlForm>(400, 300);
  effects->TrackBar1->setValue(8);
  EXPECT_TRUE(
      effects->grab().save(QString::fromStdString(testing::ScreenshotPath("dialog_effects.png"))));
  // Shows the wave controls, so that the second picture of this dialog includes them.
  effects->RadioGroup1->Button(2)->click();
  effects->ExtTrackBar1->SetPosition(12);
  effects->ExtTrackBar2->SetPosition(40);
  EXPECT_TRUE(effects->grab().save(
      QString::fromStdString(testing::ScreenshotPath("dialog_effects_sinus.png"))));
}

// Runs a menu command whose dialog is answered by script once it is up.
template <typename Form>
void RunCommand(QAction* item, Form*& reference, const std::function<void(Form&)>& script) {
  bool ran = false;
  // trigger() does not return until the modal dialog closes, so the script has to be queued first
  // and is run by the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
    // A failing ASSERT only leaves this lambda, not the test. That is why ran is set at the end
    // and checked outside.
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(reference, form) << "the global reference names the running dialog";
    script(*form);
    ran = true;
    // A script may leave the dialog open; without this, trigger() would never return. Here it
    // counts as cancelling.
    if (form->isVisible()) form->reject();
  });
  item->trigger();
  EXPECT_TRUE(ran);
  // The command must clear the global when the dialog is gone, or later code could use a dangling
  // pointer.
  EXPECT_EQ(reference, nullptr) << "no reference to a destroyed dialog";
}

TEST_F(EffectDialogs, MainWindowCommandsRunTheirDialogs) {
  TForm1 window;
  TBitmap picture;
  MakePicture(picture, 120, 80);
  window.ImageBitmap().Assign(picture);
  // Qt ignores trigger() on a disabled action, and the picture was put straight into the window's
  // bitmap instead of being opened by a command.
  window.Effects1->setEnabled(true);

  // Solarize opens in its solarize mode with the preview at threshold 0.
  RunCommand<TSolCtrlForm>(window.Solarize1, SolCtrlForm, [](TSolCtrlForm& f) {
    TBitmap expected;
    SolarizeBitmap(Original(f), expected, 0, nullptr);
    EXPECT_EQ(f.windowTitle(), "Solarize");
    EXPECT_EQ(Preview(f), Pixels(expected));
    f.TrackBar1->setValue(90);
    f.BitBtn1->click();
  });
  TBitmap solarized;
  // Computed from the local picture, which the command has not touched, and for the whole image
  // rather than the excerpt.
  SolarizeBitmap(picture, solarized, 90, nullptr);
  EXPECT_EQ(Pixels(window.ImageBitmap()), Pixels(solarized));

  // Two colour commands in a row: the second starts from the first one's result.
  for (int run = 0; run < 2; ++run) {
    RunCommand<TColCtrlForm>(window.Colors1, ColCtrlForm, [](TColCtrlForm& f) {
      f.SpinEdit1->setValue(40);
      // Applies the hue once; Button3 then adds nothing, since nothing was previewed in between.
      // Two runs therefore make two shifts of 40, not four.
      f.Button2->click();
      f.Button3->click();
    });
  }
  TBitmap once, twice;
  AdjustHSL(solarized, once, 40, 0, 0, nullptr);
  AdjustHSL(once, twice, 40, 0, 0, nullptr);
  EXPECT_EQ(Pixels(window.ImageBitmap()), Pixels(twice));
  // The colour dialogs left a comma behind when they were destroyed; the commands below and later
  // tests need the point.
  DecimalSeparator = '.';

  // Cancelled dialogs leave the image alone.
  const auto before = Pixels(window.ImageBitmap());
  RunCommand<TFilterCtrlForm>(window.Filters1, FilterCtrlForm, [](TFilterCtrlForm& f) {
    f.ListBox1->setCurrentRow(0);
    f.ListBox1Click();  // previewed, then closed without "Apply to Image"
  });
  RunCommand<TEffectCtrlForm>(window.Deformations1, EffectCtrlForm,
                              [](TEffectCtrlForm& f) { f.BitBtn2->click(); });
  RunCommand<TRotCtrlForm>(window.Rotate1, RotCtrlForm, [](TRotCtrlForm& f) {
    // 60 is half the image width of 120.
    EXPECT_EQ(f.RotXEdit->text(), "60");
    f.BitBtn2->click();
  });
  EXPECT_EQ(Pixels(window.ImageBitmap()), before);

  RunCommand<TResizeCtrlForm>(window.Resample1, ResizeCtrlForm, [](TResizeCtrlForm& f) {
    EXPECT_EQ(f.ActWidEdit->text(), "120");
    f.ActHPercEdit->setText("50");
    // setText() sends no key event, so the handler is called by hand to work out the other fields.
    f.ActHPercEditKeyUp();
    f.BitBtn1->click();
  });
  // Only the height percentage was entered, but the width follows it: 50 percent of 120 x 80 is 60
  // x 40.
  EXPECT_EQ(window.ImageBitmap().Width(), 60);
  EXPECT_EQ(window.ImageBitmap().Height(), 40);
  EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0]);
}

}  // namespace
}  // namespace trel
