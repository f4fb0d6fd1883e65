// A panel that shows a zoomable, draggable excerpt of a source image beside the preview
// that its owner computes from that excerpt.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <functional>
#include <memory>

#include <trel/export.h>
#include <trel/platform/qt/controls.h>
#include <trel/platform/qt/image.h>

TREL_API_BEGIN
namespace trel {

enum TOrientation { ppVertical, ppHorizontal };

// Zoom percentages by zoom index.
extern const int32_t ZoomFactors[10];

class TPreviewPanel : public TPanel {
  Q_OBJECT

 public:
  explicit TPreviewPanel(QWidget* owner = nullptr);
  ~TPreviewPanel() override;

  TImage* OriginalImage() const { return FOriginalImage; }
  TImage* PreviewImage() const { return FPreviewImage; }
  TOrientation Orientation() const { return FOrientation; }
  // Stores the orientation and lays the children out for the panel's current size.
  void SetOrientation(TOrientation orientation);

  // The image being previewed; callers fill it directly. Every change it announces
  // redraws the excerpt and clears the preview.
  TBitmap& SourceBitmap() { return *FSourceBitmap; }
  // Makes the given bitmap the source (the panel owns it from now on) and resets the
  // excerpt to the top-left corner. A null bitmap changes nothing.
  void SetSourceBitmap(std::unique_ptr<TBitmap> bitmap);
  void LoadSourceBitmap(const std::string& fileName);

  void BitmapChanged(TObject* sender);
  void UpdatePreview();
  void ButtonPlusClick(QObject* sender);
  void ButtonMinusClick(QObject* sender);
  void OriginalMouseDown(QObject* sender, TMouseButton button, TShiftState shift, int32_t x,
                         int32_t y);
  void OriginalMove(QObject* sender, TShiftState shift, int32_t x, int32_t y);
  void OriginalMouseUp(QObject* sender, TMouseButton button, TShiftState shift, int32_t x,
                       int32_t y);

  int32_t ZoomIndex() const { return FZoomIndex; }
  TPoint Offset() const { return FOffset; }
  QPushButton* PlusButton() const { return FPlusButton; }
  QPushButton* MinusButton() const { return FMinusButton; }
  // Shows the zoom percentage beside the buttons.
  QLabel* ZoomLabel() const { return FZoomLabel; }

  std::function<void(QObject* sender)> OnOrgPosChanged;

 private:
  int32_t ButtonSize() const;
  void AttachSource();
  void RaiseOrgPosChanged();
  void DrawMagnified(TBitmap& original, double factor);
  void DrawReduced(TBitmap& original, double factor);
  void ShowZoom();
  void PlaceZoomLabel();

  TBevel* FOriginalFrame;
  TBevel* FPreviewFrame;
  TBitmap FWorkBitmap;
  std::unique_ptr<TBitmap> FSourceBitmap;
  TImage* FOriginalImage;
  TImage* FPreviewImage;
  QPushButton* FPlusButton;
  QPushButton* FMinusButton;
  QLabel* FZoomLabel;
  TPoint FLastMouse;
  TPoint FOffset;
  int32_t FZoomIndex = 4;
  TOrientation FOrientation = ppVertical;
  bool FDragged = false;
  bool FClearPreview = false;
};

}  // namespace trel
TREL_API_END
