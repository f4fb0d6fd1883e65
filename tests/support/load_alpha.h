// Loads with alpha for the lifetime of a scope, and back to what it was afterwards.
#pragma once

#include <trel/formats/trel_files.h>

namespace trel {

class TScopedLoadAlpha {
 public:
  explicit TScopedLoadAlpha(bool on = true) : FWas(LoadAlphaChannel) { LoadAlphaChannel = on; }
  ~TScopedLoadAlpha() { LoadAlphaChannel = FWas; }
  TScopedLoadAlpha(const TScopedLoadAlpha&) = delete;
  TScopedLoadAlpha& operator=(const TScopedLoadAlpha&) = delete;

 private:
  const bool FWas;
};

}  // namespace trel
