// What `trel --version` prints.
#pragma once

#include <string>

namespace trel::cli {

// "trel X.Y.Z" and one line for each library the tool uses, with its version.
std::string VersionText();

}  // namespace trel::cli
