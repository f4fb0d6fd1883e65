// Message and input dialogs through replaceable handlers, so that the library stays
// free of any user interface: a program installs its own, tests install scripted ones.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};

class TMsgDlgButtons {
 public:
  TMsgDlgButtons() = default;
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) FBits |= 1u << b;
  }
  bool Contains(TMsgDlgBtn b) const { return (FBits >> b) & 1u; }
  bool operator==(const TMsgDlgButtons& other) const { return FBits == other.FBits; }
  bool operator!=(const TMsgDlgButtons& other) const { return !(*this == other); }

 private:
  uint32_t FBits = 0;
};

// Results of modal dialogs and message boxes.
constexpr int32_t mrNone = 0;
constexpr int32_t mrOk = 1;
constexpr int32_t mrCancel = 2;
constexpr int32_t mrAbort = 3;
constexpr int32_t mrRetry = 4;
constexpr int32_t mrIgnore = 5;
constexpr int32_t mrYes = 6;
constexpr int32_t mrNo = 7;
constexpr int32_t mrAll = 8;
constexpr int32_t mrNoToAll = 9;
constexpr int32_t mrYesToAll = 10;

using TMessageDlgHandler = std::function<int32_t(const std::string& message, TMsgDlgType type,
                                                 TMsgDlgButtons buttons, int32_t helpContext)>;
using TInputBoxHandler = std::function<std::string(
    const std::string& caption, const std::string& prompt, const std::string& defaultValue)>;
// Answers through `value` (which holds the default on entry); false means cancelled.
using TInputQueryHandler =
    std::function<bool(const std::string& caption, const std::string& prompt, std::string& value)>;

// Without an installed handler the question goes to standard error and the answer is
// No, else Cancel, else OK, whichever the buttons offer first.
int32_t MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                   int32_t helpContext);
void ShowMessage(const std::string& message);
// Without a handler the answer is the default value (as when the user cancels).
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue);

// Asks like InputBox but tells a cancelled question from an answer: true with the answer
// in `value`, false (value unchanged) when cancelled. Without a query handler an installed
// input box answers; without either, the question counts as cancelled.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

// Each returns the handler it replaces; an empty function restores the default.
TMessageDlgHandler SetMessageDlgHandler(TMessageDlgHandler handler);
TInputBoxHandler SetInputBoxHandler(TInputBoxHandler handler);
TInputQueryHandler SetInputQueryHandler(TInputQueryHandler handler);

}  // namespace trel
TREL_API_END
