/*
 * Runs a subcommand over its files, either as a transform that writes pictures or as a report that
 * writes text or JSON records. For a transform, an output folder chooses the batch route and its
 * absence the route with one input and one output. Both check the arguments and set the library's
 * save defaults and thread count before the first job. A batch reads its inputs twice, first to
 * plan and count them, then to hand out jobs one by one. The functions return the exit status, and
 * bad usage leaves as EUsage.
 */
#include "cli/trel_cli_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <new>

#include <trel/formats/trel_avif.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_heif.h>
#include <trel/formats/trel_jxl.h>
#include <trel/formats/trel_tiff.h>
#include <trel/formats/trel_webp.h>
#include <trel/platform/threads.h>
#include "cli/trel_cli_inputs.h"
#include "cli/trel_cli_io.h"
#include "cli/trel_cli_plan.h"
#include "cli/trel_cli_stale.h"
#include "cli/trel_cli_text.h"
#include "cli/trel_cli_workers.h"
#include "operations/trel_operation_parsers.h"

namespace trel::cli {

namespace {

// Threads of each file's operation: --threads, else TREL_THREADS, else all cores for one
// process at a time and one thread for each of several (the two multiply).
// A TREL_THREADS that the library cannot read is refused like a bad --threads, rather than
// silently replaced by the default.
void ApplyThreadCount(const TArgs& args, int32_t workers) {
  const char* environment = std::getenv("TREL_THREADS");
  // An empty TREL_THREADS counts as unset.
  if (args.Has("threads"))
    SetThreadCount(ops::ParseIntegerIn(args.Get("threads"), 0, kMaxThreadCount, "--threads"));
  else if (environment && *environment)
    SetThreadCount(ops::ParseIntegerIn(environment, 0, kMaxThreadCount, "TREL_THREADS"));
  else
    SetThreadCount(workers > 1 ? 1 : 0);
}

int32_t WorkerCount(const TArgs& args, size_t jobs) {
  int32_t count = args.Has("jobs") ? ops::ParseIntegerIn(args.Get("jobs"), 0, 1024, "--jobs") : 1;
  // --jobs 0 means one worker per online processor; sysconf returns -1 on failure, which the
  // maximum turns into 1.
  if (count == 0) count = static_cast<int32_t>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  // No more workers than files, but at least one: --jobs 8 with 3 files gives 3, and with none
  // gives 1.
  return static_cast<int32_t>(
      std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(count), jobs)));
}

TTiffCompression ParseTIFFCompression(const std::string& name) {
  static const std::map<std::string, TTiffCompression> kNames = {
      {"none", tcNone}, {"packbits", tcPackBits}, {"lzw", tcLZW}, {"deflate", tcDeflate}};
  auto found = kNames.find(name);
  if (found == kNames.end())
    throw EUsage("--compression: '" + name + "' is not one of none, packbits, lzw, deflate");
  return found->second;
}

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a link whose target is missing still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::string FormatOption(const TArgs& args) {
  std::string format = args.Get("format");
  return !format.empty() && format[0] == '.' ? format.substr(1) : format;
}

TTransform MakeTransform(const TCommand& command, const TArgs& args,
                         const std::vector<std::string>& extras) {
  TTransform transform = command.Transform(args, extras);
  if (!args.Has("auto-orient")) return transform;
  // The job has just loaded the source, so the processed orientation is its own.
  return [operation = std::move(transform)](TBitmap& source, TBitmap& destination,
                                            const TProgressProc& progress) {
    // The orientation is asked for when the job runs, not when the transform is made, because each
    // file has its own. The source is turned in place first, so the operation sees it upright.
    ApplyImgOrientation(source, LoadedOrientation());
    operation(source, destination, progress);
  };
}

void ApplySaveOptions(const TArgs& args) {
  if (args.Has("quality")) {
    const int32_t quality = ops::ParseIntegerIn(args.Get("quality"), 1, 100, "--quality");
    // These are defaults of the library, not settings of a job, so they must be in place before
    // the first save.
    defJPEGQualityRange = static_cast<TJPEGQualityRange>(quality);
    defWebPQuality = defJXLQuality = defAVIFQuality = defHEIFQuality = quality;
  }
  if (args.Has("lossless")) defWebPLossless = defJXLLossless = true;
  if (args.Has("compression")) defTIFFCompression = ParseTIFFCompression(args.Get("compression"));
}

