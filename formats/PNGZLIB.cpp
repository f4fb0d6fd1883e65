// zlib streams and buffer functions.
#include <trel/formats/PNGZLIB.h>

#include <zlib.h>

#include <algorithm>
#include <climits>

#include <trel/formats/trel_deflate_internal.h>

namespace trel {

// Wraps zlib's C interface in two one-way streams and whole-buffer functions, and turns its
// negative codes into exceptions. Each stream keeps a z_stream and one fixed buffer: writing
// deflates into the buffer and passes it on when full, reading refills it from the source and
// inflates straight into the caller's memory. FStrmPos remembers where the wrapped stream was
// left, so other code may move that stream between calls. Compressed output is complete only after
// Finish, which the destructor runs if needed.
std::string ZErrorText(int code) {
  static const char* const kTexts[] = {"file error",   "stream error",
                                       "data error",   "insufficient memory",
                                       "buffer error", "incompatible version"};
  if (code <= -1 && code >= -6) return kTexts[-code - 1];
  return "unknown error";
}

namespace {

const char* const kInvalidOperation = "Invalid ZStream operation!";

// zlib's own counters are 32-bit; larger transfers go in pieces of this size.
constexpr int64_t kMaxPiece = int64_t{1} << 30;

// Hands back Z_OK or Z_STREAM_END, which the callers' loops compare. Z_NEED_DICT is positive, so
// without the remapping it would pass as success. Z_BUF_ERROR is negative and throws, so stream
// code must give zlib room to work.
template <class E>
int CheckCode(int code) {
  // A preset dictionary never belongs to our data and would stall inflate.
  if (code == Z_NEED_DICT) code = Z_DATA_ERROR;
  if (code < 0) throw E(ZErrorText(code));
  return code;
}

int CCheck(int code) {
  return CheckCode<EZCompressionError>(code);
}
int DCheck(int code) {
  return CheckCode<EZDecompressionError>(code);
}

}  // namespace

struct TCustomZStream::TZRecord {
  // Zeroed, because null allocator fields make zlib use its own allocation functions.
  z_stream Z{};
};

int ZLevel(TZCompressionLevel level) {
  switch (level) {
    case zcNone:
      return Z_NO_COMPRESSION;
    case zcFastest:
      return Z_BEST_SPEED;
    case zcMax:
      return Z_BEST_COMPRESSION;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

// ---- TCustomZStream

TCustomZStream::TCustomZStream(TStream& stream)
    : FStrm(stream), FStrmPos(stream.Position()), FZRec(std::make_unique<TZRecord>()) {}

// Defined here, where TZRecord is complete; unique_ptr cannot delete a type that is only declared.
TCustomZStream::~TCustomZStream() = default;

// RaiseInvalid is virtual, so the error has the class of the compressing or decompressing stream.
void TCustomZStream::SetSize(int64_t) {
  RaiseInvalid();
}

void TCustomZStream::DoProgress() {
  if (OnProgress) OnProgress(this);
}

// ---- TZCompressionStream

TZCompressionStream::TZCompressionStream(TStream& destination, TZCompressionLevel level)
    : TCustomZStream(destination), FBuffer(kZStreamBufferSize) {
  z_stream& z = FZRec->Z;
  z.next_out = FBuffer.data();
  z.avail_out = kZStreamBufferSize;
  CCheck(deflateInit(&z, ZLevel(level)));
}

// The wrapped stream must still exist here, since Finish may write to it.
TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (const std::exception&) {
    // A destructor cannot report; Finish is the way to see the error.
  }
  deflateEnd(&FZRec->Z);
}

void TZCompressionStream::RaiseInvalid() const {
  throw EZCompressionError(kInvalidOperation);
}

// Returns the wrapped stream to where the last transfer ended, in case it was moved, and
// afterwards gives deflate the whole buffer again.
void TZCompressionStream::FlushBuffer(int64_t count) {
  if (FStrm.Position() != FStrmPos) FStrm.SetPosition(FStrmPos);
  FStrm.WriteBuffer(FBuffer.data(), count);
  FStrmPos = FStrm.Position();
  FZRec->Z.next_out = FBuffer.data();
  FZRec->Z.avail_out = kZStreamBufferSize;
  DoProgress();
}

int64_t TZCompressionStream::Read(void*, int64_t) {
  throw EZCompressionError(kInvalidOperation);
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  if (FFinished) RaiseInvalid();
  if (count <= 0) return 0;
  z_stream& z = FZRec->Z;
  const auto* in = static_cast<const Bytef*>(buffer);
  for (int64_t left = count; left > 0;) {
    int64_t piece = std::min(left, kMaxPiece);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(piece);
    // deflate may take only part of the input when the output fills up. Flushing at once keeps
    // avail_out above 0 between calls, which Finish relies on too.
    while (z.avail_in > 0) {
      CCheck(deflate(&z, Z_NO_FLUSH));
      if (z.avail_out == 0) FlushBuffer(kZStreamBufferSize);
    }
    in += piece;
    left -= piece;
  }
  return count;
}

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return static_cast<int64_t>(FZRec->Z.total_in);
  throw EZCompressionError(kInvalidOperation);
}

void TZCompressionStream::Finish() {
  if (FFinished) return;
  // Set before the work, so that a failed Finish is not repeated by the destructor and Write is
  // refused from here on.
  FFinished = true;
  z_stream& z = FZRec->Z;
  z.next_in = nullptr;
  z.avail_in = 0;
  while (CCheck(deflate(&z, Z_FINISH)) != Z_STREAM_END) FlushBuffer(kZStreamBufferSize);
  // The loop writes whole buffers, as deflate stops short of Z_STREAM_END only when the output is
  // full. This writes the tail: with avail_out at 65000, 536 bytes.
  if (z.avail_out < static_cast<uInt>(kZStreamBufferSize))
    FlushBuffer(kZStreamBufferSize - z.avail_out);
}

// 1000 bytes in and 250 out give 75; output larger than the input gives a negative rate. Before
// Finish, input still held inside zlib is missing from total_out, so the figure can run high.
double TZCompressionStream::GetCompressionRate() const {
  const z_stream& z = FZRec->Z;
  if (z.total_in == 0) return 0;
  return (1.0 - static_cast<double>(z.total_out) / static_cast<double>(z.total_in)) * 100.0;
}

// ---- TZDecompressionStream

TZDecompressionStream::TZDecompressionStream(TStream& source)
    : TCustomZStream(source), FBuffer(kZStreamBufferSize) {
  z_stream& z = FZRec->Z;
  z.next_in = FBuffer.data();
  // No input yet, so the first Read fills the buffer.
  z.avail_in = 0;
  DCheck(inflateInit(&z));
}

TZDecompressionStream::~TZDecompressionStream() {
  inflateEnd(&FZRec->Z);
}

void TZDecompressionStream::RaiseInvalid() const {
  throw EZDecompressionError(kInvalidOperation);
}

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  z_stream& z = FZRec->Z;
  auto* out = static_cast<Bytef*>(buffer);
  int64_t produced = 0;
  while (produced < count && !FEnded) {
    int64_t piece = std::min(count - produced, kMaxPiece);
    z.next_out = out + produced;
    z.avail_out = static_cast<uInt>(piece);
    while (z.avail_out > 0 && !FEnded) {
      if (z.avail_in == 0) {
        if (FStrm.Position() != FStrmPos) FStrm.SetPosition(FStrmPos);
        int64_t n = FStrm.Read(FBuffer.data(), kZStreamBufferSize);
        // The source ran dry before the compressed data ended, so count what this piece already
        // received. FEnded stays false, and a later Read tries the source again.
        if (n <= 0) return produced + (piece - z.avail_out);
        z.next_in = FBuffer.data();
        z.avail_in = static_cast<uInt>(n);
        FStrmPos = FStrm.Position();
        DoProgress();
      }
      // Past the end of the compressed data inflate would make no progress.
      if (DCheck(inflate(&z, Z_NO_FLUSH)) == Z_STREAM_END) FEnded = true;
    }
    produced += piece - z.avail_out;
  }
  return produced;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) {
  throw EZDecompressionError(kInvalidOperation);
}

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  z_stream& z = FZRec->Z;
  int64_t position = static_cast<int64_t>(z.total_out);
  // Stays -1 for a request that cannot be met. With 1000 bytes already out, Seek(5000,
  // soBeginning) skips 4000, while Seek(200, soBeginning) raises.
  int64_t skip = -1;
  if (offset == 0 && origin == soBeginning) {
    // Clears zlib's state and total_out but keeps its memory. Input still buffered belongs to the
    // old position, so it is dropped as well.
    DCheck(inflateReset(&z));
    z.next_in = FBuffer.data();
    z.avail_in = 0;
    FEnded = false;
    FStrm.SetPosition(0);
    FStrmPos = 0;
    return 0;
  }
  if (origin == soCurrent && offset >= 0) skip = offset;
  if (origin == soBeginning && offset >= position) skip = offset - position;
  if (skip < 0) RaiseInvalid();
  uint8_t discard[4096];
  for (; skip > 0; skip -= std::min<int64_t>(skip, sizeof(discard)))
    ReadBuffer(discard, std::min<int64_t>(skip, sizeof(discard)));
  return static_cast<int64_t>(z.total_out);
}

