// What the main window needs of each effect dialog: the bitmap it hands the image to and
// the bitmap the confirming button fills.
#pragma once

#include <QDialog>

#include "platform/graphics.h"

namespace trel {

class TCtrlForm : public QDialog {
  Q_OBJECT

 public:
  using QDialog::QDialog;
  // The preview panel's SourceBitmap, or the dialog's own SourceBitmap.
  virtual TBitmap& InputBitmap() = 0;
  TBitmap& ResultBitmap() { return FResultBitmap; }

  // Shows the dialog modally; mrOk when it was confirmed, mrCancel otherwise.
  int32_t ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

 private:
  TBitmap FResultBitmap;
};

}  // namespace trel
