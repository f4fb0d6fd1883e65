// Memory and file streams, and string lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <trel/platform/classes.h>

namespace trel {
namespace {

namespace fs = std::filesystem;

// Tests streams on scratch files and in memory, and string lists. Each test on this fixture gets a
// folder of its own, made before the body and removed after it. Memory and file streams both pass
// through CheckStreamBasics, which holds the shared contract, while the separate tests cover what
// differs: open modes, error messages, huge offsets and negative positions. List tests that need
// no files use plain TEST.
class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test runs going on at the same time, the test name separates tests
    // within one run, so none sees another's files.
    FDir = fs::temp_directory_path() /
           ("trel_streams_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::string Path(const std::string& name) const { return (FDir / name).string(); }
  // Reads with std::ifstream instead of the library's own streams, so a fault there cannot hide
  // itself. A file that cannot be opened also gives an empty string.
  static std::string Contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path FDir;
};

// Every stream kind must behave the same through the TStream interface.
void CheckStreamBasics(TStream& stream) {
  // The stream must come in empty. Each digit equals its offset, so the text read shows where it
  // came from. The steps build on each other's position and content.
  const char data[] = "0123456789";
  stream.WriteBuffer(data, 10);
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Position(), 10) << "Size keeps the position";

  stream.SetPosition(2);
  char buffer[16] = {};
  stream.ReadBuffer(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  // Reading 3 bytes from position 2 leaves position 5, and 10 - 5 = 5.
  EXPECT_EQ(stream.Remaining(), 5);

  // Overwriting in the middle after a read, then reading on.
  stream.WriteBuffer("ab", 2);
  // "ab" replaced offsets 5 and 6, so only 7, 8 and 9 are left of the 16 bytes asked for.
  EXPECT_EQ(stream.Read(buffer, 16), 3) << "a plain Read stops at the end";
  EXPECT_EQ(std::string(buffer, 3), "789");

  stream.SetPosition(8);
  EXPECT_THROW(stream.ReadBuffer(buffer, 3), EReadError) << "a short read raises";
  try {
    stream.SetPosition(9);
    stream.ReadBuffer(buffer, 2);
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }

  // Seeking beyond the end is allowed; reading there transfers nothing, writing extends.
  EXPECT_EQ(stream.Seek(5, soEnd), 15);
  // The position must stay at 15 here, since the next write puts "Z" there and so makes the size
  // 16.
  EXPECT_EQ(stream.Read(buffer, 1), 0);
  stream.WriteBuffer("Z", 1);
  EXPECT_EQ(stream.Size(), 16);
  stream.SetPosition(0);
  char all[16];
  stream.ReadBuffer(all, 16);
  EXPECT_EQ(std::string(all, 10), "01234ab789");
  EXPECT_EQ(std::string(all + 10, 5), std::string(5, '\0')) << "the gap reads as zeros";
  EXPECT_EQ(all[15], 'Z');

  // The position is 16 after the full read, so the cut to 4 has to pull it back.
  stream.SetSize(4);
  EXPECT_EQ(stream.Size(), 4);
  EXPECT_EQ(stream.Position(), 4) << "a position past the new end moves to it";
  stream.ReadBuffer(buffer, 0);  // nothing asked, nothing raised
  EXPECT_THROW(stream.ReadBuffer(buffer, -1), EReadError);
  EXPECT_THROW(stream.WriteBuffer(buffer, -1), EWriteError);
}

TEST_F(StreamFiles, MemoryStreamBasics) {
  TMemoryStream stream;
  CheckStreamBasics(stream);
  // Relies on CheckStreamBasics ending with the stream cut to 4 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 4), "0123");
}

TEST_F(StreamFiles, FileStreamBasics) {
  TFileStream stream(Path("basics.bin"), fmCreate);
  CheckStreamBasics(stream);
}

TEST_F(StreamFiles, MemoryStreamNegativePositionTransfersNothing) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  // 3 - 10 = -7: a memory stream accepts a position before the start, while a file stream refuses
  // such a seek with -1 and stays where it was.
  EXPECT_EQ(stream.Seek(-10, soCurrent), -7);
  char c;
  EXPECT_EQ(stream.Read(&c, 1), 0);
  EXPECT_EQ(stream.Write(&c, 1), 0);
  EXPECT_THROW(stream.WriteBuffer(&c, 1), EWriteError);
  EXPECT_EQ(stream.Size(), 3);
  EXPECT_THROW(stream.SetSize(-1), EStreamError);
}

TEST_F(StreamFiles, FileStreamModesAndErrors) {
  std::string name = Path("data.bin");
  try {
    TFileStream missing(Path("missing.bin"), fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + Path("missing.bin") + "\"");
  }
  try {
    TFileStream bad(Path("no/such/dir.bin"), fmCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + Path("no/such/dir.bin") + "\"");
  }
  // A plain read-only open of a folder succeeds on POSIX systems, so this refusal cannot be taken
  // for granted.
  EXPECT_THROW(TFileStream(FDir.string(), fmOpenRead), EFOpenError) << "a folder is no file";

  {
    // The inner blocks destroy each stream before the file is opened again or its contents are
    // compared.
    TFileStream out(name, fmCreate);
    out.WriteBuffer("hello world", 11);
  }
  {
    TFileStream in(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(in.Size(), 11);
    EXPECT_THROW(in.WriteBuffer("x", 1), EWriteError) << "read-only stream";
  }
  {
    TFileStream out(name, fmOpenWrite);
    EXPECT_EQ(out.Size(), 11) << "opening for writing keeps the content";
    out.WriteBuffer("J", 1);
  }
  EXPECT_EQ(Contents(name), "Jello world");
  {
    TFileStream out(name, fmOpenReadWrite);
    // 11 - 5 = 6 is the offset of "w"; writing one byte moves on to 7, the position the failed
    // seek must keep.
    out.Seek(-5, soEnd);
    out.WriteBuffer("W", 1);
    EXPECT_EQ(out.Seek(-1, soBeginning), -1) << "a seek before the start fails";
    EXPECT_EQ(out.Position(), 7) << "and leaves the position";
  }
  EXPECT_EQ(Contents(name), "Jello World");
  { TFileStream again(name, fmCreate); }
  EXPECT_EQ(Contents(name), "") << "fmCreate truncates";
}

TEST_F(StreamFiles, FileStreamHandlesOffsetsBeyondFourGigabytes) {
  TFileStream stream(Path("sparse.bin"), fmCreate);
  // Widened before the shift, because 5 << 30 does not fit in a 32-bit int. An offset cut to 32
  // bits would land at 1 GiB instead of 5.
  const int64_t far = int64_t(5) << 30;
  EXPECT_EQ(stream.Seek(far, soBeginning), far);
  stream.WriteBuffer("x", 1);
  EXPECT_EQ(stream.Size(), far + 1);
  stream.SetSize(3);
  EXPECT_EQ(stream.Size(), 3);
}

TEST_F(StreamFiles, CopyFromAndMemoryFiles) {
  TMemoryStream source;
  std::string text(200000, 'q');
  // A single odd byte shows whether a counted copy starts exactly at the source's position.
  text[123456] = '!';
  source.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));

