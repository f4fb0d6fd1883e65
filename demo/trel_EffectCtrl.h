// The effects dialog: spray and sand driven by a threshold, sine waves by six sliders.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <trel/components/ExtTrackBar.h>
#include <trel/components/PreviewPanel.h>
#include <trel/core/trel_basedef.h>
#include "demo/trel_CtrlForm.h"

namespace trel {

// The controls are children within the dialog, so Qt deletes them with it and no destructor is
// needed.
class TEffectCtrlForm : public TCtrlForm {
  Q_OBJECT

 public:
  explicit TEffectCtrlForm(QWidget* parent = nullptr);

  // Valid once the constructor has made the panel; the picture goes in here before the dialog is
  // shown.
  TBitmap& InputBitmap() override { return PreviewPanel1->SourceBitmap(); }

  TRadioGroup* RadioGroup1;
  QLabel* Label1;
  QLineEdit* Edit1;
  QSlider* TrackBar1;
  TPanel* Panel1;
  TExtTrackBar* ExtTrackBar1;  // VAmp
  TExtTrackBar* ExtTrackBar2;  // VDelta
  TExtTrackBar* ExtTrackBar3;  // VStart
  TExtTrackBar* ExtTrackBar4;  // HAmp
  TExtTrackBar* ExtTrackBar5;  // HDelta
  TExtTrackBar* ExtTrackBar6;  // HStart
  TPreviewPanel* PreviewPanel1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

  void FormActivate();
  void TrackBar1Change();
  void ExtTrackBar1Change();
  void Edit1KeyPress();
  void RadioGroup1Click();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Needs Panel1 and FWaves, as it puts the caption and slider into them and wires the slider to
  // ExtTrackBar1Change.
  TExtTrackBar* AddWave(const char* name, const char* caption, int row, int column);
  // A preview run passes no progress procedure; the run started by OK passes XProgress.
  void RunEffect(TBitmap& source, TBitmap& destination, const TProgressProc& progress = nullptr);
  void RunSinus(TBitmap& source, TBitmap& destination, const TProgressProc& progress = nullptr);
  void RepaintPreview() { PreviewPanel1->PreviewImage()->Repaint(); }

  // Owned by Panel1 as its layout; set in the constructor before the first AddWave.
  QGridLayout* FWaves = nullptr;
};

extern TEffectCtrlForm* EffectCtrlForm;

}  // namespace trel
