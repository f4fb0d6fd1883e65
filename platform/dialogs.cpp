// Message and input dialogs through replaceable handlers.
#include <trel/platform/dialogs.h>

#include <cstdio>

namespace trel {

namespace {

TMessageDlgHandler& MessageHandler() {
  static TMessageDlgHandler handler;
  return handler;
}

TInputBoxHandler& InputHandler() {
  static TInputBoxHandler handler;
  return handler;
}

TInputQueryHandler& QueryHandler() {
  static TInputQueryHandler handler;
  return handler;
}

const char* TypeCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return "Warning";
    case mtError:
      return "Error";
    case mtInformation:
      return "Information";
    case mtConfirmation:
      return "Confirmation";
    case mtCustom:
      break;
  }
  return "Message";
}

// Without a user to ask, the answer is the most cautious one the buttons offer; with
// none of No, Cancel and OK it is mrNone, so that no action is taken.
int32_t DefaultMessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  std::fprintf(stderr, "%s: %s\n", TypeCaption(type), message.c_str());
  if (buttons.Contains(mbNo)) return mrNo;
  if (buttons.Contains(mbCancel)) return mrCancel;
  if (buttons.Contains(mbOK)) return mrOk;
  return mrNone;
}

}  // namespace

int32_t MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                   int32_t helpContext) {
  // A copy, so that a handler may replace itself while it runs.
  TMessageDlgHandler handler = MessageHandler();
  if (handler) return handler(message, type, buttons, helpContext);
  return DefaultMessageDlg(message, type, buttons);
}

void ShowMessage(const std::string& message) {
  MessageDlg(message, mtCustom, {mbOK}, 0);
}

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue) {
  TInputBoxHandler handler = InputHandler();
  if (handler) return handler(caption, prompt, defaultValue);
  return defaultValue;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  TInputQueryHandler query = QueryHandler();
  if (query) return query(caption, prompt, value);
  TInputBoxHandler box = InputHandler();
  if (!box) return false;
  value = box(caption, prompt, value);
  return true;
}

TMessageDlgHandler SetMessageDlgHandler(TMessageDlgHandler handler) {
  TMessageDlgHandler previous = std::move(MessageHandler());
  MessageHandler() = std::move(handler);
  return previous;
}

TInputBoxHandler SetInputBoxHandler(TInputBoxHandler handler) {
  TInputBoxHandler previous = std::move(InputHandler());
  InputHandler() = std::move(handler);
  return previous;
}

TInputQueryHandler SetInputQueryHandler(TInputQueryHandler handler) {
  TInputQueryHandler previous = std::move(QueryHandler());
  QueryHandler() = std::move(handler);
  return previous;
}

}  // namespace trel
