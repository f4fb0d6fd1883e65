// The progress panel as the callback of an operation that runs on several threads: every
// report arrives on the GUI thread, in order, while the events keep being processed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QThread>
#include <QTimer>

#include <trel/components/vcl_tools.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/platform/threads.h>
#include "support/qt_app.h"

namespace trel {
namespace {

TEST(ProgressPanel, ReportsOfAParallelOperationArriveOnTheGuiThreadWithEventsProcessed) {
  const int32_t saved = ThreadCount();
  SetThreadCount(8);
  QDialog form;
  form.resize(400, 300);
  CreateXPanel(&form, 200, 100);
  TBitmap source, destination;
  source.SetPixelFormat(pf24bit);
  source.SetSize(1200, 900);
  int timerShots = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++timerShots; });
  timer.start(0);
  bool otherThread = false;
  std::vector<int32_t> values;
  Resample(source, destination, 700, 500, Lanczos3Filter, 3.0f,
           [&](int32_t low, int32_t high, int32_t position) {
             if (QThread::currentThread() != form.thread()) otherThread = true;
             values.push_back(position);
             XProgress(low, high, position);
           });
  timer.stop();
  ReleaseXPanel();
  SetThreadCount(saved);
  EXPECT_FALSE(otherThread);
  EXPECT_GT(timerShots, 0) << "events were processed during the operation";
  // Four stages, each rising from 0 towards 100: three falls back to 0.
  ASSERT_EQ(values.size(), size_t{700 + 900 + 500 + 700});
  int falls = 0;
  for (size_t i = 1; i < values.size(); ++i)
    if (values[i] < values[i - 1]) {
      ++falls;
      EXPECT_EQ(values[i], 0) << i;
    }
  EXPECT_EQ(falls, 3);
}

}  // namespace
}  // namespace trel
