// The main window on screens of every size and with larger fonts: it starts where it
// always did when there is room, never larger than the screen, and nothing is cut.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "demo/trellib_DEMOFRM.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

namespace fs = std::filesystem;

// The window frame the main window allows for before a window manager adds the real one.
const QSize kFrame(8, 27);

struct TChildRun {
  int status;
  std::string output;
};

// Runs one disabled test of this program in a fresh process, on an offscreen screen of
// the given size in device pixels and at the given scale.
TChildRun RunOnScreen(const std::string& test, int width, int height, const char* scale) {
  testing::TempDir dir;
  const std::string config = dir.File("screen.json");
  std::ofstream(config) << "{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": "
                        << width << ", \"height\": " << height
                        << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string command =
      "QT_QPA_PLATFORM='offscreen:configfile=" + config + "' QT_SCALE_FACTOR=" + scale + " '" +
      self + "' --gtest_also_run_disabled_tests --gtest_filter='" + test + "' 2>&1";
  TChildRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

// The window with the frame it allows for lies on the free area of its screen.
void ExpectOnScreen(const TForm1& form) {
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect outer(form.pos(), form.size() + kFrame);
  EXPECT_TRUE(free.contains(outer))
      << "screen " << free.width() << " x " << free.height() << ", window at " << outer.x() << ","
      << outer.y() << " " << outer.width() << " x " << outer.height();
}

TEST(MainWindowScreenChild, DISABLED_KeepsItsPlaceAndSizeWhereThereIsRoom) {
  TForm1 form;
  EXPECT_EQ(form.pos(), QPoint(314, 99));
  EXPECT_EQ(form.size(), QSize(699, 600)) << "the outer size 707 x 627 less the frame";
  ExpectOnScreen(form);
}

TEST(MainWindowScreenChild, DISABLED_NeverStartsLargerThanTheScreen) {
  TForm1 form;
  ExpectOnScreen(form);
  form.show();
  QApplication::processEvents();
  ExpectOnScreen(form);
  EXPECT_GE(form.width(), form.minimumSizeHint().width()) << "nothing is squeezed off";
}

TEST(MainWindowScreen, StartsWhereItAlwaysDidOnALargeScreen) {
  TChildRun run = RunOnScreen("MainWindowScreenChild.*Room", 1920, 1080, "1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 test"), std::string::npos) << run.output;
}

TEST(MainWindowScreen, FitsAThousandPixelScreenAtScaleOneAndAHalf) {
  for (const char* scale : {"1", "1.5", "2"}) {
    TChildRun run = RunOnScreen("MainWindowScreenChild.*Larger*", 1000, 1000, scale);
    EXPECT_EQ(run.status, 0) << "scale " << scale << "\n" << run.output;
    EXPECT_NE(run.output.find("1 test"), std::string::npos) << run.output;
  }
}

// A style sheet for the whole program, taken back at the end of the test.
class TStyleSheet {
 public:
  explicit TStyleSheet(const char* sheet) { qApp->setStyleSheet(sheet); }
  ~TStyleSheet() { qApp->setStyleSheet(QString()); }
};

// Shows a menu where it drops from the menu bar and saves its picture.
void SaveMenuShot(TForm1& form, QMenu* menu, const std::string& name) {
  QRect title = form.menuBar()->actionGeometry(menu->menuAction());
  menu->popup(form.menuBar()->mapToGlobal(title.bottomLeft()));
  QApplication::processEvents();
  menu->grab().save(QString::fromStdString(testing::ScreenshotPath(name)));
  menu->hide();
}

void ExpectNothingCut(TForm1& form) {
  QMenuBar* bar = form.menuBar();
  for (QAction* title : bar->actions()) {
    QRect place = bar->actionGeometry(title);
    EXPECT_FALSE(place.isEmpty()) << title->text().toStdString();
    EXPECT_TRUE(bar->rect().contains(place)) << title->text().toStdString() << " is cut";
  }
  QLabel* status = form.StatusLabel1;
  EXPECT_LE(status->sizeHint().width(), status->width()) << status->text().toStdString();
  EXPECT_GE(status->height(), status->sizeHint().height());
  for (QMenu* menu : {form.File1, form.Edit1, form.View1, form.Effects1}) {
    const QSize wanted = menu->sizeHint();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(wanted.height(), free.height()) << menu->title().toStdString();
    for (QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      const int text = menu->fontMetrics().horizontalAdvance(item->text().remove('&'));
      EXPECT_GE(menu->actionGeometry(item).width(), text) << item->text().toStdString();
    }
  }
}

class MainWindowFonts : public ::testing::Test {
 protected:
  void Open(TForm1& form) {
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(320, 240);
    for (int32_t y = 0; y < 240; ++y)
      for (int32_t x = 0; x < 320; ++x)
        picture.Canvas().SetPixels(x, y, RGB(x * 255 / 320, y * 255 / 240, 160));
    picture.SaveToFile(FDir.File("gradient.bmp"));
    ASSERT_TRUE(form.OpenFile(FDir.File("gradient.bmp")));
    form.show();
    QApplication::processEvents();
  }
  testing::TempDir FDir;
};

TEST_F(MainWindowFonts, NothingIsCutAtTheDefaultFont) {
  TForm1 form;
  Open(form);
  ExpectNothingCut(form);
  SaveMenuShot(form, form.File1, "main_window_menu_file.png");
  SaveMenuShot(form, form.Effects1, "main_window_menu_effects.png");
}

TEST_F(MainWindowFonts, NothingIsCutWithAThirteenPointStyleSheet) {
  TStyleSheet large("* { font-size: 13pt; }");
  TForm1 form;
  Open(form);
  EXPECT_GE(form.menuBar()->font().pointSizeF(), 13);
  ExpectNothingCut(form);
  form.grab().save(QString::fromStdString(testing::ScreenshotPath("main_window_13pt.png")));
  SaveMenuShot(form, form.File1, "main_window_menu_file_13pt.png");
  SaveMenuShot(form, form.Effects1, "main_window_menu_effects_13pt.png");
  SaveMenuShot(form, form.View1, "main_window_menu_view_13pt.png");
}

}  // namespace
}  // namespace trel
