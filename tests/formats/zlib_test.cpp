// The zlib streams and buffer functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <trel/formats/PNGZLIB.h>

namespace trel {
namespace {

// Text that compresses, with some noise so that it takes several output buffers.
std::string Sample(size_t size) {
  std::string s(size, '\0');
  uint32_t state = 1;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps, so a given size yields the same text on every run. Only the top
    // byte is used, since the low bits of such a generator repeat after short periods.
    state = state * 1103515245 + 12345;
    s[i] = i % 7 == 0 ? static_cast<char>(state >> 24) : static_cast<char>('a' + i % 13);
  }
  return s;
}

// Packs the text in one write. A non-null progress is incremented on every OnProgress call, and
// the inner scope destroys the stream before the bytes of out are copied.
std::string Compress(const std::string& text, TZCompressionLevel level, int* progress = nullptr) {
  TMemoryStream out;
  {
    TZCompressionStream z(out, level);
    if (progress) z.OnProgress = [progress](TObject*) { ++*progress; };
    z.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // Position counts the uncompressed bytes taken in, not what has reached out.
    EXPECT_EQ(z.Position(), static_cast<int64_t>(text.size()));
    z.Finish();
    // With no input the rate is 0, which could not pass the bound of 50. Stored data at zcNone
    // comes out slightly larger than it went in, so there the rate may dip just below zero.
    if (!text.empty()) {
      EXPECT_GT(z.GetCompressionRate(), level == zcNone ? -1.0 : 50.0);
    }
  }
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

TEST(ZLib, LevelsMapToZlibLevels) {
  EXPECT_EQ(ZLevel(zcNone), 0);
  EXPECT_EQ(ZLevel(zcFastest), 1);
  // zlib takes -1 as a request for its own default level.
  EXPECT_EQ(ZLevel(zcDefault), -1);
  EXPECT_EQ(ZLevel(zcMax), 9);
}

TEST(ZLib, StreamsRoundTripAtEveryLevel) {
  std::string text = Sample(300000);
  for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) {
    int progress = 0;
    // The count checked below rounds up, so a last, partly filled buffer is reported too: the
    // 300000 bytes stored at zcNone need 5 reports, not 4.
    std::string packed = Compress(text, level, &progress);
    EXPECT_EQ(ZDecompressStr(packed), text) << level;
    // Every full 64 KiB output buffer is reported.
    EXPECT_EQ(progress, static_cast<int>((packed.size() + 65535) / 65536)) << level;
    TMemoryStream in;
    in.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    in.SetPosition(0);
    TZDecompressionStream z(in);
    std::string back(text.size(), '\0');
    // Odd read sizes cross the input buffer's boundaries.
    for (size_t done = 0; done < back.size();) {
      int64_t n = z.Read(back.data() + done, std::min<int64_t>(12345, back.size() - done));
      // Without this stop, a read that returns 0 would leave done unchanged and the loop would
      // never end.
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
    EXPECT_EQ(back, text) << level;
  }
}

TEST(ZLib, ReadingPastTheEndReturnsFewerBytes) {
  std::string packed = ZCompressStr("hello") + "trailing bytes";
  TMemoryStream in;
  in.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  in.SetPosition(0);
  TZDecompressionStream z(in);
  char buffer[100];
  EXPECT_EQ(z.Read(buffer, 100), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(z.Read(buffer, 100), 0);  // and no endless loop on the trailing bytes
  // A stream cut short ends early too.
  std::string cut = ZCompressStr(Sample(5000)).substr(0, 40);
  // The cut stream makes Read return a short count, whereas ZDecompressStr raises "buffer error"
  // for such data in BadDataRaisesZlibsText.
  TMemoryStream short_;
  short_.WriteBuffer(cut.data(), static_cast<int64_t>(cut.size()));
  short_.SetPosition(0);
  TZDecompressionStream z2(short_);
  std::vector<char> big(5000);
  EXPECT_LT(z2.Read(big.data(), 5000), 5000);
}

TEST(ZLib, SeekRules) {
  std::string text = Sample(20000);
  std::string packed = ZCompressStr(text);
  TMemoryStream in;
  in.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  in.SetPosition(0);
  TZDecompressionStream z(in);
  char c = 0;
  // Offsets count decompressed bytes. Reading one byte leaves the position at 5001, so the
  // absolute seek to 9000 still goes forward.
  EXPECT_EQ(z.Seek(5000, soCurrent), 5000);
  z.ReadBuffer(&c, 1);
  EXPECT_EQ(c, text[5000]);
  EXPECT_EQ(z.Seek(9000, soBeginning), 9000);
  z.ReadBuffer(&c, 1);
  EXPECT_EQ(c, text[9000]);
  // Going back is accepted only to the very start.
  EXPECT_EQ(z.Seek(0, soBeginning), 0);
  z.ReadBuffer(&c, 1);
  EXPECT_EQ(c, text[0]);
  // The source moved meanwhile: the stream puts it back where it was.
  in.SetPosition(0);
  z.ReadBuffer(&c, 1);
  EXPECT_EQ(c, text[1]);
  struct TBadSeek {
    int64_t Offset;
    TSeekOrigin Origin;
  };
  // The position is 2 here, which makes offset 1 from the beginning a backward move. One byte
  // earlier it would be a legal seek to the current place.
  for (TBadSeek s : {TBadSeek{-1, soCurrent}, TBadSeek{1, soBeginning}, TBadSeek{0, soEnd}}) {
    try {
      z.Seek(s.Offset, s.Origin);
      ADD_FAILURE() << s.Offset;
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
    }
  }
  EXPECT_THROW(z.Write("x", 1), EZDecompressionError);
  // The target is allowed but the 20000 bytes run out on the way, hence a read error and not the
  // invalid operation.
  EXPECT_THROW(z.Seek(100000, soCurrent), EReadError);  // past the end of the data

  TMemoryStream out;
  TZCompressionStream w(out);
  w.WriteBuffer("abc", 3);
  // A zero move from the current position only asks where the stream is, so a compressing stream
  // accepts it.
  EXPECT_EQ(w.Seek(0, soCurrent), 3);
  EXPECT_THROW(w.Seek(1, soCurrent), EZCompressionError);
  EXPECT_THROW(w.Seek(0, soBeginning), EZCompressionError);
  char buffer[4];
  try {
    w.Read(buffer, 1);
    FAIL();
  } catch (const EZCompressionError& e) {
    EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
  }
  EXPECT_THROW(w.SetSize(0), EZCompressionError);
}

TEST(ZLib, CompressionPutsAMovedDestinationBack) {
  std::string text = Sample(200000);
  TMemoryStream out;
  out.WriteBuffer("head", 4);
  {
    // Stored data outgrows the 64 KiB buffer within the first 100000 bytes, so output has already
    // gone to the destination when it is moved. Well-compressed text might still be waiting in the
    // buffer.
    TZCompressionStream w(out, zcNone);
    w.WriteBuffer(text.data(), 100000);
    out.SetPosition(0);  // someone else moves the stream between writes
    w.WriteBuffer(text.data() + 100000, 100000);
    w.Finish();
  }
  std::string bytes(out.Bytes().begin(), out.Bytes().end());
  EXPECT_EQ(bytes.substr(0, 4), "head");
  EXPECT_EQ(ZDecompressStr(bytes.substr(4)), text);
}

TEST(ZLib, DestructionFinishesTheStream) {
  TMemoryStream out;
  {
    TZCompressionStream w(out, zcMax);
    w.WriteBuffer("abcabcabc", 9);
  }
  // Finish was not called, so the destructor must have written the end of the stream; out may be
  // read only after that scope closes.
  EXPECT_EQ(ZDecompressStr(std::string(out.Bytes().begin(), out.Bytes().end())), "abcabcabc");
  EXPECT_DOUBLE_EQ(TZCompressionStream(out).GetCompressionRate(), 0.0);
}

TEST(ZLib, BufferFunctions) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{255}, size_t{70000}}) {
    std::string text = Sample(size);
    std::vector<uint8_t> packed, back;
    // Starting at -1 exposes a call that leaves its size unset.
    int32_t packedSize = -1, backSize = -1;
    ZCompress(text.data(), static_cast<int32_t>(size), packed, packedSize, zcDefault);
    EXPECT_EQ(packed.size(), static_cast<size_t>(packedSize));
    // The last argument estimates the output size, and 0 gives no hint.
    ZDecompress(packed.data(), packedSize, back, backSize, 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), text) << size;
    // An estimate that is too small still works.
    ZDecompress(packed.data(), packedSize, back, backSize, 3);
    EXPECT_EQ(backSize, static_cast<int32_t>(size));
  }
  // Highly compressed input grows the output many times over.
  std::string zeros(5 << 20, '\0');
  // Deflate shrinks zeros about a thousandfold, so 5 MiB comes from only a few KiB of input.
  EXPECT_EQ(ZDecompressStr(ZCompressStr(zeros, zcMax)), zeros);
}

