// The readers' error switch and the list of collected messages.
#include <trel/core/trel_errors.h>

#include <trel/core/trel_basedef.h>

namespace trel {

thread_local TStringList TRELFileErrorList;
thread_local bool TRELRaiseErrors = true;

void TRELReportError(const std::string& raised, const std::string& listed) {
  if (TRELRaiseErrors) throw EGraphicFormat(raised);
  TRELFileErrorList.Add(listed);
}

}  // namespace trel
