// The rotate dialog: angle, rotation centre, background colour and canvas growth, with
// the rotation shown on a thumbnail.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <trel/platform/qt/image.h>
#include "demo/trel_CtrlForm.h"

namespace trel {

class TRotCtrlForm : public TCtrlForm {
  Q_OBJECT

 public:
  explicit TRotCtrlForm(QWidget* parent = nullptr);

  TBitmap& InputBitmap() override { return SourceBitmap(); }
  TBitmap& SourceBitmap() { return FSourceBitmap; }
  TBitmap& Thumbnail() { return FThumbnail; }
  // The background colour of ColorDialog1.
  TColor BackgroundColor() const { return FColor; }

  TImage* PreviewImage;
  QLineEdit* DegreeEdit;
  TRadioGroup* ValueGroup;
  QCheckBox* EnlCanv;
  QLineEdit* RotXEdit;
  QLineEdit* RotYEdit;
  QPushButton* ColorButton;
  QPushButton* PreviewButton;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

  void FormActivate();
  void PreviewButtonClick();
  void ValueGroupClick();
  void EnlCanvClick();
  void ColorButtonClick();
  void Button3Click();
  void BitBtn2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  TBitmap FSourceBitmap;
  TBitmap FThumbnail;
  TColor FColor = clBlack;
  // The change handlers of the three edits run only while attached.
  bool FHandlersAttached = false;
};

extern TRotCtrlForm* RotCtrlForm;

}  // namespace trel
