/// @file
/// The error switch of the file readers: raise, or collect messages in a list.
#pragma once

#include <string>

#include <trel/export.h>
#include <trel/platform/classes.h>

TREL_API_BEGIN
namespace trel {

// Both are per thread: a reader consults the switch and list of the thread that calls it,
// and every thread starts with the switch on and an empty list, so that threads loading
// files at once never see each other's messages.

/// Messages of readers that found a bad file while TRELRaiseErrors was false.
extern thread_local TStringList TRELFileErrorList;
/// True at start: readers raise EGraphicFormat. The library never changes it.
extern thread_local bool TRELRaiseErrors;

/// Raises EGraphicFormat(raised) when TRELRaiseErrors is on; otherwise appends listed
/// to TRELFileErrorList and returns. Readers return after it.
void TRELReportError(const std::string& raised, const std::string& listed);
/// TRELReportError with the same text raised and listed.
inline void TRELReportError(const std::string& message) {
  TRELReportError(message, message);
}

}  // namespace trel
TREL_API_END
