// Statistics, histograms and colour planes give the same values on any number of threads
// as on one.
#include <gtest/gtest.h>

#include <trel/colors/trel_colors.h>
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::NoisyPhoto;
using testing::PixelBytes;
using testing::ThreadCountScope;

// Takes the measurements of a noisy 900 by 700 photo on one thread, repeats them on 2, 5 and 16,
// and demands equal results. The inner lambda flattens the statistics, histogram and planes of one
// TColorPlane into a vector of doubles; the outer one collects these vectors and adds an 8 bit
// histogram and the outputs of the single-plane functions. Equality is exact, without a tolerance,
// so a sum whose rounding depended on how the work was split would fail.
TEST(ColorsThreads, StatisticsHistogramsAndPlanes) {
  ThreadCountScope scope;
  TBitmap photo, grey;
  NoisyPhoto(photo, 900, 700, 3);
  grey.Assign(photo);
  grey.SetPixelFormat(pf8bit);
  auto measure = [&](TColorPlane plane) {
    std::vector<double> values;
    TDescriptiveStatistics statistics;
    GetBitmapStatistics(photo, plane, statistics);
    values = {double(statistics.Count()), statistics.MeanValue(), statistics.StandardDeviation(),
              statistics.Minimum(), statistics.Maximum()};
    THistogram histogram;
    GetHistogram(photo, plane, histogram);
    values.insert(values.end(), histogram.begin(), histogram.end());
    TBitmap plain, colored;
    plain.Assign(photo);
    colored.Assign(photo);
    GetImagePlane(plane, false, photo, plain);
    GetImagePlane(plane, true, photo, colored);
    for (TBitmap* b : {&plain, &colored})
      for (uint8_t v : PixelBytes(*b)) values.push_back(v);
    return values;
  };
  auto everything = [&] {
    std::vector<std::vector<double>> all;
    // Relies on the enumerators from cpRGB to cpIntensity being consecutive; cp8bit is measured
    // below on the pf8bit copy.
    for (int plane = cpRGB; plane <= cpIntensity; ++plane)
      all.push_back(measure(static_cast<TColorPlane>(plane)));
    THistogram histogram;
    GetHistogram(grey, cp8bit, histogram);
    all.emplace_back(histogram.begin(), histogram.end());
    using TPlaneFn = void (*)(TBitmap&, TBitmap&);
    for (TPlaneFn fn : {GetRedPlane, GetGreenPlane, GetBluePlane, GetHuePlane, GetSatPlane,
                        GetValPlane, GetLigPlane}) {
      TBitmap out, inPlace;
      inPlace.Assign(photo);
      fn(photo, out);
      // Source and destination are one bitmap here, so no thread may read a pixel that another has
      // already overwritten.
      fn(inPlace, inPlace);
      for (TBitmap* b : {&out, &inPlace}) {
        const std::vector<uint8_t> bytes = PixelBytes(*b);
        all.emplace_back(bytes.begin(), bytes.end());
      }
    }
    return all;
  };
  SetThreadCount(1);
  const auto sequential = everything();
  for (int32_t threads : {2, 5, 16}) {
    SetThreadCount(threads);
    EXPECT_TRUE(everything() == sequential) << threads << " threads";
  }
}

}  // namespace
}  // namespace trel
