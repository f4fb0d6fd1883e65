// Every effect dialog as a user meets it: its size at the default font, nothing cut with a
// larger font, OK (or Apply) as the button Enter presses, and screenshots of both.
#include <gtest/gtest.h>

#include <QImage>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <trel/platform/dialogs.h>
#include <trel/platform/sysutils.h>
#include "demo/trel_ColorCtrl.h"
#include "demo/trel_EffectCtrl.h"
#include "demo/trel_FilterCtrl.h"
#include "demo/trel_RotateCtrl.h"
#include "demo/trel_SolCtrl.h"
#include "demo/trel_resizectrl.h"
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
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>((x * 3) % 256);
      row[3 * x + 1] = static_cast<uint8_t>(((x / 12 + y / 12) % 2) * 180 + 40);
      row[3 * x + 2] = static_cast<uint8_t>((y * 4) % 256);
    }
  }
}

struct DialogCase {
  const char* name;
  // The size the dialog has always had at the default font.
  QSize size;
  std::function<std::unique_ptr<TCtrlForm>()> make;
  // The button Enter presses.
  std::function<QPushButton*(TCtrlForm&)> confirm;
  // The states worth looking at (pages, the waves of the effects dialog).
  std::vector<std::function<void(TCtrlForm&)>> states;
};

template <typename Form>
Form& As(TCtrlForm& form) {
  return static_cast<Form&>(form);
}

template <typename Form>
std::function<std::unique_ptr<TCtrlForm>()> Maker(const char* caption = nullptr) {
  return [caption]() -> std::unique_ptr<TCtrlForm> {
    auto form = std::make_unique<Form>();
    if (caption) form->setWindowTitle(caption);
    TBitmap picture;
    MakePicture(picture, 320, 240);
    form->InputBitmap().Assign(picture);
    return form;
  };
}

std::function<void(TCtrlForm&)> Page(int index) {
  return [index](TCtrlForm& form) {
    form.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(index);
  };
}

const std::function<void(TCtrlForm&)> kAsOpened = [](TCtrlForm&) {};

std::vector<DialogCase> Dialogs() {
  return {
      {"filter",
       {508, 363},
       Maker<TFilterCtrlForm>(),
       [](TCtrlForm& f) { return As<TFilterCtrlForm>(f).Button3; },
       {Page(0), Page(1), Page(2)}},
      {"color",
       {508, 364},
       Maker<TColCtrlForm>(),
       [](TCtrlForm& f) { return As<TColCtrlForm>(f).Button3; },
       {Page(0), Page(1), Page(2), Page(3)}},
      {"resize",
       {193, 344},
       Maker<TResizeCtrlForm>(),
       [](TCtrlForm& f) { return As<TResizeCtrlForm>(f).BitBtn1; },
       {kAsOpened}},
      {"rotate",
       {346, 291},
       Maker<TRotCtrlForm>(),
       [](TCtrlForm& f) { return As<TRotCtrlForm>(f).BitBtn1; },
       {kAsOpened}},
      {"effects",
       {512, 468},
       Maker<TEffectCtrlForm>(),
       [](TCtrlForm& f) { return As<TEffectCtrlForm>(f).BitBtn1; },
       {kAsOpened, [](TCtrlForm& f) { As<TEffectCtrlForm>(f).RadioGroup1->Button(2)->click(); }}},
      {"solarize",
       {200, 433},
       Maker<TSolCtrlForm>("Solarize"),
       [](TCtrlForm& f) { return As<TSolCtrlForm>(f).BitBtn1; },
       {kAsOpened}},
  };
}

void SaveScreenshot(QWidget& form, const std::string& name) {
  EXPECT_TRUE(form.grab().save(QString::fromStdString(testing::ScreenshotPath(name)))) << name;
}

