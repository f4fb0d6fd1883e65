// Deflate on every core: one zlib stream whose fixed-size pieces are compressed at once,
// and independent blocks (TIFF strips) made at once and written in order. The pieces and
// blocks depend on the data only, never on the thread count, so neither do the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trel {

// Receives output bytes in their order in the file.
using TByteSink = std::function<void(const uint8_t* data, size_t size)>;

// zlib's text for a negative result code, as the zlib streams raise it.
std::string ZErrorText(int code);

// Makes blocks 0 .. count - 1 on every core and hands each to use, in block order, on the
// calling thread. make(block, out) fills out (emptied before) from the block number
// alone. Only a few blocks per thread are held at once; the first exception of make or
// use stops the run and reaches the caller.
void MakeBlocksInOrder(
    int64_t count, const std::function<void(int64_t block, std::vector<uint8_t>& out)>& make,
    const std::function<void(int64_t block, const std::vector<uint8_t>& out)>& use);

// One zlib stream of everything written to it, at a zlib level (-1 for zlib's default)
// with zlib's default strategy and window. The input is cut into pieces of kPieceBytes
// that are deflated on every core, each primed with the 32 KiB of input before it and
// ended on a byte boundary; the pieces are joined under one header and closed with the
// Adler-32 of the whole input. Data small enough for one piece gives exactly the bytes
// of one zlib call. Output goes to the sink as the pieces are done, in order; the writer
// holds at most one piece of input and the pieces of one round of the threads.
class TParallelZlibWriter {
 public:
  // Input bytes of each piece but the last.
  static constexpr size_t kPieceBytes = size_t{256} << 10;

  TParallelZlibWriter(int level, TByteSink sink);
  TParallelZlibWriter(const TParallelZlibWriter&) = delete;
  TParallelZlibWriter& operator=(const TParallelZlibWriter&) = delete;

  // Adds size bytes of input; full pieces followed by more input are compressed now.
  void Write(const uint8_t* data, size_t size);
  // Compresses the rest and writes the end of the stream. Nothing may be written after.
  void Finish();
  // Input that keeps every thread busy for one round of pieces: a good amount to write at
  // a time. Depends on the thread count; the bytes written never do.
  static size_t RoundBytes();

 private:
  struct TPiece;
  void Start();
  void CompressPieces(const std::vector<TPiece>& pieces);
  void KeepTail(const uint8_t* previousPiece, const uint8_t* tail, size_t size);

  const int FLevel;
  const TByteSink FSink;
  // The piece not yet compressed, after the 32 KiB of input before it (FDictionaryBytes).
  std::vector<uint8_t> FCarry;
  size_t FDictionaryBytes = 0;
  uint32_t FAdler = 1;
  bool FStarted = false;
};

}  // namespace trel