// ---- buffer functions

void ZCompress(const void* inBuffer, int32_t inSize, std::vector<uint8_t>& outBuffer,
               int32_t& outSize, TZCompressionLevel level) {
  if (inSize < 0) throw EZCompressionError(ZErrorText(Z_STREAM_ERROR));
  // A tenth more than the input plus 12, rounded up to a multiple of 256: 1000 bytes give 1112,
  // then 1280. The 64-bit sum cannot overflow.
  int64_t size = (int64_t{inSize} + inSize / 10 + 12 + 255) / 256 * 256;
  outBuffer.assign(static_cast<size_t>(size), 0);
  z_stream z{};
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(inBuffer));
  z.avail_in = static_cast<uInt>(inSize);
  z.next_out = outBuffer.data();
  z.avail_out = static_cast<uInt>(size);
  CCheck(deflateInit(&z, ZLevel(level)));
  try {
    while (CCheck(deflate(&z, Z_FINISH)) != Z_STREAM_END) {
      if (size + 256 > INT32_MAX) CCheck(Z_MEM_ERROR);
      size += 256;
      outBuffer.resize(static_cast<size_t>(size));
      // resize may have moved the data, so the output pointer is rebuilt from the bytes produced
      // so far.
      z.next_out = outBuffer.data() + z.total_out;
      z.avail_out = static_cast<uInt>(size - static_cast<int64_t>(z.total_out));
    }
  } catch (...) {
    // z_stream has no destructor, so its memory is freed by hand, also when resize throws. The
    // caller gets empty output, not a partial result.
    deflateEnd(&z);
    outBuffer.clear();
    outSize = 0;
    throw;
  }
  outSize = static_cast<int32_t>(z.total_out);
  deflateEnd(&z);
  outBuffer.resize(static_cast<size_t>(outSize));
}

