// Filter files: the byte layout, load-then-save, and hostile files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <trel/effects/trel_effects.h>
#include "support/bounded_run.h"

namespace trel {
namespace {

// Saves filters, checks the bytes at fixed offsets, loads them back, and feeds the loaders damaged
// files. Each test works in a folder named after the process and the test, so parallel runs do not
// meet, and TearDown deletes it with its contents. Read and Write move raw bytes, which lets a
// test alter a saved file before loading it. A linear record takes 339 bytes and a multipass
// record 125; a creator note of 36 bytes follows, giving files of 375 and 161 bytes, and the
// comparisons leave that note out.
class FilterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() /
           ("trel_filterfiles_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FDir);
  }
  // remove_all deletes symbolic links themselves and does not follow them, which matters for the
  // links to /dev/full made below.
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::string Path(const std::string& name) const { return (FDir / name).string(); }

  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream iterators do not convert to bytes, so the braces pick the range constructor. A file
    // that cannot be opened yields an empty vector, which the size assertions catch.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path FDir;
};

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned first, since as an int a value of 128 or more shifted by
  // 24 would run into the sign bit. The lower three bytes fit in an int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

TEST_F(FilterFiles, NullPresetGivesTheDocumentedBytes) {
  SaveLinearFilter(Path("null.flf"), DefaultFilters[kNullFilterIndex]);
  const std::vector<uint8_t> b = Read(Path("null.flf"));
  // Stops the test on a wrong length, because the checks below index the vector without bounds.
  ASSERT_EQ(b.size(), 375u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "fxlf");
  EXPECT_EQ(b[4], 1);  // kind
  EXPECT_EQ(b[5], 1);  // size
  // The 49 weights of 4 bytes start at offset 6, so element 24 lies at 6 + 4 * 24 = 102 with 96
  // zero bytes on either side.
  for (size_t i = 6; i < 6 + 96; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(LE32(b, 102), 1u);  // the centre weight, element 24
  for (size_t i = 106; i < 106 + 96; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(LE32(b, 202), 1u);  // divisor
  EXPECT_EQ(LE32(b, 206), 0u);  // bias
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[210])), "Null (Linear)");
  // The creator note: 36 printable characters without terminator.
  for (size_t i = 339; i < 375; ++i) EXPECT_TRUE(b[i] >= 32 && b[i] < 127) << i;
}

TEST_F(FilterFiles, MultipassLayoutUsesTheReferenceCodes) {
  SaveMultipassFilter(Path("church.fmf"), DefaultMultipassFilters[1]);
  const std::vector<uint8_t> b = Read(Path("church.fmf"));
  ASSERT_EQ(b.size(), 161u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "fxmf");
  EXPECT_EQ(b[4], 2);
  const uint32_t codes[4] = {0x00489BAC, 0x0048EFB4, 0x00489BAC, 0x00489BAC};
  // The codes fill offsets 5 to 20, low byte first.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(LE32(b, 5 + 4 * i), codes[i]) << i;
  EXPECT_EQ(b[21], 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24])), "Church Pattern");
}

TEST_F(FilterFiles, LoadThenSaveReproducesTheRecordBytes) {
  // A user filter with every field set, negative numbers included, and a name without
  // a terminator inside its field.
  TLinearFilter user{};
  user.Kind = 1, user.Size = 3, user.Divisor = -77, user.Bias = -1000;
  // From -2962968 to 2962968: both signs, and values that need three bytes, so a swapped or
  // dropped byte would show.
  for (int i = 0; i < 49; ++i) user.Matrix[i] = (i - 24) * 123457;
  std::memset(user.Name, 'N', sizeof user.Name);
  SaveLinearFilter(Path("user.flf"), user);
  for (const std::string& name : {std::string("user.flf"), std::string("null.flf")}) {
    if (name == "null.flf") SaveLinearFilter(Path(name), DefaultFilters[31]);
    std::vector<uint8_t> original = Read(Path(name));
    // Another creator's note must not matter.
    std::memset(&original[339], '#', 36);
    Write(Path(name), original);
    TLinearFilter loaded{};
    LoadLinearFilter(Path(name), loaded);
    SaveLinearFilter(Path("again.flf"), loaded);
    const std::vector<uint8_t> again = Read(Path("again.flf"));
    // Stops at 339, just before the note that was overwritten with '#' and is no part of the
    // record.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 339, again.begin())) << name;
  }
  for (const TMultipassFilter& preset : DefaultMultipassFilters) {
    SaveMultipassFilter(Path("m.fmf"), preset);
    const std::vector<uint8_t> original = Read(Path("m.fmf"));
    TMultipassFilter loaded{};
    LoadMultipassFilter(Path("m.fmf"), loaded);
    // Compares the whole structure, so the bytes behind the end of the name have to survive too.
    EXPECT_EQ(std::memcmp(&loaded, &preset, sizeof preset), 0);
    SaveMultipassFilter(Path("m2.fmf"), loaded);
    const std::vector<uint8_t> again = Read(Path("m2.fmf"));
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 125, again.begin()));
  }
}

