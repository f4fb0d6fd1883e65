// Turns the readers' error switch to collecting for one scope, with an empty list.
#pragma once

#include <trel/core/trel_errors.h>

namespace trel::testing {

struct CollectErrors {
  CollectErrors() {
    TRELRaiseErrors = false;
    TRELFileErrorList.Clear();
  }
  ~CollectErrors() {
    TRELRaiseErrors = true;
    TRELFileErrorList.Clear();
  }
  CollectErrors(const CollectErrors&) = delete;
  CollectErrors& operator=(const CollectErrors&) = delete;
};

}  // namespace trel::testing