// IN OUT extras...: "-" reads standard input and writes standard output (--format).
int RunSingle(const TCommand& command, const TArgs& args, TResults& results) {
  const auto& words = args.Positional;
  for (const char* batchOnly : {"jobs", "files-from", "null", "keep-tree", "base"})
    if (args.Has(batchOnly)) throw EUsage("--" + std::string(batchOnly) + " needs -o DIR");
  // Exactly IN, OUT and the command's extras; the indexing below relies on this check.
  if (words.size() != 2 + command.Extras.size())
    throw EUsage("expected IN OUT" + std::string(command.Extras.empty() ? "" : " and more"));
  TJob job{words[0], words[1]};
  TJobSettings settings;
  if (job.Output == "-") {
    if (!args.Has("format")) throw EUsage("output '-' (standard output) needs --format EXT");
    // The picture's bytes and the JSON records would mix in one stream.
    if (results.Json()) throw EUsage("--json and output '-' would both use standard output");
    // FormatOption drops a leading dot and this adds one, so "png" and ".PNG" both become ".png".
    settings.StandardOutputType = "." + LowerCase(FormatOption(args));
    CheckOutputType(settings.StandardOutputType);
  } else {
    if (args.Has("format")) throw EUsage("--format needs -o DIR or the output '-'");
    CheckOutputType(job.Output);
  }
  settings.Transform = MakeTransform(command, args, {words.begin() + 2, words.end()});
  settings.Metadata = MetadataPolicy(args);
  ApplySaveOptions(args);
  ApplyThreadCount(args, 1);
  TProgressBar bar(!args.Has("quiet"));
  // The bar is a local variable, so the pointer to it is cleared again before the function
  // returns.
  SetCurrentBar(&bar);
  bool skip = args.Has("skip-existing") && job.Output != "-" && Exists(job.Output);
  TRecord record = skip ? SkippedJob(job) : RunJob(job, settings, bar);
  bar.Finish();
  SetCurrentBar(nullptr);
  results.Add(record);
  return record.Status == "error" || results.OutputFailed() ? 1 : 0;
}

