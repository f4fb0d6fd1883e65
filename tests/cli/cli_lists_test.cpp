// Batches as scripts run them: names from a list, trees kept below a base folder,
// resumed runs that skip what exists, JSON records and names that need escaping.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <sstream>

#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::FolderNames;
using testing::MakeImage;
using testing::ReadFile;
using testing::RunTool;
using testing::TRunOptions;

// A final newline adds no extra entry and empty text gives none, so the size of the result is the
// number of records; blank lines in between are kept and counted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file below folder, by its path relative to folder, hidden ones included.
std::vector<std::string> TreeFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files.push_back(std::filesystem::relative(entry.path(), folder).string());
  // Directory iteration has no fixed order, so the names are sorted for comparison with literal
  // lists. Folders themselves are not listed: one left empty goes unnoticed.
  std::sort(files.begin(), files.end());
  return files;
}

// Parent folders are made as needed, so tests can name pictures such as "photos/x/y/a.bmp"
// directly.
void MakePicture(const std::string& path, int32_t seed = 0) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  TBitmap image;
  // The seed sets the size as well: 0 gives 6 x 4 and 3 gives 9 x 4. The JSON tests spell out
  // these sizes, so a change here must be carried over to them.
  MakeImage(image, 6 + seed % 5, 4 + seed % 3, seed);
  testing::SaveImage(image, path);
}

// One way of giving a list: Name becomes the suffix of the test's name and so may hold only
// letters, digits and underscores, Nul adds -0, and FromStdin passes "-" in place of the file.
struct TListCase {
  std::string Name;
  std::string List;  // names relative to the test folder
  bool Nul;
  bool FromStdin;
};

// GoogleTest finds this function by its name and argument type and uses it to print the parameter;
// without it a failure would show the struct as raw bytes.
void PrintTo(const TListCase& row, std::ostream* out) {
  *out << row.Name;
}

class ToolFilesFrom : public ::testing::TestWithParam<TListCase> {};

// A list given as a file or on standard input, one name a line or NUL-separated, with
// empty entries and a last name without its separator: every listed file is processed,
// the names on the command line too.
TEST_P(ToolFilesFrom, ProcessesEveryListedName) {
  const TListCase& row = GetParam();
  testing::TempDir dir;
  for (const char* name : {"a.bmp", "b.bmp", "sub/c.bmp", "new\nline.bmp", "d.bmp"})
    MakePicture(dir.File(name));
  std::filesystem::create_directory(dir.File("out"));
  testing::WriteFile(dir.File("list"), row.List);
  TRunOptions options;
  // The names in the lists are relative, so the tool has to run inside the test folder to find
  // them.
  options.WorkDir = dir.Path();
  // d.bmp is in none of the lists; its output shows that names from the command line and from the
  // list are combined.
  std::vector<std::string> args = {"flip", "d.bmp", "-o", "out", "--files-from"};
  args.push_back(row.FromStdin ? "-" : "list");
  if (row.FromStdin) options.StdinFile = dir.File("list");
  if (row.Nul) args.push_back("-0");
  auto run = RunTool(args, options);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::string> expected = {"a.bmp", "b.bmp", "c.bmp", "d.bmp"};
  // A name with a newline in it can only be listed with NUL separators. The line lists leave that
  // picture out, and it must not turn up in the output.
  if (row.Nul) expected.push_back("new\nline.bmp");
  EXPECT_EQ(FolderNames(dir.File("out")), expected);
}

// Strings with NULs need an explicit length, since construction from a plain literal stops at the
// first one. In the last row 13 + 6 + 6 + 9 = 34 ends right after "sub/c.bmp", which leaves the
// last name without a separator.
INSTANTIATE_TEST_SUITE_P(
    Lists, ToolFilesFrom,
    ::testing::Values(TListCase{"lines_in_a_file", "a.bmp\n\nb.bmp\nsub/c.bmp", false, false},
                      TListCase{"lines_on_stdin", "a.bmp\nb.bmp\n\nsub/c.bmp\n", false, true},
                      TListCase{"nul_on_stdin",
                                std::string("a.bmp\0b.bmp\0\0sub/c.bmp\0new\nline.bmp\0", 37), true,
                                true},
                      TListCase{"nul_in_a_file",
                                std::string("new\nline.bmp\0a.bmp\0b.bmp\0sub/c.bmp", 34), true,
                                false}),
    [](const auto& info) { return info.param.Name; });

