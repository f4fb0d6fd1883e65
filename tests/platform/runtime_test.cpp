// Conversions, rounding, the pseudo-random generator and file-name helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

#include <trel/platform/sysutils.h>

namespace trel {
namespace {

// Restores the process-wide separator and generator state after each test.
class RuntimeTest : public ::testing::Test {
 protected:
  // Both are globals, and a test stopped by an ASSERT would otherwise pass its comma or seed on to
  // the next one.
  void TearDown() override {
    DecimalSeparator = '.';
    RandSeed = 0;
  }
};

TEST_F(RuntimeTest, StrToIntAcceptsDecimalAndHex) {
  // Decimal text must lie in the signed 32-bit range, while hexadecimal may use all 32 bits:
  // $80000000 is the smallest integer. A minus sign also works before hexadecimal, so -$10 is -16.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-15", -15},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"$FF", 255},
      {"$ff", 255},
      {"0x1A", 26},
      {"-$10", -16},
      {"$FFFFFFFF", -1},  // hexadecimal gives the bits of the integer
      {"$80000000", std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    int32_t value = 0;
    EXPECT_TRUE(TryStrToInt(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST_F(RuntimeTest, StrToIntRejectsMalformedText) {
  // Spaces aren't trimmed, and a sign or prefix needs digits after it. The long numbers lie just
  // outside the limits: 2147483648 is one above the largest integer, and $100000000 needs 33 bits.
  const char* bad[] = {"",
                       " 1",
                       "1 ",
                       "abc",
                       "12a",
                       "1.5",
                       "+",
                       "-",
                       "$",
                       "0x",
                       "$G",
                       "1e3",
                       "--1",
                       "2147483648",
                       "-2147483649",
                       "$100000000",
                       "99999999999999999999999"};
  for (const char* text : bad) {
    // A value that no conversion here could produce by accident, so a partial write on failure
    // would show.
    int32_t value = 123;
    EXPECT_FALSE(TryStrToInt(text, value)) << text;
    EXPECT_EQ(value, 123) << "a failed conversion leaves the value alone: " << text;
    EXPECT_EQ(StrToIntDef(text, -9), -9) << text;
  }
  try {
    StrToInt("abc");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST_F(RuntimeTest, IntToStrAndIntToHex) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-123), "-123");
  // The smallest value has no positive counterpart in 64 bits, so it can't be formatted by simply
  // negating it.
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  // The second argument is a minimum number of digits, filled with zeros on the left.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");  // never cut
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(0xFFFFFFFFFFFFFFFFull, 1), "FFFFFFFFFFFFFFFF");
}

TEST_F(RuntimeTest, StrToFloatTable) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0.0},
      {"1.5", 1.5},
      {"-2.25", -2.25},
      {"+3", 3.0},
      {"  4.5  ", 4.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1.5E-2", 0.015},
      {"2e+2", 200.0},
      {"1e-400", 0.0},
      {"007.50", 7.5},
      {"1.33333333333333", 1.33333333333333},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a call that returned true without storing a result would be caught.
    double value = -1;
    EXPECT_TRUE(TryStrToFloat(c.text, value)) << c.text;
    // Compared exactly: parsing must give the same double as the literal in the table.
    EXPECT_EQ(value, c.value) << c.text;
  }
  // Unlike StrToInt, spaces around the number are accepted, but not inside it. Too large a number
  // is refused, whereas 1e-400 above is accepted as 0. The words nan and inf aren't numbers here,
  // though FloatToStr can write NAN and INF.
  const char* bad[] = {"",  " ", "abc", "1,5", "1.5.2", "e5",    "1e",  "1e+",
                       ".", "-", "1 2", "nan", "inf",   "1e400", "0x10"};
  for (const char* text : bad) {
    double value = 7;
    EXPECT_FALSE(TryStrToFloat(text, value)) << text;
    EXPECT_EQ(value, 7) << text;
  }
  try {
    StrToFloat("abc");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
  }
}

TEST_F(RuntimeTest, FloatToStrTable) {
  // At most fifteen significant digits are written, so 2/3 ends in a rounded 7. A whole number of
  // fifteen digits stays plain, and 1e15, with sixteen, turns to exponent form. On the small side
  // 0.0001 is still plain and 0.00001 becomes 1E-5. Negative zero loses its sign.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {100.0, "100"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {4.0 / 3.0, "1.33333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.25e-7, "-1.25E-7"},
      {1e-300, "1E-300"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

TEST_F(RuntimeTest, DecimalSeparatorGovernsBothDirections) {
  // The separator is read at each conversion, so a change takes effect at once for writing and
  // reading.
  DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_EQ(FloatToStr(1.5e-7), "1,5E-7");
  EXPECT_EQ(StrToFloat("2,25"), 2.25);
  double value = 0;
  EXPECT_FALSE(TryStrToFloat("2.25", value)) << "the point is no separator now";
  DecimalSeparator = '.';
  EXPECT_EQ(StrToFloat("2.25"), 2.25);
}

TEST_F(RuntimeTest, FloatToStrRoundTripsFifteenDigits) {
  for (char separator : {'.', ','}) {
    DecimalSeparator = separator;
    for (double v : {0.1, 4.0 / 3.0, -1234.5678, 6.02e23, 1e-10, 123456.789012345}) {
      double back = StrToFloat(FloatToStr(v));
      // Rounding to fifteen digits moves a value by at most half a unit in the last one, a
      // relative error of 5e-15 at worst, which the tolerance of 1e-14 covers.
      EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << FloatToStr(v);
    }
  }
}

TEST_F(RuntimeTest, TrimAndCase) {
  EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(LowerCase("AbC.PNG1"), "abc.png1");
  // The last two bytes are one UTF-8 letter, and bytes outside ASCII must pass unchanged or the
  // text would be broken.
  EXPECT_EQ(UpperCase("abc.png\xc3\xa4"), "ABC.PNG\xc3\xa4") << "only ASCII letters change";
}

TEST_F(RuntimeTest, RoundHalfToEvenAndTrunc) {
  // Ties go to the even neighbour, so 1.5 and 2.5 both round to 2, while Trunc drops the fraction
  // towards zero. Values outside the 64-bit range stop at its nearest end and NaN gives 0, because
  // a plain C++ cast of these is undefined. 9223372036854775808.0 is 2^63, one above the largest
  // int64_t.
  struct Case {
    double x;
    int64_t round, trunc;
  } cases[] = {
      {0.5, 0, 0},
      {1.5, 2, 1},
      {2.5, 2, 2},
      {3.5, 4, 3},
      {-0.5, 0, 0},
      {-1.5, -2, -1},
      {-2.5, -2, -2},
      {2.4999, 2, 2},
      {2.5001, 3, 2},
      {-2.7, -3, -2},
      {1e300, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
      {-1e300, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
      {9223372036854775808.0, std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max()},
      {-9223372036854775808.0, std::numeric_limits<int64_t>::min(),
       std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max()},
      {std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Round(c.x), c.round) << c.x;
    EXPECT_EQ(Trunc(c.x), c.trunc) << c.x;
  }
}

TEST_F(RuntimeTest, RandomFollowsTheLinearCongruentialFormula) {
  RandSeed = 0;
  Random(10);
  // Each draw first sets the seed to seed * 134775813 + 1, modulo 2^32: 0 becomes 1, then
  // 134775814.
  EXPECT_EQ(RandSeed, 1u);
  Random(10);
  EXPECT_EQ(RandSeed, 134775814u);

  // An independent model of the generator in unsigned 64-bit arithmetic.
  RandSeed = 0;
  uint64_t state = 0;
  for (int i = 0; i < 10000; ++i) {
    // The product of a 32-bit state and a 28-bit factor fits in 64 bits, so only the mask cuts it.
    state = (state * 134775813u + 1u) & 0xFFFFFFFFu;
    // The range times the state, divided by 2^32; for 256 this is the top eight bits of the state.
    uint64_t expected = (256u * state) >> 32;
    ASSERT_EQ(Random(256), static_cast<int32_t>(expected)) << "draw " << i;
    ASSERT_EQ(RandSeed, state);
  }
  EXPECT_EQ(Random(0), 0);
  RandSeed = 0;
  // The state steps from 0 to 1 before it is used. Rounding towards zero would give 0 here, so the
  // negative product must be rounded down.
  EXPECT_EQ(Random(-10), -1) << "floor of -10 * 1 / 2^32";
  // The next state is 4160191484, about 0.97 of 2^32, which gives 2080095741. The product needs
  // far more than 32 bits, and an overflow could make the result negative.
  RandSeed = 0xFFFFFFFFu;
  int32_t top = Random(std::numeric_limits<int32_t>::max());
  EXPECT_GE(top, 0);
  EXPECT_LT(top, std::numeric_limits<int32_t>::max());
}

TEST_F(RuntimeTest, RandomFloatIsStateOverTwoToThe32) {
  RandSeed = 0;
  // The seed steps to 1 before the division, and a power of two divides exactly in a double, so
  // equality can be asked for.
  EXPECT_EQ(RandomFloat(), 1.0 / 4294967296.0);
  RandSeed = 0xFFFFFFFFu;
  for (int i = 0; i < 1000; ++i) {
    double r = RandomFloat();
    ASSERT_GE(r, 0.0);
    // The state is at most 2^32 - 1, and a double holds that quotient exactly, so it can't round
    // up to 1.
    ASSERT_LT(r, 1.0);
  }
}

TEST_F(RuntimeTest, FileNameParts) {
  // Only a dot after the last slash starts an extension, so the one in /a.dir/file doesn't count,
  // and pic.tar.gz has just .gz. A name that begins with its only dot is all extension: changing
  // /home/.profile gives /home/.bmp. The path keeps its final slash, so path and file name join to
  // the original.
  struct Case {
    const char* name;
    const char* ext;
    const char* file;
    const char* path;
    const char* changed;  // ChangeFileExt(name, ".bmp")
  } cases[] = {
      {"/a/b/pic.PNG", ".PNG", "pic.PNG", "/a/b/", "/a/b/pic.bmp"},
      {"pic.tar.gz", ".gz", "pic.tar.gz", "", "pic.tar.bmp"},
      {"/a.dir/file", "", "file", "/a.dir/", "/a.dir/file.bmp"},
      {"noext", "", "noext", "", "noext.bmp"},
      {"dir/", "", "", "dir/", "dir/.bmp"},
      {"trail.", ".", "trail.", "", "trail.bmp"},
      {"", "", "", "", ".bmp"},
      {"/home/.profile", ".profile", ".profile", "/home/", "/home/.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ChangeFileExt(c.name, ".bmp"), c.changed) << c.name;
  }
}

TEST_F(RuntimeTest, FileAndDirectoryQueries) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("trel_runtime_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "data.bin").string();
  // The temporary stream closes at the end of this statement, so the five bytes are in the file
  // before its size is asked.
  std::ofstream(file, std::ios::binary) << "12345";

  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(dir.string())) << "a directory is no file";
  EXPECT_FALSE(FileExists((dir / "missing").string()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(dir.string()));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_EQ(FileSizeOf(file), 5);
  // Folders and missing files give -1, which can't be mistaken for the size of an empty file.
  EXPECT_EQ(FileSizeOf(dir.string()), -1);
  EXPECT_EQ(FileSizeOf((dir / "missing").string()), -1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace trel
