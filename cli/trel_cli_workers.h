// Running the jobs of a batch: one after the other in this process, or in worker
// processes, several at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "cli/trel_cli_jobs.h"
#include "cli/trel_cli_results.h"

namespace trel::cli {

// A job of the batch, and whether it is left out because its output exists.
struct TBatchJob {
  TJob Job;
  bool Skip = false;
};

// The next job into job; false after the last.
using TNextJob = std::function<bool(TBatchJob& job)>;

// Both record every job in results and show the batch on bar; true when no job failed.
bool RunInProcess(const TNextJob& next, const TJobSettings& settings, TResults& results,
                  TProgressBar& bar);
// Up to workers processes, each taking one job after another (one that dies is replaced;
// its job failed). A worker ends when this process dies, and renames nothing into place
// once it is gone.
bool RunInWorkers(const TNextJob& next, const TJobSettings& settings, int32_t workers,
                  TResults& results, TProgressBar& bar);

}  // namespace trel::cli
