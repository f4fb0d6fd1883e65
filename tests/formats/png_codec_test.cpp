// The PNG codec: chunk model, file structure and pixel coding, on files built here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <trel/formats/trel_png.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/picture.h>

namespace trel {
namespace {

using namespace std::string_literals;

// ---- building files

uint32_t Crc32(const std::string& bytes) {
  // The CRC-32 that PNG uses: the register starts with all bits set and is complemented at the
  // end, and bits are taken lowest first. Both the files built here and the check in ParseChunks
  // rest on this one routine.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is mixed
    // in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, the order PNG uses for its integers. Each cast keeps the low 8 bits
// of the shifted value, so 300 becomes 00 00 01 2C.
std::string BE32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The length counts the data alone, while the CRC covers type and data. With goodCRC false the
// lowest CRC bit is flipped, so the stored value is sure to be wrong while the rest of the chunk
// stays well formed.
std::string Chunk(const std::string& type, const std::string& data, bool goodCRC = true) {
  return BE32(static_cast<uint32_t>(data.size())) + type + data +
         BE32(Crc32(type + data) ^ (goodCRC ? 0u : 1u));
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// The parameters end with interlace and filterMethod, but the bytes go out the other way round:
// compression (fixed at 0), filter, interlace. The total is 13 bytes of data.
std::string IHDR(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0,
                 int filterMethod = 0) {
  // The single bytes must be added as chars: '\0' appends a real zero byte, whereas a string
  // literal would end at it and add nothing.
  return Chunk("IHDR", BE32(w) + BE32(h) + static_cast<char>(depth) + static_cast<char>(colorType) +
                           '\0' + static_cast<char>(filterMethod) + static_cast<char>(interlace));
}

// Values are appended one by one, so zeros inside the list survive and values above 127 need no
// cast from the caller.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The rows must already carry their filter byte in front of each row; this only compresses and
// wraps them.
std::string IDAT(const std::string& rows) {
  return Chunk("IDAT", ZCompressStr(rows));
}

std::string IEND() {
  return Chunk("IEND", "");
}

std::string File(const std::string& chunks) {
  return kSignature + chunks;
}

// Writing leaves the stream position at the end, so it has to go back to 0 before the image can
// read anything.
void Load(TPNGImage& png, const std::string& file) {
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(0);
  png.LoadFromStream(stream);
}

// The message a load fails with ("" when it loads).
std::string LoadError(const std::string& file) {
  TPNGImage png;
  // Only PNG errors are turned into text. Any other exception, such as zlib's
  // EZDecompressionError, passes through to the calling test, which is why HostileImageData checks
  // that one separately.
  try {
    Load(png, file);
  } catch (const EPNGImageException& e) {
    return e.Message();
  }
  return "";
}

// The prefix that the codec's messages carry. ErrorMessagesAreFramed spells one message out in
// full, so this helper is itself held to a literal.
std::string Framed(const std::string& text) {
  return "Portable Network Graphics format handler error\r\n\r\n" + text;
}

struct TStoredChunk {
  std::string Type;
  std::string Data;
};

// The chunks of a saved file.
std::vector<TStoredChunk> ParseChunks(const std::vector<uint8_t>& file) {
  std::vector<TStoredChunk> chunks;
  std::string s(file.begin(), file.end());
  EXPECT_EQ(s.substr(0, 8), kSignature);
  // A chunk takes at least 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. The
  // loop stops when fewer are left, starting behind the 8-byte signature.
  for (size_t p = 8; p + 12 <= s.size();) {
    // The casts to uint8_t matter where char is signed: a byte such as 0x89 would otherwise widen
    // to a negative number and spoil the upper bits of the length.
    uint32_t n = (uint8_t(s[p]) << 24) | (uint8_t(s[p + 1]) << 16) | (uint8_t(s[p + 2]) << 8) |
                 uint8_t(s[p + 3]);
    TStoredChunk c{s.substr(p + 4, 4), s.substr(p + 8, n)};
    // An EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand
    // in a function that returns one. Every test that saves through here checks all its CRCs on
    // the way.
    EXPECT_EQ(BE32(Crc32(c.Type + c.Data)), s.substr(p + 8 + n, 4)) << c.Type;
    chunks.push_back(c);
    p += 12 + n;
  }
  return chunks;
}

std::vector<TStoredChunk> Save(TPNGImage& png) {
  TMemoryStream stream;
  png.SaveToStream(stream);
  return ParseChunks(stream.Bytes());
}

// Joins the types with single spaces, so a test can compare the set, the number and the order of
// chunks in one string.
std::string Types(const std::vector<TStoredChunk>& chunks) {
  std::string s;
  for (const TStoredChunk& c : chunks) s += (s.empty() ? "" : " ") + c.Type;
  return s;
}

// Returns a reference into the given vector, the first match if there are several. The caller has
// to keep the vector in a variable for as long as it uses the result.
const TStoredChunk& Find(const std::vector<TStoredChunk>& chunks, const std::string& type) {
  for (const TStoredChunk& c : chunks)
    if (c.Type == type) return c;
  // Static, so that the reference returned after a failed search stays valid. ADD_FAILURE does not
  // stop the test, which goes on with an empty chunk.
  static TStoredChunk none;
  ADD_FAILURE() << "no " << type;
  return none;
}

// A grey 8-bit image of w x h with rows of filter None and the given pixel values.
std::string GreyRows(int w, int h, int value = 7) {
  std::string rows;
  // Each row has a value one higher than the row above, so a misplaced row shows. GreyRows(2, 2)
  // gives 0 7 7 0 8 8, where the zeros are the filter bytes.
  for (int y = 0; y < h; ++y) rows += '\0' + std::string(w, static_cast<char>(value + y));
  return rows;
}

// Size and format come before the fill, since FillRect can only paint pixels that already exist.
std::unique_ptr<TBitmap> Filled(TPixelFormat format, int32_t w, int32_t h, TColor color) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(w, h);
  bitmap->Canvas().Brush.Color = color;
  bitmap->Canvas().FillRect(Rect(0, 0, w, h));
  return bitmap;
}

// ---- errors and the registry

TEST(PNGChunks, ErrorMessagesAreFramed) {
  try {
    RaisePNGError(PNG_ERROR_NO_IDAT);
    FAIL();
  } catch (const EPNGImageException& e) {
    EXPECT_EQ(e.Message(),
              "Portable Network Graphics format handler error\r\n\r\nThe current image being "
              "loaded has no data and could not be loaded.");
  }
}

TEST(PNGChunks, RegistryHoldsTheEightTypesInOrder) {
  TChunkClasses& registry = ChunkClasses();
  const std::pair<const char*, TChunkClass> expected[] = {
      {"IEND", TChunkIEND::Class()}, {"IHDR", TChunkIHDR::Class()}, {"gAMA", TChunkGAMA::Class()},
      {"IDAT", TChunkIDAT::Class()}, {"PLTE", TChunkPLTE::Class()}, {"tEXt", TChunkTEXT::Class()},
      {"tRNS", TChunkTRNS::Class()}, {"tIME", TChunkTIME::Class()}};
  // More than eight entries are allowed, as only the first eight are compared. The ASSERT keeps
  // the loop from indexing past a shorter registry, which would throw.
  ASSERT_GE(registry.GetCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(registry.GetItem(i).Type, expected[i].first);
    EXPECT_EQ(registry.GetItem(i).Class, expected[i].second);
  }
  EXPECT_EQ(registry.IndexOfType("gama"), -1);  // letter case matters
  EXPECT_EQ(registry.IndexOfType("zTXt"), -1);
  // TChunkZTXT is a class of its own but is not registered, so neither its type nor its class is
  // found. CompressedText below has to add it by class.
  EXPECT_EQ(registry.IndexOfClass(TChunkZTXT::Class()), -1);
  try {
    // An index equal to the count is the first one out of range.
    registry.GetItem(registry.GetCount());
    FAIL();
  } catch (const EPNGImageException& e) {
    EXPECT_EQ(e.Message(), Framed(PNG_ERROR_INVALID_CHUNK_CLASS_INDEX));
  }
}

TEST(PNGChunks, ListIndexAndMembershipErrors) {
  TPNGImage png, other;
  TChunkList& list = png.Chunks();
  // A new image already holds the three chunks a file cannot do without. The later casts of item 0
  // to TChunkIHDR depend on this order.
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItem(0).GetClass(), TChunkIHDR::Class());
  EXPECT_EQ(list.GetItem(1).GetClass(), TChunkIDAT::Class());
  EXPECT_EQ(list.GetItem(2).GetClass(), TChunkIEND::Class());
  auto expectError = [](auto action, const char* text) {
    try {
      action();
      ADD_FAILURE() << "no error for " << text;
    } catch (const EPNGImageException& e) {
      EXPECT_EQ(e.Message(), Framed(text));
    }
  };
  expectError([&] { list.GetItem(3); }, PNG_ERROR_INVALID_CHUNK_INDEX);
  expectError([&] { list.GetItem(-1); }, PNG_ERROR_INVALID_CHUNK_INDEX);
  expectError([&] { list.Move(5, 0); }, PNG_ERROR_INVALID_CHUNK_INDEX);
  // The chunk is a valid one but belongs to the other image, so the list must refuse it by
  // membership and not by type.
  expectError([&] { list.Remove(other.Chunks().GetItem(0)); }, CHUNK_NOT_CHILD);
  // Moving the last chunk to the front turns IHDR IDAT IEND into IEND IHDR IDAT. The index a chunk
  // reports has to follow, so the one now at 1 says 1.
  list.Move(2, 0);
  EXPECT_EQ(list.GetItem(0).GetClass(), TChunkIEND::Class());
  EXPECT_EQ(list.GetItem(1).GetIndex(), 1);
  TChunk& text = list.AddClass(TChunkTEXT::Class());
  EXPECT_EQ(text.ChunkType(), "tEXt");
  EXPECT_EQ(list.IndexOfChunk(&text), 3);
  list.Remove(text);
  EXPECT_EQ(list.GetCount(), 3);
}

TEST(PNGChunks, HeaderFieldsAndOutOfRangeIndices) {
  TPNGImage png;
  // The cast is unchecked and relies on a fresh image having its header at index 0.
  auto& header = static_cast<TChunkIHDR&>(png.Chunks().GetItem(0));
  EXPECT_EQ(header.GetSize(), 13);
  EXPECT_EQ(header.GetValue(0), 2);  // bit depth of a cleared image
  EXPECT_EQ(header.GetValue(1), 3);
  EXPECT_EQ(header.GetValue(7), 0);
  header.SetValue(7, 9);  // writes nothing
  EXPECT_EQ(header.GetSize(), 13);
  // Setting the size on the header chunk changes the image as well: the two must agree on width
  // and height.
  header.SetWidth(20);
  header.SetHeight(10);
  EXPECT_EQ(png.Width(), 20);
  EXPECT_EQ(png.Height(), 10);
  EXPECT_EQ(header.GetWidth(), 20u);
  // The width fills bytes 0 to 3, so 20 is stored as 0 0 0 20 and shows up in the last of them.
  EXPECT_EQ(header.Data().Memory()[3], 20);  // big-endian
}

TEST(PNGChunks, DefaultFiltersAndRegistration) {
  TPNGImage png;
  EXPECT_EQ(png.Filter(), (TEncodeFilterSet{efNone, efSub, efAverage, efPaeth}));
  // efNone is added to whatever set is given, so the encoder always has at least one filter it may
  // use.
  png.SetFilter({efUp});
  EXPECT_EQ(png.Filter(), (TEncodeFilterSet{efNone, efUp}));
  EXPECT_FALSE(png.Interlaced());
  // The lookup takes the extension with its dot and in capitals.
  const TFileFormat* format = TPicture::FindFormat(".PNG");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "Portable Network Graphics");
  EXPECT_EQ(format->Create()->ClassName(), "TPNGImage");
}

// ---- reading the container

TEST(PNGFile, StructuralErrors) {
  // A sound header and image data, without signature or IEND, so that each case below adds just
  // the one fault it is about.
  std::string grey = IHDR(2, 2, 8, 0) + IDAT(GreyRows(2, 2));
  struct TCase {
    const char* Name;
    std::string File;
    std::string Text;
  };
  // Chunk always writes a correct length, so the truncated cases append raw bytes instead. A
  // capital first letter makes a type critical. An unknown critical type is reported even when its
  // data is cut short too, which fixes the order of the two checks. A length of 0x80000000 would
  // turn negative in a signed 32-bit integer, and must come out as truncation.
  const TCase cases[] = {
      {"signature", "\x89PNG\r\n\x1a\r" + grey + IEND(), PNG_ERROR_INVALID_HEADER},
      {"short signature", "\x89PNG", PNG_ERROR_INVALID_HEADER},
      {"IEND first", File(IEND() + grey), PNG_ERROR_IHDR_NOT_FIRST},
      {"no chunks", File(""), PNG_ERROR_IHDR_NOT_FIRST},
      {"no IDAT", File(IHDR(2, 2, 8, 0) + IEND()), PNG_ERROR_NO_IDAT},
      {"bad CRC", File(IHDR(2, 2, 8, 0) + Chunk("IDAT", ZCompressStr(GreyRows(2, 2)), false)),
       PNG_ERROR_CHUNK_INVALID_CRC},
      {"unknown critical", File(grey + Chunk("ABCD", "x") + IEND()),
       PNG_ERROR_UNKOWN_CRITICAL_CHUNK},
      {"unknown critical and truncated", File(grey).append(BE32(100) + "ABCD"),
       PNG_ERROR_UNKOWN_CRITICAL_CHUNK},
      {"chunk past the end", File(grey).append(BE32(1000) + "tEXtabc"), PNG_ERROR_TRUNCATED},
      {"chunk header cut", File(grey) + std::string(2, '\0'), PNG_ERROR_TRUNCATED},
      {"length above 2^31", File(grey + BE32(0x80000000u) + "tEXt"), PNG_ERROR_TRUNCATED},
  };
  for (const TCase& c : cases) EXPECT_EQ(LoadError(c.File), Framed(c.Text)) << c.Name;
}

TEST(PNGFile, UnregisteredChunksAreKeptOrDroppedByTheirLetters) {
  std::string palette = IHDR(2, 2, 8, 3) + Chunk("PLTE", Bytes({1, 2, 3}));
  std::string rest =
      Chunk("abcd", "safe") + Chunk("abcD", "unsafe") + IDAT(Bytes({0, 0, 0, 0, 0, 0})) + IEND();
  TPNGImage png;
  Load(png, File(palette + rest));
  // Nothing is dropped while loading: both unregistered chunks are in the list, in file order,
  // next to the four known ones.
  ASSERT_EQ(png.Chunks().GetCount(), 6);
  TChunk& safe = png.Chunks().GetItem(2);
  // A type without a registered class is held by the base class TChunk, which keeps the type
  // letters from the file.
  EXPECT_EQ(safe.GetClass(), TChunk::Class());
  EXPECT_EQ(safe.ChunkType(), "abcd");
  std::vector<TStoredChunk> saved = Save(png);
  EXPECT_EQ(Types(saved), "IHDR PLTE abcD IDAT IEND");
  EXPECT_EQ(Find(saved, "abcD").Data, "unsafe");
  // Saved with another colour type or depth, the image-dependent chunk would lie.
  TPNGImage grey;
  // The same chunks in an 8-bit grey image. It is written back with a palette, so its colour type
  // changes from 0 to 3 on saving.
  Load(grey, File(IHDR(2, 2, 8, 0) + rest));
  EXPECT_EQ(Types(Save(grey)), "IHDR PLTE IDAT IEND");
}

TEST(PNGFile, TwoIDATChunksBecomeOne) {
  std::string data = ZCompressStr(GreyRows(3, 4));
  // The cut falls at an arbitrary byte, as PNG allows: the IDAT chunks are pieces of one zlib
  // stream and neither half can be inflated alone.
  std::string first = data.substr(0, data.size() / 2), second = data.substr(data.size() / 2);
  TPNGImage png;
  Load(png, File(IHDR(3, 4, 8, 0) + Chunk("IDAT", first) + Chunk("IDAT", second) + IEND()));
  ASSERT_EQ(png.Chunks().GetCount(), 3);
  TChunk& idat = png.Chunks().GetItem(1);
  EXPECT_EQ(std::string(idat.Data().Bytes().begin(), idat.Data().Bytes().end()), first + second);
  // The last pixel needs the second half of the stream. Row 3 of GreyRows has the value 7 + 3 =
  // 10.
  EXPECT_EQ(png.GetPixelColor(2, 3), RGB(10, 10, 10));
}

// ---- writing

TEST(PNGFile, ChunkSetsWrittenFor24And8BitImages) {
  TPNGImage png;
  png.Assign(*Filled(pf24bit, 4, 3, clBlue));
  std::vector<TStoredChunk> saved = Save(png);
  EXPECT_EQ(Types(saved), "IHDR IDAT IEND");
  // After the size come bit depth 8, colour type 2 (RGB) and zeros for compression, filter and
  // interlace. The 8-bit image below differs only in colour type 3, the palette.
  EXPECT_EQ(Find(saved, "IHDR").Data, BE32(4) + BE32(3) + Bytes({8, 2, 0, 0, 0}));

  TPNGImage palette;
  palette.Assign(*Filled(pf8bit, 4, 3, clBlue));
  saved = Save(palette);
  EXPECT_EQ(Types(saved), "IHDR PLTE IDAT IEND");
  EXPECT_EQ(Find(saved, "IHDR").Data, BE32(4) + BE32(3) + Bytes({8, 3, 0, 0, 0}));
  // All 256 entries of 3 bytes are written, although the picture uses a single colour.
  EXPECT_EQ(Find(saved, "PLTE").Data.size(), 3u * 256);
}

// The image data goes out as it is made, in IDAT chunks of 65536 bytes (the last one
// shorter); the chunk object keeps none of it. EncodeImage makes the same data in the
// chunk itself.
TEST(PNGFile, ImageDataIsWrittenInFixedChunksAndNotKept) {
  TPNGImage png;
  png.SetPixelFormat(pf24bit);
  // A row is 900 bytes plus its filter byte, so 200 rows make 180200 bytes. As the noise does not
  // shrink, that gives two full chunks of 65536 and a shorter third.
  png.SetSize(300, 200);
  // Noise, which deflate cannot shrink.
  uint32_t seed = 3;
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 900; ++x) {
      // The fixed seed repeats the same noise on each run, and the unsigned product wraps as
      // intended. The top byte is used because the low bits of such a generator repeat after very
      // few steps.
      seed = seed * 69069 + 1;
      png.ScanLine(y)[x] = static_cast<uint8_t>(seed >> 24);
    }
  std::vector<TStoredChunk> saved = Save(png);
  std::string joined;
  std::vector<size_t> sizes;
  for (const TStoredChunk& c : saved)
    if (c.Type == "IDAT") {
      joined += c.Data;
      sizes.push_back(c.Data.size());
    }
  ASSERT_GE(sizes.size(), 3u);
  // Comparing i + 1 leaves out the last chunk, which may be shorter.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 65536u) << "chunk " << i;
  auto* idat = png.Chunks().Find<TChunkIDAT>();
  ASSERT_NE(idat, nullptr);
  EXPECT_EQ(idat->GetSize(), 0) << "the chunk kept the compressed data";
  // Encoding into the chunk must give the very bytes that were streamed out in pieces, so the two
  // ways of writing cannot drift apart.
  idat->EncodeImage();
  EXPECT_EQ(std::string(idat->Data().Bytes().begin(), idat->Data().Bytes().end()), joined);
}