void ZDecompress(const void* inBuffer, int32_t inSize, std::vector<uint8_t>& outBuffer,
                 int32_t& outSize, int32_t outEstimate) {
  if (inSize < 0) throw EZDecompressionError(ZErrorText(Z_STREAM_ERROR));
  // The input size rounded up to a multiple of 256, at least 256, so that empty input still gets a
  // buffer.
  int64_t step = std::max<int64_t>((int64_t{inSize} + 255) / 256 * 256, 256);
  int64_t size = outEstimate > 0 ? outEstimate : step;
  outBuffer.assign(static_cast<size_t>(size), 0);
  z_stream z{};
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(inBuffer));
  z.avail_in = static_cast<uInt>(inSize);
  z.next_out = outBuffer.data();
  z.avail_out = static_cast<uInt>(size);
  DCheck(inflateInit(&z));
  try {
    // Truncated input ends the loop too: once inflate can make no progress it returns Z_BUF_ERROR,
    // which throws.
    while (DCheck(inflate(&z, Z_NO_FLUSH)) != Z_STREAM_END) {
      // Grow by the step, or by half the buffer once that is larger, so that highly
      // compressed input does not take quadratic time.
      int64_t grown = size + std::max(step, size / 2);
      // For 1000 input bytes without an estimate the sizes run 1024, 2048, 3072, 4608. The last
      // growth is cut to INT32_MAX; needing more than that raises.
      if (size >= INT32_MAX) DCheck(Z_MEM_ERROR);
      size = std::min<int64_t>(grown, INT32_MAX);
      outBuffer.resize(static_cast<size_t>(size));
      z.next_out = outBuffer.data() + z.total_out;
      z.avail_out = static_cast<uInt>(size - static_cast<int64_t>(z.total_out));
    }
  } catch (...) {
    inflateEnd(&z);
    outBuffer.clear();
    outSize = 0;
    throw;
  }
  outSize = static_cast<int32_t>(z.total_out);
  inflateEnd(&z);
  outBuffer.resize(static_cast<size_t>(outSize));
}

std::string ZCompressStr(const std::string& s, TZCompressionLevel level) {
  // Checked before the cast to int32_t, which would change a larger size.
  if (s.size() > static_cast<size_t>(INT32_MAX)) throw EZCompressionError(ZErrorText(Z_MEM_ERROR));
  std::vector<uint8_t> out;
  int32_t size = 0;
  ZCompress(s.data(), static_cast<int32_t>(s.size()), out, size, level);
  return std::string(out.begin(), out.end());
}

std::string ZDecompressStr(const std::string& s) {
  if (s.size() > static_cast<size_t>(INT32_MAX))
    throw EZDecompressionError(ZErrorText(Z_MEM_ERROR));
  std::vector<uint8_t> out;
  int32_t size = 0;
  ZDecompress(s.data(), static_cast<int32_t>(s.size()), out, size);
  return std::string(out.begin(), out.end());
}

}  // namespace trel
