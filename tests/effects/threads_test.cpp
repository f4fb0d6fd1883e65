// Every parallel effect gives the same pixels and progress on any number of threads as on
// one; the effects that follow the shared random generator or a running counter give the
// same too, because they stay sequential.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include <trel/platform/sysutils.h>
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::ExpectSameForEveryThreadCount;
using testing::NoisyPhoto;
using testing::TRunOperation;

// Keeps one noisy photo as the fixed starting point and hands each operation a new copy of it, so
// that runs with different thread counts differ in nothing but the count. The separate-destination
// and in-place forms share the same input bitmap.
class EffectsThreads : public ::testing::Test {
 protected:
  void SetUp() override { NoisyPhoto(FPhoto, 640, 400, 11); }
  // Has to be called inside the callback, once per run: an in-place operation leaves its result in
  // FInput, and the next run would otherwise start from that.
  TBitmap& Fresh() {
    FInput.Assign(FPhoto);
    return FInput;
  }
  // The operation into a separate destination and in place.
  void ExpectSame(const std::string& name,
                  const std::function<void(TBitmap&, TBitmap&, const TProgressProc&)>& op) {
    ExpectSameForEveryThreadCount(name, [&](const TProgressProc& progress) -> TBitmap& {
      op(Fresh(), FOutput, progress);
      return FOutput;
    });
    // Fresh returns FInput itself, so source and destination are the same object here and the
    // operation must cope with overwriting what it reads.
    ExpectSameForEveryThreadCount(name + " in place",
                                  [&](const TProgressProc& progress) -> TBitmap& {
                                    op(Fresh(), FInput, progress);
                                    return FInput;
                                  });
  }
  // FPhoto must stay as SetUp made it, since Fresh copies from it for each run; FInput and FOutput
  // are scratch and are overwritten again and again.
  TBitmap FPhoto, FInput, FOutput;
};

TEST_F(EffectsThreads, EveryPresetInEveryColourSpaceAndSize) {
  // Each preset runs in five combinations: sizes 1 to 3 in csRGB, and size 1 alone in csHSV and
  // csHSL. These go to a separate destination only.
  for (size_t i = 0; i < DefaultFilters.size(); ++i)
    for (uint8_t space : {uint8_t{csRGB}, uint8_t{csHSV}, uint8_t{csHSL}}) {
      // The sizes only on the RGB space, to keep the run short.
      for (uint8_t size = 1; size <= (space == csRGB ? 3 : 1); ++size)
        ExpectSameForEveryThreadCount(FilterName(DefaultFilters[i]) + " space " +
                                          std::to_string(space) + " size " + std::to_string(size),
                                      [&](const TProgressProc& progress) -> TBitmap& {
                                        ApplyFilter(Fresh(), FOutput, DefaultFilters[i], size,
                                                    space, true, false, true, progress);
                                        return FOutput;
                                      });
    }
}

TEST_F(EffectsThreads, RankFiltersMultipassAndCombining) {
  for (uint8_t mode = 0; mode <= 2; ++mode)
    for (int32_t size : {3, 7})
      ExpectSame("static " + std::to_string(mode) + " size " + std::to_string(size),
                 [&](TBitmap& in, TBitmap& out, const TProgressProc& progress) {
                   ApplyStaticFilter(in, out, mode, size, true, true, false, progress);
                 });
  TMultipassFilter multipass;
  multipass.Kind = 2;
  // Picks presets 1, 4, 7 and 10, so the four passes use different filters.
  for (int k = 0; k < 4; ++k) multipass.Filters[k] = FilterReference(3 * k + 1);
  multipass.Functions[0] = 1, multipass.Functions[1] = 7, multipass.Functions[2] = 10;
  ExpectSame("multipass", [&](TBitmap& in, TBitmap& out, const TProgressProc& progress) {
    ApplyMultipassFilter(in, out, multipass, 4, csRGB, true, true, true, progress);
  });
  for (uint8_t code = 1; code <= 10; ++code)
    ExpectSame("combine " + std::to_string(code),
               [&](TBitmap& in, TBitmap& out, const TProgressProc& progress) {
                 // The second source is the photo itself, which the call must leave alone because
                 // later runs copy from it. Both sources therefore start with equal pixels.
                 CombineBitmaps(in, FPhoto, out, code, progress);
               });
}

