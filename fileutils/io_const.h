/// @file
/// Texts and fixed names shared by the file utilities: the questions of the confirmation
/// prompts and the temporary names of the file swap.
#pragma once

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// @name Questions of the confirmation prompts
/// %s is the file name.
///@{
constexpr const char* SIoOverwrite = "%s already exists, try to overwrite ?";  ///< copy, move
constexpr const char* SIoReadOnlyMove = "%s is read-only, try to move ?";      ///< move
constexpr const char* SIoReadOnlyDelete = "%s is read-only, try to delete ?";  ///< delete
constexpr const char* SIoReadOnlyRename = "%s is read-only, try to rename ?";  ///< rename
constexpr const char* SIoDelete = "Delete %s ?";                               ///< delete
///@}

/// @name Names of the file swap's temporaries
/// Temporary copies made in the current directory while two files swap contents.
///@{
constexpr const char* SIoSwapTemp1 = "~tmp1.tmp";  ///< the copy of the first file
constexpr const char* SIoSwapTemp2 = "~tmp2.tmp";  ///< the copy of the second file
///@}

}  // namespace trel
TREL_API_END