TEST(PNGFile, OtherFormatsAreSavedAs24Bits) {
  TPNGImage png;
  png.Assign(*Filled(pf16bit, 2, 2, clRed));
  png.SetInterlaced(true);  // the encoder writes rows in order, and says so
  std::vector<TStoredChunk> saved = Save(png);
  // Saving converts the image object itself and not just the file: its pixel format has changed,
  // and its interlace flag is cleared below.
  EXPECT_EQ(png.PixelFormat(), pf24bit);
  EXPECT_EQ(Find(saved, "IHDR").Data, BE32(2) + BE32(2) + Bytes({8, 2, 0, 0, 0}));
  EXPECT_FALSE(png.Interlaced());
}

TEST(PNGFile, OneTRNSPerSaveAndTheColourComesBack) {
  TPNGImage png;
  png.Assign(*Filled(pf24bit, 3, 2, RGB(10, 20, 30)));
  png.SetTransparentColor(RGB(10, 20, 30));
  png.SetTransparent(true);
  // The second round catches a save that adds another tRNS to the one left from the first.
  for (int round = 0; round < 2; ++round) {
    TMemoryStream stream;
    png.SaveToStream(stream);
    std::vector<TStoredChunk> saved = ParseChunks(stream.Bytes());
    EXPECT_EQ(Types(saved), "IHDR tRNS IDAT IEND") << round;
    // Each colour sample is stored as two bytes, high byte first, so 10 20 30 becomes 0 10 0 20 0
    // 30.
    EXPECT_EQ(Find(saved, "tRNS").Data, Bytes({0, 10, 0, 20, 0, 30}));
    stream.SetPosition(0);
    TPNGImage back;
    back.LoadFromStream(stream);
    EXPECT_TRUE(back.Transparent());
    EXPECT_EQ(back.TransparentColor(), RGB(10, 20, 30));
  }
  png.SetTransparent(false);
  EXPECT_EQ(Types(Save(png)), "IHDR IDAT IEND");
}

