// The colour-adjust dialog: hue, saturation and lightness; red, green and blue; gamma;
// brightness and contrast. "Apply" stacks adjustments on the image, "Finalize" hands back
// what the preview shows.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <vector>

#include <trel/components/ExtTrackBar.h>
#include <trel/components/PreviewPanel.h>
#include <trel/core/trel_basedef.h>
#include "demo/trel_CtrlForm.h"

namespace trel {

class TColCtrlForm : public TCtrlForm {
  Q_OBJECT

 public:
  // The pages in their order.
  enum TPage { pgHSL, pgRGB, pgGamma, pgBrightnessContrast };

  explicit TColCtrlForm(QWidget* parent = nullptr);
  ~TColCtrlForm() override;

  TBitmap& InputBitmap() override { return PreviewPanel1->SourceBitmap(); }
  double Gamma() const { return FGamma; }

  QTabWidget* PageControl1;
  TExtTrackBar* ExtTrackBar1;
  TExtTrackBar* ExtTrackBar2;
  TExtTrackBar* ExtTrackBar3;
  QSpinBox* SpinEdit1;
  QSpinBox* SpinEdit2;
  QSpinBox* SpinEdit3;
  TExtTrackBar* RedTrack;
  TExtTrackBar* GreenTrack;
  TExtTrackBar* BlueTrack;
  QSpinBox* RedSpin;
  QSpinBox* GreenSpin;
  QSpinBox* BlueSpin;
  TExtTrackBar* GammaTrack;
  QLineEdit* Edit1;
  TImage* Image1;
  TExtTrackBar* ExtTrackBar4;
  TExtTrackBar* ExtTrackBar5;
  QSpinBox* SpinEdit4;
  QSpinBox* SpinEdit5;
  TPreviewPanel* PreviewPanel1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* CancelButton;

  void GammaTrackChange();
  void Edit1KeyPress();
  void Edit1Typed();
  void Button2Click();
  void Button3Click();
  void PreviewPanel1OrgPosChanged();
  // The preview of the page, from the panel's original picture into its preview.
  void PreviewPage(int32_t page);
  void DrawGammaCurve();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct TPair {
    TExtTrackBar* Track;
    QSpinBox* Spin;
    int32_t Page;
    int32_t Mark = 0;
  };
  void FormCreate();
  void BuildSliderPage(int32_t page, const char* title,
                       const std::vector<std::tuple<const char*, const char*, const char*, int32_t,
                                                    int32_t, int32_t>>& rows);
  void BuildGammaPage();
  void SpinChanged(int32_t page);
  void AdjustPage(int32_t page, TBitmap& source, TBitmap& destination,
                  const TProgressProc& progress);
  // True when the page's settings leave every pixel as it is.
  bool PageChangesNothing(int32_t page) const;

  std::vector<TPair> FPairs;
  double FGamma = 1.0;
  // The preview shows the page's settings on the current image (not yet applied).
  bool FPreviewShown = false;
};

extern TColCtrlForm* ColCtrlForm;

}  // namespace trel
