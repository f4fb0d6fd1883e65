// CRC-32 of buffers and files against known values and an independent implementation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

#include <trel/fileutils/io_files.h>
#include <trel/platform/sysutils.h>
#include "fileutils_testdir.h"
#include "support/unprivileged.h"

namespace trel {
namespace {

std::string WriteFile(const std::string& name, const std::string& data) {
  std::ofstream(name, std::ios::binary) << data;
  return name;
}

// Reference: a plain bit-at-a-time CRC-32, independent of the table and of zlib.
uint32_t BitwiseCRC(const std::string& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(CRC, TableHoldsTheStandardEntries) {
  MakeCRCTable();
  EXPECT_TRUE(crc32tablecreated);
  EXPECT_EQ(crc_table[0], 0u);
  EXPECT_EQ(crc_table[1], 0x77073096u);
  EXPECT_EQ(crc_table[128], 0xEDB88320u);
  EXPECT_EQ(crc_table[255], 0x2D02EF8Du);
  // Each entry is the checksum register after one byte i fed to a zero register.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
    ASSERT_EQ(crc_table[i], c) << i;
  }
}

TEST(CRC, RunningValueHasNoInversionInside) {
  TCRCBuffer buf{};
  std::string s = "123456789";
  std::copy(s.begin(), s.end(), buf.begin());
  EXPECT_EQ(~CRC32(0xFFFFFFFFu, buf, 9), 0xCBF43926u);
  // Split feeding equals one call; a count past the buffer is clipped, not read beyond it.
  uint32_t part = CRC32(0xFFFFFFFFu, buf, 4);
  EXPECT_EQ(CRC32(part, s.data() + 4, 5), CRC32(0xFFFFFFFFu, buf, 9));
  EXPECT_EQ(CRC32(0x12345678u, buf, 0), 0x12345678u);
  EXPECT_EQ(CRC32(0x12345678u, buf, -5), 0x12345678u);
  EXPECT_EQ(CRC32(7u, buf, 40000), CRC32(7u, buf, 32768));
  // Byte-wise table formula of the running value.
  MakeCRCTable();
  uint32_t v = 0xABCDEF01u;
  for (char ch : s) v = crc_table[(v ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (v >> 8);
  EXPECT_EQ(CRC32(0xABCDEF01u, s.data(), 9), v);
}

TEST(CRC, FileChecksums) {
  TempDir dir;
  EXPECT_EQ(CRC32File(WriteFile(dir.Path("digits.txt"), "123456789")), 0xCBF43926u);
  EXPECT_EQ(CRC32File(WriteFile(dir.Path("empty.bin"), "")), 0u);
  EXPECT_EQ(CRC32File(dir.Path("missing.bin")), 0u);
  EXPECT_EQ(CRC32File(dir.Root()), 0u);  // a directory is no file
  // Several blocks and a tail, against the bitwise reference.
  std::string big;
  for (int i = 0; i < 700001; ++i) big.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
  EXPECT_EQ(CRC32File(WriteFile(dir.Path("big.bin"), big)), BitwiseCRC(big));
}

TEST(CRC, AgreesWithPythonZlib) {
  TempDir dir;
  std::string data = "The quick brown fox jumps over the lazy dog\n\x01\x02\xff";
  std::string name = WriteFile(dir.Path("fox.bin"), data);
  std::string cmd =
      "python3 -c \"import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read()))\" '" + name +
      "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  char line[64] = {};
  bool ok = p && std::fgets(line, sizeof line, p);
  if (p) pclose(p);
  if (!ok) GTEST_SKIP() << "python3 with zlib not available";
  EXPECT_EQ(CRC32File(name), static_cast<uint32_t>(std::stoul(line)));
}

TEST(CRC, UnreadableFileRaises) {
  TempDir dir;
  chmod(dir.Root().c_str(), 0755);  // reachable for an unprivileged reader
  std::string readable = WriteFile(dir.Path("open.bin"), "x");
  std::string locked = WriteFile(dir.Path("locked.bin"), "x");
  chmod(locked.c_str(), 0);
  EXPECT_TRUE(trel::testing::RunUnprivileged([&] {
    if (CRC32File(readable) != BitwiseCRC("x")) return false;
    try {
      CRC32File(locked);
    } catch (const EFOpenError&) {
      return true;
    }
    return false;
  }));
}

}  // namespace
}  // namespace trel
