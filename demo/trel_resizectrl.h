// The resize dialog: a new size in pixels or percent, optionally locked to the aspect
// ratio, and the reconstruction kernel of the resampling.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <trel/geometry/trel_RotResize.h>
#include "demo/trel_CtrlForm.h"

namespace trel {

class TResizeCtrlForm : public TCtrlForm {
  Q_OBJECT

 public:
  explicit TResizeCtrlForm(QWidget* parent = nullptr);

  TBitmap& InputBitmap() override { return SourceBitmap(); }
  TBitmap& SourceBitmap() { return FSourceBitmap; }

  QLineEdit* ActWidEdit;
  QLineEdit* ActHeiEdit;
  QCheckBox* RatioCheckBox;
  QLineEdit* RatioEdit;
  QLineEdit* ActHPercEdit;
  QLineEdit* ActVPercEdit;
  QCheckBox* SynchronCheck;
  QComboBox* TypeCombo;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

  // The kernel OK resamples with: the entry the combo's text names, else the last entry
  // that was chosen.
  TResampleKernel Kernel() const;
  // The kernel's support, the resample operation's default.
  static float Support();

  void FormShow();
  void ActWidEditKeyUp();
  void ActHeiEditKeyUp();
  void ActHPercEditKeyUp();
  void ActVPercEditKeyUp();
  void RatioEditKeyUp();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowFields(QLineEdit* typing);
  void PercentsFromSize();
  void SizeFromPercents();

  TBitmap FSourceBitmap;
  int32_t FOldWidth = 0, FOldHeight = 0;
  int32_t FNewWidth = 0, FNewHeight = 0;
  int32_t FWidthPercent = 100, FHeightPercent = 100;
  double FRatio = 1;
  int32_t FKernelIndex = 6;
};

extern TResizeCtrlForm* ResizeCtrlForm;

}  // namespace trel
