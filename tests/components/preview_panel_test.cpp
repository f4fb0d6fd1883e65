// The preview panel's layout, zoom, excerpt and dragging.
#include <gtest/gtest.h>

#include <trel/components/PreviewPanel.h>
#include "support/qt_app.h"

namespace trel {
namespace {

using testing::SendMouse;

// A source whose pixel (x, y) has red x and green y, so any excerpt tells where it is from.
// It is filled apart and then copied in, as the main window does.
void FillCoordinates(TBitmap& target, int32_t w, int32_t h) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  // Coordinates wrap at 256: pixel (300, 10) has red 44, so a colour names its position uniquely
  // only up to 255.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.Canvas().SetPixels(x, y, RGB(x % 256, y % 256, 7));
  target.Assign(b);
}

QRect Geometry(const QWidget* w) {
  return w->geometry();
}

// Vertical, the height 305 splits into four gaps of 5, a button row of 15 and two pictures of (305
// - 35) / 2 = 135; the buttons, 15 + 4 + 15 = 34 wide, start at (185 - 34) / 2 = 75. Horizontal,
// the pictures are 233 - 10 = 223 high and the buttons sit at (233 - 15) / 2 = 109.
TEST(PreviewPanel, WorkedLayoutsOfBothOrientations) {
  TPreviewPanel panel;
  // The size comes before SetOrientation, because that call does the layout from the current size;
  // the other way round the pictures would keep the places of the old size.
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  EXPECT_EQ(Geometry(panel.OriginalImage()), QRect(5, 5, 175, 135));
  EXPECT_EQ(panel.MinusButton()->pos(), QPoint(75, 145));
  EXPECT_EQ(panel.PlusButton()->pos(), QPoint(94, 145));
  EXPECT_EQ(Geometry(panel.PreviewImage()), QRect(5, 165, 175, 135));

  panel.resize(337, 233);
  panel.SetOrientation(ppHorizontal);
  EXPECT_EQ(Geometry(panel.OriginalImage()), QRect(5, 5, 143, 223));
  EXPECT_EQ(panel.MinusButton()->pos(), QPoint(151, 109));
  EXPECT_EQ(panel.PlusButton()->pos(), QPoint(170, 109));
  EXPECT_EQ(Geometry(panel.PreviewImage()), QRect(187, 5, 143, 223));
  EXPECT_EQ(panel.PlusButton()->size(), QSize(15, 15));

  panel.resize(400, 400);  // resizing later moves nothing
  EXPECT_EQ(Geometry(panel.PreviewImage()), QRect(187, 5, 143, 223));
}

// The zoom buttons never hold the focus nor take Enter from the dialog's default
// button, and grow with the font so that their signs are never cut.
TEST(PreviewPanel, ZoomButtonsTakeNoFocusAndGrowWithTheFont) {
  TPreviewPanel panel;
  for (QPushButton* button : {panel.PlusButton(), panel.MinusButton()}) {
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(button->autoDefault());
    EXPECT_FALSE(button->isDefault());
  }
  QFont large = panel.font();
  large.setPointSize(20);
  // The font, like the size, has to be in place before SetOrientation, which measures the buttons.
  panel.setFont(large);
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  const QSize button = panel.PlusButton()->size();
  EXPECT_GE(button.height(), panel.fontMetrics().height());
  EXPECT_EQ(button.width(), button.height());
  EXPECT_EQ(panel.PreviewImage()->y(), panel.PlusButton()->y() + button.height() + 5)
      << "the preview moves down to make room";
  // QRect::bottom() is the last row inside the rectangle, y + height - 1, so the enlarged buttons
  // must be paid for by lower pictures and not by running out of the panel.
  EXPECT_LE(panel.PreviewImage()->geometry().bottom(), panel.height() - 5);
}

// The number a zoom label shows, as its percentage sign follows it on the same line or
// the next.
std::string Percent(const QLabel* label) {
  QString text = label->text();
  EXPECT_TRUE(text.endsWith("%")) << text.toStdString();
  // Removing the sign can leave a space or line break behind the number, which trimmed() drops.
  return text.remove('%').trimmed().toStdString();
}

// The panel says how far it is zoomed, beside its buttons, without covering a picture
// and without cutting the text, at the default font and at a larger one.
TEST(PreviewPanel, ShowsItsZoomLevel) {
  struct Case {
    TOrientation orientation;
    QSize size;
    int points;
  };
  // Zero points stands for the default font; the same two layouts are then repeated at 13 points.
  for (const Case& c : {Case{ppVertical, {185, 305}, 0}, Case{ppHorizontal, {337, 233}, 0},
                        Case{ppVertical, {185, 305}, 13}, Case{ppHorizontal, {337, 233}, 13}}) {
    SCOPED_TRACE(std::to_string(c.orientation) + " at " + std::to_string(c.points) + " pt");
    TPreviewPanel panel;
    if (c.points) {
      QFont large = panel.font();
      large.setPointSize(c.points);
      panel.setFont(large);
    }
    panel.resize(c.size);
    panel.SetOrientation(c.orientation);
    QLabel* label = panel.ZoomLabel();
    ASSERT_NE(label, nullptr);
    // The panel itself is never shown, so isVisible() would be false; isVisibleTo() asks whether
    // the label would appear along with the panel.
    EXPECT_TRUE(label->isVisibleTo(&panel));
    EXPECT_EQ(Percent(label), "100");
    panel.PlusButton()->click();
    EXPECT_EQ(Percent(label), "200");
    // The zoom has ten steps, index 0 (25 %) to 9 (1600 %), with 100 % at 4. One press up gave
    // index 5, so five presses down reach 0 and nine up reach 9.
    for (int i = 0; i < 5; ++i) panel.MinusButton()->click();
    EXPECT_EQ(Percent(label), "25");
    for (int i = 0; i < 9; ++i) panel.PlusButton()->click();
    EXPECT_EQ(Percent(label), "1600");
    // Measured at 1600 %, whose four digits make the longest text of the levels visited here.
    const QRect place = label->geometry();
    EXPECT_TRUE(panel.rect().contains(place));
    EXPECT_GE(place.width(), label->minimumSizeHint().width()) << "the text is cut";
    EXPECT_GE(place.height(), label->minimumSizeHint().height()) << "the text is cut";
    for (QWidget* covered :
         {static_cast<QWidget*>(panel.PlusButton()), static_cast<QWidget*>(panel.MinusButton())})
      EXPECT_FALSE(place.intersects(covered->geometry()));
    if (c.points == 0) {
      for (QWidget* picture : {static_cast<QWidget*>(panel.OriginalImage()),
                               static_cast<QWidget*>(panel.PreviewImage())})
        EXPECT_FALSE(place.intersects(picture->geometry()));
    }
  }
}

// From index 4 only five of the seven presses can move the zoom, up to 9, and the other two report
// nothing. Of the twelve presses down nine take effect, which brings the count to 5 + 9 = 14.
TEST(PreviewPanel, ZoomStopsAtBothEndsAndEachPressReportsOnce) {
  TPreviewPanel panel;
  int reports = 0;
  panel.OnOrgPosChanged = [&](QObject* sender) {
    EXPECT_EQ(sender, &panel);
    ++reports;
  };
  EXPECT_EQ(ZoomFactors[panel.ZoomIndex()], 100);
  for (int i = 0; i < 7; ++i) panel.PlusButton()->click();
  EXPECT_EQ(ZoomFactors[panel.ZoomIndex()], 1600);
  EXPECT_EQ(reports, 5);
  for (int i = 0; i < 12; ++i) panel.MinusButton()->click();
  EXPECT_EQ(ZoomFactors[panel.ZoomIndex()], 25);
  EXPECT_EQ(reports, 14);
}

TEST(PreviewPanel, ExcerptAtOneAndTwoHundredPercent) {
  TPreviewPanel panel;
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  FillCoordinates(panel.SourceBitmap(), 400, 300);
  // The reference is kept across the zoom, so the panel has to redraw into the same TBitmap object
  // and not replace it.
  TBitmap& original = panel.OriginalImage()->Bitmap();
  ASSERT_EQ(original.Width(), 175);
  ASSERT_EQ(original.Height(), 135);
  EXPECT_EQ(original.Canvas().Pixels(10, 20), RGB(10, 20, 7));
  panel.PlusButton()->click();
  // 200 %: Round(175 / 2) x Round(135 / 2) = 88 x 68 source pixels over the picture.
  EXPECT_EQ(original.Canvas().Pixels(0, 0), RGB(0, 0, 7));
  // Each source pixel covers a 2 x 2 block: 21 div 2 = 10 and 41 div 2 = 20. In the same way the
  // last column, 174, shows source column 87 and the last row, 134, shows row 67.
  EXPECT_EQ(original.Canvas().Pixels(21, 41), RGB(10, 20, 7));
  EXPECT_EQ(GetRValue(original.Canvas().Pixels(174, 0)), 87);
  EXPECT_EQ(GetGValue(original.Canvas().Pixels(0, 134)), 67);
}

TEST(PreviewPanel, ReducedSourceIsCentredAndZoomOutResetsTheOffset) {
  TPreviewPanel panel;
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  FillCoordinates(panel.SourceBitmap(), 400, 300);
  QWidget* original = panel.OriginalImage();
  SendMouse(original, QEvent::MouseButtonPress, QPoint(100, 100));
  // A move event has no button that caused it, hence NoButton; the left button counts as held by
  // SendMouse's default for its last argument. The offset grows by press minus current position:
  // 100 - 50 = 50 and 100 - 60 = 40.
  SendMouse(original, QEvent::MouseMove, QPoint(50, 60), Qt::NoButton);
  SendMouse(original, QEvent::MouseButtonRelease, QPoint(50, 60), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(panel.Offset(), Point(50, 40));
  panel.MinusButton()->click();
  EXPECT_EQ(panel.Offset(), Point(0, 0));

  // At 50 % this source needs only 50 x 40 pixels, less than the 175 x 135 area, so the bitmap
  // shrinks to that size and is drawn at (62, 47) instead of being padded.
  FillCoordinates(panel.SourceBitmap(), 100, 80);
  panel.MinusButton()->click();  // 50 %
  ASSERT_EQ(ZoomFactors[panel.ZoomIndex()], 50);
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Width(), 50);
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Height(), 40);
  EXPECT_EQ(panel.OriginalImage()->BitmapOrigin(), QPoint((175 - 50) / 2, (135 - 40) / 2));
  EXPECT_EQ(panel.PreviewImage()->Bitmap().Width(), 50) << "the preview takes the picture's size";
}

