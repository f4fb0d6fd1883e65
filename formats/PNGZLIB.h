/// @file
/// zlib as two streams (deflate into a stream, inflate from a stream) and four buffer
/// functions. Used for PNG image data and compressed PNG text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/classes.h>
#include <trel/platform/sysutils.h>

TREL_API_BEGIN
namespace trel {

/// zlib levels 0, 1, zlib's default (-1) and 9.
enum TZCompressionLevel {
  zcNone,     ///< level 0: stored
  zcFastest,  ///< level 1
  zcDefault,  ///< zlib's default level
  zcMax       ///< level 9
};

/// The base of the zlib errors; the message is zlib's text or the stream's own.
TREL_DECLARE_EXCEPTION(EZLibError, Exception)
/// An error while deflating.
TREL_DECLARE_EXCEPTION(EZCompressionError, EZLibError)
/// An error while inflating: corrupt or truncated data, or output beyond the limit.
TREL_DECLARE_EXCEPTION(EZDecompressionError, EZLibError)

/// Size of the fixed buffer between zlib and the wrapped stream.
constexpr int32_t kZStreamBufferSize = 65536;

/// zlib's level for a compression level.
int ZLevel(TZCompressionLevel level);

/// Base of the two zlib streams: the wrapped stream, its position as last used, zlib's
/// state and a progress event called after each transfer of a whole buffer.
class TCustomZStream : public TStream {
 public:
  /// Wraps stream, which must outlive this object, from its current position.
  explicit TCustomZStream(TStream& stream);
  ~TCustomZStream() override;
  TCustomZStream(const TCustomZStream&) = delete;
  TCustomZStream& operator=(const TCustomZStream&) = delete;

  /// The size of a zlib stream cannot be set.
  void SetSize(int64_t size) override;

  /// Called after each transfer of a whole buffer; empty means no reports.
  TNotifyEvent OnProgress;

 protected:
  /// zlib's state.
  struct TZRecord;
  /// Fires OnProgress.
  void DoProgress();
  /// Raises the stream's error class with "Invalid ZStream operation!".
  [[noreturn]] virtual void RaiseInvalid() const = 0;

  TStream& FStrm;                   ///< the wrapped stream
  int64_t FStrmPos;                 ///< its position as last used
  std::unique_ptr<TZRecord> FZRec;  ///< zlib's state
};

/// Deflates what is written to it into the destination stream.
class TZCompressionStream : public TCustomZStream {
 public:
  /// Deflates at level into destination, which must outlive this object.
  TZCompressionStream(TStream& destination, TZCompressionLevel level = zcDefault);
  /// Finishes the stream when Finish was not called; errors are lost there, so callers
  /// that must know call Finish.
  ~TZCompressionStream() override;

  /// EZCompressionError "Invalid ZStream operation!".
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  /// Only Seek(0, soCurrent), which gives the bytes written so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  /// Ends the zlib stream and writes the rest of the output. Writing afterwards raises.
  void Finish();
  /// Per cent saved: (1 - out / in) x 100, 0 before any input.
  double GetCompressionRate() const;

 protected:
  [[noreturn]] void RaiseInvalid() const override;

 private:
  void FlushBuffer(int64_t count);
  std::vector<uint8_t> FBuffer;
  bool FFinished = false;
};

/// Inflates the source stream from its current position.
class TZDecompressionStream : public TCustomZStream {
 public:
  /// Inflates source, which must outlive this object, from its current position.
  explicit TZDecompressionStream(TStream& source);
  ~TZDecompressionStream() override;

  /// Up to count bytes; fewer when the compressed data or the source ends.
  int64_t Read(void* buffer, int64_t count) override;
  /// EZDecompressionError "Invalid ZStream operation!".
  int64_t Write(const void* buffer, int64_t count) override;
  /// Seek(0, soBeginning) restarts at the source's position 0; forward seeks (from the
  /// current position, or from the beginning past the output position) inflate and
  /// discard; others raise. Returns the output position.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 protected:
  [[noreturn]] void RaiseInvalid() const override;

 private:
  std::vector<uint8_t> FBuffer;
  bool FEnded = false;  ///< zlib reported the end of the compressed data
};

/// Compresses inSize bytes into outBuffer (resized to the compressed size, outSize).
void ZCompress(const void* inBuffer, int32_t inSize, std::vector<uint8_t>& outBuffer,
               int32_t& outSize, TZCompressionLevel level = zcDefault);
/// Inflates inSize bytes; outEstimate (0 for none) is the first allocation. Output that
/// would pass 2^31 - 1 bytes raises EZDecompressionError "insufficient memory".
void ZDecompress(const void* inBuffer, int32_t inSize, std::vector<uint8_t>& outBuffer,
                 int32_t& outSize, int32_t outEstimate = 0);
/// ZCompress of the string's bytes.
std::string ZCompressStr(const std::string& s, TZCompressionLevel level = zcDefault);
/// ZDecompress of the string's bytes, with its errors.
std::string ZDecompressStr(const std::string& s);

}  // namespace trel
TREL_API_END
