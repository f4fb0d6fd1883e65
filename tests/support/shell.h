// Running the outside tools the tests compare with, through the shell.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trel::testing {

// Whether command ran and succeeded; its output is thrown away.
inline bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What command writes to standard output (and to standard error too, with errors).
inline std::string ShellOutput(const std::string& command, bool errors = false) {
  std::string text;
  if (FILE* pipe = popen((command + (errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r")) {
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, pipe)) > 0;) text.append(block, n);
    pclose(pipe);
  }
  return text;
}

}  // namespace trel::testing
