// Bounded reading of a stream.
#include <trel/formats/trel_bufferedinput.h>

#include <algorithm>
#include <cstring>

namespace trel {

// Reads a stream through one fixed buffer and reports its end by short counts. FStart is the
// stream offset of the buffer's first byte, and the unread bytes lie from FPos to FEnd. The size
// is taken once, here, and the stream is repositioned before each read.
TBufferedInput::TBufferedInput(TStream& stream)
    : FStream(stream), FSize(std::max<int64_t>(0, stream.Size())), FBuffer(kCapacity) {}

// Moves the unread bytes to the front and tops the buffer up from the stream.
void TBufferedInput::Fill(size_t count) {
  std::memmove(FBuffer.data(), FBuffer.data() + FPos, FEnd - FPos);
  FStart += static_cast<int64_t>(FPos);
  FEnd -= FPos;
  FPos = 0;
  // Stops early at the end of the stream or when the buffer is full, so fewer than count bytes may
  // be ready.
  while (FEnd < count) {
    const int64_t next = FStart + static_cast<int64_t>(FEnd);
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(kCapacity - FEnd), FSize - next);
    if (wanted <= 0) return;
    FStream.SetPosition(next);
    const int64_t got = FStream.Read(FBuffer.data() + FEnd, wanted);
    if (got <= 0) return;
    FEnd += static_cast<size_t>(got);
  }
}

size_t TBufferedInput::Read(uint8_t* to, size_t count) {
  const size_t buffered = std::min(count, FEnd - FPos);
  if (buffered > 0) std::memcpy(to, FBuffer.data() + FPos, buffered);
  FPos += buffered;
  if (buffered == count) return count;
  // Small remainders go through the buffer to gain read-ahead; larger ones avoid the second copy.
  if (count - buffered < kCapacity / 2) {
    std::span<const uint8_t> window = Window(count - buffered);
    const size_t rest = std::min(count - buffered, window.size());
    std::memcpy(to + buffered, window.data(), rest);
    FPos += rest;
    return buffered + rest;
  }
  // A large block goes past the buffer, which then starts after it.
  const int64_t from = Position();
  const int64_t wanted =
      std::min<int64_t>(static_cast<int64_t>(count - buffered), std::max<int64_t>(0, FSize - from));
  FStream.SetPosition(from);
  const int64_t got = wanted > 0 ? FStream.Read(to + buffered, wanted) : 0;
  FStart = from + std::max<int64_t>(0, got);
  FPos = FEnd = 0;
  return buffered + static_cast<size_t>(std::max<int64_t>(0, got));
}

void TBufferedInput::Seek(int64_t position) {
  position = std::clamp<int64_t>(position, 0, FSize);
  // With FStart 1000 and FEnd 500, position 1200 only sets FPos to 200; 1501 drops the buffer.
  if (position >= FStart && position <= FStart + static_cast<int64_t>(FEnd)) {
    FPos = static_cast<size_t>(position - FStart);
    return;
  }
  FStart = position;
  FPos = FEnd = 0;
}

}  // namespace trel
