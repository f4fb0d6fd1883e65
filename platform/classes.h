/// @file
/// Streams and string lists of the platform runtime.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/sysutils.h>

TREL_API_BEGIN
namespace trel {

/// The root of the platform's object classes: a virtual destructor, and the sender of
/// events.
class TObject {
 public:
  virtual ~TObject() = default;
};

/// An event without arguments but its sender; empty means no handler.
using TNotifyEvent = std::function<void(TObject* sender)>;

/// What a stream's Seek offset counts from.
enum TSeekOrigin {
  soBeginning,  ///< the start of the stream
  soCurrent,    ///< the current position
  soEnd         ///< the end of the stream
};

/// @name Modes of TFileStream
/// fmOpenRead etc. combine with the share modes, which are accepted and ignored.
///@{
constexpr uint16_t fmCreate = 0xFFFF;          ///< create or truncate, for writing
constexpr uint16_t fmOpenRead = 0x0000;        ///< an existing regular file, for reading
constexpr uint16_t fmOpenWrite = 0x0001;       ///< an existing file, for writing
constexpr uint16_t fmOpenReadWrite = 0x0002;   ///< an existing file, for both
constexpr uint16_t fmShareDenyNone = 0x0040;   ///< accepted and ignored
constexpr uint16_t fmShareDenyWrite = 0x0020;  ///< accepted and ignored
///@}

/// A sequence of bytes with a position: the base of memory, file and compression streams,
/// and what every codec reads from and writes to.
class TStream : public TObject {
 public:
  /// Transfer up to count bytes; the result is the number moved.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  /// Writes up to count bytes at the position; the result is the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  /// Moves the position to offset from origin; the result is the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  /// Makes the stream size bytes long (where the stream can).
  virtual void SetSize(int64_t size) = 0;

  /// The current position in bytes from the start.
  int64_t Position() { return Seek(0, soCurrent); }
  /// Seeks to position bytes from the start.
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  /// The stream's length in bytes (the position is kept).
  int64_t Size();
  /// Bytes from the position to the end.
  int64_t Remaining() { return Size() - Position(); }

  /// Exactly count bytes or EReadError "Stream read error" / EWriteError (WriteErrorText).
  void ReadBuffer(void* buffer, int64_t count);
  /// Exactly count bytes, or EWriteError with WriteErrorText.
  void WriteBuffer(const void* buffer, int64_t count);
  /// Copies count bytes from source (all of it from its start when count is 0).
  int64_t CopyFrom(TStream& source, int64_t count);

 protected:
  /// Why the last write fell short; "Stream write error" unless the stream knows better.
  virtual std::string WriteErrorText() const { return "Stream write error"; }
};

/// A stream held in memory, growing as it is written.
class TMemoryStream : public TStream {
 public:
  /// A position before the start or past the end reads nothing.
  int64_t Read(void* buffer, int64_t count) override;
  /// Grows the stream as needed; 0 when memory runs out (WriteBuffer then raises).
  int64_t Write(const void* buffer, int64_t count) override;
  /// Any position may be set, also past the end.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  /// EStreamError for a negative size, EOutOfResources when memory runs out; the position
  /// is kept inside the new size.
  void SetSize(int64_t size) override;

  /// Makes room for a stream of bytes without changing its size or position, so that
  /// writing up to them neither moves nor clears what is there; EOutOfResources when
  /// memory runs out.
  void Reserve(int64_t bytes);
  /// The bytes, valid until the stream grows, is reserved or is cleared.
  uint8_t* Memory() { return FData.data(); }
  /// Read-only Memory.
  const uint8_t* Memory() const { return FData.data(); }
  /// Empties the stream and moves the position to 0.
  void Clear();
  /// Replaces the contents with all of stream (from its start); the position becomes 0.
  void LoadFromStream(TStream& stream);
  /// Replaces the contents with the file's bytes (EFOpenError when it cannot be read).
  void LoadFromFile(const std::string& fileName);
  /// Writes all the bytes to stream at its position.
  void SaveToStream(TStream& stream);
  /// Writes all the bytes to the file through TFileSaveStream (complete or as it was).
  void SaveToFile(const std::string& fileName);
  /// The bytes as a vector.
  const std::vector<uint8_t>& Bytes() const { return FData; }
  /// Hands the bytes over without copying them; the stream is left empty.
  std::vector<uint8_t> TakeBytes();

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

/// A file opened for reading must be a regular file: it is opened without blocking (a
/// pipe or a device never stalls the open) and checked after opening.
class TFileStream : public TStream {
 public:
  /// EFCreateError "Cannot create file \"name\"" / EFOpenError "Cannot open file \"name\""
  /// (with ": not a regular file" for a pipe, a device or a folder opened for reading).
  TFileStream(const std::string& fileName, uint16_t mode);
  /// Closes without a word: a stream that was not closed with Close() has been given up.
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  /// The name the stream was opened with.
  const std::string& FileName() const { return FFileName; }

  /// Flushes, syncs (regular files) and closes the file; EWriteError
  /// `"Cannot write file \"name\": <system message>"` when any of them fails. The stream is closed
  /// afterwards either way, and transfers then move nothing.
  void Close();

