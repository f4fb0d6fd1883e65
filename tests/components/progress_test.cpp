// The progress panel, the track bar's mouse events and the geometric helpers.
#include <gtest/gtest.h>

#include <QDialog>

#include <trel/components/ExtTrackBar.h>
#include <trel/components/vcl_tools.h>
#include "support/qt_app.h"

namespace trel {
namespace {

// Drives the progress panel through its global state, then checks two geometric helpers and the
// track bar's events. Creating a panel sets XPanel and XProgressBar and raises XInstance;
// XProgress moves the bar, and the last release clears everything. As these globals outlive a
// test, each panel created must be matched by a release, or the next test starts with a stale
// count.
TEST(ProgressPanel, SitsInTheMiddleWithItsBarAlongTheBottom) {
  QDialog form;
  form.resize(500, 363);
  CreateXPanel(&form, 200, 100);
  ASSERT_TRUE(XPanel);
  // Centred with the half pixel dropped: (500 - 200) / 2 = 150 and (363 - 100) / 2 = 131.
  EXPECT_EQ(XPanel->geometry(), QRect(150, 131, 200, 100));
  EXPECT_EQ(XProgressBar->geometry(), QRect(5, 86, 190, 10));
  EXPECT_EQ(XProgressBar->parentWidget(), XPanel.data());
  XPanel->SetCaption("Applying Filter...");
  XProgress(0, 100, 42);
  EXPECT_EQ(XProgressBar->value(), 42);
  ReleaseXPanel();
  EXPECT_FALSE(XPanel);
  EXPECT_FALSE(XProcessing);
}

TEST(ProgressPanel, NestedDisplaysEndWithTheLastRelease) {
  QDialog form;
  form.resize(300, 300);
  int called = 0;
  CreateXPanelCallback(&form, 100, 50, [&] { ++called; });
  TPanel* first = XPanel;
  CreateXPanel(&form, 100, 50);
  TPanel* second = XPanel;
  EXPECT_NE(first, second);
  EXPECT_EQ(XInstance, 2);
  ReleaseXPanelCallback([&] { ++called; });
  EXPECT_TRUE(XProcessing);
  // The inner release only lowers the count; the newest panel stays until the count reaches 0.
  EXPECT_EQ(XPanel.data(), second);
  ReleaseXPanel();
  EXPECT_FALSE(XProcessing);
  EXPECT_EQ(XInstance, 0);
  EXPECT_FALSE(XPanel);
  EXPECT_EQ(called, 2);
}

TEST(ProgressPanel, StrayCallsAreHarmless) {
  ReleaseXPanel();
  EXPECT_EQ(XInstance, 0) << "a release without a create does nothing";
  XProgress(0, 100, 5);  // no panel: only events are processed
  {
    QDialog form;
    CreateXPanel(&form, 50, 50);
  }
  EXPECT_FALSE(XProgressBar) << "the panel went with its form";
  XProgress(0, 100, 5);
  // The form destroyed its panel, but the display still counts as open until this release ends it.
  ReleaseXPanel();
  EXPECT_FALSE(XProcessing);
}

// The Cancel button stops the work at its next report, and only the work under that
// panel: the next panel starts afresh.
TEST(ProgressPanel, CancelStopsTheWorkAtItsNextReport) {
  QDialog form;
  form.resize(500, 363);
  CreateXPanel(&form, 200, XPanelHeight(&form));
  ASSERT_TRUE(XCancelButton);
  EXPECT_EQ(XCancelButton->parentWidget(), XPanel.data());
  EXPECT_LE(XCancelButton->geometry().bottom(), XProgressBar->geometry().top());
  EXPECT_NO_THROW(XProgress(0, 100, 10));
  // The click only records the request; the exception comes from the next XProgress, in the code
  // doing the work.
  XCancelButton->click();
  EXPECT_TRUE(XCancelRequested());
  EXPECT_THROW(XProgress(0, 100, 20), EOperationCancelled);
  EXPECT_EQ(XProgressBar->value(), 10) << "a cancelled report shows nothing more";
  ReleaseXPanel();
  EXPECT_FALSE(XCancelRequested());
  // Were this request remembered, the first report under the next panel would throw.
  CancelXProgress();  // without a panel there is nothing to stop
  CreateXPanel(&form, 200, 100);
  EXPECT_NO_THROW(XProgress(0, 100, 5));
  ReleaseXPanel();
  EXPECT_GE(XPanelHeight(&form), 100);
}

TEST(Geometry, CenterFormAndGetDimensions) {
  QWidget form, reference;
  form.setGeometry(0, 0, 300, 100);
  reference.setGeometry(50, 20, 200, 300);
  CenterForm(&form, &reference);
  // Centring would give (200 - 300) / 2 + 50 = 0, but a form wider than its reference is aligned
  // with the reference's left edge.
  EXPECT_EQ(form.x(), 50);
  EXPECT_EQ(form.y(), (300 - 100) / 2 + 20);

  int32_t w = 0, h = 0;
  TRect r;
  // The points are opposite corners in no particular order; the smaller coordinates become left
  // and top.
  GetDimensions(Point(10, 40), Point(30, 5), w, h, r);
  EXPECT_EQ(r, Rect(10, 5, 30, 40));
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 35);
}

TEST(ExtTrackBar, ReportsMouseDownUpAndChanges) {
  TExtTrackBar bar;
  bar.resize(200, 30);
  bar.SetMin(0);
  bar.SetMax(100);
  std::vector<std::string> seen;
  bar.OnChange = [&](QObject*) { seen.push_back("change"); };
  bar.OnMouseDown = [&](QObject* sender, TMouseButton button, TShiftState, int32_t x, int32_t) {
    EXPECT_EQ(sender, &bar);
    EXPECT_EQ(button, mbLeft);
    seen.push_back("down " + std::to_string(x));
  };
  bar.OnMouseUp = [&](QObject*, TMouseButton, TShiftState, int32_t x, int32_t) {
    seen.push_back("up " + std::to_string(x));
  };
  bar.SetPosition(30);
  testing::SendMouse(&bar, QEvent::MouseButtonPress, QPoint(12, 10));
  testing::SendMouse(&bar, QEvent::MouseButtonRelease, QPoint(12, 10), Qt::LeftButton,
                     Qt::NoButton);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "change");
  // Searched for rather than expected at a fixed place, since the press may also move the bar and
  // add changes.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "down 12"), seen.end());
  EXPECT_EQ(seen.back(), "up 12");
  EXPECT_EQ(std::string(kComponentGroup), "Pelvarine");
}

}  // namespace
}  // namespace trel
