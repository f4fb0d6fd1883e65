/// @file
/// Threads of the heavy operations: a process-wide thread count and one way of running
/// the bands of an operation on several threads with results and progress as on one.
///
/// Any number of application threads may run operations at once (on different bitmaps).
/// The thread count is per process; the runs of all calling threads share one set of
/// helper threads, so that two threads that each ask for every core do not start twice as
/// many threads as there are cores: a run that finds every helper busy runs on its calling
/// thread alone. Helpers are made when a run first needs them and kept, whatever the thread
/// count later becomes; an idle helper sleeps a tenth of a millisecond after its last band
/// (at once with OMP_WAIT_POLICY=passive, after 200 ms with active). Where the system
/// refuses a new thread, a run goes on with the threads it has (at worst only the calling
/// thread); it never ends the process. A child made by fork() runs operations on threads
/// of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// The largest thread count.
constexpr int32_t kMaxThreadCount = 4096;

/// Threads an operation may use: 0 is one per core (the default), 1 the sequential path.
/// Negative values count as 0, values above kMaxThreadCount as kMaxThreadCount. Per
/// process. The environment variable TREL_THREADS sets the value at start-up when
/// ParseThreadCount accepts it (else the default stays).
void SetThreadCount(int32_t count);
/// The count last set (0: one per core), as SetThreadCount or TREL_THREADS gave it.
int32_t ThreadCount();
/// The threads an operation may use now: at least 1. Concurrent runs share them.
int32_t ActiveThreadCount();
/// Reads a thread count written as decimal digits only, 0..kMaxThreadCount; false (count
/// untouched) for anything else ("-1", "abc", "2.5", "").
bool ParseThreadCount(const std::string& text, int32_t& count);

/// Items begin .. end - 1 of one band.
using TBandBody = std::function<void(int64_t begin, int64_t end)>;
/// Called with each item number, in order, on the calling thread.
using TItemReport = std::function<void(int64_t item)>;

/// Items per band when one item costs itemWork units (about one multiply-add or one byte
/// copied each): enough for a band to be worth a thread, rounded up to a multiple of
/// multiple. Depends on the sizes only.
int64_t BandFor(int64_t itemWork, int64_t multiple = 1);

/// Number of bands of band items that cover count items (the last band may be shorter).
int64_t BandCount(int64_t count, int64_t band);

/// Runs body over items 0 .. count - 1 cut into bands of band items. The bands depend on
/// count and band only, never on the thread count, so a body that writes only its own
/// items (or its own band's partial result) gives the same bytes on any number of threads.
/// report, when given, is called on the calling thread for every item in order: before the
/// item's band on one thread, after the band and every band before it on several. The
/// first exception of a band (in band order) or of report stops the bands not yet begun and
/// is rethrown on the calling thread once every running band has returned.
void ParallelBands(int64_t count, int64_t band, const TBandBody& body,
                   const TItemReport& report = {});

}  // namespace trel
TREL_API_END
