// How the operations that work on colour keep the alpha of a picture that has it.
#pragma once

#include "operations/trel_operations.h"

namespace trel::ops {

// The work on the straight colour of a picture with alpha, with the alpha kept (Kept) or
// given the same work (Moved); a picture without alpha goes to the work as it is. Work
// that draws from the random generator draws the same numbers for the alpha as for the
// colour.
TRun KeepingAlpha(TRun run, TAlphaUse use);

}  // namespace trel::ops
