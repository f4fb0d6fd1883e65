// The demo tests keep the program's settings (recent files) in a folder of their own, so
// that a test run never changes the settings of the user who runs it.
#include <gtest/gtest.h>

#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace trel {
namespace {

class SettingsSandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trel-settings-XXXXXX").string();
    if (!mkdtemp(pattern.data())) FAIL() << "no folder for the settings";
    FFolder = pattern;
    setenv("XDG_CONFIG_HOME", FFolder.c_str(), 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(FFolder));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

 private:
  std::string FFolder;
};

::testing::Environment* const kSettingsSandbox =
    ::testing::AddGlobalTestEnvironment(new SettingsSandbox);

}  // namespace
}  // namespace trel
