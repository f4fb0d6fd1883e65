// Texts and fixed names shared by the file utilities: the questions of the confirmation
// prompts and the temporary names of the file swap.
#pragma once

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

// %s is the file name.
constexpr const char* SIoOverwrite = "%s already exists, try to overwrite ?";
constexpr const char* SIoReadOnlyMove = "%s is read-only, try to move ?";
constexpr const char* SIoReadOnlyDelete = "%s is read-only, try to delete ?";
constexpr const char* SIoReadOnlyRename = "%s is read-only, try to rename ?";
constexpr const char* SIoDelete = "Delete %s ?";

// Temporary copies made in the current directory while two files swap contents.
constexpr const char* SIoSwapTemp1 = "~tmp1.tmp";
constexpr const char* SIoSwapTemp2 = "~tmp2.tmp";

}  // namespace trel
TREL_API_END