// Bad lists are refused before any work.
TEST(ToolFilesFromErrors, AreBadUsage) {
  testing::TempDir dir;
  MakePicture(dir.File("a.bmp"));
  std::filesystem::create_directory(dir.File("out"));
  // The overlong name follows a good one, a.bmp. A tool that started work while still reading the
  // list would leave a.bmp in the output folder, which the last check of this test would catch.
  testing::WriteFile(dir.File("long"), "a.bmp\n" + std::string(70000, 'x') + ".bmp\n");
  // A "-" inside a list means standard input just as on the command line, and is refused among the
  // inputs of a batch.
  testing::WriteFile(dir.File("stdin"), "-\n");
  // Each row pairs the arguments with a part of the message expected on standard error, so that a
  // refusal for some other reason does not pass.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"flip", "-o", dir.File("out"), "--files-from", dir.File("missing")}, "missing"},
      {{"flip", "-o", dir.File("out"), "--files-from", dir.File("long")}, "longer than"},
      {{"flip", "-o", dir.File("out"), "--files-from", dir.File("stdin")}, "single input"},
      {{"flip", dir.File("a.bmp"), dir.File("b.bmp"), "--files-from", dir.File("long")},
       "needs -o"},
      {{"flip", "-o", dir.File("out"), dir.File("a.bmp"), "-0"}, "-0 needs --files-from"},
  };
  for (const auto& [args, message] : cases) {
    auto run = RunTool(args);
    EXPECT_EQ(run.ExitCode, 2) << message;
    EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
  }
  EXPECT_TRUE(FolderNames(dir.File("out")).empty());
}

// Reporting subcommands read lists too.
TEST(ToolFilesFromReports, InfoAndStatsReadTheList) {
  testing::TempDir dir;
  MakePicture(dir.File("a.bmp"), 1);
  MakePicture(dir.File("b.bmp"), 2);
  // The length 12 is two names of five characters, each with its NUL.
  testing::WriteFile(dir.File("list"), std::string("a.bmp\0b.bmp\0", 12));
  TRunOptions options;
  options.WorkDir = dir.Path();
  auto listed = RunTool({"info", "--files-from", "list", "-0"}, options);
  auto named = RunTool({"info", "a.bmp", "b.bmp"}, options);
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  // Equal output means the list's order is kept as well as its names.
  EXPECT_EQ(listed.Out, named.Out);
  EXPECT_EQ(Lines(RunTool({"stats", "--files-from", "list", "-0"}, options).Out).size(), 2u);
}

