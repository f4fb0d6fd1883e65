// Streams and string lists of the platform runtime.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sysutils.h"

namespace trel {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// fmOpenRead etc. combine with the share modes, which are accepted and ignored.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmShareDenyWrite = 0x0020;

class TStream : public TObject {
 public:
  // Transfer up to count bytes; the result is the number moved.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  int64_t Size();
  int64_t Remaining() { return Size() - Position(); }

  // Exactly count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (all of it from its start when count is 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  void Clear();
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);
  const std::vector<uint8_t>& Bytes() const { return FData; }

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

class TFileStream : public TStream {
 public:
  // EFCreateError "Cannot create file \"name\"" / EFOpenError "Cannot open file \"name\"".
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return FFileName; }

 private:
  // The stdio stream needs a seek between a write and a following read and back.
  void Switch(bool writing);
  std::FILE* FFile = nullptr;
  std::string FFileName;
  bool FWriting = false;
};

class TStringList : public TObject {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // EListError "List index out of bounds (i)" outside 0..Count-1.
  const std::string& Strings(int32_t index) const;
  void SetStrings(int32_t index, const std::string& value);
  const std::string& operator[](int32_t index) const { return Strings(index); }
  int32_t Add(const std::string& s) { return AddObject(s, nullptr); }
  void Insert(int32_t index, const std::string& s);
  void Delete(int32_t index);
  void Clear() { FItems.clear(); }
  // An object attached to an entry; the list shares its ownership, so deleting the
  // entry or clearing the list lets it go.
  int32_t AddObject(const std::string& s, std::shared_ptr<TObject> object);
  TObject* Objects(int32_t index) const;  // null when none is attached
  void SetObjects(int32_t index, std::shared_ptr<TObject> object);
  int32_t IndexOf(const std::string& s) const;  // letter case ignored, -1 when absent
  void Sort();
  // Lines end with LF, CR LF or a lone CR; Text() joins them with LF after each line.
  std::string Text() const;
  void SetText(const std::string& text);
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  // Add keeps the list sorted (letter case ignored) when set, and then ignores a string
  // the list already holds; Insert and SetStrings raise EListError on a sorted list. Call
  // Sort after setting it on a list that already holds strings.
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
