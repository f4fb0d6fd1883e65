// Temporaries that an interrupted run of the tool left in its output folders.
#pragma once

#include <ctime>
#include <set>
#include <string>

namespace trel::cli {

// Whether name has the form of the tool's temporaries: ".<output name>.XXXXXX" with an
// output type the tool writes and six letters or digits.
bool IsTemporaryName(const std::string& name);

// Removes from each folder the regular files with a temporary's name that were last
// written before runStart (a temporary being written now by another run is newer). The
// number removed.
size_t RemoveStaleTemporaries(const std::set<std::string>& folders, const timespec& runStart);

}  // namespace trel::cli