// With --keep-tree the outputs keep their paths below the inputs' common folder (or
// --base); folders are made as needed; only true clashes are refused.
TEST(ToolKeepTree, OutputsKeepTheirRelativePaths) {
  testing::TempDir dir;
  for (const char* name : {"photos/a.bmp", "photos/x/a.bmp", "photos/x/y/a.bmp", "photos/z/b.bmp"})
    MakePicture(dir.File(name));
  std::filesystem::create_directory(dir.File("out"));
  // The common folder is photos. The "." and ".." parts must be resolved before paths are
  // compared: photos/z/../a.bmp is photos/a.bmp and becomes a.png at the top. Three inputs share
  // the name a.bmp, and only their folders keep the outputs apart.
  auto run = RunTool({"flip", "-o", dir.File("out"), "--keep-tree", "--format", "png",
                      dir.File("photos/x/a.bmp"), dir.File("photos/./x/y/a.bmp"),
                      dir.File("photos/z/../a.bmp"), dir.File("photos/z/b.bmp")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(TreeFiles(dir.File("out")),
            (std::vector<std::string>{"a.png", "x/a.png", "x/y/a.png", "z/b.png"}));

  std::filesystem::create_directory(dir.File("out2"));
  // The base lies above photos, so "photos" itself becomes part of the output's path.
  run = RunTool({"flip", "-o", dir.File("out2"), "--keep-tree", "--base", dir.Path(),
                 dir.File("photos/x/a.bmp")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(TreeFiles(dir.File("out2")), std::vector<std::string>{"photos/x/a.bmp"});
}

TEST(ToolKeepTree, ClashesAndInputsOutsideTheBaseAreBadUsage) {
  testing::TempDir dir;
  for (const char* name : {"in/a.bmp", "in/a.tga", "in/x/b.bmp", "other/c.bmp"})
    MakePicture(dir.File(name));
  std::filesystem::create_directory(dir.File("out"));
  // The first row clashes only after the extension is replaced: a.bmp and a.tga both become a.png.
  // The second names one file by two spellings. In the third, other/c.bmp has no path below the
  // base.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--format", "png", dir.File("in/a.bmp"), dir.File("in/x/b.bmp"), dir.File("in/a.tga")},
       "would both write"},
      {{dir.File("in/a.bmp"), dir.File("in/x/../a.bmp")}, "would both write"},
      {{"--base", dir.File("in"), dir.File("in/a.bmp"), dir.File("other/c.bmp")},
       "is not inside the base folder"},
  };
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> args = {"flip", "-o", dir.File("out"), "--keep-tree"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = RunTool(args);
    EXPECT_EQ(run.ExitCode, 2) << message;
    EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
  }
  // Every row holds at least one input that would be fine by itself, so an empty folder shows that
  // the whole batch was checked before anything was written.
  EXPECT_TRUE(FolderNames(dir.File("out")).empty());
  auto run = RunTool({"flip", "-o", dir.File("out"), "--base", dir.Path(), dir.File("in/a.bmp")});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("--base needs --keep-tree"), std::string::npos) << run.Err;
}

// Sets the access time to the same moment. A failed ASSERT leaves only this helper: the calling
// test is marked as failed but runs on.
void SetModificationTime(const std::string& path, time_t when) {
  utimbuf times{when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// A second run with --skip-existing does only what is missing and reports the rest as
// skipped; it removes the tool's temporaries that are older than the run and nothing else.
TEST(ToolSkipExisting, FinishesAnInterruptedBatch) {
  testing::TempDir dir;
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back(
        dir.File("in/sub" + std::to_string(i % 2) + "/p" + std::to_string(i) + ".bmp"));
    MakePicture(inputs.back(), i);
  }
  std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  std::vector<std::string> args = {"mirror", "-o", out, "--keep-tree", "--json"};
  // Stands for the interrupted batch: only p0 and p3 are done, one in each subfolder, so the
  // second run finds work and finished files in both.
  auto first =
      RunTool({"mirror", "-o", out, "--keep-tree", "--base", dir.File("in"), inputs[0], inputs[3]});
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  std::string kept = ReadFile(out + "/sub0/p0.bmp");
  // A temporary's name is a dot, the output's name, another dot and six characters. This one is a
  // minute old, so the run must remove it.
  testing::WriteFile(out + "/sub0/.p2.bmp.Ab12Cd", "stale");
  SetModificationTime(out + "/sub0/.p2.bmp.Ab12Cd", time(nullptr) - 60);
  // The same kind of name, but dated an hour ahead and so newer than the run: it may belong to
  // another run still writing and must stay.
  testing::WriteFile(out + "/sub0/.p2.bmp.Xy34Zw", "another run writes this now");
  SetModificationTime(out + "/sub0/.p2.bmp.Xy34Zw", time(nullptr) + 3600);
  // Old enough to be removed, but its name is not that of a temporary, so age alone must not be
  // the test.
  testing::WriteFile(out + "/sub0/.notes", "not ours");
  SetModificationTime(out + "/sub0/.notes", time(nullptr) - 60);

  args.push_back("--skip-existing");
  args.insert(args.end(), inputs.begin(), inputs.end());
  auto second = RunTool(args);
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  std::vector<std::string> records = Lines(second.Out);
  ASSERT_EQ(records.size(), 4u) << second.Out;
  std::vector<std::string> statuses;
  // "status": with its quotes and colon is 9 characters long, and the 6 after it tell the outcomes
  // apart: "skipped" is cut to "skipp with its opening quote, while "ok" takes in the comma and
  // the next quote.
  for (const std::string& record : records)
    statuses.push_back(record.substr(record.find("\"status\":") + 9, 6));
  EXPECT_EQ(statuses, (std::vector<std::string>{"\"skipp", "\"ok\",\"", "\"ok\",\"", "\"skipp"}));
  EXPECT_EQ(ReadFile(out + "/sub0/p0.bmp"), kept);
  EXPECT_EQ(TreeFiles(out),
            (std::vector<std::string>{"sub0/.notes", "sub0/.p2.bmp.Xy34Zw", "sub0/p0.bmp",
                                      "sub0/p2.bmp", "sub1/p1.bmp", "sub1/p3.bmp"}));
}

// Runs an empty program; any failure counts as no Python, and the test that needs it is skipped.
bool HavePython() {
  return testing::RunProgram({"python3", "-c", "pass"}).ExitCode == 0;
}

// Checks with Python's own parser that every line is one JSON object whose keys come in
// the agreed order, and that the names read back as the original bytes.
std::string CheckWithPython(const std::string& jsonLines, const std::string& expectedInputs) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("records"), jsonLines);
  testing::WriteFile(dir.File("inputs"), expectedInputs);
  const char* script = R"(import json, os, sys
keys = ["input", "output", "status", "message", "width", "height", "pixel_format",
        "bytes_written", "milliseconds"]
inputs = open(sys.argv[2], "rb").read().split(b"\0")[:-1]
lines = open(sys.argv[1], "rb").read().decode("utf-8").splitlines()
assert len(lines) == len(inputs), lines
for line, name in zip(lines, inputs):
    record = json.loads(line)
    assert list(record)[:9] == keys, list(record)
    assert os.fsencode(record["input"]) == name, (record["input"], name)
print("ok")
)";
  auto run =
      testing::RunProgram({"python3", "-c", script, dir.File("records"), dir.File("inputs")});
  // Errors are part of the result, so a failed assertion shows its traceback where the caller
  // expects "ok".
  return run.Out + run.Err;
}