TEST_F(EffectsThreads, ColourAdjustmentsAndPixelEffects) {
  using TOp = std::function<void(TBitmap&, TBitmap&, const TProgressProc&)>;
  // Each entry fixes its own parameters, so the thread count is the only thing that varies between
  // runs of one operation. A new effect joins both forms of the check by being added here.
  const std::pair<const char*, TOp> ops[] = {
      {"brightness",
       [](TBitmap& i, TBitmap& o, const TProgressProc& p) {
         AdjustBrightness(i, o, 40, true, false, true, p);
       }},
      {"contrast", [](TBitmap& i, TBitmap& o,
                      const TProgressProc& p) { AdjustContrast(i, o, 90, true, true, false, p); }},
      {"hsl",
       [](TBitmap& i, TBitmap& o, const TProgressProc& p) { AdjustHSL(i, o, 100, -20, 15, p); }},
      {"rgb",
       [](TBitmap& i, TBitmap& o, const TProgressProc& p) { AdjustRGB(i, o, 30, -40, 7, p); }},
      {"gamma", [](TBitmap& i, TBitmap& o, const TProgressProc& p) { AdjustGamma(i, o, 1.7, p); }},
      {"negative", [](TBitmap& i, TBitmap& o, const TProgressProc& p) { NegativeBitmap(i, o, p); }},
      {"solarize",
       [](TBitmap& i, TBitmap& o, const TProgressProc& p) { SolarizeBitmap(i, o, 99, p); }},
      {"grayscale",
       [](TBitmap& i, TBitmap& o, const TProgressProc& p) { GrayscaleBitmap(i, o, p); }},
      {"circle", [](TBitmap& i, TBitmap& o, const TProgressProc& p) { CircleAround(i, o, 40, p); }},
      {"fisheye", [](TBitmap& i, TBitmap& o, const TProgressProc& p) { FishEye(i, o, 0.7L, p); }},
      {"spray",
       [](TBitmap& i, TBitmap& o, const TProgressProc& p) {
         // Seeding belongs inside the operation, because each run moves the generator on; seeded
         // once outside, the second run would draw other numbers and differ even with correct
         // code.
         RandSeed = 5;
         SprayBitmap(i, o, 9, p);
       }},
      {"sand",
       [](TBitmap& i, TBitmap& o, const TProgressProc& p) {
         // Set again for the same reason as in spray, since sand also takes its noise from
         // RandSeed.
         RandSeed = 6;
         SandBitmap(i, o, 40, false, p);
       }},
      {"sinus", [](TBitmap& i, TBitmap& o,
                   const TProgressProc& p) { SinusBitmap(i, o, 5, 7, 9, 11, 3, 4, true, p); }},
  };
  for (const auto& [name, op] : ops) ExpectSame(name, op);
}

// A chain of effects with the random generator and the scrambling, each thread on a
// picture of its own: every thread's pixels are those of the chain run alone, since each
// thread draws from a random state of its own.
std::vector<uint8_t> EffectChain(const TBitmap& photo, int32_t seed) {
  // All working bitmaps are local, so chains running at the same time share only the photo, which
  // they just read.
  TBitmap input, filtered, adjusted, sprayed, scrambled;
  input.Assign(photo);
  ApplyFilter(input, filtered, DefaultFilters[3], 0, csHSV, true, true, true, {});
  AdjustHSL(filtered, adjusted, 20, -10, 5, {});
  // Must run on the same thread as the spray below, since the state belongs to the thread that
  // sets it. The seed also goes to the scrambling, so a mix-up between threads would show in the
  // bytes.
  RandSeed = static_cast<uint32_t>(seed);
  SprayBitmap(adjusted, sprayed, 7, {});
  EncryptBitmap(sprayed, scrambled, seed);
  return testing::PixelBytes(scrambled);
}

TEST_F(EffectsThreads, ApplicationThreadsGiveThePixelsOfOneThread) {
  testing::ThreadCountScope scope;
  for (int32_t threads : {0, 1}) {
    SetThreadCount(threads);
    constexpr int kApplicationThreads = 6;
    // The results are given their full size before any worker starts, so each worker assigns to
    // its own element and the outer vector never reallocates under them.
    std::vector<std::vector<uint8_t>> alone, together(kApplicationThreads);
    // The expected bytes are made one after another on the test's own thread, with seeds 100 to
    // 105, before any worker exists.
    for (int t = 0; t < kApplicationThreads; ++t) alone.push_back(EffectChain(FPhoto, 100 + t));
    std::vector<std::thread> workers;
    for (int t = 0; t < kApplicationThreads; ++t)
      workers.emplace_back([&, t] { together[t] = EffectChain(FPhoto, 100 + t); });
    // All workers must be joined before their results are read, and before the vectors they hold
    // by reference go out of scope; destroying a thread that is still joinable would end the
    // program.
    for (std::thread& worker : workers) worker.join();
    // Comparing inside EXPECT_TRUE keeps a failure to one short line instead of printing the
    // contents of two pixel buffers.
    for (int t = 0; t < kApplicationThreads; ++t)
      EXPECT_TRUE(together[t] == alone[t]) << "thread " << t << " with thread count " << threads;
  }
}

}  // namespace
}  // namespace trel
