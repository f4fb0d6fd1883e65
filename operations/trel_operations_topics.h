// The entries of the operations table, added by topic.
#pragma once

#include <vector>

#include "operations/trel_operations.h"

namespace trel::ops {

void AddGeometryOperations(std::vector<TOperation>& operations);
void AddEffectOperations(std::vector<TOperation>& operations);
void AddColorOperations(std::vector<TOperation>& operations);

}  // namespace trel::ops