  TMemoryStream whole;
  // The source stands at its end after the write, so copying from the current position would give
  // nothing.
  EXPECT_EQ(whole.CopyFrom(source, 0), 200000) << "count 0 copies all from the start";
  EXPECT_EQ(whole.Bytes(), source.Bytes());

  TMemoryStream part;
  source.SetPosition(123456);
  EXPECT_EQ(part.CopyFrom(source, 1), 1);
  EXPECT_EQ(part.Bytes()[0], '!');
  source.SetPosition(199999);
  EXPECT_THROW(part.CopyFrom(source, 2), EReadError);

  // The source is not at its start here, yet the whole content must reach the file.
  source.SaveToFile(Path("copy.bin"));
  TMemoryStream loaded;
  loaded.LoadFromFile(Path("copy.bin"));
  EXPECT_EQ(loaded.Bytes(), source.Bytes());
  EXPECT_EQ(loaded.Position(), 0);
  EXPECT_THROW(loaded.LoadFromFile(Path("missing.bin")), EFOpenError);
  EXPECT_EQ(loaded.Size(), 200000) << "a failed load keeps the content";
  loaded.Clear();
  EXPECT_EQ(loaded.Size(), 0);
}

TEST(StringList, IndexErrorsNameTheIndex) {
  TStringList list;
  list.Add("a");
  struct Case {
    int32_t index;
    std::function<void()> call;
  } cases[] = {
      {1, [&] { list.Strings(1); }},         {-1, [&] { list.Strings(-1); }},
      {5, [&] { list.SetStrings(5, "x"); }}, {2, [&] { list.Insert(2, "x"); }},
      {1, [&] { list.Delete(1); }},
  };
  // With one entry, index 1 is already out of range for reading and deleting, but Insert would
  // accept it as an append, so its case uses 2.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(c.index) + ")");
    }
  }
  EXPECT_EQ(list.Count(), 1);
}