TEST(PNGFile, TRNSForms) {
  // IEND is left off so that each case can put its tRNS behind the image data. The chunk takes
  // effect there too.
  std::string rgb = IHDR(1, 1, 8, 2) + IDAT(Bytes({0, 1, 2, 3}));
  struct TCase {
    const char* Name;
    std::string Data;
    TColor Expected;
  };
  // Six bytes are read as three 16-bit samples of which the low byte counts; three bytes are read
  // as one byte per sample.
  const TCase cases[] = {{"16-bit samples", Bytes({0, 1, 0, 2, 0, 3}), RGB(1, 2, 3)},
                         {"three bytes", Bytes({4, 5, 6}), RGB(4, 5, 6)}};
  for (const TCase& c : cases) {
    TPNGImage png;
    Load(png, File(rgb + Chunk("tRNS", c.Data) + IEND()));
    EXPECT_TRUE(png.Transparent()) << c.Name;
    EXPECT_EQ(png.TransparentColor(), c.Expected) << c.Name;
  }
  TPNGImage tooShort;
  // Data too short for a colour is passed over without an error, and the image simply loads as
  // opaque.
  Load(tooShort, File(rgb + Chunk("tRNS", Bytes({1})) + IEND()));
  EXPECT_FALSE(tooShort.Transparent());
  TPNGImage grey;
  Load(grey, File(IHDR(1, 1, 8, 0) + Chunk("tRNS", Bytes({0, 1})) + IDAT(GreyRows(1, 1)) + IEND()));
  EXPECT_FALSE(grey.Transparent());
  try {
    // The chunk is still in the list although the grey image is not transparent. Asking it for an
    // RGB colour is an error, because the header says the image has none.
    grey.Chunks().Find<TChunkTRNS>()->GetRGBColor();
    FAIL();
  } catch (const EPNGImageException& e) {
    EXPECT_EQ(e.Message(), Framed(PNG_INVALID_COLOR_TYPE));
  }
}

