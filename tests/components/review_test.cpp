// The preview panel's loading, its default layout and zoom keeping the excerpt.
#include <gtest/gtest.h>

#include <trel/components/PreviewPanel.h>
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::SendMouse;

// Filled apart and copied in, as the main window does.
void FillCoordinates(TBitmap& target, int32_t w, int32_t h) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.Canvas().SetPixels(x, y, RGB(x % 256, y % 256, 7));
  target.Assign(b);
}

// Shifts the offset by from minus to, within its bounds: (100, 100) to (90, 80) adds (10, 20). The
// release ends the drag and makes the panel report it.
void Drag(TPreviewPanel& panel, QPoint from, QPoint to) {
  SendMouse(panel.OriginalImage(), QEvent::MouseButtonPress, from);
  SendMouse(panel.OriginalImage(), QEvent::MouseMove, to, Qt::NoButton);
  SendMouse(panel.OriginalImage(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The pictures get (250 - 35) / 2 = 107.5, rounded to 108, so the buttons start at 5 + 108 + 5 =
// 118 and the preview at 118 + 15 + 5 = 138. This ends at 246, leaving 4 pixels below instead of
// 5.
TEST(PreviewPanelReview, NewPanelLaysOutItsDefaultSize) {
  TPreviewPanel panel;
  EXPECT_EQ(panel.size(), QSize(120, 250));
  EXPECT_EQ(panel.Caption(), "");
  EXPECT_EQ(panel.OriginalImage()->geometry(), QRect(5, 5, 110, 108));
  EXPECT_EQ(panel.MinusButton()->geometry(), QRect(43, 118, 15, 15));
  EXPECT_EQ(panel.PlusButton()->geometry(), QRect(62, 118, 15, 15));
  EXPECT_EQ(panel.PreviewImage()->geometry(), QRect(5, 138, 110, 108));
  EXPECT_EQ(panel.ZoomIndex(), 4);
  EXPECT_TRUE(panel.OriginalImage()->Center());
  EXPECT_TRUE(panel.PreviewImage()->Center());
}

TEST(PreviewPanelReview, LoadingKeepsTheExcerptAndTheChangeNotification) {
  testing::TempDir dir;
  TBitmap picture;
  FillCoordinates(picture, 400, 300);
  const std::string name = dir.File("source.bmp");
  picture.SaveToFile(name);

  TPreviewPanel panel;
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  FillCoordinates(panel.SourceBitmap(), 400, 300);
  Drag(panel, QPoint(100, 100), QPoint(90, 80));
  ASSERT_EQ(panel.Offset(), Point(10, 20));
  int reports = 0;
  // Connected after the drag, whose own report would otherwise be counted.
  panel.OnOrgPosChanged = [&](QObject*) { ++reports; };
  // This mark has to vanish with the load, which shows that the old preview is cleared.
  panel.PreviewImage()->Bitmap().Canvas().SetPixels(0, 0, clRed);
  panel.LoadSourceBitmap(name);
  EXPECT_EQ(panel.SourceBitmap().Width(), 400);
  EXPECT_EQ(panel.Offset(), Point(10, 20)) << "loading does not reset the excerpt";
  // The top left of the excerpt is the source pixel at the offset, (10, 20), so the loaded picture
  // was drawn without moving the view.
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Canvas().Pixels(0, 0), RGB(10, 20, 7));
  EXPECT_EQ(panel.PreviewImage()->Bitmap().Canvas().Pixels(0, 0), panel.Color());
  EXPECT_EQ(reports, 0);
  TBitmap other;
  FillCoordinates(other, 400, 300);
  // Only this pixel differs from the loaded picture, and at offset (10, 20) it lands on the
  // excerpt's pixel (0, 0). It turns blue there only if the assignment causes a redraw.
  other.Canvas().SetPixels(10, 20, clBlue);
  panel.SourceBitmap().Assign(other);
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Canvas().Pixels(0, 0), clBlue)
      << "changes are announced again after the load";
}

TEST(PreviewPanelReview, ZoomInKeepsTheOffset) {
  TPreviewPanel panel;
  panel.resize(185, 305);
  panel.SetOrientation(ppVertical);
  FillCoordinates(panel.SourceBitmap(), 400, 300);
  Drag(panel, QPoint(100, 100), QPoint(90, 80));
  panel.PlusButton()->click();
  EXPECT_EQ(panel.ZoomIndex(), 5);
  // The offset counts source pixels, not picture pixels, so doubling the zoom leaves it unchanged.
  EXPECT_EQ(panel.Offset(), Point(10, 20));
  // 200 %: each source pixel covers two picture pixels.
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Canvas().Pixels(1, 1), RGB(10, 20, 7));
  EXPECT_EQ(panel.OriginalImage()->Bitmap().Canvas().Pixels(2, 2), RGB(11, 21, 7));
}

}  // namespace
}  // namespace trel
