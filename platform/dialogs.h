/// @file
/// Message and input dialogs through replaceable handlers, so that the library stays
/// free of any user interface: a program installs its own, tests install scripted ones.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// The kind of a message, shown by its icon and caption.
enum TMsgDlgType {
  mtWarning,       ///< a warning
  mtError,         ///< an error
  mtInformation,   ///< information
  mtConfirmation,  ///< a question
  mtCustom         ///< no icon
};
/// The buttons a message may offer; each answers with its mr… result.
enum TMsgDlgBtn {
  mbYes,       ///< Yes (mrYes)
  mbNo,        ///< No (mrNo)
  mbOK,        ///< OK (mrOk)
  mbCancel,    ///< Cancel (mrCancel)
  mbAbort,     ///< Abort (mrAbort)
  mbRetry,     ///< Retry (mrRetry)
  mbIgnore,    ///< Ignore (mrIgnore)
  mbAll,       ///< All (mrAll)
  mbNoToAll,   ///< No to All (mrNoToAll)
  mbYesToAll,  ///< Yes to All (mrYesToAll)
  mbHelp       ///< Help (no result of its own)
};

/// A set of TMsgDlgBtn values.
class TMsgDlgButtons {
 public:
  /// The empty set.
  TMsgDlgButtons() = default;
  /// The set of the buttons listed.
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) FBits |= 1u << b;
  }
  /// True when b is in the set.
  bool Contains(TMsgDlgBtn b) const { return (FBits >> b) & 1u; }
  bool operator==(const TMsgDlgButtons& other) const { return FBits == other.FBits; }
  bool operator!=(const TMsgDlgButtons& other) const { return !(*this == other); }

 private:
  uint32_t FBits = 0;
};

/// @name Results of modal dialogs and message boxes
///@{
constexpr int32_t mrNone = 0;       ///< no answer yet
constexpr int32_t mrOk = 1;         ///< OK
constexpr int32_t mrCancel = 2;     ///< Cancel (also Escape and closing the window)
constexpr int32_t mrAbort = 3;      ///< Abort
constexpr int32_t mrRetry = 4;      ///< Retry
constexpr int32_t mrIgnore = 5;     ///< Ignore
constexpr int32_t mrYes = 6;        ///< Yes
constexpr int32_t mrNo = 7;         ///< No
constexpr int32_t mrAll = 8;        ///< All
constexpr int32_t mrNoToAll = 9;    ///< No to All
constexpr int32_t mrYesToAll = 10;  ///< Yes to All
///@}

/// Shows a message with the buttons and returns the mr… result of the one chosen.
using TMessageDlgHandler = std::function<int32_t(const std::string& message, TMsgDlgType type,
                                                 TMsgDlgButtons buttons, int32_t helpContext)>;
/// Asks for a line of text and returns it (the default value when cancelled).
using TInputBoxHandler = std::function<std::string(
    const std::string& caption, const std::string& prompt, const std::string& defaultValue)>;
/// Answers through `value` (which holds the default on entry); false means cancelled.
using TInputQueryHandler =
    std::function<bool(const std::string& caption, const std::string& prompt, std::string& value)>;

/// Without an installed handler the question goes to standard error and the answer is
/// No, else Cancel, else OK, whichever the buttons offer first.
int32_t MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                   int32_t helpContext);
/// MessageDlg with an OK button only.
void ShowMessage(const std::string& message);
/// Without a handler the answer is the default value (as when the user cancels).
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue);

/// Asks like InputBox but tells a cancelled question from an answer: true with the answer
/// in `value`, false (value unchanged) when cancelled. Without a query handler an installed
/// input box answers; without either, the question counts as cancelled.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

/// Each returns the handler it replaces; an empty function restores the default. The
/// handlers are the process's: install them before other threads ask questions. This one
/// answers MessageDlg and ShowMessage.
TMessageDlgHandler SetMessageDlgHandler(TMessageDlgHandler handler);
/// Replaces the handler that answers InputBox, as SetMessageDlgHandler.
TInputBoxHandler SetInputBoxHandler(TInputBoxHandler handler);
/// Replaces the handler that answers InputQuery, as SetMessageDlgHandler.
TInputQueryHandler SetInputQueryHandler(TInputQueryHandler handler);

}  // namespace trel
TREL_API_END
