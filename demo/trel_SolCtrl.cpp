/*
 * Shows an effect live on a small preview while the user sets its strength, then applies it to the
 * full picture on OK. The slider holds the value that counts: the slider and field handlers both
 * end in PreviewEffect, and RunEffect reads the slider for the preview and the final run alike.
 * The caller fills InputBitmap() before showing the dialog, because showEvent widens that bitmap
 * and draws the first preview.
 */
#include "demo/trel_SolCtrl.h"

#include <QBoxLayout>
#include <QSignalBlocker>

#include <trel/effects/trel_effects.h>
#include <trel/platform/sysutils.h>
#include "demo/trellib_DEMOFRM.h"

namespace trel {

TSolCtrlForm* SolCtrlForm = nullptr;

TSolCtrlForm::TSolCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("SolCtrlForm");
  PreviewPanel1 = new TPreviewPanel(this);
  PreviewPanel1->setObjectName("PreviewPanel1");
  PreviewPanel1->setFixedSize(185, 305);
  PreviewPanel1->SetOrientation(ppVertical);
  Label1 = new QLabel("Threshold", this);
  Label1->setObjectName("Label1");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setFixedWidth(80);
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setObjectName("TrackBar1");
  TrackBar1->setMinimumHeight(30);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setTickInterval(10);
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  for (QPushButton* button : {BitBtn1, BitBtn2}) SetMinimum(button, 75, 27);

  auto* threshold = new QHBoxLayout;
  threshold->addWidget(Label1);
  threshold->addStretch();
  threshold->addWidget(Edit1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addStretch();
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(8, 8, 7, 11);
  form->setSpacing(6);
  form->addWidget(PreviewPanel1, 0, Qt::AlignHCenter);
  form->addSpacing(4);
  form->addLayout(threshold);
  form->addWidget(TrackBar1);
  form->addStretch();
  form->addLayout(buttons);
  setMinimumSize(200, 433);
  UseDefaultButton(this, BitBtn1);

  PreviewPanel1->OnOrgPosChanged = [this](QObject*) { Guarded([this] { TrackBar1Change(); }); };
  connect(TrackBar1, &QSlider::valueChanged, this,
          [this] { Guarded([this] { TrackBar1Change(); }); });
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Edit1KeyPress(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // The handlers are already connected, but a new QSlider stands at 0 and FormCreate keeps it
  // there, so valueChanged stays silent and no effect runs yet.
  FormCreate();
}

void TSolCtrlForm::FormCreate() {
  TrackBar1->setMaximum(256);
  TrackBar1->setMinimum(0);
  TrackBar1->setValue(0);
  setWindowTitle("Solarize");
}

void TSolCtrlForm::showEvent(QShowEvent* event) {
  // The conversion comes first because FormActivate runs the effect at once.
  WidenTo24Bit(InputBitmap());
  TCtrlForm::showEvent(event);
  Guarded([this] { FormActivate(); });
}

void TSolCtrlForm::FormActivate() {
  TrackBar1Change();
}

bool TSolCtrlForm::RunEffect(TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
  // FishEye turns this into a factor: 0 gives 1.0, 5 gives 1.5 and 256 gives 26.6; its cast before
  // the division keeps the fraction.
  const int32_t threshold = TrackBar1->value();
  // Compared as exact text, so a reworded or translated caption makes this return false with
  // destination untouched.
  const QString mode = windowTitle();
  if (mode == "Solarize")
    SolarizeBitmap(source, destination, threshold, progress);
  else if (mode == "Circle around")
    CircleAround(source, destination, threshold, progress);
  else if (mode == "FishEye")
    FishEye(source, destination, static_cast<long double>(threshold + 10) / 10, progress);
  else
    return false;
  return true;
}

void TSolCtrlForm::PreviewEffect() {
  RunEffect(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap());
  PreviewPanel1->PreviewImage()->Repaint();
}

void TSolCtrlForm::TrackBar1Change() {
  Edit1->setText(QString::number(TrackBar1->value()));
  PreviewEffect();
}

// The slider limits the value; the field keeps what was typed.
void TSolCtrlForm::Edit1KeyPress() {
  int32_t value = 0;
  if (!ReadWholeNumber(Edit1, value)) return;
  {
    // Unblocked, setValue could call TrackBar1Change, which overwrites the typed text and previews
    // once more. With 300 typed, the slider stops at 256, the preview uses 256 and the field still
    // reads 300.
    QSignalBlocker quiet(TrackBar1);
    TrackBar1->setValue(value);
  }
  PreviewEffect();
}

void TSolCtrlForm::BitBtn1Click() {
  if (!InputBitmap().Empty()) {
    // The inner block ends the progress scope before accept() closes the dialog; an exception from
    // the effect skips accept().
    TProgressScope progress(this, "Applying Effect...");
    RunEffect(InputBitmap(), ResultBitmap(), XProgress);
  }
  accept();
}

}  // namespace trel
