#include "demo/trel_SolCtrl.h"

#include <QSignalBlocker>

#include "demo/trellib_DEMOFRM.h"
#include "effects/trel_effects.h"
#include "platform/sysutils.h"

namespace trel {

TSolCtrlForm* SolCtrlForm = nullptr;

TSolCtrlForm::TSolCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("SolCtrlForm");
  setFixedSize(200, 433);
  PreviewPanel1 = Place<TPreviewPanel>(this, "PreviewPanel1", 8, 8, 185, 305);
  PreviewPanel1->SetOrientation(ppVertical);
  Label1 = Place<QLabel>(this, "Label1", 8, 324, 80, 20, "Threshold");
  Edit1 = Place<QLineEdit>(this, "Edit1", 113, 322, 80, 22);
  TrackBar1 = Place<QSlider>(this, "TrackBar1", 8, 350, 185, 30, Qt::Horizontal);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setTickInterval(10);
  BitBtn1 = Place<QPushButton>(this, "BitBtn1", 20, 395, 75, 27, "OK");
  BitBtn1->setDefault(false);
  BitBtn1->setAutoDefault(false);
  BitBtn2 = Place<QPushButton>(this, "BitBtn2", 105, 395, 75, 27, "Cancel");
  BitBtn2->setAutoDefault(false);

  PreviewPanel1->OnOrgPosChanged = [this](QObject*) { Guarded([this] { TrackBar1Change(); }); };
  connect(TrackBar1, &QSlider::valueChanged, this,
          [this] { Guarded([this] { TrackBar1Change(); }); });
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Edit1KeyPress(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

void TSolCtrlForm::FormCreate() {
  TrackBar1->setMaximum(256);
  TrackBar1->setMinimum(0);
  TrackBar1->setValue(0);
  setWindowTitle("Solarize");
}

void TSolCtrlForm::showEvent(QShowEvent* event) {
  WidenTo24Bit(InputBitmap());
  TCtrlForm::showEvent(event);
  Guarded([this] { FormActivate(); });
}

void TSolCtrlForm::FormActivate() {
  TrackBar1Change();
}

bool TSolCtrlForm::RunEffect(TBitmap& source, TBitmap& destination) {
  const int32_t threshold = TrackBar1->value();
  const QString mode = windowTitle();
  if (mode == "Solarize")
    SolarizeBitmap(source, destination, threshold, nullptr);
  else if (mode == "Circle around")
    CircleAround(source, destination, threshold, nullptr);
  else if (mode == "FishEye")
    FishEye(source, destination, static_cast<long double>(threshold + 10) / 10, nullptr);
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
  const int32_t value = StrToInt(Edit1->text().toStdString());
  {
    QSignalBlocker quiet(TrackBar1);
    TrackBar1->setValue(value);
  }
  PreviewEffect();
}

void TSolCtrlForm::BitBtn1Click() {
  {
    THourGlass cursor;
    if (!InputBitmap().Empty()) RunEffect(InputBitmap(), ResultBitmap());
  }
  accept();
}

}  // namespace trel