// One record per input as each finishes: the agreed keys in order, null where a value is
// not known, names with control characters and bytes that are not UTF-8 escaped so that
// they read back as they were.
TEST(ToolJson, RecordsForEveryOutcome) {
  testing::TempDir dir;
  MakePicture(dir.File("good.bmp"));
  // One name with every kind of escape: a tab, a quote, a backslash, the control character 0x01,
  // the byte 0xff that is not UTF-8, and a valid two-byte character that must pass unchanged.
  const std::string odd = "tab\tquote\"back\\slash\x01\xff\xc3\xa9.bmp";
  MakePicture(dir.File(odd));
  testing::WriteFile(dir.File("broken.bmp"), "BM not a bitmap");
  std::filesystem::create_directory(dir.File("out"));
  TRunOptions options;
  options.WorkDir = dir.Path();
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    // The output folder is emptied so that the second pass cannot be satisfied by files from the
    // first.
    std::filesystem::remove_all(dir.File("out"));
    std::filesystem::create_directory(dir.File("out"));
    auto run = RunTool({"flip", "-o", "out", "--json", "-j", jobs, "good.bmp", odd, "broken.bmp"},
                       options);
    EXPECT_EQ(run.ExitCode, 1);
    std::vector<std::string> records = Lines(run.Out);
    ASSERT_EQ(records.size(), 3u) << run.Out;
    // With three jobs the records come in the order the files finish. Sorted, they begin with
    // broken, good and tab, which the indexes below rely on.
    std::sort(records.begin(), records.end());
    EXPECT_EQ(
        records[0].rfind(
            R"({"input":"broken.bmp","output":"out/broken.bmp","status":"error","message":")", 0),
        0u)
        << records[0];
    EXPECT_NE(
        records[0].find(
            R"(,"width":null,"height":null,"pixel_format":null,"bytes_written":null,"milliseconds":)"),
        std::string::npos)
        << records[0];
    // bytes_written has to be the size of the file on disk, so it is taken from there.
    std::string goodSize = std::to_string(std::filesystem::file_size(dir.File("out/good.bmp")));
    // The comparison ends before the milliseconds, the one value that changes between runs.
    EXPECT_EQ(records[1].substr(0, records[1].find(",\"milliseconds\":")),
              R"({"input":"good.bmp","output":"out/good.bmp","status":"ok","message":"","width":6,)"
              R"("height":4,"pixel_format":"24 bit","bytes_written":)" +
                  goodSize);
    EXPECT_EQ(
        records[2].rfind(
            "{\"input\":\"tab\\tquote\\\"back\\\\slash\\u0001\\udcff\xc3\xa9.bmp\",\"output\":", 0),
        0u)
        << records[2];
  }
}

