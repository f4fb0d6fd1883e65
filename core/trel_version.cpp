// The version of the library as built.
#include <trel/version.h>

namespace trel {

std::string VersionString() {
  return TREL_VERSION_STRING;
}

}  // namespace trel