TEST(PNGFile, SavingAnEmptiedListKeepsThePicture) {
  TPNGImage png;
  png.Assign(*Filled(pf24bit, 2, 2, clLime));
  // This removes even IHDR, IDAT and IEND. Saving has to put them back and take size and pixels
  // from the picture, which does not live in the chunks.
  png.Chunks().Clear();
  TMemoryStream stream;
  png.SaveToStream(stream);
  EXPECT_EQ(Types(ParseChunks(stream.Bytes())), "IHDR IDAT IEND");
  stream.SetPosition(0);
  TPNGImage back;
  back.LoadFromStream(stream);
  EXPECT_EQ(back.GetPixelColor(1, 1), clLime);
}

TEST(PNGFile, AssignCopiesChunksFiltersAndPicture) {
  TPNGImage source;
  // The s suffix keeps the zero byte inside the tEXt data; a plain literal would end after the k.
  // The prIv chunk has no registered class, so copying the base class TChunk is covered as well.
  Load(source, File(IHDR(2, 2, 8, 0) + Chunk("gAMA", BE32(50000)) + Chunk("tEXt", "k\0v"s) +
                    Chunk("prIv", "x") + IDAT(GreyRows(2, 2)) + IEND()));
  // Filter and interlacing are changed from what the load left, so that a copy which merely kept
  // its own defaults would fail.
  source.SetFilter({efPaeth});
  source.SetInterlaced(true);
  TPNGImage copy;
  copy.Assign(source);
  // An ASSERT, because the loop indexes both lists by the count of one.
  ASSERT_EQ(copy.Chunks().GetCount(), source.Chunks().GetCount());
  for (int32_t i = 0; i < copy.Chunks().GetCount(); ++i) {
    EXPECT_EQ(copy.Chunks().GetItem(i).ChunkType(), source.Chunks().GetItem(i).ChunkType());
    EXPECT_EQ(copy.Chunks().GetItem(i).Data().Bytes(), source.Chunks().GetItem(i).Data().Bytes());
    EXPECT_EQ(copy.Chunks().GetItem(i).GetClass(), source.Chunks().GetItem(i).GetClass());
  }
  EXPECT_EQ(copy.Filter(), (TEncodeFilterSet{efNone, efPaeth}));
  EXPECT_TRUE(copy.Interlaced());
  EXPECT_EQ(copy.GetPixelColor(1, 1), source.GetPixelColor(1, 1));
  // The tables are worked out from the chunk's data and are not part of it, so equal bytes do not
  // prove that they came across.
  EXPECT_EQ(copy.Chunks().Find<TChunkGAMA>()->DecodeTable(),
            source.Chunks().Find<TChunkGAMA>()->DecodeTable());
  // And a plain bitmap takes the picture.
  TBitmap bitmap;
  bitmap.Assign(copy);
  EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
  EXPECT_EQ(bitmap.GetPixelColor(1, 1), copy.GetPixelColor(1, 1));
}

// No reader takes a PNG without pixels, so the writer refuses to make one.
TEST(PNGFile, ZeroWidthImageLoadsEmptyAndIsNotSaved) {
  TPNGImage png;
  // Even a row without pixels has its filter byte, hence two zero bytes for two rows.
  Load(png, File(IHDR(0, 2, 8, 2) + IDAT(std::string(2, '\0')) + IEND()));
  EXPECT_EQ(png.Width(), 0);
  EXPECT_EQ(png.Height(), 2);
  EXPECT_THROW(Save(png), EInvalidGraphic);
}