TOutputNaming BatchNaming(const TArgs& args) {
  TOutputNaming naming;
  naming.Folder = args.Get("output-dir");
  // stat follows links, so a link to a folder is accepted as the output folder.
  struct stat info {};
  if (naming.Folder.empty() || stat(naming.Folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw EUsage("-o: '" + naming.Folder + "' is not a folder");
  if (naming.Folder.back() != '/') naming.Folder += '/';
  naming.Format = FormatOption(args);
  naming.KeepTree = args.Has("keep-tree");
  if (args.Has("base") && !naming.KeepTree) throw EUsage("--base needs --keep-tree");
  if (args.Has("base")) naming.Base = AbsolutePath(args.Get("base"));
  return naming;
}

std::vector<std::string> NamedInputs(const TArgs& args, size_t extras) {
  const auto& words = args.Positional;
  // Without this check, stepping back over the extras would go before the first word.
  if (words.size() < extras) throw EUsage("expected more arguments");
  // The extras are the last words: with one extra, "a.png b.png 5" names two files.
  std::vector<std::string> named(words.begin(), words.end() - static_cast<long>(extras));
  if (named.empty() && !args.Has("files-from")) throw EUsage("no input files");
  if (args.Has("null") && !args.Has("files-from")) throw EUsage("-0 needs --files-from");
  return named;
}

int RunBatch(const TCommand& command, const TArgs& args, TResults& results,
             const timespec& runStart) {
  // The arguments are checked before a long list is read.
  size_t extraCount = command.Extras.size();
  // Comes first because it also proves that there are enough words for the extras taken from the
  // end below.
  std::vector<std::string> named = NamedInputs(args, extraCount);
  TOutputNaming naming = BatchNaming(args);
  TJobSettings settings;
  settings.Transform =
      MakeTransform(command, args,
                    {args.Positional.end() - static_cast<long>(extraCount), args.Positional.end()});
  settings.CreateFolders = naming.KeepTree;
  settings.Metadata = MetadataPolicy(args);
  ApplySaveOptions(args);
  TInputList inputs(std::move(named), args.Get("files-from"), args.Has("null"));
  bool skipExisting = args.Has("skip-existing");
  // The first pass over the inputs. Its count limits the workers and sets the bar's total, so both
  // wait for it.
  TBatchSummary summary = PlanBatch(inputs, naming, skipExisting);
  int32_t workers = WorkerCount(args, summary.Count);
  ApplyThreadCount(args, workers);
  if (skipExisting) {
    size_t removed = RemoveStaleTemporaries(summary.Folders, runStart);
    if (removed > 0 && results.Verbose())
      PrintError("removed " + std::to_string(removed) + " temporaries of an earlier run");
  }
  bool listFailed = false;
  // Starts the second pass, in which the jobs are made from the same names.
  inputs.Rewind();
  // Returns false at the end of the list, or when reading it fails. In the second case listFailed
  // makes the exit status 1 even if every job begun succeeded.
  TNextJob next = [&](TBatchJob& batchJob) {
    std::string name;
    try {
      if (!inputs.Next(name)) return false;
      batchJob.Job = {name, OutputFor(naming, name)};
    } catch (const EUsage& e) {
      // The list changed since it was checked: what was begun is finished.
      PrintError(e.what());
      listFailed = true;
      return false;
    }
    // Looked up when the job is handed out, so an output that has appeared since the plan is
    // skipped too.
    batchJob.Skip = skipExisting && Exists(batchJob.Job.Output);
    return true;
  };
  TProgressBar bar(!args.Has("quiet"));
  SetCurrentBar(&bar);
  bar.SetTotal(static_cast<int64_t>(summary.Count));
  bool ok = workers > 1 ? RunInWorkers(next, settings, workers, results, bar)
                        : RunInProcess(next, settings, results, bar);
  bar.Finish();
  SetCurrentBar(nullptr);
  // Status 0 needs all three: the jobs succeeded, the list was read to its end and the results
  // could be written.
  return ok && !listFailed && !results.OutputFailed() ? 0 : 1;
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

int RunTransformCommand(const TCommand& command, const TArgs& args) {
  // Taken before anything else, so it is earlier than whatever this run writes.
  timespec runStart = Now();
  TResults results(args.Has("json"), args.Has("verbose"));
  if (!args.Has("output-dir")) return RunSingle(command, args, results);
  return RunBatch(command, args, results, runStart);
}

int RunReportCommand(const TCommand& command, const TArgs& args) {
  if (command.SingleInput && (args.Positional.size() != 1 || args.Has("files-from")))
    throw EUsage("expected one input");
  TInputList inputs(NamedInputs(args, 0), args.Get("files-from"), args.Has("null"));
  ApplyThreadCount(args, 1);
  // Made once for all inputs, before the first of them is read.
  TReport report = command.Report(args);
  TResults results(args.Has("json"), args.Has("verbose"));
  bool failed = false;
  for (std::string path; inputs.Next(path);) {
    auto start = std::chrono::steady_clock::now();
    TReportOutput output;
    // Set here for the failure case: if report throws, the assignment below never happens and the
    // record still names its file. On success the whole output is replaced, so report has to fill
    // in Input itself.
    output.Record.Input = path;
    try {
      output = report(path);
    } catch (const Exception& e) {
      output.Record.Message = e.Message();
    } catch (const EFileFailed& e) {
      output.Record.Message = e.what();
    } catch (const std::bad_alloc&) {
      output.Record.Message = "out of memory";
    }
    output.Record.Milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // An empty message means success, so a report can also fail a file by returning a message
    // without throwing.
    if (!output.Record.Message.empty()) {
      failed = true;
      PrintFailure(path, output.Record.Message);
      output.Record.Status = "error";
      output.Record.Message = OneLine(output.Record.Message);
      // The command's own keys are filled with null, so that failed records still carry them.
      for (const std::string& key : command.RecordKeys)
        output.Record.Extra.emplace_back(key, "null");
    }
    if (!results.Json()) results.WriteOut(output.Text);
    results.Add(output.Record);
  }
  return failed || results.OutputFailed() ? 1 : 0;
}

}  // namespace trel::cli