TEST(PreviewPanel, DraggingFollowsTheMouseWithinBoundsAndReportsOnMouseUp) {
  TPreviewPanel panel;
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  FillCoordinates(panel.SourceBitmap(), 400, 300);
  int reports = 0;
  panel.OnOrgPosChanged = [&](QObject*) { ++reports; };
  QWidget* original = panel.OriginalImage();

  SendMouse(original, QEvent::MouseButtonPress, QPoint(50, 50));
  SendMouse(original, QEvent::MouseButtonRelease, QPoint(50, 50), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(reports, 0) << "a click without movement reports nothing";

  SendMouse(original, QEvent::MouseButtonPress, QPoint(100, 50));
  SendMouse(original, QEvent::MouseMove, QPoint(70, 50), Qt::NoButton);
  // Both moves count from the press at x = 100: 100 - 70 = 30, then 100 - 80 = 20.
  EXPECT_EQ(panel.Offset().X, 30);
  SendMouse(original, QEvent::MouseMove, QPoint(80, 50), Qt::NoButton);
  EXPECT_EQ(panel.Offset().X, 20) << "moving right by 10 lowers the offset by 10";
  EXPECT_EQ(reports, 0) << "nothing is reported while the mouse moves";
  SendMouse(original, QEvent::MouseButtonRelease, QPoint(80, 50), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(reports, 1);
  // The excerpt was redrawn as well as the offset changed: its left column is now source column
  // 20.
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Canvas().Pixels(0, 0), RGB(20, 0, 7));

  SendMouse(original, QEvent::MouseButtonPress, QPoint(0, 0));
  SendMouse(original, QEvent::MouseMove, QPoint(-1000, -1000), Qt::NoButton);
  // The largest offset is the source size minus the picture size, 225 and 165, so that the excerpt
  // never leaves a source larger than the picture; the smallest is 0.
  EXPECT_EQ(panel.Offset(), Point(400 - 175, 300 - 135));
  SendMouse(original, QEvent::MouseMove, QPoint(5000, 5000), Qt::NoButton);
  EXPECT_EQ(panel.Offset(), Point(0, 0));
  SendMouse(original, QEvent::MouseMove, QPoint(4000, 4000), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(panel.Offset(), Point(0, 0)) << "moves without the left button are ignored";
}

TEST(PreviewPanel, SourceChangesRedrawAndClearThePreview) {
  TPreviewPanel panel;
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  TBitmap& preview = panel.PreviewImage()->Bitmap();
  TBitmap image;
  FillCoordinates(image, 300, 200);
  panel.SourceBitmap().Assign(image);
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Canvas().Pixels(3, 4), RGB(3, 4, 7));
  // A red mark in the preview shows whether the next assignment clears it. Assigning the same
  // image again must still count as a change, since a preview computed from the earlier source
  // would otherwise remain.
  preview.Canvas().SetPixels(1, 1, clRed);
  panel.SourceBitmap().Assign(image);
  EXPECT_EQ(preview.Canvas().Pixels(1, 1), panel.Color());
  EXPECT_EQ(preview.Width(), 175);
}

TEST(PreviewPanel, SmallSourceShowsThePanelColourOutsideIt) {
  TPreviewPanel panel;
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  FillCoordinates(panel.SourceBitmap(), 20, 10);
  TBitmap& original = panel.OriginalImage()->Bitmap();
  // The offsets turn negative, so the source sits at the bottom right of the excerpt.
  EXPECT_EQ(panel.Offset(), Point(20 - 175, 10 - 135));
  EXPECT_EQ(original.Canvas().Pixels(0, 0), panel.Color());
  // Picture pixel (174, 134) plus the offset gives source pixel (19, 9), the last one; pixel (0,
  // 0) falls at (-155, -125), outside the source, and takes the panel colour.
  EXPECT_EQ(original.Canvas().Pixels(174, 134), RGB(19, 9, 7));
}

TEST(PreviewPanel, SetSourceBitmapTakesOwnershipAndResetsTheOffset) {
  TPreviewPanel panel;
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  FillCoordinates(panel.SourceBitmap(), 400, 300);
  SendMouse(panel.OriginalImage(), QEvent::MouseButtonPress, QPoint(100, 100));
  SendMouse(panel.OriginalImage(), QEvent::MouseMove, QPoint(90, 90), Qt::NoButton);
  ASSERT_EQ(panel.Offset(), Point(10, 10));
  auto replacement = std::make_unique<TBitmap>();
  FillCoordinates(*replacement, 300, 300);
  // Taken before the move, which leaves the unique_ptr empty. The pointer stays usable afterwards
  // because the panel keeps this very object rather than a copy.
  TBitmap* raw = replacement.get();
  panel.SetSourceBitmap(std::move(replacement));
  EXPECT_EQ(&panel.SourceBitmap(), raw);
  EXPECT_EQ(panel.Offset(), Point(0, 0));
  // A null pointer is ignored and the present source stays, so SourceBitmap() always has an object
  // to refer to and raw is still valid below.
  panel.SetSourceBitmap(nullptr);
  EXPECT_EQ(&panel.SourceBitmap(), raw);
  raw->Canvas().SetPixels(0, 0, clBlue);
  raw->SetWidth(299);  // announced: the excerpt is redrawn
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Canvas().Pixels(0, 0), clBlue);
}

}  // namespace
}  // namespace trel
