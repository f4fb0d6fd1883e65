/*
 * Builds the dialog for spray, sand and sine waves and keeps its preview in step with the
 * controls. The settings live in the controls themselves: RunEffect reads the radio group and the
 * sliders at the moment it runs. A change runs the effect from the preview panel's original
 * picture into its preview picture, so repeated changes do not add up, while OK runs it from
 * InputBitmap into ResultBitmap with a progress panel. The picture must be in InputBitmap before
 * the dialog is shown, as showEvent widens it and draws the first preview.
 */
#include "demo/trel_EffectCtrl.h"

#include <QBoxLayout>
#include <QSignalBlocker>

#include <trel/effects/trel_effects.h>
#include <trel/platform/sysutils.h>
#include "demo/trellib_DEMOFRM.h"

namespace trel {

TEffectCtrlForm* EffectCtrlForm = nullptr;

namespace {
// These values are the button ids of RadioGroup1, so their order must match the captions given to
// it: "Sand" is the second caption and has id 1.
enum { kSpray, kSand, kSinus };
}

TEffectCtrlForm::TEffectCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("EffectCtrlForm");
  setWindowTitle("Deformations");
  PreviewPanel1 = new TPreviewPanel(this);
  PreviewPanel1->setObjectName("PreviewPanel1");
  PreviewPanel1->setFixedSize(337, 233);
  PreviewPanel1->SetOrientation(ppHorizontal);
  RadioGroup1 = new TRadioGroup("Effect", QStringList{"Spray", "Sand", "Sinus"}, 1, this);
  RadioGroup1->setObjectName("RadioGroup1");
  SetMinimum(RadioGroup1, 148, 90);
  RadioGroup1->SetItemIndex(kSpray);

  // The threshold controls, and over them the wave panel while "Sinus" is chosen.
  auto* threshold = new QWidget(this);
  Label1 = new QLabel("Threshold", threshold);
  Label1->setObjectName("Label1");
  SetMinimum(Label1, 80, 20);
  Edit1 = new QLineEdit(threshold);
  Edit1->setObjectName("Edit1");
  Edit1->setFixedWidth(80);
  TrackBar1 = new QSlider(Qt::Horizontal, threshold);
  TrackBar1->setObjectName("TrackBar1");
  TrackBar1->setMinimumHeight(30);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setRange(0, 256);
  TrackBar1->setTickInterval(10);
  TrackBar1->setValue(0);
  auto* thresholdRow = new QHBoxLayout;
  thresholdRow->setSpacing(4);
  thresholdRow->addWidget(Label1);
  thresholdRow->addWidget(Edit1);
  thresholdRow->addStretch();
  auto* thresholdLayout = new QVBoxLayout(threshold);
  thresholdLayout->setContentsMargins(8, 10, 8, 0);
  thresholdLayout->setSpacing(8);
  thresholdLayout->addLayout(thresholdRow);
  thresholdLayout->addWidget(TrackBar1);
  thresholdLayout->addStretch();

  Panel1 = new TPanel(this);
  Panel1->setObjectName("Panel1");
  // The panel shares a grid cell with the threshold controls, which stay visible beneath it;
  // without a filled background they would show through.
  Panel1->setAutoFillBackground(true);
  Panel1->setMinimumSize(496, 170);
  FWaves = new QGridLayout(Panel1);
  FWaves->setContentsMargins(8, 4, 8, 4);
  FWaves->setHorizontalSpacing(8);
  FWaves->setVerticalSpacing(0);
  ExtTrackBar1 = AddWave("ExtTrackBar1", "VAmp", 0, 0);
  ExtTrackBar2 = AddWave("ExtTrackBar2", "VDelta", 1, 0);
  ExtTrackBar3 = AddWave("ExtTrackBar3", "VStart", 2, 0);
  ExtTrackBar4 = AddWave("ExtTrackBar4", "HAmp", 0, 1);
  ExtTrackBar5 = AddWave("ExtTrackBar5", "HDelta", 1, 1);
  ExtTrackBar6 = AddWave("ExtTrackBar6", "HStart", 2, 1);
  Panel1->hide();

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  for (QPushButton* button : {BitBtn1, BitBtn2}) SetMinimum(button, 75, 27);

  auto* top = new QHBoxLayout;
  top->setSpacing(11);
  top->addWidget(PreviewPanel1, 0, Qt::AlignTop);
  top->addWidget(RadioGroup1, 1, Qt::AlignTop);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* form = new QGridLayout(this);
  form->setContentsMargins(8, 8, 12, 9);
  form->setVerticalSpacing(9);
  form->addLayout(top, 0, 0);
  // Both in one cell: the panel covers the threshold controls when it is shown.
  form->addWidget(threshold, 1, 0);
  form->addWidget(Panel1, 1, 0);
  form->addLayout(buttons, 2, 0);
  form->setRowStretch(1, 1);
  // The panel is hidden when the first showing fixes the dialog's size, so the layout asks no room
  // for it. At the default font the margins, spacing, preview and buttons take 8 + 233 + 9 + 9 +
  // 27 + 9 = 295, which leaves 468 - 295 = 173 for the panel's 170.
  setMinimumHeight(468);
  UseDefaultButton(this, BitBtn1);

