#include "demo/trel_EffectCtrl.h"

#include <QSignalBlocker>

#include "demo/trellib_DEMOFRM.h"
#include "effects/trel_effects.h"
#include "platform/sysutils.h"

namespace trel {

TEffectCtrlForm* EffectCtrlForm = nullptr;

namespace {
enum { kSpray, kSand, kSinus };
}

TEffectCtrlForm::TEffectCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("EffectCtrlForm");
  setWindowTitle("MIsc. Effects");
  setFixedSize(512, 468);
  PreviewPanel1 = Place<TPreviewPanel>(this, "PreviewPanel1", 8, 8, 337, 233);
  PreviewPanel1->SetOrientation(ppHorizontal);
  RadioGroup1 = Place<TRadioGroup>(this, "RadioGroup1", 356, 8, 148, 90, "Effect",
                                   QStringList{"Spray", "Sand", "Sinus"}, 1);
  RadioGroup1->SetItemIndex(kSpray);

  Label1 = Place<QLabel>(this, "Label1", 16, 262, 80, 20, "Threshold");
  Edit1 = Place<QLineEdit>(this, "Edit1", 100, 260, 80, 22);
  TrackBar1 = Place<QSlider>(this, "TrackBar1", 16, 292, 480, 30, Qt::Horizontal);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setRange(0, 256);
  TrackBar1->setTickInterval(10);
  TrackBar1->setValue(0);

  // The wave panel lies over the threshold controls while "Sinus" is chosen.
  Panel1 = Place<TPanel>(this, "Panel1", 8, 250, 496, 170);
  Panel1->setAutoFillBackground(true);
  ExtTrackBar1 = AddWave("ExtTrackBar1", "VAmp", 8, 4);
  ExtTrackBar2 = AddWave("ExtTrackBar2", "VDelta", 8, 58);
  ExtTrackBar3 = AddWave("ExtTrackBar3", "VStart", 8, 112);
  ExtTrackBar4 = AddWave("ExtTrackBar4", "HAmp", 252, 4);
  ExtTrackBar5 = AddWave("ExtTrackBar5", "HDelta", 252, 58);
  ExtTrackBar6 = AddWave("ExtTrackBar6", "HStart", 252, 112);
  Panel1->hide();

  BitBtn1 = Place<QPushButton>(this, "BitBtn1", 340, 432, 75, 27, "OK");
  BitBtn1->setAutoDefault(false);
  BitBtn2 = Place<QPushButton>(this, "BitBtn2", 425, 432, 75, 27, "Cancel");
  BitBtn2->setAutoDefault(false);

  RadioGroup1->OnClick = [this] { Guarded([this] { RadioGroup1Click(); }); };
  PreviewPanel1->OnOrgPosChanged = [this](QObject*) { Guarded([this] { TrackBar1Change(); }); };
  connect(TrackBar1, &QSlider::valueChanged, this,
          [this] { Guarded([this] { TrackBar1Change(); }); });
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Edit1KeyPress(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TExtTrackBar* TEffectCtrlForm::AddWave(const char* name, const char* caption, int x, int y) {
  auto* label = Place<QLabel>(Panel1, nullptr, x, y, 230, 16, caption);
  label->setObjectName(QString(name) + "Label");
  auto* slider = Place<TExtTrackBar>(Panel1, name, x, y + 18, 236, 30);
  slider->SetMin(0);
  slider->SetMax(255);
  slider->SetFrequency(1);
  slider->SetPosition(0);
  slider->OnChange = [this](QObject*) { Guarded([this] { ExtTrackBar1Change(); }); };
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

void TEffectCtrlForm::RunSinus(TBitmap& source, TBitmap& destination) {
  SinusBitmap(source, destination, ExtTrackBar1->Position(), ExtTrackBar2->Position(),
              ExtTrackBar4->Position(), ExtTrackBar5->Position(), ExtTrackBar3->Position(),
              ExtTrackBar6->Position(), true, nullptr);
}

void TEffectCtrlForm::RunEffect(TBitmap& source, TBitmap& destination) {
  const int32_t threshold = TrackBar1->value();
  switch (RadioGroup1->ItemIndex()) {
    case kSpray:
      SprayBitmap(source, destination, threshold, nullptr);
      break;
    case kSand:
      SandBitmap(source, destination, threshold, true, nullptr);
      break;
    case kSinus:
      RunSinus(source, destination);
      break;
    default:
      break;
  }
}

void TEffectCtrlForm::TrackBar1Change() {
  Edit1->setText(QString::number(TrackBar1->value()));
  RunEffect(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap());
  RepaintPreview();
}

void TEffectCtrlForm::ExtTrackBar1Change() {
  RunSinus(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap());
  RepaintPreview();
}

// The slider limits the value; the field keeps what was typed. The waves do not depend
// on the threshold, so "Sinus" keeps its preview.
void TEffectCtrlForm::Edit1KeyPress() {
  const int32_t value = StrToInt(Edit1->text().toStdString());
  {
    QSignalBlocker quiet(TrackBar1);
    TrackBar1->setValue(value);
  }
  if (RadioGroup1->ItemIndex() != kSinus)
    RunEffect(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap());
  RepaintPreview();
}

void TEffectCtrlForm::RadioGroup1Click() {
  Panel1->setVisible(RadioGroup1->ItemIndex() == kSinus);
}

void TEffectCtrlForm::BitBtn1Click() {
  {
    THourGlass cursor;
    if (!InputBitmap().Empty()) RunEffect(InputBitmap(), ResultBitmap());
  }
  accept();
}

}  // namespace trel
