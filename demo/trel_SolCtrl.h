// The solarize dialog: one threshold drives solarize, circle-around or fish-eye, chosen
// by the dialog's caption.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <trel/components/PreviewPanel.h>
#include <trel/core/trel_basedef.h>
#include "demo/trel_CtrlForm.h"

namespace trel {

class TSolCtrlForm : public TCtrlForm {
  Q_OBJECT

 public:
  explicit TSolCtrlForm(QWidget* parent = nullptr);

  TBitmap& InputBitmap() override { return PreviewPanel1->SourceBitmap(); }

  TPreviewPanel* PreviewPanel1;
  QLabel* Label1;
  QLineEdit* Edit1;
  QSlider* TrackBar1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

  void FormActivate();
  void TrackBar1Change();
  void Edit1KeyPress();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  // Runs the effect of the caption's mode; false when the caption names no mode.
  bool RunEffect(TBitmap& source, TBitmap& destination, const TProgressProc& progress = nullptr);
  void PreviewEffect();
};

extern TSolCtrlForm* SolCtrlForm;

}  // namespace trel
