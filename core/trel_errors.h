/// @file
/// The error switch of the file readers: raise, or collect messages in a list.
#pragma once

#include <string>

#include <trel/export.h>
#include <trel/platform/classes.h>

TREL_API_BEGIN
namespace trel {

/// Messages of readers that found a bad file while TRELRaiseErrors was false.
extern TStringList TRELFileErrorList;
/// True at start: readers raise EGraphicFormat. The library never changes it.
extern bool TRELRaiseErrors;

/// Raises EGraphicFormat(raised) when TRELRaiseErrors is on; otherwise appends listed
/// to TRELFileErrorList and returns. Readers return after it.
void TRELReportError(const std::string& raised, const std::string& listed);
/// TRELReportError with the same text raised and listed.
inline void TRELReportError(const std::string& message) {
  TRELReportError(message, message);
}

}  // namespace trel
TREL_API_END
