/// @file
/// A panel that shows a zoomable, draggable excerpt of a source image beside the preview
/// that its owner computes from that excerpt.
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

/// How the preview panel places its two pictures.
enum TOrientation {
  ppVertical,   ///< original above, preview below, the zoom buttons between them
  ppHorizontal  ///< original left, preview right, the zoom buttons below
};

/// Zoom percentages by zoom index: 25, 33, 50, 75, 100, 200, 400, 600, 1000, 1600.
extern const int32_t ZoomFactors[10];

/// Shows a zoomed excerpt of a source image (the original picture) beside a preview the
/// owner computes from it. The owner handles OnOrgPosChanged (and each change of its own
/// settings) by running its operation from OriginalImage()'s bitmap into
/// PreviewImage()'s and repainting it; confirming runs the operation on SourceBitmap().
/// The + and - buttons change the zoom; dragging with the left button moves the excerpt.
class TPreviewPanel : public TPanel {
  Q_OBJECT

 public:
  /// An empty source at zoom index 4 (100 %), vertical, a child of owner when given.
  explicit TPreviewPanel(QWidget* owner = nullptr);
  ~TPreviewPanel() override;

  /// The control showing the excerpt of the source.
  TImage* OriginalImage() const { return FOriginalImage; }
  /// The control showing the owner's preview.
  TImage* PreviewImage() const { return FPreviewImage; }
  /// How the pictures are placed.
  TOrientation Orientation() const { return FOrientation; }
  /// Stores the orientation and lays the children out for the panel's current size.
  void SetOrientation(TOrientation orientation);

  /// The image being previewed; callers fill it directly. Every change it announces
  /// redraws the excerpt and clears the preview.
  TBitmap& SourceBitmap() { return *FSourceBitmap; }
  /// Makes the given bitmap the source (the panel owns it from now on) and resets the
  /// excerpt to the top-left corner. A null bitmap changes nothing.
  void SetSourceBitmap(std::unique_ptr<TBitmap> bitmap);
  /// Loads a picture file into the source bitmap (through LoadAnyImageToBMP's rules).
  void LoadSourceBitmap(const std::string& fileName);

  /// Redraws the excerpt from the source at the zoom and offset; the source's OnChange is
  /// bound to it. The sender is ignored.
  void BitmapChanged(TObject* sender);
  /// Clears the preview picture to the panel's colour at the original picture's size.
  void UpdatePreview();
  /// Zooms in one step (up to index 9), keeping the offset, and raises OnOrgPosChanged.
  void ButtonPlusClick(QObject* sender);
  /// Zooms out one step (down to index 0), resetting the offset, and raises
  /// OnOrgPosChanged.
  void ButtonMinusClick(QObject* sender);
  /// Remembers where a drag starts.
  void OriginalMouseDown(QObject* sender, TMouseButton button, TShiftState shift, int32_t x,
                         int32_t y);
  /// While the left button is held, moves the excerpt with the mouse (kept inside the
  /// source) and redraws it; the preview keeps its old content.
  void OriginalMove(QObject* sender, TShiftState shift, int32_t x, int32_t y);
  /// Raises OnOrgPosChanged when the excerpt was dragged; a click without movement raises
  /// nothing.
  void OriginalMouseUp(QObject* sender, TMouseButton button, TShiftState shift, int32_t x,
                       int32_t y);

  /// The index into ZoomFactors, 0..9.
  int32_t ZoomIndex() const { return FZoomIndex; }
  /// The excerpt's top-left corner in zoomed source pixels.
  TPoint Offset() const { return FOffset; }
  /// The zoom-in button.
  QPushButton* PlusButton() const { return FPlusButton; }
  /// The zoom-out button.
  QPushButton* MinusButton() const { return FMinusButton; }
  /// Shows the zoom percentage beside the buttons.
  QLabel* ZoomLabel() const { return FZoomLabel; }

  /// Raised when the excerpt changed through the zoom buttons or a drag, so that the owner
  /// recomputes its preview; empty means no notice.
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
