/*
 * Lets the user turn a picture by whole degrees about a chosen centre, first on a small thumbnail
 * and then, on OK, on the picture itself. Each showing widens the source to 24 bits, makes the
 * thumbnail from it and puts the centre in the middle, so the source must be filled before the
 * dialog is shown. Changes to the controls lead to PreviewButtonClick, which scales the typed
 * centre down to the thumbnail; Button3Click uses the same fields unscaled and writes to
 * ResultBitmap(). FHandlersAttached keeps the edits from redrawing the preview while the dialog is
 * being set up or closed.
 */
#include "demo/trel_RotateCtrl.h"

#include <QBoxLayout>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include <trel/geometry/trel_RotResize.h>
#include <trel/platform/sysutils.h>
#include "demo/trellib_DEMOFRM.h"

namespace trel {

TRotCtrlForm* RotCtrlForm = nullptr;

namespace {

// Round(thumbnail / source * value), kept inside the 32-bit range for any typed value.
int32_t ScaleToThumbnail(int32_t value, int32_t thumbnail, int32_t source) {
  // The cast comes before the division, which would otherwise be an integer one and give 0 for a
  // reduced picture. With a source 400 wide and a thumbnail of 100, the value 200 becomes 0.25 *
  // 200 = 50. The source size must not be zero.
  const double scaled = std::nearbyint(static_cast<double>(thumbnail) / source * value);
  // Converting a double outside the int32_t range is undefined, so the clamp has to come before
  // the cast.
  return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

// The thumbnail has the source's shape: its longer side is 100 pixels (a smaller
// source keeps its size), so the preview shows no padding that the result lacks.
void MakeThumbnail(TBitmap& source, TBitmap& thumbnail) {
  const int32_t w = source.Width(), h = source.Height();
  int32_t boxWidth = w, boxHeight = h;
  if (w > 100 || h > 100) {
    // The same arithmetic as StretchResize, so that the scaled picture fills the box.
    if (h < w) {
      boxWidth = 100;
      // 400 x 200 gives 200 * (1 / 4.0) = 50, so a box of 100 x 50. For 1000 x 3 the height 0.3
      // rounds to 0, and the lower bound makes it 1.
      boxHeight = std::max(static_cast<int32_t>(std::nearbyint(h * (1 / (w / 100.0)))), 1);
    } else {
      // Square pictures come here too: 200 x 200 gives 100 x 100.
      boxHeight = 100;
      boxWidth = std::max(static_cast<int32_t>(std::nearbyint(w * (1 / (h / 100.0)))), 1);
    }
  }
  StretchResize(source, &thumbnail, boxWidth, boxHeight, false, clNone, true);
}

}  // namespace

TRotCtrlForm::TRotCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("RotCtrlForm");
  setWindowTitle("Rotate");
  FSourceBitmap.SetPixelFormat(pf24bit);
  ResultBitmap().SetPixelFormat(pf24bit);
  FThumbnail.SetPixelFormat(pf24bit);

  auto* preview = new QGroupBox("Preview", this);
  preview->setObjectName("GroupBox1");
  PreviewImage = new TImage(preview);
  PreviewImage->setObjectName("PreviewImage");
  PreviewImage->setFixedSize(121, 129);
  PreviewImage->SetCenter(true);
  auto* previewLayout = new QVBoxLayout(preview);
  previewLayout->setContentsMargins(7, 2, 7, 4);
  previewLayout->addWidget(PreviewImage);

  auto* degrees = new QLabel("Degrees", this);
  DegreeEdit = new QLineEdit(this);
  DegreeEdit->setObjectName("DegreeEdit");
  DegreeEdit->setMaximumWidth(70);
  ValueGroup =
      new TRadioGroup("Fixed values", QStringList{"0 °", "90 °", "180 °", "270 °"}, 3, this);
  ValueGroup->setObjectName("ValueGroup");
  EnlCanv = new QCheckBox("Enlarge canvas", this);
  EnlCanv->setObjectName("EnlCanv");
  EnlCanv->setChecked(true);
  auto* angle = new QVBoxLayout;
  angle->setSpacing(4);
  angle->addWidget(degrees);
  angle->addWidget(DegreeEdit);
  angle->addSpacing(2);
  angle->addWidget(ValueGroup);
  angle->addWidget(EnlCanv);
  angle->addStretch();

  auto* centreX = new QLabel("Rotationcenter X", this);
  RotXEdit = new QLineEdit(this);
  RotXEdit->setObjectName("RotXEdit");
  auto* centreY = new QLabel("Rotationcenter Y", this);
  RotYEdit = new QLineEdit(this);
  RotYEdit->setObjectName("RotYEdit");
  for (QLineEdit* edit : {RotXEdit, RotYEdit}) edit->setFixedWidth(60);
  ColorButton = new QPushButton("Color", this);
  ColorButton->setObjectName("ColorButton");
  PreviewButton = new QPushButton("Apply to Preview", this);
  PreviewButton->setObjectName("PreviewButton");
  for (QPushButton* button : {ColorButton, PreviewButton}) SetMinimum(button, 142, 26);
  auto* centre = new QGridLayout;
  centre->setHorizontalSpacing(6);
  centre->setVerticalSpacing(4);
  centre->addWidget(centreX, 0, 0);
  centre->addWidget(RotXEdit, 0, 1);
  centre->addWidget(ColorButton, 0, 3);
  centre->addWidget(centreY, 1, 0);
  centre->addWidget(RotYEdit, 1, 1);
  centre->addWidget(PreviewButton, 1, 3);
  // Column 2 holds no widget and takes the spare width, which keeps the two buttons at the right.
  centre->setColumnStretch(2, 1);

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  for (QPushButton* button : {BitBtn1, BitBtn2}) SetMinimum(button, 78, 28);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);

