#include "demo/trel_resizectrl.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include <trel/platform/sysutils.h>
#include "demo/trellib_DEMOFRM.h"
#include "operations/trel_kernel_names.h"
#include "operations/trel_operation_parsers.h"
#include "operations/trel_operations.h"

namespace trel {

TResizeCtrlForm* ResizeCtrlForm = nullptr;

namespace {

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

// The ratio rounded to four decimals, always with a point: the field stays short, and
// reads the same whatever decimal separator another dialog has set.
QString RatioText(double value) {
  return QString::number(value, 'f', 4).remove(QRegularExpression("\\.?0+$"));
}

// A ratio typed with a point or a comma.
bool ReadRatio(const QString& text, double& value) {
  bool ok = false;
  value = QString(text).replace(',', '.').trimmed().toDouble(&ok);
  return ok;
}

// Two fields for a width and a height under their captions, framed.
QGroupBox* MakeSizeGroup(QWidget* parent, const char* name, const QString& title, QLineEdit*& width,
                         const char* widthName, QLineEdit*& height, const char* heightName,
                         bool times) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(name);
  width = new QLineEdit(group);
  width->setObjectName(widthName);
  height = new QLineEdit(group);
  height->setObjectName(heightName);
  for (QLineEdit* edit : {width, height}) edit->setMinimumWidth(65);
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(10, 2, 10, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(0);
  grid->addWidget(new QLabel("Width", group), 0, 0);
  grid->addWidget(width, 1, 0);
  if (times) grid->addWidget(new QLabel("X", group), 1, 1);
  grid->setColumnMinimumWidth(1, 10);
  grid->addWidget(new QLabel("Height", group), 0, 2);
  grid->addWidget(height, 1, 2);
  return group;
}

}  // namespace

TResizeCtrlForm::TResizeCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("ResizeCtrlForm");
  setWindowTitle("Resize");
  FSourceBitmap.SetPixelFormat(pf24bit);
  ResultBitmap().SetPixelFormat(pf24bit);

  auto* size = MakeSizeGroup(this, "GroupBox1", "Actual Size", ActWidEdit, "ActWidEdit", ActHeiEdit,
                             "ActHeiEdit", true);
  RatioCheckBox = new QCheckBox("Maintain aspect ratio of", this);
  RatioCheckBox->setObjectName("RatioCheckBox");
  RatioCheckBox->setChecked(true);
  RatioEdit = new QLineEdit(this);
  RatioEdit->setObjectName("RatioEdit");
  RatioEdit->setMinimumWidth(110);
  auto* ratio = new QHBoxLayout;
  ratio->setContentsMargins(20, 0, 0, 0);
  ratio->setSpacing(6);
  ratio->addWidget(RatioEdit, 1);
  ratio->addWidget(new QLabel("to 1", this));

  auto* percent = MakeSizeGroup(this, "GroupBox2", "Percentage", ActHPercEdit, "ActHPercEdit",
                                ActVPercEdit, "ActVPercEdit", false);
  SynchronCheck = new QCheckBox("Synchron", this);
  SynchronCheck->setObjectName("SynchronCheck");
  SynchronCheck->setChecked(true);

  auto* type = new QGroupBox("Resize type", this);
  type->setObjectName("GroupBox3");
  TypeCombo = new QComboBox(type);
  TypeCombo->setObjectName("TypeCombo");
  TypeCombo->setEditable(true);
  TypeCombo->setInsertPolicy(QComboBox::NoInsert);
  TypeCombo->addItems({"SplineFilter", "BellFilter", "TriangleFilter", "BoxFilter", "HermiteFilter",
                       "Lanczos3Filter", "MitchellFilter"});
  TypeCombo->setCurrentIndex(FKernelIndex);
  // Measured with its field and its entries in place: the field then takes the font of a
  // style sheet too.
  SetMinimum(TypeCombo, 0, 24);
  connect(TypeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) FKernelIndex = index;
  });
  auto* typeLayout = new QVBoxLayout(type);
  typeLayout->setContentsMargins(10, 4, 10, 8);
  typeLayout->addWidget(TypeCombo);

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  for (QPushButton* button : {BitBtn1, BitBtn2}) SetMinimum(button, 80, 28);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 0, 4, 0);
  buttons->setSpacing(9);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(8, 4, 8, 12);
  form->setSpacing(4);
  form->addWidget(size);
  form->addWidget(RatioCheckBox);
  form->addLayout(ratio);
  form->addSpacing(4);
  form->addWidget(percent);
  form->addWidget(SynchronCheck);
  form->addWidget(type);
  form->addStretch();
  form->addSpacing(10);
  form->addLayout(buttons);
  setMinimumSize(193, 344);
  UseDefaultButton(this, BitBtn1);

  for (QLineEdit* edit : {ActWidEdit, ActHeiEdit, RatioEdit, ActHPercEdit, ActVPercEdit})
    edit->installEventFilter(this);
}

void TResizeCtrlForm::showEvent(QShowEvent* event) {
  TCtrlForm::showEvent(event);
  Guarded([this] { FormShow(); });
}

bool TResizeCtrlForm::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (field && event->type() == QEvent::KeyRelease &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    // A key that makes the text no value is marked in the field; a message box per key
    // would take the following keys away from the field.
    try {
      if (field == ActWidEdit)
        ActWidEditKeyUp();
      else if (field == ActHeiEdit)
        ActHeiEditKeyUp();
      else if (field == ActHPercEdit)
        ActHPercEditKeyUp();
      else if (field == ActVPercEdit)
        ActVPercEditKeyUp();
      else if (field == RatioEdit)
        RatioEditKeyUp();
      MarkField(field, "");
    } catch (const Exception& error) {
      MarkField(field, error.Message());
    }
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
      if (ReadRatio(edit->text(), typed) && typed == value) return;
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
  show(RatioEdit, RatioText(FRatio), FRatio);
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
      double ratio = 0;
      if (!ReadRatio(RatioEdit->text(), ratio))
        throw EConvertError("'" + RatioEdit->text().toStdString() + "' is not a number");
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
  // The entries are the resample operation's kernels, in the table's order.
  return ops::ResampleKernels()[index >= 0 ? index : FKernelIndex].second;
}

float TResizeCtrlForm::Support() {
  const ops::TParameter& support = ops::ParameterOf("resample", "support");
  return static_cast<float>(ops::ParseReal(support.Default, support.Label()));
}

// A field marked as holding no value keeps the dialog open, with its reason said once.
void TResizeCtrlForm::BitBtn1Click() {
  for (QLineEdit* edit : {ActWidEdit, ActHeiEdit, RatioEdit, ActHPercEdit, ActVPercEdit}) {
    if (!IsFieldMarked(edit)) continue;
    edit->setFocus();
    throw EConvertError(edit->toolTip().toStdString());
  }
  // A picture needs a pixel in each direction.
  if (!FSourceBitmap.Empty() && (FNewWidth < 1 || FNewHeight < 1)) {
    (FNewWidth < 1 ? ActWidEdit : ActHeiEdit)->setFocus();
    throw EConvertError("The new size must be at least 1 x 1 pixels, not " +
                        std::to_string(FNewWidth) + " x " + std::to_string(FNewHeight) + ".");
  }
  {
    TProgressScope progress(this, "Resampling...");
    // An empty image has nothing to resample; the result stays empty and the main
    // window keeps its image.
    if (!FSourceBitmap.Empty())
      Resample(FSourceBitmap, ResultBitmap(), FNewWidth, FNewHeight, Kernel(), Support(),
               XProgress);
  }
  accept();
}

}  // namespace trel
