// Reading a stream through a bounded window, for codecs whose files may be far larger
// than the image they describe: the codec takes what it needs, never the whole file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <trel/platform/classes.h>

namespace trel {

// A read window of at most kCapacity bytes over a stream, counted from the stream's
// position 0. It never fails on its own: near the end of the stream it offers fewer
// bytes than asked for, and the codec's checked reader turns that into its error.
class TBufferedInput {
 public:
  static constexpr size_t kCapacity = 64 * 1024;

  explicit TBufferedInput(TStream& stream);

  int64_t Size() const { return FSize; }
  int64_t Position() const { return FStart + static_cast<int64_t>(FPos); }
  int64_t Remaining() const { return FSize - Position(); }

  // The buffered bytes from the position on, at least count of them (count at most
  // kCapacity) unless the stream ends first. Consumed with Skip.
  std::span<const uint8_t> Window(size_t count) {
    if (FEnd - FPos < count) Fill(std::min(count, kCapacity));
    return {FBuffer.data() + FPos, FEnd - FPos};
  }
  // Moves on by count bytes of the last window.
  void Skip(size_t count) { FPos += count; }
  // Copies up to count bytes to the destination, large blocks straight from the
  // stream; the result is the number copied.
  size_t Read(uint8_t* to, size_t count);
  void Seek(int64_t position);

 private:
  void Fill(size_t count);

  TStream& FStream;
  int64_t FSize;
  int64_t FStart = 0;  // stream offset of FBuffer[0]
  size_t FPos = 0;     // next byte in FBuffer
  size_t FEnd = 0;     // bytes held in FBuffer
  std::vector<uint8_t> FBuffer;
};

}  // namespace trel