 protected:
  /// Takes over an open descriptor (closed on failure).
  TFileStream(int descriptor, const std::string& fileName, const char* stdioMode);
  std::string WriteErrorText() const override;

 private:
  void Attach(int descriptor, const char* stdioMode, bool create);
  [[noreturn]] void RaiseCloseError() const;
  /// The stdio stream needs a seek between a write and a following read and back.
  void Switch(bool writing);
  std::FILE* FFile = nullptr;
  std::string FFileName;
  bool FWriting = false;
  bool FWritten = false;
  int FWriteErrno = 0;  ///< why the last write fell short
  int FCloseErrno = 0;  ///< why Close failed; a later Close reports it again
};

/// Saves a file so that it is either complete or as it was. The bytes go to a new
/// temporary file beside it (created exclusively, never through a link, mode 0600 until
/// Commit gives it the old file's permission bits, set-id bits dropped, or the default
/// mode); Commit closes, syncs and renames it over the file and syncs the folder. Destroyed
/// without Commit, or when Commit fails, the stream removes its temporary. A pipe or a
/// device is written directly.
class TFileSaveStream : public TFileStream {
 public:
  /// What becomes of a link at the file's name: the file it names is replaced (saving
  /// through a link, as writing to it does), or a new file takes the link's place.
  enum TLinkPolicy { lpFollowLinks, lpReplaceLinks };
  /// EFCreateError with the reason.
  explicit TFileSaveStream(const std::string& fileName, TLinkPolicy links = lpFollowLinks);
  ~TFileSaveStream() override;
  /// Completes the save: closes, syncs, renames the temporary over the file and syncs the
  /// folder. EWriteError naming the file with the system's message when any step fails;
  /// the old file is then as it was and the temporary is removed.
  void Commit();
  /// The temporary while it exists ("" when writing directly or after Commit).
  const std::string& TemporaryName() const { return FTemporary; }

 private:
  struct TPlan {
    std::string FileName, Target, Temporary;
    int Descriptor = -1;
    const char* StdioMode = "w+b";
  };
  static TPlan Prepare(const std::string& fileName, TLinkPolicy links);
  explicit TFileSaveStream(const TPlan& plan);
  std::string FTarget;
  std::string FTemporary;
};

/// Opens an existing regular file for reading without blocking on a pipe or a device: the
/// open does not wait, fstat checks the descriptor, then reads block as usual. The
/// descriptor, or -1 with the reason in error.
int OpenRegularFileForReading(const std::string& fileName, std::string& error);

/// A list of strings, each with an optional attached object. Indexes outside
/// 0..Count-1 raise EListError "List index out of bounds (i)".
class TStringList : public TObject {
 public:
  /// Number of strings.
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  /// EListError "List index out of bounds (i)" outside 0..Count-1.
  const std::string& Strings(int32_t index) const;
  /// Replaces string index (EListError on a sorted list).
  void SetStrings(int32_t index, const std::string& value);
  /// Strings(index).
  const std::string& operator[](int32_t index) const { return Strings(index); }
  /// Appends s (or inserts it in order when Sorted); the result is its index (on a sorted
  /// list that holds s already, the index of that one, nothing added).
  int32_t Add(const std::string& s) { return AddObject(s, nullptr); }
  /// Inserts s before index (0..Count; EListError on a sorted list).
  void Insert(int32_t index, const std::string& s);
  /// Removes string index and lets its object go.
  void Delete(int32_t index);
  /// Removes every string.
  void Clear() { FItems.clear(); }
  /// An object attached to an entry; the list shares its ownership, so deleting the
  /// entry or clearing the list lets it go.
  int32_t AddObject(const std::string& s, std::shared_ptr<TObject> object);
  TObject* Objects(int32_t index) const;  ///< null when none is attached
  /// Attaches object to string index (replacing what was attached).
  void SetObjects(int32_t index, std::shared_ptr<TObject> object);
  int32_t IndexOf(const std::string& s) const;  ///< letter case ignored, -1 when absent
  /// Sorts the strings, letter case ignored; equal strings keep their order.
  void Sort();
  /// Lines end with LF, CR LF or a lone CR; Text() joins them with LF after each line.
  std::string Text() const;
  /// Replaces the list with the lines of text (a last line without an end counts).
  void SetText(const std::string& text);
  /// SetText with the file's bytes (EFOpenError when it cannot be read).
  void LoadFromFile(const std::string& fileName);
  /// Writes Text() to the file through TFileSaveStream (complete or as it was).
  void SaveToFile(const std::string& fileName) const;

  /// Add keeps the list sorted (letter case ignored) when set, and then ignores a string
  /// the list already holds; Insert and SetStrings raise EListError on a sorted list. Call
  /// Sort after setting it on a list that already holds strings.
  bool Sorted = false;

 private:
  struct TItem {
    std::string FString;
    std::shared_ptr<TObject> FObject;
  };
  const TItem& Item(int32_t index) const;
  std::vector<TItem> FItems;
};

}  // namespace trel
TREL_API_END