TEST(ZLib, BadDataRaisesZlibsText) {
  struct TCase {
    const char* Name;
    std::string Data;
    std::string Text;
  };
  std::string good = ZCompressStr(Sample(1000));
  // A zlib header read as a big-endian number must divide by 31. "th" is 0x7468 = 29800, which
  // leaves 9, while 0x78BB = 30907 = 31 * 997 passes and has the dictionary bit 0x20 set. Input
  // that merely stops early gives "buffer error" instead.
  const TCase cases[] = {{"not zlib", "this is not compressed", "data error"},
                         {"cut short", good.substr(0, good.size() / 2), "buffer error"},
                         {"empty", "", "buffer error"},
                         // Header asking for a preset dictionary.
                         {"dictionary", std::string("\x78\xBB\0\0\0\1", 6), "data error"}};
  for (const TCase& c : cases) {
    try {
      ZDecompressStr(c.Data);
      ADD_FAILURE() << c.Name;
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.Message(), c.Text) << c.Name;
    }
  }
  TMemoryStream in;
  in.WriteBuffer("garbage!", 8);
  in.SetPosition(0);
  TZDecompressionStream z(in);
  char buffer[16];
  // The stream reports bad data from Read; constructing it over the garbage must not throw.
  EXPECT_THROW(z.Read(buffer, 16), EZDecompressionError);
}

}  // namespace
}  // namespace trel
