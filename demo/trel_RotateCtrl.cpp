#include "demo/trel_RotateCtrl.h"

#include <QLabel>
#include <algorithm>
#include <cmath>

#include "demo/trellib_DEMOFRM.h"
#include "geometry/trel_RotResize.h"
#include "platform/sysutils.h"

namespace trel {

TRotCtrlForm* RotCtrlForm = nullptr;

namespace {

// Round(thumbnail / source * value), kept inside the 32-bit range for any typed value.
int32_t ScaleToThumbnail(int32_t value, int32_t thumbnail, int32_t source) {
  const double scaled = std::nearbyint(static_cast<double>(thumbnail) / source * value);
  return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

}  // namespace

TRotCtrlForm::TRotCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("RotCtrlForm");
  setWindowTitle("Rotate");
  setFixedSize(346, 291);
  FSourceBitmap.SetPixelFormat(pf24bit);
  ResultBitmap().SetPixelFormat(pf24bit);
  FThumbnail.SetPixelFormat(pf24bit);

  auto* preview = Place<QGroupBox>(this, "GroupBox1", 8, 4, 139, 152, "Preview");
  PreviewImage = Place<TImage>(preview, "PreviewImage", 9, 17, 121, 129);
  PreviewImage->SetCenter(true);

  Place<QLabel>(this, nullptr, 158, 8, 80, 16, "Degrees");
  DegreeEdit = Place<QLineEdit>(this, "DegreeEdit", 158, 26, 70, 22);
  ValueGroup = Place<TRadioGroup>(this, "ValueGroup", 158, 54, 180, 62, "Fixed values",
                                  QStringList{"0 °", "90 °", "180 °", "270 °"}, 3);
  EnlCanv = Place<QCheckBox>(this, "EnlCanv", 158, 124, 180, 20, "Enlarge canvas");
  EnlCanv->setChecked(true);

  Place<QLabel>(this, nullptr, 8, 168, 110, 16, "Rotationcenter X");
  RotXEdit = Place<QLineEdit>(this, "RotXEdit", 120, 165, 60, 22);
  Place<QLabel>(this, nullptr, 8, 198, 110, 16, "Rotationcenter Y");
  RotYEdit = Place<QLineEdit>(this, "RotYEdit", 120, 195, 60, 22);
  ColorButton = Place<QPushButton>(this, "ColorButton", 196, 163, 142, 26, "Color");
  PreviewButton = Place<QPushButton>(this, "PreviewButton", 196, 193, 142, 26, "Apply to Preview");
  BitBtn1 = Place<QPushButton>(this, "BitBtn1", 178, 252, 78, 28, "OK");
  BitBtn2 = Place<QPushButton>(this, "BitBtn2", 260, 252, 78, 28, "Cancel");
  for (QPushButton* button : {ColorButton, PreviewButton, BitBtn1, BitBtn2})
    button->setAutoDefault(false);

  DegreeEdit->setText("45");

  auto guarded = [this](void (TRotCtrlForm::*handler)()) {
    return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
  };
  ValueGroup->OnClick = guarded(&TRotCtrlForm::ValueGroupClick);
  connect(EnlCanv, &QCheckBox::clicked, this, guarded(&TRotCtrlForm::EnlCanvClick));
  connect(ColorButton, &QPushButton::clicked, this, guarded(&TRotCtrlForm::ColorButtonClick));
  connect(PreviewButton, &QPushButton::clicked, this, guarded(&TRotCtrlForm::PreviewButtonClick));
  connect(BitBtn1, &QPushButton::clicked, this, guarded(&TRotCtrlForm::Button3Click));
  connect(BitBtn2, &QPushButton::clicked, this, guarded(&TRotCtrlForm::BitBtn2Click));
  connect(DegreeEdit, &QLineEdit::textChanged, this, [this] {
    if (FHandlersAttached) Guarded([this] { PreviewButtonClick(); });
  });
  connect(RotXEdit, &QLineEdit::textChanged, this, [this] { CentreEditChange(RotXEdit); });
  connect(RotYEdit, &QLineEdit::textChanged, this, [this] { CentreEditChange(RotYEdit); });
}

void TRotCtrlForm::CentreEditChange(QLineEdit* edit) {
  if (FHandlersAttached && !edit->text().isEmpty()) Guarded([this] { PreviewButtonClick(); });
}

// Each showing of the dialog sets the thumbnail and the centre up afresh.
void TRotCtrlForm::showEvent(QShowEvent* event) {
  TCtrlForm::showEvent(event);
  Guarded([this] { FormActivate(); });
}

void TRotCtrlForm::FormActivate() {
  if (!FSourceBitmap.Empty()) {
    StretchResize(FSourceBitmap, &FThumbnail, 100, 100, false, clNone, true);
    PreviewImage->Bitmap().Assign(FThumbnail);
    PreviewImage->Repaint();
    RotXEdit->setText(QString::number(FSourceBitmap.Width() / 2));
    RotYEdit->setText(QString::number(FSourceBitmap.Height() / 2));
  }
  DegreeEdit->setFocus();
  FHandlersAttached = true;
}

void TRotCtrlForm::PreviewButtonClick() {
  // Without an image there is no thumbnail to turn.
  if (FSourceBitmap.Empty() || FThumbnail.Empty()) return;
  TBitmap rotated;
  rotated.SetPixelFormat(pf24bit);
  const int32_t x = StrToInt(RotXEdit->text().toStdString());
  const int32_t y = StrToInt(RotYEdit->text().toStdString());
  const int32_t angle = StrToInt(DegreeEdit->text().toStdString());
  const int32_t scaledX = ScaleToThumbnail(x, FThumbnail.Width(), FSourceBitmap.Width());
  const int32_t scaledY = ScaleToThumbnail(y, FThumbnail.Height(), FSourceBitmap.Height());
  RotateBitmap(FThumbnail, rotated, angle, scaledX, scaledY, EnlCanv->isChecked(), FColor, nullptr);
  PreviewImage->Bitmap().Assign(rotated);
  PreviewImage->Repaint();
}

void TRotCtrlForm::ValueGroupClick() {
  static const char* const kAngles[] = {"0", "90", "180", "270"};
  const int32_t index = ValueGroup->ItemIndex();
  if (index >= 0 && index < 4) DegreeEdit->setText(kAngles[index]);
  PreviewButtonClick();
}

void TRotCtrlForm::EnlCanvClick() {
  PreviewButtonClick();
}

void TRotCtrlForm::ColorButtonClick() {
  ExecuteColorDialog(this, FColor);
  PreviewButtonClick();
}

// A field that is no integer is reported and the dialog stays open for a correction.
void TRotCtrlForm::Button3Click() {
  {
    TProgressScope progress(this, "Rotating...");
    if (!FSourceBitmap.Empty()) {
      const int32_t angle = StrToInt(DegreeEdit->text().toStdString());
      const int32_t x = StrToInt(RotXEdit->text().toStdString());
      const int32_t y = StrToInt(RotYEdit->text().toStdString());
      setEnabled(false);
      struct Enable {
        QWidget* form;
        ~Enable() { form->setEnabled(true); }
      } enable{this};
      RotateBitmap(FSourceBitmap, ResultBitmap(), angle, x, y, EnlCanv->isChecked(), FColor,
                   XProgress);
    }
  }
  accept();
}

void TRotCtrlForm::BitBtn2Click() {
  reject();
}

// Closing detaches the change handlers so that nothing refreshes while the dialog goes.
void TRotCtrlForm::done(int result) {
  FHandlersAttached = false;
  TCtrlForm::done(result);
}

}  // namespace trel