TEST(PNGFile, ClearEmptiesTheImage) {
  TPNGImage png;
  Load(png, File(IHDR(2, 2, 8, 0) + IDAT(GreyRows(2, 2)) + IEND()));
  png.Clear();
  EXPECT_EQ(png.Width(), 0);
  EXPECT_EQ(png.Height(), 0);
  EXPECT_FALSE(png.Palette());
  // Clear leaves the same three basic chunks as a new image has, not an empty list.
  EXPECT_EQ(png.Chunks().GetCount(), 3);
}

// ---- ancillary chunks

TEST(PNGChunks, GammaTables) {
  TPNGImage png;
  auto& gama = static_cast<TChunkGAMA&>(png.Chunks().AddClass(TChunkGAMA::Class()));
  EXPECT_EQ(gama.GetValue(), 1u);
  // gAMA stores gamma times 100000, so this is 1.0. The expected entries fit 255 * (i / 255) ^ (1
  // / 2.2), rounded: for i = 64 that is 136.04, giving 136, and for i = 128 it is 186.4, giving
  // 186.
  gama.SetValue(100000);
  gama.DoAction();
  const std::array<uint8_t, 256>& decode = gama.DecodeTable();
  EXPECT_EQ(decode[1], 21);
  EXPECT_EQ(decode[64], 136);
  EXPECT_EQ(decode[128], 186);
  EXPECT_EQ(decode[255], 255);
  // The inverse of the decode entry above: 64 became 136, so 136 leads back to 64.
  EXPECT_EQ(gama.EncodeTable()[136], 64);
  EXPECT_EQ(gama.EncodeTable()[10], 0);  // no i maps there
  // 0.45455 times 2.2 is almost exactly 1, so the curve becomes the identity. The tolerance of 1
  // leaves room for rounding.
  gama.SetValue(45455);
  gama.DoAction();
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(gama.DecodeTable()[i], i, 1) << i;
  // A corrupt value leaves pixels alone instead of blackening the image.
  gama.SetValue(0);
  gama.DoAction();
  EXPECT_EQ(gama.DecodeTable()[100], 100);
}

TEST(PNGChunks, GammaAppliesToPalettesAndRGB) {
  std::string gama = Chunk("gAMA", BE32(100000));
  TPNGImage rgb;
  // The samples 1, 64 and 128 are the ones whose table entries GammaTables pins down. The same
  // three serve as a palette entry below and must give the same colour there.
  Load(rgb, File(IHDR(1, 1, 8, 2) + gama + IDAT(Bytes({0, 1, 64, 128})) + IEND()));
  EXPECT_EQ(rgb.GetPixelColor(0, 0), RGB(21, 136, 186));
  TPNGImage palette;
  Load(palette, File(IHDR(1, 1, 8, 3) + gama + Chunk("PLTE", Bytes({1, 64, 128})) +
                     IDAT(Bytes({0, 0})) + IEND()));
  EXPECT_EQ(palette.GetPixelColor(0, 0), RGB(21, 136, 186));
  TPNGImage grey;
  Load(grey, File(IHDR(1, 1, 8, 0) + gama + IDAT(Bytes({0, 64})) + IEND()));
  EXPECT_EQ(grey.ScanLine(0)[0], 64);  // grey carries gamma in its palette
  EXPECT_EQ(grey.GetPixelColor(0, 0), RGB(136, 136, 136));
}

TEST(PNGChunks, TimeChunk) {
  TPNGImage png;
  auto& time = static_cast<TChunkTIME&>(png.Chunks().AddClass(TChunkTIME::Class()));
  // Two bytes of year, then one each for month, day, hour, minute and second.
  EXPECT_EQ(time.GetSize(), 7);
  EXPECT_GT(time.GetDateTime(), 45000.0);  // now, after 2023
  time.SetDateTime(36526.5);               // 2000-01-01 12:00
  // 0x07D0 is 2000, high byte first, and the half day in 36526.5 becomes hour 12.
  EXPECT_EQ(time.Data().Bytes(), (std::vector<uint8_t>{0x07, 0xD0, 1, 1, 12, 0, 0}));
  // Points into the chunk's own data, so writing through it changes what GetDateTime reads. It is
  // not used after SetSize, which may move the memory.
  uint8_t* p = time.Data().Memory();
  p[0] = p[1] = 0;  // year 0 reads as 2000
  EXPECT_DOUBLE_EQ(time.GetDateTime(), 36526.5);

  std::string shown;
  TMessageDlgHandler old =
      SetMessageDlgHandler([&](const std::string& m, TMsgDlgType, TMsgDlgButtons, int32_t) {
        shown = m;
        return mrOk;
      });
  p[2] = 13;  // month 13
  try {
    time.GetDateTime();
    // ADD_FAILURE and not FAIL, which would return from the test and leave the handler in place.
    ADD_FAILURE();
  } catch (const EPNGImageException& e) {
    EXPECT_EQ(e.Message(), Framed(TIME_CORRUPTED));
  }
  SetMessageDlgHandler(old);
  EXPECT_EQ(shown, "Year: 2000, Month: 13, Day: 1, Hour: 12, Min: 0,Sec: 0");
  // Six bytes lack the seconds, so the chunk is refused before any field can be read past its end.
  time.Data().SetSize(6);
  EXPECT_THROW(time.GetDateTime(), EPNGImageException);
}

TEST(PNGChunks, TextChunksReadSafelyWithoutTerminators) {
  TPNGImage png;
  auto& text = static_cast<TChunkTEXT&>(png.Chunks().AddClass(TChunkTEXT::Class()));
  // An empty keyword and an empty text, each with its zero byte.
  EXPECT_EQ(text.Data().Bytes(), (std::vector<uint8_t>{0, 0}));
  text.SetValue(0, "Title");
  text.SetValue(1, "A picture");
  EXPECT_EQ(text.GetValue(0), "Title");
  EXPECT_EQ(text.GetValue(1), "A picture");
  // 5 for the keyword and 9 for the text, plus a zero byte after each, make 16.
  EXPECT_EQ(text.GetSize(), 16);
  struct TCase {
    std::string Data, Keyword, Text;
  };
  // Reading has to stop at the end of the data when no zero byte comes, as in the first two cases
  // and the empty one. In the last case the text ends at the next zero, and what follows is
  // ignored.
  const TCase cases[] = {{"Keyword", "Keyword", ""},
                         {"Key\0Text"s, "Key", "Text"},
                         {"", "", ""},
                         {"\0"s, "", ""},
                         {"K\0T\0more"s, "K", "T"}};
  for (const TCase& c : cases) {
    text.Data().Clear();
    text.Data().WriteBuffer(c.Data.data(), static_cast<int64_t>(c.Data.size()));
    EXPECT_EQ(text.GetValue(0), c.Keyword);
    EXPECT_EQ(text.GetValue(1), c.Text);
  }
}