class DialogLayouts : public ::testing::Test {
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

// The default font keeps each dialog at its size, give or take what the names in its
// lists need.
TEST_F(DialogLayouts, DefaultFontKeepsTheSizeAndCutsNothing) {
  for (const DialogCase& c : Dialogs()) {
    SCOPED_TRACE(c.name);
    auto form = c.make();
    form->show();
    EXPECT_EQ(form->height(), c.size.height());
    EXPECT_GE(form->width(), c.size.width());
    EXPECT_LE(form->width(), c.size.width() + 90);
    for (size_t i = 0; i < c.states.size(); ++i) {
      c.states[i](*form);
      const std::vector<std::string> clipped = testing::ClippedControls(form.get());
      EXPECT_TRUE(clipped.empty()) << "state " << i << ": " << clipped.front();
      SaveScreenshot(*form, std::string("dialog_") + c.name + "_" + std::to_string(i) + ".png");
    }
  }
  EXPECT_TRUE(FMessages.empty()) << FMessages.front();
}

// Shows every dialog in every state and expects nothing cut and the dialog on the screen;
// the screenshots get the suffix.
void ExpectEveryDialogFits(const std::string& suffix) {
  for (const DialogCase& c : Dialogs()) {
    SCOPED_TRACE(c.name);
    auto form = c.make();
    form->show();
    EXPECT_TRUE(testing::FitsTheScreen(form.get())) << form->width() << " x " << form->height();
    for (size_t i = 0; i < c.states.size(); ++i) {
      c.states[i](*form);
      const std::vector<std::string> clipped = testing::ClippedControls(form.get());
      EXPECT_TRUE(clipped.empty())
          << "state " << i << ": " << clipped.size() << " cut, first " << clipped.front();
      SaveScreenshot(*form,
                     std::string("dialog_") + c.name + "_" + std::to_string(i) + suffix + ".png");
    }
  }
}

TEST_F(DialogLayouts, LargerFontGrowsTheDialogsAndCutsNothing) {
  testing::LargerFont font(13);
  ExpectEveryDialogFits("_13pt");
  EXPECT_TRUE(FMessages.empty()) << FMessages.front();
}

// Every text of a dialog takes the style sheet's font, also the fields inside combo boxes.
TEST_F(DialogLayouts, LargerFontReachesEveryControl) {
  testing::LargerFont font(13);
  for (const DialogCase& c : Dialogs()) {
    SCOPED_TRACE(c.name);
    auto form = c.make();
    form->show();
    for (const auto& state : c.states) {
      state(*form);
      for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form.get())) continue;
        EXPECT_GE(w->font().pointSizeF(), 13)
            << w->metaObject()->className() << " '" << w->objectName().toStdString() << "' in "
            << w->parentWidget()->objectName().toStdString();
      }
    }
  }
}

// The scale factor is fixed when the program starts, so this test runs the test program
// again at scale 1.5 on a screen of 1400 x 1000 pixels.
TEST_F(DialogLayouts, ScaleOneAndAHalfCutsNothingAndFitsTheScreen) {
  if (std::getenv("TREL_SCALED_RUN")) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 1.5);
    ExpectEveryDialogFits("_scale15");
    EXPECT_TRUE(FMessages.empty()) << FMessages.front();
    return;
  }
  testing::TempDir dir;
  const std::string config = dir.File("screen.json");
  std::ofstream(config) << R"({"screens": [{"name": "scaled", "x": 0, "y": 0, "width": 1400,
      "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "TREL_SCALED_RUN=1 QT_SCALE_FACTOR=1.5 QT_QPA_PLATFORM='offscreen:configfile=" + config +
      "' '" + self + "' --gtest_filter=DialogLayouts.ScaleOneAndAHalf* > '" + dir.File("log.txt") +
      "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream log(dir.File("log.txt"));
  const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << output;
}

// How many rows below the button, across its width, hold nothing but colour, down to the
// dialog's bottom; -1 when one of them holds something else.
int PlainRowsBelow(const QImage& picture, const QRect& button, QColor colour) {
  for (int y = button.bottom() + 1; y < picture.height(); ++y)
    for (int x = button.left(); x <= button.right(); ++x)
      if (picture.pixelColor(x, y) != colour) return -1;
  return picture.height() - 1 - button.bottom();
}

// A dialog keeps the size its layout gave it (a window manager then draws no resize
// handle below it), and below its confirming button lies its own background.
void ExpectFixedBorderAndPlainBottom() {
  for (const DialogCase& c : Dialogs()) {
    SCOPED_TRACE(c.name);
    auto form = c.make();
    form->show();
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->minimumSize(), form->size());
    const QPushButton* confirm = c.confirm(*form);
    for (const auto& state : c.states) {
      state(*form);
      const QImage picture = form->grab().toImage();
      const QRect button(confirm->mapTo(form.get(), QPoint(0, 0)), confirm->size());
      EXPECT_GE(PlainRowsBelow(picture, button, form->palette().color(QPalette::Window)), 3);
    }
  }
}

TEST_F(DialogLayouts, FixedBorderAndNothingBelowTheButtons) {
  ExpectFixedBorderAndPlainBottom();
  testing::LargerFont font(13);
  ExpectFixedBorderAndPlainBottom();
}

TEST_F(DialogLayouts, EnterPressesOkAndNeverAZoomButton) {
  for (const DialogCase& c : Dialogs()) {
    SCOPED_TRACE(c.name);
    auto form = c.make();
    form->show();
    QPushButton* confirm = c.confirm(*form);
    EXPECT_TRUE(confirm->isDefault());
    for (auto* panel : form->findChildren<TPreviewPanel*>()) {
      for (QPushButton* zoom : {panel->PlusButton(), panel->MinusButton()}) {
        EXPECT_FALSE(zoom->autoDefault());
        EXPECT_EQ(zoom->focusPolicy(), Qt::NoFocus);
      }
      // A click on a zoom button leaves Enter to the default button.
      panel->PlusButton()->click();
      EXPECT_TRUE(confirm->isDefault());
    }
    bool confirmed = false;
    QObject::connect(confirm, &QPushButton::clicked, [&] { confirmed = true; });
    testing::PressKey(form.get(), Qt::Key_Return);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  EXPECT_TRUE(FMessages.empty()) << FMessages.front();
}

}  // namespace
}  // namespace trel