TEST(ToolJson, PythonReadsTheNamesBack) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  testing::TempDir dir;
  std::vector<std::string> names = {"plain.bmp", "new\nline.bmp", "\xff\xfe.bmp", "caf\xc3\xa9.bmp",
                                    "ctl\x1f\x7f.bmp"};
  std::string expected;
  for (const auto& name : names) {
    MakePicture(dir.File(name));
    // A file name cannot contain a NUL, so it separates even names with newlines unambiguously.
    expected += name + '\0';
  }
  TRunOptions options;
  options.WorkDir = dir.Path();
  std::vector<std::string> args = {"info", "--json"};
  args.insert(args.end(), names.begin(), names.end());
  auto run = RunTool(args, options);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(CheckWithPython(run.Out, expected), "ok\n");
  EXPECT_NE(run.Out.find(",\"crc32\":\""), std::string::npos) << run.Out;
}

// info and stats give the same facts in JSON as in their tab-separated lines; a failure
// is a record with nulls.
TEST(ToolJson, InfoAndStatsRecords) {
  testing::TempDir dir;
  MakePicture(dir.File("a.bmp"), 3);
  TRunOptions options;
  options.WorkDir = dir.Path();
  auto info = RunTool({"info", "a.bmp"}, options);
  // The checksum is the last field, eight hexadecimal digits, and the length leaves out the
  // newline after it.
  std::string crc = info.Out.substr(info.Out.rfind('\t') + 1, 8);
  auto json = RunTool({"info", "--json", "a.bmp", "missing.bmp"}, options);
  EXPECT_EQ(json.ExitCode, 1);
  std::vector<std::string> records = Lines(json.Out);
  ASSERT_EQ(records.size(), 2u) << json.Out;
  EXPECT_NE(records[0].find(R"("width":9,"height":4,"pixel_format":"24 bit","bytes_written":null)"),
            std::string::npos)
      << records[0];
  // For a picture that was read, a missing profile is false; null, as in the failed record below,
  // means that it is not known.
  EXPECT_NE(
      records[0].find(",\"crc32\":\"" + crc + "\",\"profile\":false,\"exif\":false,\"xmp\":false}"),
      std::string::npos)
      << records[0];
  EXPECT_NE(records[1].find(R"("status":"error")"), std::string::npos) << records[1];
  EXPECT_NE(records[1].find(",\"crc32\":null,\"profile\":null,\"exif\":null,\"xmp\":null}"),
            std::string::npos)
      << records[1];

  auto stats = RunTool({"stats", "--json", "a.bmp"}, options);
  auto tsv = RunTool({"stats", "a.bmp"}, options);
  std::vector<std::string> fields;
  std::istringstream line(tsv.Out);
  for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
  // The fields are the name, count, mean, deviation, minimum and maximum; the newline is still
  // attached to the last.
  ASSERT_EQ(fields.size(), 6u) << tsv.Out;
  while (!fields[5].empty() && fields[5].back() == '\n') fields[5].pop_back();
  // The numbers are compared as text, so both outputs must also format them alike.
  EXPECT_NE(stats.Out.find(",\"count\":" + fields[1] + ",\"mean\":" + fields[2] +
                           ",\"deviation\":" + fields[3] + ",\"minimum\":" + fields[4] +
                           ",\"maximum\":" + fields[5] + "}"),
            std::string::npos)
      << stats.Out << tsv.Out;
}

// Tab-separated lines and messages cannot be forged by a name: tabs, newlines and
// backslashes are escaped, and a library message spanning lines is put on one.
TEST(ToolEscaping, NamesAndMessagesKeepToTheirLines) {
  testing::TempDir dir;
  const std::string odd = "a\tb\nc\\d.bmp";
  MakePicture(dir.File(odd));
  // The 16 bytes are the PNG signature (8), the chunk length 13 (4) and "IHDR" (4). The zeros
  // after them give a width and height of 0, which PNG does not allow, so loading fails after the
  // file is recognised.
  testing::WriteFile(dir.File("bad\n.png"),
                     std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(20, '\0'));
  TRunOptions options;
  options.WorkDir = dir.Path();
  auto run = RunTool({"info", odd, "bad\n.png"}, options);
  EXPECT_EQ(run.ExitCode, 1);
  ASSERT_EQ(Lines(run.Out).size(), 1u) << run.Out;
  // Escaped, the name takes 14 characters, and the 15th is the real tab that ends the field.
  EXPECT_EQ(run.Out.substr(0, 15), "a\\tb\\nc\\\\d.bmp\t");
  ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
  EXPECT_EQ(run.Err.substr(0, 17), "trel: bad\\n.png: ") << run.Err;
  // The separator shows that the library's message had several lines and that they were joined,
  // not cut off.
  EXPECT_NE(run.Err.find("; "), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace trel
