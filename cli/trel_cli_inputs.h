// The inputs of a batch: the names on the command line, then those of a list file
// (--files-from), read as a stream so that a list of millions of names is never held in
// memory. The list can be read several times (planning, then work).
#pragma once

#include <string>
#include <vector>

namespace trel::cli {

class TInputList {
 public:
  // listFile "" for none, "-" for standard input; one name a line, or NUL-separated.
  // A list that cannot be read again (standard input, a pipe) is copied to an unlinked
  // temporary file first. EUsage when the list cannot be opened or read.
  TInputList(std::vector<std::string> named, const std::string& listFile, bool nulSeparated);
  ~TInputList();
  TInputList(const TInputList&) = delete;
  TInputList& operator=(const TInputList&) = delete;

  // Starts again at the first name.
  void Rewind();
  // The next name; false after the last. Empty entries are left out. EUsage for a read
  // error or a name longer than any path.
  bool Next(std::string& name);

 private:
  bool FillBuffer();
  [[noreturn]] void Fail(const std::string& why) const;

  std::vector<std::string> FNamed;
  size_t FNextNamed = 0;
  std::string FListName;
  int FList = -1;
  char FSeparator = '\n';
  std::vector<char> FBuffer;
  size_t FStart = 0, FEnd = 0;
  bool FAtEnd = false;
};

}  // namespace trel::cli
