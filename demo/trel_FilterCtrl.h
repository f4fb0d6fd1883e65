// The filter dialog: preset and user-defined convolution and rank filters, multipass
// filters, their files, and a live preview.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <array>

#include <trel/components/PreviewPanel.h>
#include <trel/effects/trel_effects.h>
#include "demo/trel_CtrlForm.h"

namespace trel {

// The filter state of the dialog. It belongs to the unit, not to one dialog, so that it
// survives from one opening to the next.
struct TFilterDialogState {
  TLinearFilter Filter{};
  TMultipassFilter Multipass{};
  bool Channels[3] = {true, true, true};
  uint8_t ColorSpace = csRGB;
  // The kernel as it was when a preset was last chosen; the direction buttons turn it.
  std::array<int32_t, 49> TurningBase{};
};
extern TFilterDialogState FilterDialogState;

// Turns the kernel by n eighths, counter-clockwise as the grid shows it (grid column
// x = k div 7, row y = k mod 7). The 3 x 3 ring always turns, the 5 x 5 ring from size
// code 2 on, the 7 x 7 ring with size code 3; the centre stays.
void TurnKernel(std::array<int32_t, 49>& matrix, uint8_t sizeCode, int32_t eighths);

class TFilterCtrlForm : public TCtrlForm {
  Q_OBJECT

 public:
  // The pages in their order.
  enum TPage { pgLinear, pgUserDefined, pgMultipass };

  explicit TFilterCtrlForm(QWidget* parent = nullptr);

  TBitmap& InputBitmap() override { return PreviewPanel1->SourceBitmap(); }

  QTabWidget* PageControl1;
  // "Linear/Static"
  QListWidget* ListBox1;
  std::array<QPushButton*, 8> DirectionButtons{};  // by tag: east 0 ... south-east 7
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  TRadioGroup* RadioGroup2;
  QPushButton* NewLin;
  QListWidget* ListBox2;
  QPushButton* DelLinear;
  // "User defined"
  TPanel* Panel1;
  std::array<QLineEdit*, 49> Cells{};
  QLineEdit* MaskEdit1;
  QLineEdit* MAskEdit2;
  TRadioGroup* RadioGroup1;
  QCheckBox* MirrorTopBotCB;
  QCheckBox* MirrorLefRigCB;
  QPushButton* Button1;
  QPushButton* Button5;
  QPushButton* SaveLin;
  // "Multipass"
  QListWidget* TwoPass;
  TRadioGroup* NrPass;
  std::array<QLabel*, 4> FilterLabels{};
  std::array<QComboBox*, 4> FilterCombos{};  // FilterCombo1 to FilterCombo4, tags 1 to 4
  std::array<QLabel*, 3> FunctLabels{};
  std::array<QComboBox*, 3> Functs{};  // Funct1 to Funct3, tags 1 to 3
  QPushButton* Button6;
  QPushButton* Button7;

  TPreviewPanel* PreviewPanel1;
  QPushButton* Button3;
  QPushButton* CancelButton;

  void MakeEditFields();
  void EditChanged();
  void Button1Click();
  void ListBox1Click();
  void RadioGroup2Click();
  void RadioGroup1Click();
  void SpeedButton9Click(int32_t tag);
  void RotateMatrix(int32_t tag);
  void MirrorTopBotCBClick();
  void NewLinClick();
  void NrPassClick();
  void FilterCombo2Change(int32_t tag);
  void Funct1Change(int32_t tag);
  void Button3Click();
  void Button5Click();
  void SaveLinClick();
  void PreviewPanel1OrgPosChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void BuildLinearPage();
  void BuildUserPage();
  void BuildMultipassPage();
  int32_t Passes() const { return NrPass->ItemIndex() + 2; }
  bool MultipassShowing() const { return PageControl1->currentIndex() == pgMultipass; }
  void RunFilter(TBitmap& source, TBitmap& destination, const TProgressProc& progress);
  // The preview of what "Apply to Image" would apply now.
  void RefreshPreview();
};

extern TFilterCtrlForm* FilterCtrlForm;

}  // namespace trel
