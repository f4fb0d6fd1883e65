// Deflate on every core: blocks made in rounds and written in order, and one zlib stream
// joined from pieces deflated apart.
#include <trel/formats/trel_deflate_internal.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <trel/formats/PNGZLIB.h>
#include <trel/platform/threads.h>

namespace trel {

namespace {

// Blocks a round gives each thread: enough that a thread which ends early finds more
// work, few enough to keep the blocks held small.
constexpr int64_t kBlocksPerThread = 4;

// Deflate's window: what a piece may refer back to, all of it within the piece before.
constexpr size_t kWindowBytes = size_t{32} << 10;
static_assert(TParallelZlibWriter::kPieceBytes >= kWindowBytes);

// zlib's header for a level with its default window and strategy, as deflate writes it.
void WriteZlibHeader(int level, const TByteSink& sink) {
  if (level < 0) level = 6;  // zlib's default
  const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (Z_DEFLATED + ((MAX_WBITS - 8) << 4)) << 8 | levelFlags << 6;
  header += 31 - header % 31;
  const uint8_t bytes[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
  sink(bytes, 2);
}

void CheckDeflate(int code) {
  if (code < 0 && code != Z_BUF_ERROR) throw EZCompressionError(ZErrorText(code));
}

// Ends zlib's state of a piece on every way out.
struct TRawDeflate {
  explicit TRawDeflate(int level) {
    CheckDeflate(deflateInit2(&Z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
  }
  ~TRawDeflate() { deflateEnd(&Z); }
  TRawDeflate(const TRawDeflate&) = delete;
  TRawDeflate& operator=(const TRawDeflate&) = delete;
  z_stream Z{};
};

}  // namespace

void MakeBlocksInOrder(
    int64_t count, const std::function<void(int64_t block, std::vector<uint8_t>& out)>& make,
    const std::function<void(int64_t block, const std::vector<uint8_t>& out)>& use) {
  const int64_t round = std::min<int64_t>(count, kBlocksPerThread * ActiveThreadCount());
  // Kept from round to round, so that later rounds reuse the memory of the first.
  std::vector<std::vector<uint8_t>> outputs(static_cast<size_t>(std::max<int64_t>(round, 0)));
  for (int64_t first = 0; first < count; first += round) {
    const int64_t blocks = std::min(round, count - first);
    ParallelBands(blocks, 1, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) {
        std::vector<uint8_t>& out = outputs[static_cast<size_t>(i)];
        out.clear();
        make(first + i, out);
      }
    });
    for (int64_t i = 0; i < blocks; ++i) use(first + i, outputs[static_cast<size_t>(i)]);
  }
}

// ---- TParallelZlibWriter

// Input of one piece and the window of input before it.
struct TParallelZlibWriter::TPiece {
  const uint8_t* Data;
  size_t Size;
  const uint8_t* Dictionary;
  size_t DictionaryBytes;
  bool Last;
};

namespace {

// A piece as raw deflate data: a sync flush ends it on a byte boundary, and only the last
// closes the stream.
void DeflatePiece(int level, const uint8_t* data, size_t size, const uint8_t* dictionary,
                  size_t dictionaryBytes, bool last, std::vector<uint8_t>& out) {
  TRawDeflate deflater(level);
  z_stream& z = deflater.Z;
  if (dictionaryBytes > 0)
    CheckDeflate(deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionaryBytes)));
  // The bound covers the data; the flush marker and a stored block's header fit the rest.
  // The room is not cleared first, so that only what deflate writes becomes resident.
  size_t room = deflateBound(&z, static_cast<uLong>(size)) + 16;
  std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(room);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = buffer.get() + z.total_out;
    z.avail_out = static_cast<uInt>(room - z.total_out);
    const int code = deflate(&z, flush);
    CheckDeflate(code);
    if (last ? code == Z_STREAM_END : z.avail_out > 0) break;
    std::unique_ptr<uint8_t[]> larger = std::make_unique_for_overwrite<uint8_t[]>(2 * room);
    std::memcpy(larger.get(), buffer.get(), z.total_out);
    buffer = std::move(larger);
    room *= 2;
  }
  out.assign(buffer.get(), buffer.get() + z.total_out);
}

}  // namespace

