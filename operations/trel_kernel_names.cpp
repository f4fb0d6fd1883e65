/*
 * Pairs each kernel's name with its filter in one table, built on the first call and then shared
 * by reference with all callers.
 */
#include "operations/trel_kernel_names.h"

namespace trel::ops {

const std::vector<std::pair<std::string, TResampleKernel>>& ResampleKernels() {
  static const std::vector<std::pair<std::string, TResampleKernel>> kernels = {
      {"spline", SplineFilter},     {"bell", BellFilter},       {"triangle", TriangleFilter},
      {"box", BoxFilter},           {"hermite", HermiteFilter}, {"lanczos3", Lanczos3Filter},
      {"mitchell", MitchellFilter},
  };
  return kernels;
}

}  // namespace trel::ops