  RadioGroup1->OnClick = [this] { Guarded([this] { RadioGroup1Click(); }); };
  PreviewPanel1->OnOrgPosChanged = [this](QObject*) { Guarded([this] { TrackBar1Change(); }); };
  connect(TrackBar1, &QSlider::valueChanged, this,
          [this] { Guarded([this] { TrackBar1Change(); }); });
  // The field handles Enter before the dialog does, so a bad text is already marked when
  // TCtrlForm::keyPressEvent decides whether Enter may press OK.
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Edit1KeyPress(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// A wave takes two grid rows, caption above slider: row 2 uses grid rows 4 and 5.
TExtTrackBar* TEffectCtrlForm::AddWave(const char* name, const char* caption, int row, int column) {
  auto* label = new QLabel(caption, Panel1);
  label->setObjectName(QString(name) + "Label");
  auto* slider = new TExtTrackBar(Panel1);
  slider->setObjectName(name);
  slider->setMinimumSize(236, 30);
  slider->SetMin(0);
  slider->SetMax(255);
  slider->SetFrequency(1);
  slider->SetPosition(0);
  slider->OnChange = [this](QObject*) { Guarded([this] { ExtTrackBar1Change(); }); };
  FWaves->addWidget(label, 2 * row, column);
  FWaves->addWidget(slider, 2 * row + 1, column);
  FWaves->setRowMinimumHeight(2 * row + 1, 36);
  return slider;
}

void TEffectCtrlForm::showEvent(QShowEvent* event) {
  WidenTo24Bit(InputBitmap());
  TCtrlForm::showEvent(event);
  Guarded([this] { FormActivate(); });
}

void TEffectCtrlForm::FormActivate() {
  TrackBar1Change();
}

void TEffectCtrlForm::RunSinus(TBitmap& source, TBitmap& destination,
                               const TProgressProc& progress) {
  // The sliders are passed in argument order, not by number: VAmp and VDelta, HAmp and HDelta,
  // then VStart and HStart.
  SinusBitmap(source, destination, ExtTrackBar1->Position(), ExtTrackBar2->Position(),
              ExtTrackBar4->Position(), ExtTrackBar5->Position(), ExtTrackBar3->Position(),
              ExtTrackBar6->Position(), true, progress);
}

void TEffectCtrlForm::RunEffect(TBitmap& source, TBitmap& destination,
                                const TProgressProc& progress) {
  const int32_t threshold = TrackBar1->value();
  switch (RadioGroup1->ItemIndex()) {
    case kSpray:
      SprayBitmap(source, destination, threshold, progress);
      break;
    case kSand:
      SandBitmap(source, destination, threshold, true, progress);
      break;
    case kSinus:
      RunSinus(source, destination, progress);
      break;
    // With no button chosen ItemIndex is -1 and the destination stays as it was.
    default:
      break;
  }
}

// Also serves the first showing and a moved preview origin, so it runs whichever effect is chosen,
// waves included.
void TEffectCtrlForm::TrackBar1Change() {
  Edit1->setText(QString::number(TrackBar1->value()));
  RunEffect(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap());
  RepaintPreview();
}

// The wave sliders show only while "Sinus" is chosen, so going straight to RunSinus gives what
// RunEffect would.
void TEffectCtrlForm::ExtTrackBar1Change() {
  RunSinus(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap());
  RepaintPreview();
}

// The slider limits the value; the field keeps what was typed. The waves do not depend
// on the threshold, so "Sinus" keeps its preview.
void TEffectCtrlForm::Edit1KeyPress() {
  int32_t value = 0;
  if (!ReadWholeNumber(Edit1, value)) return;
  {
    // Unblocked, the slider would run TrackBar1Change, which writes the limited value over the
    // typed text. With 300 typed, the slider stops at 256 and the field still says 300.
    QSignalBlocker quiet(TrackBar1);
    TrackBar1->setValue(value);
  }
  if (RadioGroup1->ItemIndex() != kSinus)
    RunEffect(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap());
  RepaintPreview();
}

// The preview shows the chosen effect at once, so that OK does what the preview shows.
void TEffectCtrlForm::RadioGroup1Click() {
  Panel1->setVisible(RadioGroup1->ItemIndex() == kSinus);
  RunEffect(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap());
  RepaintPreview();
}

// An empty picture is confirmed without a run, leaving ResultBitmap untouched. The progress scope
// ends before accept, so the controls are enabled again when the dialog closes; an exception from
// the run skips accept and keeps the dialog open.
void TEffectCtrlForm::BitBtn1Click() {
  if (!InputBitmap().Empty()) {
    TProgressScope progress(this, "Applying Effect...");
    RunEffect(InputBitmap(), ResultBitmap(), XProgress);
  }
  accept();
}

}  // namespace trel