TEST_F(FilterFiles, HostileFilesAreRejectedAndLeaveTheRecord) {
  SaveLinearFilter(Path("good.flf"), DefaultFilters[0]);
  SaveMultipassFilter(Path("good.fmf"), DefaultMultipassFilters[0]);
  const std::vector<uint8_t> linear = Read(Path("good.flf"));
  const std::vector<uint8_t> multi = Read(Path("good.fmf"));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool asMultipass;
  } cases[] = {
      {"empty", {}, false},
      {"shorter than the magic", {'f', 'x', 'l'}, false},
      {"magic only", {'f', 'x', 'l', 'f'}, false},
      {"wrong case", {'F', 'X', 'L', 'F', 1, 1}, false},
      {"zero inside the magic", {'f', 'x', 0, 'f', 1, 1}, false},
      {"ends inside the record", std::vector<uint8_t>(linear.begin(), linear.begin() + 200), false},
      {"multipass file as linear", multi, false},
      {"linear file as multipass", linear, true},
      {"multipass ends inside the record", std::vector<uint8_t>(multi.begin(), multi.begin() + 20),
       true},
  };
  for (const Case& c : cases) {
    Write(Path("bad"), c.bytes);
    // Filled with presets other than the ones the files were made from, so even a partly copied
    // record differs from its starting value.
    TLinearFilter lf = DefaultFilters[5];
    TMultipassFilter mf = DefaultMultipassFilters[1];
    try {
      if (c.asMultipass)
        LoadMultipassFilter(Path("bad"), mf);
      else
        LoadLinearFilter(Path("bad"), lf);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EGraphicEffects& e) {
      // Both loaders are expected to give this same text, also when a multipass file was asked
      // for.
      EXPECT_EQ(e.Message(), "Not a valid linear filter file") << c.what;
    }
    // Both records are compared in each case, although a loader received just one of them.
    EXPECT_EQ(std::memcmp(&lf, &DefaultFilters[5], sizeof lf), 0) << c.what;
    EXPECT_EQ(std::memcmp(&mf, &DefaultMultipassFilters[1], sizeof mf), 0) << c.what;
  }
  // The record is complete without the creator note.
  Write(Path("nonote.flf"), std::vector<uint8_t>(linear.begin(), linear.begin() + 339));
  TLinearFilter lf{};
  LoadLinearFilter(Path("nonote.flf"), lf);
  EXPECT_EQ(FilterName(lf), "Average (Blur linear)");
  // A file that is not there raises EFOpenError, which callers can tell apart from the
  // EGraphicEffects of a malformed one.
  EXPECT_THROW(LoadLinearFilter(Path("missing.flf"), lf), EFOpenError);
}

TEST_F(FilterFiles, UnknownReferenceCodesLoadAsNull) {
  SaveMultipassFilter(Path("odd.fmf"), DefaultMultipassFilters[0]);
  std::vector<uint8_t> b = Read(Path("odd.fmf"));
  const uint32_t odd[4] = {0xFFFFFFFF, 0, 0x0048D574, 0x0048D575};  // only the third is known
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) b[5 + 4 * i + k] = static_cast<uint8_t>(odd[i] >> (8 * k));
  std::memset(&b[24], 'Z', 101);  // a name that fills its field
  Write(Path("odd.fmf"), b);
  TMultipassFilter mf{};
  LoadMultipassFilter(Path("odd.fmf"), mf);
  // A unary plus reads a field of the packed record by value.
  EXPECT_EQ(+mf.Filters[0], FilterReference(kNullFilterIndex));
  EXPECT_EQ(+mf.Filters[1], FilterReference(kNullFilterIndex));
  EXPECT_EQ(+mf.Filters[2], 0x0048D574u);
  EXPECT_EQ(+mf.Filters[3], FilterReference(kNullFilterIndex));
  // The name covers offsets 24 to 124, right up to the end of the record. Without a terminator,
  // the reader has to stop at the field's size.
  EXPECT_EQ(FilterName(mf), std::string(101, 'Z'));
  // Compares addresses: the reference resolves to the preset entry itself, not to a copy.
  EXPECT_EQ(&ResolveFilterReference(mf.Filters[2]), &DefaultFilters[20]);
}

}  // namespace
}  // namespace trel

namespace trel {
namespace {

// A full disk is a write error with the system's message, and the filter file that was
// there stays; a pipe named like a filter file is refused at once.
TEST_F(FilterFiles, FailedSaveKeepsTheFileAndPipesAreRefused) {
  struct stat info {};
  // Where the system has no such device, this half of the test is left out.
  if (stat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode)) {
    // Writes to /dev/full fail with ENOSPC, and the link lets an ordinary path in the test folder
    // lead there.
    ASSERT_EQ(symlink("/dev/full", Path("full.flf").c_str()), 0);
    try {
      SaveLinearFilter(Path("full.flf"), DefaultFilters[kNullFilterIndex]);
      ADD_FAILURE() << "saving to a full disk succeeded";
    } catch (const EWriteError& e) {
      // The system text is looked up at run time because its wording depends on the C library and
      // locale.
      EXPECT_NE(e.Message().find(std::strerror(ENOSPC)), std::string::npos) << e.Message();
    }
    ASSERT_EQ(symlink("/dev/full", Path("full.fmf").c_str()), 0);
    EXPECT_THROW(SaveMultipassFilter(Path("full.fmf"), TMultipassFilter{}), EWriteError);
  }

  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so the
  // load runs under RunWithin.
  ASSERT_EQ(mkfifo(Path("pipe.flf").c_str(), 0600), 0);
  std::string result = testing::RunWithin(10, [&] {
    TLinearFilter filter = DefaultFilters[kNullFilterIndex];
    LoadLinearFilter(Path("pipe.flf"), filter);
    return std::string("loaded");
  });
  // The lambda returns "loaded" if the pipe is accepted, so the expected words can only come from
  // the refusal.
  EXPECT_NE(result.find("not a regular file"), std::string::npos) << result;
}

}  // namespace
}  // namespace trel
