// A temporary directory per test, made with mkdtemp under /tmp and removed afterwards,
// plus a scripted answerer for the message dialogs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <trel/platform/dialogs.h>

namespace trel {

class TempDir {
 public:
  TempDir() {
    char templ[] = "/tmp/trel_fileutils_XXXXXX";
    char* made = mkdtemp(templ);
    if (!made) throw std::runtime_error("mkdtemp failed");
    FRoot = made;
  }
  ~TempDir() {
    std::error_code ec;
    // Make everything writable again so that read-only fixtures do not block removal.
    for (auto it = std::filesystem::recursive_directory_iterator(FRoot, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(FRoot, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Root() const { return FRoot; }
  std::string Path(const std::string& relative) const { return FRoot + "/" + relative; }
  // Writes a file (making its folders) and returns its full name.
  std::string Write(const std::string& relative, const std::string& data = "") const {
    std::string name = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << data;
    return name;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(Path(relative)));
  }

 private:
  std::string FRoot;
};

// Restores the current directory, which listings change.
class CwdGuard {
 public:
  CwdGuard() : FSaved(std::filesystem::current_path()) {}
  ~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(FSaved, ec);
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::filesystem::path FSaved;
};

// Makes a file read-only (no write permission for anyone).
inline void MakeReadOnly(const std::string& name) {
  chmod(name.c_str(), 0444);
}
inline bool IsReadOnly(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// Answers message dialogs from a script and records every question; a question past the
// end of the script fails the test and answers No.
struct TQuestion {
  std::string Message;
  TMsgDlgType Type;
  TMsgDlgButtons Buttons;
};

class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(std::vector<int32_t> answers = {})
      : FAnswers(answers.begin(), answers.end()) {
    FPrevious = SetMessageDlgHandler(
        [this](const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int32_t) {
          Asked.push_back({msg, type, buttons});
          if (FAnswers.empty()) {
            ADD_FAILURE() << "unexpected question: " << msg;
            return mrNo;
          }
          int32_t a = FAnswers.front();
          FAnswers.pop_front();
          return a;
        });
  }
  ~ScriptedDialogs() {
    SetMessageDlgHandler(FPrevious);
    EXPECT_TRUE(FAnswers.empty()) << FAnswers.size() << " scripted answers unused";
  }
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  std::vector<TQuestion> Asked;

 private:
  std::deque<int32_t> FAnswers;
  TMessageDlgHandler FPrevious;
};

}  // namespace trel
