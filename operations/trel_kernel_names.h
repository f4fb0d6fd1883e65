// The names of the reconstruction kernels, as the resample operation takes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <trel/geometry/trel_RotResize.h>

namespace trel::ops {

/// ("spline", SplineFilter) ... ("mitchell", MitchellFilter), in the order of the
/// resample operation's choices and of the demo's kernel list.
const std::vector<std::pair<std::string, TResampleKernel>>& ResampleKernels();

}  // namespace trel::ops