TEST(PNGChunks, CompressedText) {
  TPNGImage png;
  auto& ztxt = static_cast<TChunkZTXT&>(png.Chunks().AddClass(TChunkZTXT::Class()));
  ztxt.SetValue(0, "Comment");
  ztxt.SetValue(1, std::string(10000, 'z'));
  EXPECT_EQ(ztxt.GetValue(0), "Comment");
  EXPECT_EQ(ztxt.GetValue(1), std::string(10000, 'z'));
  // Ten thousand equal characters deflate to very little, so a small chunk shows that the text
  // really is stored compressed.
  EXPECT_LT(ztxt.GetSize(), 200);
  // The keyword fills bytes 0 to 6 and its zero byte is 7, which puts the method at 8. Cutting the
  // size to 8 below therefore removes the method byte and all the compressed text.
  EXPECT_EQ(ztxt.Data().Memory()[8], 0);  // method byte
  // Cut after the keyword, or bad data: an empty text or zlib's error, never a crash.
  ztxt.Data().SetSize(8);
  EXPECT_EQ(ztxt.GetValue(1), "");
  ztxt.Data().Clear();
  // A keyword, its zero byte and a valid method byte, so that the fault lies in the compressed
  // data alone.
  std::string bad = "K\0\0garbage"s;
  ztxt.Data().WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
  EXPECT_THROW(ztxt.GetValue(1), EZDecompressionError);
}

TEST(PNGChunks, PalettesOfMoreThan256EntriesOrBrokenEntriesAreRefused) {
  struct TCase {
    const char* Name;
    std::string Data;
  };
  // 771 bytes is one entry over the limit of 256, and 7 bytes are two entries and a stray byte.
  const TCase cases[] = {{"257 entries", std::string(3 * 257, '\1')},
                         {"partial entry", std::string(7, '\1')},
                         {"empty", ""}};
  for (const TCase& c : cases)
    EXPECT_EQ(
        LoadError(File(IHDR(1, 1, 8, 3) + Chunk("PLTE", c.Data) + IDAT(Bytes({0, 0})) + IEND())),
        Framed(PNG_ERROR_INVALID_PLTE))
        << c.Name;
  // A palette image without any PLTE gets an error of its own, distinct from a malformed one.
  EXPECT_EQ(LoadError(File(IHDR(1, 1, 8, 3) + IDAT(Bytes({0, 0})) + IEND())),
            Framed(PNG_ERROR_NO_PALETTE));
}

// ---- pixel coding

TEST(PNGPixels, TwoBitGreyWidensToFourBits) {
  TPNGImage png;
  // Values 0, 1, 2, 3 in one byte.
  Load(png, File(IHDR(4, 1, 2, 0) + IDAT(Bytes({0, 0x1B})) + IEND()));
  ASSERT_EQ(png.PixelFormat(), pf4bit);
  // 0x1B holds the pixels 00 01 10 11. Each is multiplied by 5 to span four bits, giving 0, 5, 10
  // and 15, or 0x05 0xAF when packed. Entry i of the grey table is i * 17, so pixel value 1 ends
  // at 5 * 17 = 85.
  EXPECT_EQ(png.ScanLine(0)[0], 0x05);
  EXPECT_EQ(png.ScanLine(0)[1], 0xAF);
  const std::vector<TPaletteEntry>& table = png.ColorTable();
  ASSERT_EQ(table.size(), 16u);
  EXPECT_EQ(table[0].peRed, 0);
  EXPECT_EQ(table[5].peRed, 85);
  EXPECT_EQ(table[10].peGreen, 170);
  EXPECT_EQ(table[15].peBlue, 255);
  EXPECT_EQ(table[15].peFlags, PC_NOCOLLAPSE);
}

TEST(PNGPixels, SixteenBitSamplesKeepTheHighByte) {
  TPNGImage rgb;
  Load(rgb,
       File(IHDR(1, 1, 16, 2) + IDAT(Bytes({0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})) + IEND()));
  ASSERT_EQ(rgb.PixelFormat(), pf24bit);
  EXPECT_EQ(rgb.GetPixelColor(0, 0), RGB(0x12, 0x56, 0x9A));
  TPNGImage rgba;
  // The fourth sample is alpha. It is dropped, and the image becomes plain 24-bit.
  Load(rgba, File(IHDR(1, 1, 8, 6) + IDAT(Bytes({0, 1, 2, 3, 4})) + IEND()));
  ASSERT_EQ(rgba.PixelFormat(), pf24bit);
  EXPECT_EQ(rgba.GetPixelColor(0, 0), RGB(1, 2, 3));
  TPNGImage greyAlpha;
  // Grey 0xABCD with an alpha of zero: the low byte goes, and the alpha does not darken the grey.
  Load(greyAlpha, File(IHDR(1, 1, 16, 4) + IDAT(Bytes({0, 0xAB, 0xCD, 0, 0})) + IEND()));
  ASSERT_EQ(greyAlpha.PixelFormat(), pf8bit);
  EXPECT_EQ(greyAlpha.ScanLine(0)[0], 0xAB);
}

TEST(PNGPixels, InterlacedOnePixelImageReadsPassOneAlone) {
  // Exactly the two bytes of pass 1 (filter, grey); the empty passes read nothing.
  TPNGImage png;
  Load(png, File(IHDR(1, 1, 8, 0, 1) + IDAT(Bytes({0, 200})) + IEND()));
  EXPECT_EQ(png.GetPixelColor(0, 0), RGB(200, 200, 200));
}

