// The tool's thread count: a TREL_THREADS it cannot read is refused like a bad --threads,
// and where the system gives fewer threads than asked for (or none), the tool finishes on
// the threads it has and writes the same file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace trel {
namespace {

using testing::RunTool;
using testing::TRunOptions;

TEST(ToolThreadCount, AnUnreadableTRELTHREADSIsAUsageError) {
  testing::TempDir dir;
  TBitmap input;
  testing::MakeImage(input, 20, 10);
  testing::SaveImage(input, dir.File("in.bmp"));
  for (const char* value : {"-1", "abc", "2.5", "4097"}) {
    SCOPED_TRACE(value);
    TRunOptions options;
    options.Env["TREL_THREADS"] = value;
    auto run = RunTool({"flip", dir.File("in.bmp"), dir.File("out.bmp")}, options);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find("TREL_THREADS"), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
  }
}

struct TLimitCase {
  const char* name;
  int64_t processLimit;              // the user's processes and threads
  std::vector<std::string> threads;  // --threads arguments, if any
  const char* environment;           // TREL_THREADS, or null
};

// Each operation that runs on several threads, under a limit that leaves no thread or
// fewer than asked for, as the user "nobody" (whom the limit binds, unlike root).
TEST(ToolThreadCount, FinishesOnTheThreadsTheSystemGives) {
  testing::TempDir dir;
  // The tool running as "nobody" writes its outputs here.
  chmod(dir.Path().c_str(), 0777);
  TBitmap input;
  testing::MakeImage(input, 1500, 1000, 7);
  testing::SaveImage(input, dir.File("in.bmp"));
  const std::vector<std::vector<std::string>> operations = {
      {"filter", "--preset", "blur more"},
      {"resample", "700x500", "--kernel", "lanczos3"},
  };
  const TLimitCase cases[] = {
      {"no thread at all", 0, {}, nullptr},
      {"forty processes, --threads 100", 40, {"--threads", "100"}, nullptr},
      {"forty processes, TREL_THREADS=100", 40, {}, "100"},
  };
  for (size_t op = 0; op < operations.size(); ++op) {
    const std::string expected = dir.File("expected" + std::to_string(op) + ".bmp");
    std::vector<std::string> args = {operations[op][0], dir.File("in.bmp"), expected};
    args.insert(args.end(), operations[op].begin() + 1, operations[op].end());
    args.insert(args.end(), {"--threads", "1"});
    ASSERT_EQ(RunTool(args).ExitCode, 0);
    for (const TLimitCase& limit : cases) {
      SCOPED_TRACE(operations[op][0] + ": " + limit.name);
      const std::string output = dir.File("limited.bmp");
      std::filesystem::remove(output);
      args = {operations[op][0], dir.File("in.bmp"), output};
      args.insert(args.end(), operations[op].begin() + 1, operations[op].end());
      args.insert(args.end(), limit.threads.begin(), limit.threads.end());
      TRunOptions options;
      options.ProcessLimit = limit.processLimit;
      if (limit.environment) options.Env["TREL_THREADS"] = limit.environment;
      EXPECT_TRUE(testing::RunUnprivileged([&] {
        auto run = RunTool(args, options);
        if (run.ExitCode != 0) std::cerr << "exit " << run.ExitCode << ": " << run.Err << "\n";
        return run.ExitCode == 0;
      }));
      EXPECT_EQ(testing::ReadFile(output), testing::ReadFile(expected));
    }
  }
}

}  // namespace
}  // namespace trel
