/*
 * Shows a source bitmap at one of ten zoom steps, next to a preview picture that is kept at the
 * same size and blanked for new content. A new source, a zoom step and a drag all lead to
 * BitmapChanged, which draws the visible part through FWorkBitmap, magnified or reduced. FOffset
 * holds the scroll position, in source pixels when magnifying and in scaled pixels when reducing.
 * OnOrgPosChanged follows a zoom step, or a drag once the button is released.
 */
#include <trel/components/PreviewPanel.h>

#include <algorithm>

#include <trel/formats/trel_files.h>

namespace trel {

// Percentages in rising order, indexed by FZoomIndex. ButtonPlusClick stops at index 9, so a
// change in length has to be made there too.
const int32_t ZoomFactors[10] = {25, 33, 50, 75, 100, 200, 400, 600, 1000, 1600};

namespace {
constexpr int32_t kButtonSize = 15;
}

// The zoom buttons are 15 pixels square, or as high as a line of the font when that is more.
int32_t TPreviewPanel::ButtonSize() const {
  return std::max(kButtonSize, fontMetrics().height());
}

TPreviewPanel::TPreviewPanel(QWidget* owner)
    : TPanel(owner),
      FOriginalFrame(new TBevel(this)),
      FPreviewFrame(new TBevel(this)),
      FSourceBitmap(std::make_unique<TBitmap>()),
      FOriginalImage(new TImage(this)),
      FPreviewImage(new TImage(this)),
      FPlusButton(new QPushButton("+", this)),
      FMinusButton(new QPushButton("-", this)),
      FZoomLabel(new QLabel(this)) {
  // The size has to be set before SetOrientation, which derives the layout from it.
  resize(120, 250);
  FWorkBitmap.SetPixelFormat(pf24bit);
  AttachSource();
  FOriginalImage->SetCenter(true);
  FOriginalImage->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState sh, int32_t x,
                                       int32_t y) { OriginalMouseDown(s, b, sh, x, y); };
  FOriginalImage->OnMouseMove = [this](QObject* s, TShiftState sh, int32_t x, int32_t y) {
    OriginalMove(s, sh, x, y);
  };
  FOriginalImage->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, int32_t x,
                                     int32_t y) { OriginalMouseUp(s, b, sh, x, y); };
  FPreviewImage->SetCenter(true);
  // Enter belongs to the dialog's default button, never to a zoom step.
  for (QPushButton* button : {FPlusButton, FMinusButton}) {
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
  }
  FPlusButton->setToolTip("Zoom in");
  FMinusButton->setToolTip("Zoom out");
  FZoomLabel->setObjectName("ZoomLabel");
  ShowZoom();
  connect(FPlusButton, &QPushButton::clicked, this, [this] { ButtonPlusClick(FPlusButton); });
  connect(FMinusButton, &QPushButton::clicked, this, [this] { ButtonMinusClick(FMinusButton); });
  // The display is true colour, so both pictures are 24-bit.
  FOriginalImage->Bitmap().SetPixelFormat(pf24bit);
  FPreviewImage->Bitmap().SetPixelFormat(pf24bit);
  // Comes after the child widgets exist, since it moves them all.
  SetOrientation(FOrientation);
  FClearPreview = true;
}

TPreviewPanel::~TPreviewPanel() {
  // The handler captures this panel; once removed, the bitmap cannot call into a panel that is
  // being destroyed.
  FSourceBitmap->OnChange = nullptr;
}

void TPreviewPanel::AttachSource() {
  // Used for the first bitmap and again after each replacement or load, both of which take the
  // handler off first.
  FSourceBitmap->OnChange = [this](TObject* sender) { BitmapChanged(sender); };
}

void TPreviewPanel::SetOrientation(TOrientation orientation) {
  FOrientation = orientation;
  // Applies the style's font now, as ButtonSize measures it.
  ensurePolished();
  const int32_t w = width(), h = height(), bw = ButtonSize(), bh = ButtonSize();
  FPlusButton->resize(bw, bh);
  FMinusButton->resize(bw, bh);
  if (orientation == ppVertical) {
    // The buttons sit between the two pictures. Example: 120 by 250 with 15-pixel buttons gives
    // pictures of 110 by 108, buttons at row 118 and the preview from row 138 to 246.
    FOriginalImage->setGeometry(5, 5, w - 10, h / 2 - (bh / 2 + 10));
    int32_t buttonTop = FOriginalImage->y() + FOriginalImage->height() + 5;
    FMinusButton->move(w / 2 - (bw + 2), buttonTop);
    FPlusButton->move(w / 2 + 2, buttonTop);
    FPreviewImage->setGeometry(5, buttonTop + bh + 5, FOriginalImage->width(),
                               FOriginalImage->height());
  } else if (orientation == ppHorizontal) {
    // Example for a width of 120 and 15-pixel buttons: the pictures are 35 wide, starting at 5 and
    // 79, with the buttons at 43 and 62 between them.
    FOriginalImage->setGeometry(5, 5, w / 2 - (bw + 10), h - 10);
    int32_t buttonTop = h / 2 - bh / 2;
    FMinusButton->move(w / 2 - (bw + 2), buttonTop);
    FPlusButton->move(w / 2 + 2, buttonTop);
    FPreviewImage->setGeometry(FPlusButton->x() + bw + 2, 5, FOriginalImage->width(),
                               FOriginalImage->height());
  }
  // The frames must be in place before PlaceZoomLabel, which measures the gap between them.
  FOriginalFrame->setGeometry(FOriginalImage->geometry().adjusted(-2, -2, 2, 2));
  FPreviewFrame->setGeometry(FPreviewImage->geometry().adjusted(-2, -2, 2, 2));
  PlaceZoomLabel();
}