TParallelZlibWriter::TParallelZlibWriter(int level, TByteSink sink)
    : FLevel(level), FSink(std::move(sink)) {
  FCarry.reserve(kWindowBytes + kPieceBytes);
}

size_t TParallelZlibWriter::RoundBytes() {
  return static_cast<size_t>(kBlocksPerThread * ActiveThreadCount()) * kPieceBytes;
}

void TParallelZlibWriter::Start() {
  if (FStarted) return;
  FStarted = true;
  WriteZlibHeader(FLevel, FSink);
}

void TParallelZlibWriter::Write(const uint8_t* data, size_t size) {
  Start();
  const size_t fill = std::min(kPieceBytes - (FCarry.size() - FDictionaryBytes), size);
  FCarry.insert(FCarry.end(), data, data + fill);
  data += fill;
  size -= fill;
  // A full piece is compressed once more input shows that it is not the last.
  if (size == 0) return;
  std::vector<TPiece> pieces;
  const uint8_t* previous = FCarry.data() + FDictionaryBytes;
  pieces.push_back({previous, kPieceBytes, FCarry.data(), FDictionaryBytes, false});
  for (; size > kPieceBytes; data += kPieceBytes, size -= kPieceBytes) {
    pieces.push_back(
        {data, kPieceBytes, previous + kPieceBytes - kWindowBytes, kWindowBytes, false});
    previous = data;
  }
  CompressPieces(pieces);
  KeepTail(previous, data, size);
}

void TParallelZlibWriter::Finish() {
  Start();
  CompressPieces({{FCarry.data() + FDictionaryBytes, FCarry.size() - FDictionaryBytes,
                   FCarry.data(), FDictionaryBytes, true}});
  const uint8_t adler[4] = {static_cast<uint8_t>(FAdler >> 24), static_cast<uint8_t>(FAdler >> 16),
                            static_cast<uint8_t>(FAdler >> 8), static_cast<uint8_t>(FAdler)};
  FSink(adler, 4);
}

void TParallelZlibWriter::CompressPieces(const std::vector<TPiece>& pieces) {
  std::vector<uint32_t> adlers(pieces.size());
  MakeBlocksInOrder(
      static_cast<int64_t>(pieces.size()),
      [&](int64_t i, std::vector<uint8_t>& out) {
        const TPiece& p = pieces[static_cast<size_t>(i)];
        DeflatePiece(FLevel, p.Data, p.Size, p.Dictionary, p.DictionaryBytes, p.Last, out);
        adlers[static_cast<size_t>(i)] =
            static_cast<uint32_t>(adler32(1, p.Data, static_cast<uInt>(p.Size)));
      },
      [&](int64_t i, const std::vector<uint8_t>& out) {
        const TPiece& p = pieces[static_cast<size_t>(i)];
        FAdler = static_cast<uint32_t>(
            adler32_combine(FAdler, adlers[static_cast<size_t>(i)], static_cast<z_off_t>(p.Size)));
        FSink(out.data(), out.size());
      });
}

// The next piece begins with tail; the window before it is the end of the previous piece.
void TParallelZlibWriter::KeepTail(const uint8_t* previousPiece, const uint8_t* tail, size_t size) {
  std::vector<uint8_t> carry;
  carry.reserve(kWindowBytes + kPieceBytes);
  carry.insert(carry.end(), previousPiece + kPieceBytes - kWindowBytes,
               previousPiece + kPieceBytes);
  carry.insert(carry.end(), tail, tail + size);
  FCarry.swap(carry);
  FDictionaryBytes = kWindowBytes;
}

}  // namespace trel
