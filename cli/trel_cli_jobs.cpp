/*
 * Carries one input through load, transform and save, and turns the outcome into a record. RunJob
 * wraps Process and catches the exceptions it names, so that a failed picture yields an error
 * record instead of ending the batch. Process moves the failing pointer from input to output on
 * the way, which decides the name printed with the message.
 */
#include "cli/trel_cli_jobs.h"

#include <chrono>
#include <new>

#include <trel/colors/trel_colors.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/sysutils.h>
#include "cli/trel_cli_io.h"
#include "cli/trel_cli_text.h"

namespace trel::cli {

namespace {

int64_t Save(TBitmap& image, const TJob& job, const TJobSettings& settings) {
  // Tested before the folders are made, since "-" is no path.
  if (job.Output == "-") return SaveImageToStandardOutput(image, settings.StandardOutputType);
  if (settings.CreateFolders) CreateFoldersFor(job.Output);
  return SaveImageAtomic(image, job.Output);
}

void Process(const TJob& job, const TJobSettings& settings, TProgressBar& bar, TRecord& record,
             const std::string*& failing) {
  // Spray and sand draw from the shared generator: every file starts from the same
  // state, however many files came before it in this process.
  RandSeed = 0;
  TBitmap destination;
  // A global that LoadImage's readers consult, so it is set before the load and again for every
  // job, whatever the previous one left.
  LoadStoredColors = settings.Metadata.KeepProfile;
  int32_t loadedWidth = 0, loadedHeight = 0;
  TImageMetadata loaded;
  {
    // The source is freed once the operation has made the destination: the save then
    // has the memory of a picture more.
    TBitmap source;
    LoadImage(job.Input, source);
    // Copied at once, because this global describes the latest load only.
    loaded = ProcessedImgMetadata;
    loadedWidth = source.Width();
    loadedHeight = source.Height();
    bar.SetLabel(ExtractFileName(job.Input));
    settings.Transform(source, destination, bar.Callback());
  }
  // The picture is loaded and transformed by now; whatever fails from here on is reported under
  // the output's name.
  failing = &job.Output;
  // A named object, not a temporary: it has to stay alive while Save runs below.
  TCarriedForSave carried(
      CarriedMetadata(loaded, settings.Metadata, loadedWidth, loadedHeight, destination));
  record.BytesWritten = Save(destination, job, settings);
  record.Width = destination.Width();
  record.Height = destination.Height();
  record.PixelFormat = GetPixelformatString(destination.PixelFormat());
}

}  // namespace

TRecord RunJob(const TJob& job, const TJobSettings& settings, TProgressBar& bar) {
  auto start = std::chrono::steady_clock::now();
  TRecord record;
  record.Input = job.Input;
  record.Output = job.Output;
  const std::string* failing = &job.Input;
  try {
    Process(job, settings, bar, record, failing);
  } catch (const Exception& e) {
    record.Message = e.Message();
  } catch (const EFileFailed& e) {
    record.Message = e.what();
  } catch (const std::bad_alloc&) {
    record.Message = "out of memory";
  } catch (const std::exception& e) {
    record.Message = e.what();
  }
  if (!record.Message.empty()) {
    record.Status = "error";
    PrintFailure(*failing, record.Message);
    // PrintFailure gets the message unchanged; only the record needs it on one line.
    record.Message = OneLine(record.Message);
  }
  record.Milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return record;
}

TRecord SkippedJob(const TJob& job) {
  TRecord record;
  record.Input = job.Input;
  record.Output = job.Output;
  record.Status = "skipped";
  record.Message = "the output exists";
  return record;
}

}  // namespace trel::cli