// Side by side, the pictures leave a narrow gap, where the sign goes under the number.
void TPreviewPanel::ShowZoom() {
  // arg replaces %1 only; the lone percent sign stays as text.
  const char* form = FOrientation == ppHorizontal ? "%1\n%" : "%1%";
  FZoomLabel->setText(QString(form).arg(ZoomFactors[FZoomIndex]));
}

// The pictures keep their places: the percentage goes beside the buttons, or over them
// in the gap between two pictures side by side.
void TPreviewPanel::PlaceZoomLabel() {
  ShowZoom();
  FZoomLabel->ensurePolished();
  const QRect plus = FPlusButton->geometry();
  if (FOrientation == ppVertical) {
    FZoomLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int left = plus.right() + 4;
    // Keeps the width positive when the panel is too narrow for a label.
    FZoomLabel->setGeometry(left, plus.top(), std::max(width() - 2 - left, 1), plus.height());
    return;
  }
  FZoomLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  // QRect::right() is the last column inside the rectangle, so the gap begins one further on.
  const int gapLeft = FOriginalFrame->geometry().right() + 1;
  const int gapWidth = FPreviewFrame->geometry().left() - gapLeft;
  // Room for the widest number at this font, so that the label never moves.
  const QFontMetrics metrics = FZoomLabel->fontMetrics();
  const int labelWidth = std::max(gapWidth, metrics.horizontalAdvance("1600"));
  const int labelHeight = 2 * metrics.lineSpacing();
  // A label wider than the gap overhangs both sides equally: a gap of 20 and a label of 30 start
  // it 5 pixels to the left.
  FZoomLabel->setGeometry(gapLeft + (gapWidth - labelWidth) / 2, plus.top() - 4 - labelHeight,
                          labelWidth, labelHeight);
}

void TPreviewPanel::SetSourceBitmap(std::unique_ptr<TBitmap> bitmap) {
  // A null pointer leaves the current bitmap in place, so there is still a source to draw.
  if (!bitmap || bitmap.get() == FSourceBitmap.get()) return;
  FSourceBitmap->OnChange = nullptr;
  FSourceBitmap = std::move(bitmap);
  AttachSource();
  // The old position belonged to the previous picture.
  FOffset = {0, 0};
  BitmapChanged(FSourceBitmap.get());
}

void TPreviewPanel::LoadSourceBitmap(const std::string& fileName) {
  // Without a handler, changes made while loading cause no redraws; one redraw follows at the end.
  FSourceBitmap->OnChange = nullptr;
  try {
    LoadAnyImageToBMP(*FSourceBitmap, fileName, false, 0, 0);
  } catch (...) {
    // Otherwise a failed load would leave later changes of the bitmap unnoticed.
    AttachSource();
    throw;
  }
  BitmapChanged(FSourceBitmap.get());
  AttachSource();
}

void TPreviewPanel::DrawMagnified(TBitmap& original, double factor) {
  const int32_t sw = FSourceBitmap->Width(), sh = FSourceBitmap->Height();
  // The part of the source that fills the picture once enlarged: at 200 percent a width of 110
  // needs 55 source pixels.
  const int32_t e = static_cast<int32_t>(Round(original.Width() / factor));
  const int32_t g = static_cast<int32_t>(Round(original.Height() / factor));
  FWorkBitmap.SetSize(e, g);
  // Stops the excerpt at the source's right edge. For a source narrower than the excerpt the
  // offset turns negative: 40 - 55 = -15.
  if (FOffset.X >= sw - e) FOffset.X = sw - e;
  if (FOffset.Y >= sh - g) FOffset.Y = sh - g;
  // Where the excerpt reaches past a small source, the panel's colour shows.
  FWorkBitmap.Canvas().Brush.Color = Color();
  FWorkBitmap.Canvas().FillRect(Rect(0, 0, e, g));
  FWorkBitmap.Canvas().CopyRect(Rect(0, 0, e, g), FSourceBitmap->Canvas(),
                                Rect(FOffset.X, FOffset.Y, FOffset.X + e, FOffset.Y + g));
  original.Canvas().StretchDraw(Rect(0, 0, original.Width(), original.Height()), FWorkBitmap);
}

