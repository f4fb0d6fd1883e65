#include "demo/trel_resizectrl.h"

#include <QKeyEvent>
#include <QLabel>
#include <cmath>
#include <limits>

#include "demo/trellib_DEMOFRM.h"
#include "platform/sysutils.h"

namespace trel {

TResizeCtrlForm* ResizeCtrlForm = nullptr;

namespace {

constexpr TResampleKernel kKernels[] = {SplineFilter,  BellFilter,     TriangleFilter, BoxFilter,
                                        HermiteFilter, Lanczos3Filter, MitchellFilter};

// Round half to even into a 32-bit integer; a result that does not fit is an error, not
// an undefined conversion.
int32_t RoundInt(double value) {
  const double rounded = std::nearbyint(value);
  if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() ||
      rounded > std::numeric_limits<int32_t>::max())
    throw EConvertError("Value out of range");
  return static_cast<int32_t>(rounded);
}

// A percentage of an old size of 0 has nothing to scale and counts as 100.
int32_t Percent(int32_t size, int32_t oldSize) {
  return oldSize == 0 ? 100 : RoundInt(size / (oldSize / 100.0));
}

QString Text(double value) {
  return QString::fromStdString(FloatToStr(value));
}

}  // namespace

TResizeCtrlForm::TResizeCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("ResizeCtrlForm");
  setWindowTitle("Resize");
  setFixedSize(193, 344);
  FSourceBitmap.SetPixelFormat(pf24bit);
  ResultBitmap().SetPixelFormat(pf24bit);

  auto* size = Place<QGroupBox>(this, "GroupBox1", 8, 4, 177, 66, "Actual Size");
  Place<QLabel>(size, nullptr, 10, 18, 65, 16, "Width");
  ActWidEdit = Place<QLineEdit>(size, "ActWidEdit", 10, 34, 65, 22);
  Place<QLabel>(size, nullptr, 83, 37, 10, 16, "X");
  Place<QLabel>(size, nullptr, 100, 18, 65, 16, "Height");
  ActHeiEdit = Place<QLineEdit>(size, "ActHeiEdit", 100, 34, 65, 22);

  RatioCheckBox =
      Place<QCheckBox>(this, "RatioCheckBox", 10, 76, 175, 20, "Maintain aspect ratio of");
  RatioCheckBox->setChecked(true);
  RatioEdit = Place<QLineEdit>(this, "RatioEdit", 28, 100, 110, 22);
  Place<QLabel>(this, nullptr, 144, 103, 40, 16, "to 1");

  auto* percent = Place<QGroupBox>(this, "GroupBox2", 8, 130, 177, 66, "Percentage");
  Place<QLabel>(percent, nullptr, 10, 18, 65, 16, "Width");
  ActHPercEdit = Place<QLineEdit>(percent, "ActHPercEdit", 10, 34, 65, 22);
  Place<QLabel>(percent, nullptr, 100, 18, 65, 16, "Height");
  ActVPercEdit = Place<QLineEdit>(percent, "ActVPercEdit", 100, 34, 65, 22);
  SynchronCheck = Place<QCheckBox>(this, "SynchronCheck", 10, 202, 175, 20, "Synchron");
  SynchronCheck->setChecked(true);

  auto* type = Place<QGroupBox>(this, "GroupBox3", 8, 228, 177, 58, "Resize type");
  TypeCombo = Place<QComboBox>(type, "TypeCombo", 10, 22, 157, 24);
  TypeCombo->setEditable(true);
  TypeCombo->setInsertPolicy(QComboBox::NoInsert);
  TypeCombo->addItems({"SplineFilter", "BellFilter", "TriangleFilter", "BoxFilter", "HermiteFilter",
                       "Lanczos3Filter", "MitchellFilter"});
  TypeCombo->setCurrentIndex(FKernelIndex);
  connect(TypeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) FKernelIndex = index;
  });

  BitBtn1 = Place<QPushButton>(this, "BitBtn1", 12, 304, 80, 28, "OK");
  BitBtn2 = Place<QPushButton>(this, "BitBtn2", 101, 304, 80, 28, "Cancel");
  for (QPushButton* button : {BitBtn1, BitBtn2}) button->setAutoDefault(false);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  for (QLineEdit* edit : {ActWidEdit, ActHeiEdit, RatioEdit, ActHPercEdit, ActVPercEdit})
    edit->installEventFilter(this);
}

void TResizeCtrlForm::showEvent(QShowEvent* event) {
  TCtrlForm::showEvent(event);
  Guarded([this] { FormShow(); });
}

bool TResizeCtrlForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    Guarded([&] {
      if (watched == ActWidEdit)
        ActWidEditKeyUp();
      else if (watched == ActHeiEdit)
        ActHeiEditKeyUp();
      else if (watched == ActHPercEdit)
        ActHPercEditKeyUp();
      else if (watched == ActVPercEdit)
        ActVPercEditKeyUp();
      else if (watched == RatioEdit)
        RatioEditKeyUp();
    });
  }
  return TCtrlForm::eventFilter(watched, event);
}

void TResizeCtrlForm::FormShow() {
  if (FSourceBitmap.PixelFormat() != pf24bit) FSourceBitmap.SetPixelFormat(pf24bit);
  FOldWidth = FNewWidth = FSourceBitmap.Width();
  FOldHeight = FNewHeight = FSourceBitmap.Height();
  FWidthPercent = FHeightPercent = 100;
  // An image without rows or columns has no shape to keep; 1 keeps the rules defined.
  FRatio = FOldWidth > 0 && FOldHeight > 0 ? static_cast<double>(FOldWidth) / FOldHeight : 1.0;
  ShowFields(nullptr);
}