TEST(PNGPixels, InterlacedMatchesNonInterlacedForEveryDepth) {
  // Pixel values from position, written both ways, for sub-byte and wide formats.
  struct TCase {
    int Depth, ColorType;
  };
  const TCase cases[] = {{1, 0},  {2, 0}, {4, 0}, {8, 0}, {16, 0}, {8, 2},
                         {16, 2}, {8, 4}, {8, 6}, {2, 3}, {4, 3}};
  // Neither side is a multiple of 8, so the passes end in partial blocks and sub-byte rows end
  // inside a byte.
  const int w = 11, h = 9;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Depth) + "/" + std::to_string(c.ColorType));
    int channels = c.ColorType == 2 ? 3 : c.ColorType == 4 ? 2 : c.ColorType == 6 ? 4 : 1;
    int maxValue = (1 << c.Depth) - 1;
    // Depends only on position and channel, so the interlaced and the plain file describe the same
    // picture whatever order the pixels are written in.
    auto sample = [&](int x, int y, int ch) { return (x * 7 + y * 13 + ch * 5) % (maxValue + 1); };
    // Packs the given columns of one row behind a filter byte of 0. The plain file passes every
    // column; each interlace pass passes only its own.
    auto packRow = [&](const std::vector<int>& xs, int y) {
      std::string row(1, '\0');
      int bits = 0, acc = 0;
      for (int x : xs)
        for (int ch = 0; ch < channels; ++ch) {
          int v = sample(x, y, ch);
          if (c.Depth == 16) {
            row += static_cast<char>(v >> 8);
            row += static_cast<char>(v);
          } else if (c.Depth == 8) {
            row += static_cast<char>(v);
          } else {
            // Earlier pixels move towards the high bits, as PNG packs them. Depths 1, 2 and 4
            // divide 8, so the count reaches 8 exactly and no pixel straddles two bytes.
            acc = (acc << c.Depth) | v;
            bits += c.Depth;
            if (bits == 8) row += static_cast<char>(acc), bits = acc = 0;
          }
        }
      // Moves a partly filled last byte up to the high end. Eleven pixels of 2 bits are 22 bits,
      // so the third byte holds 6 and is shifted by 2.
      if (bits) row += static_cast<char>(acc << (8 - bits));
      return row;
    };
    std::string plain, interlaced;
    std::vector<int> all;
    for (int x = 0; x < w; ++x) all.push_back(x);
    for (int y = 0; y < h; ++y) plain += packRow(all, y);
    // The seven Adam7 passes, each as first row, first column, row step and column step.
    const int passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                              {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    for (const auto& p : passes) {
      std::vector<int> xs;
      for (int x = p[1]; x < w; x += p[3]) xs.push_back(x);
      // A pass without columns has no rows at all, so not even filter bytes may be written for it.
      if (xs.empty()) continue;
      for (int y = p[0]; y < h; y += p[2]) interlaced += packRow(xs, y);
    }
    // Sixteen entries cover each index that 4 bits can hold. Their colours may all be the same,
    // since the rows are compared as stored indices.
    std::string plte = c.ColorType == 3 ? Chunk("PLTE", std::string(3 * 16, '\x33')) : "";
    TPNGImage a, b;
    Load(a, File(IHDR(w, h, c.Depth, c.ColorType) + plte + IDAT(plain) + IEND()));
    Load(b, File(IHDR(w, h, c.Depth, c.ColorType, 1) + plte + IDAT(interlaced) + IEND()));
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowBytes()), 0) << "row " << y;
    if (c.ColorType == 0 && c.Depth == 8) {
      // Ties the result to the source values, as two equally wrong images would pass the
      // comparison above. Here the value is 2 * 7 + 3 * 13 = 53.
      EXPECT_EQ(a.ScanLine(3)[2], sample(2, 3, 0));
    }
  }
}

// The filter-type bytes of the rows of a saved image.
std::vector<int> SavedFilters(TPNGImage& png, int64_t rowWidth) {
  // rowWidth is the number of pixel bytes without the filter byte. Only the first IDAT is
  // inflated, so this works just for images small enough to be saved in one chunk.
  std::vector<TStoredChunk> saved = Save(png);
  std::string rows = ZDecompressStr(Find(saved, "IDAT").Data);
  std::vector<int> filters;
  for (size_t p = 0; p < rows.size(); p += rowWidth + 1) filters.push_back(rows[p]);
  return filters;
}

TEST(PNGPixels, FilterChoiceForFlatColourAndNarrowImages) {
  TColor colour = RGB(10, 100, 200);
  TPNGImage flat;
  flat.Assign(*Filled(pf24bit, 5, 4, colour));
  // In the first row Sub leaves only the first pixel nonzero, and Paeth can do no better with
  // nothing above. In later rows Paeth also predicts the first pixel, from the row above, and
  // leaves nothing but zeros.
  EXPECT_EQ(SavedFilters(flat, 15), (std::vector<int>{efSub, efPaeth, efPaeth, efPaeth}));
  TPNGImage narrow;
  narrow.Assign(*Filled(pf24bit, 1, 4, colour));
  // With a single pixel per row no filter is tried, even though the rows are equal.
  EXPECT_EQ(SavedFilters(narrow, 3), (std::vector<int>{0, 0, 0, 0}));
  TPNGImage up;
  up.Assign(*Filled(pf24bit, 5, 4, colour));
  up.SetFilter({efUp});
  // Above the first row there are only zeros, so Up would change nothing there and None is kept.
  EXPECT_EQ(SavedFilters(up, 15), (std::vector<int>{efNone, efUp, efUp, efUp}));
  // The chosen rows decode back to the colour.
  TMemoryStream stream;
  flat.SaveToStream(stream);
  stream.SetPosition(0);
  TPNGImage back;
  back.LoadFromStream(stream);
  EXPECT_EQ(back.GetPixelColor(4, 3), colour);
}

TEST(PNGPixels, DefaultSetNeverChoosesUp) {
  // Rows equal to the one above, varied within: Up would score best.
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf8bit);
  bitmap->SetSize(40, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x) bitmap->ScanLine(y)[x] = static_cast<uint8_t>(x * x);
  TPNGImage png;
  png.Assign(*bitmap);
  for (int f : SavedFilters(png, 40)) EXPECT_NE(f, efUp);
}

TEST(PNGPixels, EveryFilterUndoesItsEncoding) {
  std::vector<uint8_t> previous(24), row(24);
  for (int i = 0; i < 24; ++i) {
    previous[i] = static_cast<uint8_t>(i * 37 + 5);
    row[i] = static_cast<uint8_t>(i * i * 11 + 3);
  }
  // The offset is the distance in bytes to the matching byte of the pixel on the left.
  for (int offset : {1, 2, 3, 4, 5, 6, 8}) {
    for (TEncodeFilter f : {efSub, efUp, efAverage, efPaeth}) {
      std::array<std::vector<uint8_t>, 5> storage;
      std::array<uint8_t*, 5> buffers{};
      // EncodeFilterRow has no parameter for the row above and finds it in these buffers, one per
      // filter type, so all five start out with it.
      for (auto& s : storage) s = previous;
      // The pointers are taken after the copies, since assigning to the vectors allocates their
      // memory.
      for (int i = 0; i < 5; ++i) buffers[i] = storage[i].data();
      TChunkIDAT::EncodeFilterRow(row.data(), buffers, offset, 24, {efNone, f});
      // Takes the output of filter f directly, whichever filter the encoder thought best. Decoding
      // then works in place, on a copy.
      std::vector<uint8_t> decoded = storage[f];
      TChunkIDAT::FilterRow(static_cast<uint8_t>(f), decoded.data(), 24, offset, previous.data());
      EXPECT_EQ(decoded, row) << "filter " << f << " offset " << offset;
    }
  }
  std::vector<uint8_t> any(4);
  // The valid filter types are 0 to 4, so 5 is the first to be refused.
  EXPECT_THROW(TChunkIDAT::FilterRow(5, any.data(), 4, 1, any.data()), EPNGImageException);
}