TEST(StringList, EditingAndLookup) {
  TStringList list;
  EXPECT_EQ(list.Add("Beta"), 0);
  EXPECT_EQ(list.Add("alpha"), 1);
  list.Insert(0, "gamma");
  list.Insert(3, "delta");  // at the end
  list.SetStrings(1, "BETA");
  // The list is gamma, BETA, alpha, delta at this point, so alpha goes.
  list.Delete(2);
  EXPECT_EQ(list.Text(), "gamma\nBETA\ndelta\n");
  EXPECT_EQ(list.IndexOf("beta"), 1) << "letter case ignored";
  EXPECT_EQ(list.IndexOf("alpha"), -1);
  list.Sort();
  EXPECT_EQ(list.Text(), "BETA\ndelta\ngamma\n");
}

// Counts live instances, to see when the list lets an attached object go.
struct TTracked : TObject {
  explicit TTracked(int& live) : FLive(live) { ++FLive; }
  ~TTracked() override { --FLive; }
  int& FLive;
};

TEST(StringList, ObjectsFollowTheirEntries) {
  // Declared before the lists so that it outlives the objects, whose destructors count it down
  // through a reference.
  int live = 0;
  TStringList list;
  list.Sorted = true;
  list.AddObject("b", std::make_shared<TTracked>(live));
  list.Add("c");
  list.AddObject("a", std::make_shared<TTracked>(live));
  EXPECT_EQ(live, 2);
  EXPECT_NE(list.Objects(0), nullptr) << "a sorted insert carries the object along";
  EXPECT_NE(list.Objects(1), nullptr);
  EXPECT_EQ(list.Objects(2), nullptr);
  EXPECT_THROW(list.Objects(3), EListError);

  // Insert raises on a sorted list, so sorting is switched off first.
  list.Sorted = false;
  list.Insert(0, "z");
  list.Sort();
  EXPECT_EQ(list.Text(), "a\nb\nc\nz\n");
  EXPECT_NE(list.Objects(0), nullptr) << "Sort moves objects with their strings";
  EXPECT_EQ(list.Objects(3), nullptr);

  TStringList copy = list;  // copies share the objects
  // The copy still holds the object of "a", so nothing is freed until it is cleared; "b" moves to
  // index 0.
  list.Delete(0);
  EXPECT_EQ(live, 2);
  copy.Clear();
  EXPECT_EQ(live, 1);
  list.SetObjects(0, nullptr);
  EXPECT_EQ(live, 0);
}

TEST(StringList, SortedListKeepsOrderAndIgnoresDuplicates) {
  TStringList list;
  list.Sorted = true;
  for (const char* s : {"pear", "Apple", "fig", "apple", "Zucchini", "banana"}) list.Add(s);
  // Ignoring case puts Zucchini last, where byte order would put it before banana. The later
  // "apple" is dropped and the first spelling stays.
  EXPECT_EQ(list.Text(), "Apple\nbanana\nfig\npear\nZucchini\n");
  EXPECT_EQ(list.Add("FIG"), 2) << "an entry already there gives its index";
  EXPECT_EQ(list.IndexOf("PEAR"), 3);
  EXPECT_THROW(list.Insert(0, "x"), EListError);
  EXPECT_THROW(list.SetStrings(0, "x"), EListError);
}

TEST(StringList, SetTextSplitsEveryLineEnd) {
  struct Case {
    const char* text;
    const char* joined;  // Text() afterwards
    int32_t count;
  } cases[] = {
      {"", "", 0},
      {"one", "one\n", 1},
      {"one\ntwo\n", "one\ntwo\n", 2},
      {"one\r\ntwo\r\n", "one\ntwo\n", 2},
      {"one\rtwo", "one\ntwo\n", 2},
      {"a\n\nb", "a\n\nb\n", 3},
      {"\n", "\n", 1},
      {"a\r\n\r\n", "a\n\n", 2},
  };
  for (const Case& c : cases) {
    TStringList list;
    // Shows that SetText replaces the entries instead of adding to them.
    list.Add("old");
    // A final line end closes the last line without starting another, and "\r\n" counts as one:
    // "a\r\n\r\n" gives "a" and an empty line, so 2.
    list.SetText(c.text);
    EXPECT_EQ(list.Count(), c.count) << c.text;
    EXPECT_EQ(list.Text(), c.joined) << c.text;
  }
}

TEST_F(StreamFiles, StringListFiles) {
  TStringList list;
  list.Add("first");
  // An empty entry in the middle must survive the round trip as a blank line.
  list.Add("");
  list.Add("third");
  list.SaveToFile(Path("list.txt"));
  EXPECT_EQ(Contents(Path("list.txt")), "first\n\nthird\n");
  TStringList loaded;
  loaded.LoadFromFile(Path("list.txt"));
  EXPECT_EQ(loaded.Text(), list.Text());
  EXPECT_THROW(loaded.LoadFromFile(Path("missing.txt")), EFOpenError);
}

}  // namespace
}  // namespace trel