// Rewrites every field with the value as understood. The field being typed in keeps
// its text when that text already means the value (so "1." can grow into "1.5").
void TResizeCtrlForm::ShowFields(QLineEdit* typing) {
  auto show = [typing](QLineEdit* edit, const QString& text, double value) {
    if (edit == typing) {
      double typed = 0;
      if (TryStrToFloat(edit->text().toStdString(), typed) && typed == value) return;
    }
    if (edit->text() == text) return;
    edit->setText(text);
    // Fields not being typed in show their beginning.
    if (edit != typing) edit->setCursorPosition(0);
  };
  show(ActHPercEdit, QString::number(FWidthPercent), FWidthPercent);
  show(ActVPercEdit, QString::number(FHeightPercent), FHeightPercent);
  show(ActWidEdit, QString::number(FNewWidth), FNewWidth);
  show(ActHeiEdit, QString::number(FNewHeight), FNewHeight);
  show(RatioEdit, Text(FRatio), FRatio);
}

void TResizeCtrlForm::PercentsFromSize() {
  const int32_t width = Percent(FNewWidth, FOldWidth);
  FHeightPercent = Percent(FNewHeight, FOldHeight);
  FWidthPercent = width;
}

void TResizeCtrlForm::SizeFromPercents() {
  const int32_t width = RoundInt(FOldWidth / 100.0 * FWidthPercent);
  FNewHeight = RoundInt(FOldHeight / 100.0 * FHeightPercent);
  FNewWidth = width;
}

// Each rule works on copies and stores them only when every step succeeded, so a bad
// key leaves the values as they were.
void TResizeCtrlForm::ActWidEditKeyUp() {
  if (ActWidEdit->text().isEmpty()) return;
  auto saved = std::tuple(FNewWidth, FNewHeight, FWidthPercent, FHeightPercent);
  try {
    FNewWidth = StrToInt(ActWidEdit->text().toStdString());
    if (RatioCheckBox->isChecked()) FNewHeight = RoundInt(FNewWidth / FRatio);
    PercentsFromSize();
  } catch (...) {
    std::tie(FNewWidth, FNewHeight, FWidthPercent, FHeightPercent) = saved;
    throw;
  }
  ShowFields(ActWidEdit);
}

void TResizeCtrlForm::ActHeiEditKeyUp() {
  if (ActHeiEdit->text().isEmpty()) return;
  auto saved = std::tuple(FNewWidth, FNewHeight, FWidthPercent, FHeightPercent);
  try {
    FNewHeight = StrToInt(ActHeiEdit->text().toStdString());
    if (RatioCheckBox->isChecked()) FNewWidth = RoundInt(FNewHeight * FRatio);
    PercentsFromSize();
  } catch (...) {
    std::tie(FNewWidth, FNewHeight, FWidthPercent, FHeightPercent) = saved;
    throw;
  }
  ShowFields(ActHeiEdit);
}

void TResizeCtrlForm::ActHPercEditKeyUp() {
  if (ActHPercEdit->text().isEmpty()) return;
  auto saved = std::tuple(FNewWidth, FNewHeight, FWidthPercent, FHeightPercent);
  try {
    FWidthPercent = StrToInt(ActHPercEdit->text().toStdString());
    if (SynchronCheck->isChecked()) FHeightPercent = FWidthPercent;
    SizeFromPercents();
  } catch (...) {
    std::tie(FNewWidth, FNewHeight, FWidthPercent, FHeightPercent) = saved;
    throw;
  }
  ShowFields(ActHPercEdit);
}

void TResizeCtrlForm::ActVPercEditKeyUp() {
  if (ActVPercEdit->text().isEmpty()) return;
  auto saved = std::tuple(FNewWidth, FNewHeight, FWidthPercent, FHeightPercent);
  try {
    FHeightPercent = StrToInt(ActVPercEdit->text().toStdString());
    if (SynchronCheck->isChecked()) FWidthPercent = FHeightPercent;
    SizeFromPercents();
  } catch (...) {
    std::tie(FNewWidth, FNewHeight, FWidthPercent, FHeightPercent) = saved;
    throw;
  }
  ShowFields(ActVPercEdit);
}

// The ratio always recomputes the height, locked or not. A ratio of 0 or below has no
// height and is refused.
void TResizeCtrlForm::RatioEditKeyUp() {
  auto saved = std::tuple(FNewHeight, FWidthPercent, FHeightPercent, FRatio);
  try {
    if (!RatioEdit->text().isEmpty()) {
      const double ratio = StrToFloat(RatioEdit->text().toStdString());
      if (!(ratio > 0)) throw EConvertError("The ratio must be greater than 0");
      FRatio = ratio;
    }
    FNewHeight = RoundInt(FNewWidth / FRatio);
    PercentsFromSize();
  } catch (...) {
    std::tie(FNewHeight, FWidthPercent, FHeightPercent, FRatio) = saved;
    throw;
  }
  ShowFields(RatioEdit);
}

TResampleKernel TResizeCtrlForm::Kernel() const {
  const int index =
      TypeCombo->findText(TypeCombo->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  return kKernels[index >= 0 ? index : FKernelIndex];
}

void TResizeCtrlForm::BitBtn1Click() {
  {
    TProgressScope progress(this, "Resampling...");
    setEnabled(false);
    struct Enable {
      QWidget* form;
      ~Enable() { form->setEnabled(true); }
    } enable{this};
    // An empty image has nothing to resample; the result stays empty and the main
    // window keeps its image.
    if (!FSourceBitmap.Empty())
      Resample(FSourceBitmap, ResultBitmap(), FNewWidth, FNewHeight, Kernel(), 3.0f, XProgress);
  }
  accept();
}

}  // namespace trel