  auto* top = new QHBoxLayout;
  top->setSpacing(11);
  top->addWidget(preview, 0, Qt::AlignTop);
  top->addLayout(angle, 1);
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(8, 4, 8, 11);
  form->setSpacing(8);
  form->addLayout(top);
  form->addLayout(centre);
  form->addStretch();
  form->addLayout(buttons);
  setMinimumSize(346, 291);
  UseDefaultButton(this, BitBtn1);

  // Set once here and not in FormActivate, so a typed angle is kept from one showing to the next.
  DegreeEdit->setText("45");

  // Wraps a member function in a callable without arguments that runs it through Guarded. The
  // handler is captured by value because the callable outlives this call.
  auto guarded = [this](void (TRotCtrlForm::*handler)()) {
    return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
  };
  ValueGroup->OnClick = guarded(&TRotCtrlForm::ValueGroupClick);
  connect(EnlCanv, &QCheckBox::clicked, this, guarded(&TRotCtrlForm::EnlCanvClick));
  connect(ColorButton, &QPushButton::clicked, this, guarded(&TRotCtrlForm::ColorButtonClick));
  connect(PreviewButton, &QPushButton::clicked, this, guarded(&TRotCtrlForm::PreviewButtonClick));
  connect(BitBtn1, &QPushButton::clicked, this, guarded(&TRotCtrlForm::Button3Click));
  connect(BitBtn2, &QPushButton::clicked, this, guarded(&TRotCtrlForm::BitBtn2Click));
  for (QLineEdit* edit : {DegreeEdit, RotXEdit, RotYEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] {
      // The flag is tested at each change, not when connecting, so one connection serves every
      // showing.
      if (FHandlersAttached) Guarded([this] { PreviewButtonClick(); });
    });
}

// Each showing of the dialog sets the thumbnail and the centre up afresh.
void TRotCtrlForm::showEvent(QShowEvent* event) {
  // A palette picture would give a thumbnail of other colours than the result.
  WidenTo24Bit(FSourceBitmap);
  TCtrlForm::showEvent(event);
  Guarded([this] { FormActivate(); });
}

void TRotCtrlForm::FormActivate() {
  if (!FSourceBitmap.Empty()) {
    MakeThumbnail(FSourceBitmap, FThumbnail);
    PreviewImage->Bitmap().Assign(FThumbnail);
    PreviewImage->Repaint();
    // The centre is given in pixels of the source, not of the thumbnail; an odd width of 401 gives
    // 200.
    RotXEdit->setText(QString::number(FSourceBitmap.Width() / 2));
    RotYEdit->setText(QString::number(FSourceBitmap.Height() / 2));
  }
  DegreeEdit->setFocus();
  // Set last, so that on opening, filling the centre fields above starts no rotation. The preview
  // therefore first shows the thumbnail unturned.
  FHandlersAttached = true;
}

// Fields that hold no whole number yet are marked and leave the preview as it is.
void TRotCtrlForm::PreviewButtonClick() {
  int32_t angle = 0, x = 0, y = 0;
  // The single & reads all three fields even when the first one fails, so each wrong field gets
  // its mark; && would stop at the first.
  const bool typed = ReadWholeNumber(DegreeEdit, angle) & ReadWholeNumber(RotXEdit, x) &
                     ReadWholeNumber(RotYEdit, y);
  // Without an image there is no thumbnail to turn.
  if (!typed || FSourceBitmap.Empty() || FThumbnail.Empty()) return;
  // Each preview turns the untouched thumbnail into a new bitmap, so successive turns do not add
  // up.
  TBitmap rotated;
  rotated.SetPixelFormat(pf24bit);
  const int32_t scaledX = ScaleToThumbnail(x, FThumbnail.Width(), FSourceBitmap.Width());
  const int32_t scaledY = ScaleToThumbnail(y, FThumbnail.Height(), FSourceBitmap.Height());
  RotateBitmap(FThumbnail, rotated, angle, scaledX, scaledY, EnlCanv->isChecked(), FColor, nullptr);
  PreviewImage->Bitmap().Assign(rotated);
  PreviewImage->Repaint();
}

void TRotCtrlForm::ValueGroupClick() {
  // The order must match the captions given to ValueGroup in the constructor: index 1 is "90 °"
  // there and "90" here.
  static const char* const kAngles[] = {"0", "90", "180", "270"};
  const int32_t index = ValueGroup->ItemIndex();
  if (index >= 0 && index < 4) DegreeEdit->setText(kAngles[index]);
  // Choosing the angle that the field already holds changes no text and raises no textChanged, so
  // the preview is also requested here.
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
    // The inner block ends the progress scope before accept() closes the dialog.
    TProgressScope progress(this, "Rotating...");
    if (!FSourceBitmap.Empty()) {
      const int32_t angle = StrToInt(DegreeEdit->text().toStdString());
      const int32_t x = StrToInt(RotXEdit->text().toStdString());
      const int32_t y = StrToInt(RotYEdit->text().toStdString());
      RotateBitmap(FSourceBitmap, ResultBitmap(), angle, x, y, EnlCanv->isChecked(), FColor,
                   XProgress);
    }
  }
  // Also reached with an empty source, in which case this handler leaves the result bitmap as it
  // was.
  accept();
}

void TRotCtrlForm::BitBtn2Click() {
  reject();
}

// Closing detaches the change handlers so that nothing refreshes while the dialog goes.
void TRotCtrlForm::done(int result) {
  // QDialog's accept() and reject() both end in done(), so OK and Cancel pass through here.
  // FormActivate attaches the handlers again at the next showing.
  FHandlersAttached = false;
  TCtrlForm::done(result);
}

}  // namespace trel
