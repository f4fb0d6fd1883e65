// One QApplication for a whole test program (offscreen platform).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace trel::testing {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "trel-tests";
    static char* argv[] = {name, nullptr};
    FApp = new QApplication(argc, argv);
  }
  void TearDown() override { delete FApp; }

 private:
  QApplication* FApp = nullptr;
};

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Sends a mouse event of the given type to a widget at a point of its own.
inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint at,
                      Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons held = Qt::LeftButton) {
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Where a test keeps its screenshots: a folder "screenshots" beside the test program, in
// the build tree, wherever the test is started from.
inline std::string ScreenshotPath(const std::string& name) {
  std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots";
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

}  // namespace trel::testing