void TPreviewPanel::DrawReduced(TBitmap& original, double factor) {
  // The whole source is scaled first and the visible part cut from it: 800 pixels at 25 percent
  // become 200.
  const int32_t d = static_cast<int32_t>(Round(factor * FSourceBitmap->Width()));
  const int32_t e = static_cast<int32_t>(Round(factor * FSourceBitmap->Height()));
  FWorkBitmap.SetSize(d, e);
  // A scaled picture narrower than the display shrinks the shown bitmap, which is then centred,
  // and there is nothing to scroll.
  if (d < FOriginalImage->width()) {
    original.SetWidth(d);
    FOffset.X = 0;
  }
  if (e < FOriginalImage->height()) {
    original.SetHeight(e);
    FOffset.Y = 0;
  }
  FWorkBitmap.Canvas().StretchDraw(Rect(0, 0, d, e), *FSourceBitmap);
  original.Canvas().CopyRect(
      Rect(0, 0, original.Width(), original.Height()), FWorkBitmap.Canvas(),
      Rect(FOffset.X, FOffset.Y, FOffset.X + original.Width(), FOffset.Y + original.Height()));
}

void TPreviewPanel::BitmapChanged(TObject*) {
  if (!FSourceBitmap) return;
  TBitmap& original = FOriginalImage->Bitmap();
  // Back to the full display size, because an earlier DrawReduced may have shrunk the bitmap.
  original.SetSize(FOriginalImage->width(), FOriginalImage->height());
  const int32_t zoom = ZoomFactors[FZoomIndex];
  const double factor = zoom / 100.0;
  if (zoom >= 100)
    DrawMagnified(original, factor);
  else
    DrawReduced(original, factor);
  FOriginalImage->Repaint();
  // Off during a drag, so the last preview stays visible while the original moves.
  if (FClearPreview) UpdatePreview();
}

void TPreviewPanel::UpdatePreview() {
  TBitmap& preview = FPreviewImage->Bitmap();
  preview.Canvas().Brush.Color = Color();
  preview.Canvas().FillRect(Rect(0, 0, FPreviewImage->width(), FPreviewImage->height()));
  FPreviewImage->resize(FOriginalImage->width(), FOriginalImage->height());
  // Matches the shown bitmap, which may be smaller than the widget after a reduction.
  preview.SetSize(FOriginalImage->Bitmap().Width(), FOriginalImage->Bitmap().Height());
  FPreviewImage->Repaint();
}

void TPreviewPanel::RaiseOrgPosChanged() {
  if (OnOrgPosChanged) OnOrgPosChanged(this);
  // Cleared so that the next plain click does not raise the event again.
  FDragged = false;
}

void TPreviewPanel::ButtonPlusClick(QObject*) {
  if (FZoomIndex >= 9) return;
  ++FZoomIndex;
  ShowZoom();
  BitmapChanged(nullptr);
  RaiseOrgPosChanged();
}

void TPreviewPanel::ButtonMinusClick(QObject*) {
  if (FZoomIndex <= 0) return;
  --FZoomIndex;
  ShowZoom();
  // Zooming out returns to the top left corner, while ButtonPlusClick keeps the position.
  FOffset = {0, 0};
  BitmapChanged(nullptr);
  RaiseOrgPosChanged();
}

void TPreviewPanel::OriginalMouseDown(QObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
  FLastMouse = {x, y};
}

void TPreviewPanel::OriginalMove(QObject*, TShiftState shift, int32_t x, int32_t y) {
  if (!(shift & ssLeft)) return;
  const double factor = ZoomFactors[FZoomIndex] / 100.0;
  const TBitmap& original = FOriginalImage->Bitmap();
  const double scaledWidth = FSourceBitmap->Width() * factor;
  const double scaledHeight = FSourceBitmap->Height() * factor;
  // The picture follows the mouse: moving left from 50 to 40 adds 10 and uncovers what lies
  // further right.
  FOffset.X += FLastMouse.X - x;
  FOffset.Y += FLastMouse.Y - y;
  // Keeps the offset between zero and the scaled size less the shown size: 800 pixels at 25
  // percent in a 110-pixel picture allow 0 to 90.
  if (FOffset.X <= 0)
    FOffset.X = 0;
  else if (FOffset.X >= scaledWidth - original.Width())
    FOffset.X = static_cast<int32_t>(Round(scaledWidth)) - original.Width();
  if (FOffset.Y < 0)
    FOffset.Y = 0;
  else if (FOffset.Y >= scaledHeight - original.Height())
    FOffset.Y = static_cast<int32_t>(Round(scaledHeight)) - original.Height();
  // Switched off just for this redraw, so that BitmapChanged does not blank the preview at each
  // mouse move.
  FClearPreview = false;
  BitmapChanged(nullptr);
  FClearPreview = true;
  // The next move is measured from here; otherwise the distance already covered would count again.
  FLastMouse = {x, y};
  FDragged = true;
}

void TPreviewPanel::OriginalMouseUp(QObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  // A click without movement changes no position and raises nothing.
  if (FDragged) RaiseOrgPosChanged();
}

}  // namespace trel