TEST(PNGPixels, HostileImageData) {
  std::string header = IHDR(4, 3, 8, 0);
  struct TCase {
    const char* Name;
    std::string File;
    std::string Text;
  };
  // Each file has one fault, with the rest kept plausible. The filter type 7 case still has three
  // full rows, so only that byte can be blamed. The bomb header asks for 16000 * 16000 pixels of 8
  // bytes, about 2 GB, from a few bytes of input.
  const TCase cases[] = {
      {"rows missing", File(header + IDAT(GreyRows(4, 2)) + IEND()), PNG_ERROR_DATA_TOO_SHORT},
      {"no rows at all", File(header + Chunk("IDAT", "") + IEND()), PNG_ERROR_DATA_TOO_SHORT},
      {"filter type 7", File(header + IDAT("\7" + std::string(4, 'a') + GreyRows(4, 2)) + IEND()),
       PNG_ERROR_INVALID_FILTER_TYPE},
      {"interlace 2", File(IHDR(4, 3, 8, 0, 2) + IDAT(GreyRows(4, 3)) + IEND()),
       PNG_ERROR_INVALID_INTERLACE},
      {"filter method 1", File(IHDR(4, 3, 8, 0, 0, 1) + IDAT(GreyRows(4, 3)) + IEND()),
       PNG_ERROR_INVALID_FILTER_TYPE},
      {"colour type 5", File(IHDR(4, 3, 8, 5) + IDAT(GreyRows(4, 3)) + IEND()),
       PNG_ERROR_INVALID_COLOR_TYPE},
      {"RGB of 4 bits", File(IHDR(4, 3, 4, 2) + IDAT(GreyRows(4, 3)) + IEND()),
       PNG_ERROR_INVALID_BIT_DEPTH},
      {"palette of 16 bits", File(IHDR(4, 3, 16, 3) + IDAT(GreyRows(4, 3)) + IEND()),
       PNG_ERROR_INVALID_BIT_DEPTH},
      {"short header", File(Chunk("IHDR", BE32(4) + BE32(3)) + IDAT(GreyRows(4, 3)) + IEND()),
       PNG_ERROR_INVALID_IHDR},
      {"width above 2^31", File(IHDR(0x80000000u, 1, 8, 0) + IDAT(GreyRows(4, 3)) + IEND()),
       PNG_ERROR_INVALID_IHDR},
      // A tiny stream cannot inflate to what a huge header needs: refused before allocation.
      {"bomb header", File(IHDR(16000, 16000, 16, 6) + IDAT(GreyRows(4, 3)) + IEND()),
       PNG_ERROR_DATA_TOO_SHORT},
  };
  for (const TCase& c : cases) EXPECT_EQ(LoadError(c.File), Framed(c.Text)) << c.Name;
  // This error comes from zlib and is not a PNG exception, so LoadError would not catch it and the
  // table cannot hold the case.
  EXPECT_THROW(
      {
        TPNGImage png;
        Load(png, File(header + Chunk("IDAT", "not zlib data") + IEND()));
      },
      EZDecompressionError);
}

TEST(PNGPixels, RowsDecodedBeforeAnErrorStay) {
  TPNGImage png;
  // Two of the three rows are there, with the values 50 and 51. The load throws at the missing
  // third, but the image keeps its full height and the rows already decoded.
  EXPECT_THROW(Load(png, File(IHDR(4, 3, 8, 0) + IDAT(GreyRows(4, 2, 50)) + IEND())),
               EPNGImageException);
  ASSERT_EQ(png.Height(), 3);
  EXPECT_EQ(png.GetPixelColor(0, 0), RGB(50, 50, 50));
  EXPECT_EQ(png.GetPixelColor(3, 1), RGB(51, 51, 51));
}

TEST(PNGPixels, SizeLimitIsCheckedBeforeAllocating) {
  // The limit is shared by all images, so it is put back before the check and later tests see the
  // usual value. The image has 400 pixels against a limit of 100.
  int64_t old = MaxBitmapPixels();
  SetMaxBitmapPixels(100);
  std::string error = LoadError(File(IHDR(20, 20, 8, 0) + IDAT(GreyRows(20, 20)) + IEND()));
  SetMaxBitmapPixels(old);
  EXPECT_NE(error.find("exceeds the limit"), std::string::npos) << error;
}

TEST(PNGPixels, PaletteIndicesPastThePaletteShowBlack) {
  TPNGImage png;
  Load(png, File(IHDR(3, 1, 8, 3) + Chunk("PLTE", Bytes({255, 0, 0, 0, 255, 0})) +
                 IDAT(Bytes({0, 0, 1, 200})) + IEND()));
  EXPECT_EQ(png.GetPixelColor(0, 0), clRed);
  EXPECT_EQ(png.GetPixelColor(1, 0), clLime);
  EXPECT_EQ(png.GetPixelColor(2, 0), clBlack);
  // The table grows to the highest index used plus one, 200 + 1, and the added entries are black.
  // Every stored index then has an entry to look up.
  EXPECT_EQ(png.ColorTable().size(), 201u);
  // A valid file keeps its palette as stored.
  TPNGImage valid;
  Load(valid, File(IHDR(2, 1, 8, 3) + Chunk("PLTE", Bytes({255, 0, 0, 0, 255, 0})) +
                   IDAT(Bytes({0, 0, 1})) + IEND()));
  EXPECT_EQ(valid.ColorTable().size(), 2u);
}

TEST(PNGPixels, ProgressReports) {
  std::vector<int> percents;
  std::vector<TRect> rects;
  // Both images below report into the same two vectors, which is why percents is cleared between
  // the loads.
  auto record = [&](TObject*, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                    const std::string& msg) {
    EXPECT_EQ(stage, psRunning);
    EXPECT_TRUE(redraw);
    EXPECT_EQ(msg, "Drawing...");
    percents.push_back(percent);
    rects.push_back(rect);
  };
  TPNGImage plain;
  plain.OnProgress = record;
  Load(plain, File(IHDR(4, 4, 8, 0) + IDAT(GreyRows(4, 4)) + IEND()));
  // One report per row, as row * 100 / 4, so 100 is not reached. The second report covers the one
  // row finished by then.
  EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75}));
  EXPECT_EQ(rects[1], Rect(0, 0, 4, 1));
  percents.clear();
  TPNGImage interlaced;
  interlaced.OnProgress = record;
  Load(interlaced, File(IHDR(1, 1, 8, 0, 1) + IDAT(Bytes({0, 1})) + IEND()));
  // One report for each of the seven passes, as pass * 100 / 6 rounded, even though only the first
  // pass has a pixel in this image.
  EXPECT_EQ(percents, (std::vector<int>{0, 17, 33, 50, 67, 83, 100}));
}

}  // namespace
}  // namespace trel
