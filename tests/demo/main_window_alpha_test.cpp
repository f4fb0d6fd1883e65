// Transparent pictures in the main window: shown over a checkerboard, saved with their
// alpha where the format keeps it, kept by the commands that change colours only, and
// brought back exactly by undo.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include <trel/core/trel_alpha.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/qt/services.h>
#include "demo/trellib_DEMOFRM.h"
#include "support/codec_fixtures.h"
#include "support/load_alpha.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::ExpectSameAlphaPixels;
using testing::TransparentPattern;

// Left half transparent red, a column of half-transparent green, the rest opaque blue.
void MakeHalfTransparent(TBitmap& b, int32_t w, int32_t h) {
  // The buffer starts zeroed with h rows of BytesPerRow(w, pf32bit) bytes. The size_t cast comes
  // before the multiplication, so the total is not computed in 32 bits.
  b.Adopt(w, h, pf32bit, HPALETTE(), std::vector<uint8_t>(size_t(BytesPerRow(w, pf32bit)) * h));
  b.SetAlphaFormat(afDefined);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x, row += 4) {
      // With w = 48, columns 0 to 23 are left, column 24 is half and columns 25 to 47 are opaque.
      // The four bytes of a pixel are blue, green, red, alpha.
      const bool left = x < w / 2, half = x == w / 2;
      row[0] = left || half ? 0 : 255;
      row[1] = half ? 255 : 0;
      row[2] = left ? 255 : 0;
      row[3] = left ? 0 : half ? 128 : 255;
    }
  }
}

// A dialog that accepts at once with its input unchanged.
class TAcceptingForm : public TCtrlForm {
 public:
  TBitmap& InputBitmap() override { return FInput; }
  int exec() override {
    // The zero timer fires only once QDialog::exec runs its event loop. Calling accept() directly
    // here would come too early: exec would then open the dialog and wait for an answer.
    QTimer::singleShot(0, this, [this] {
      ResultBitmap().Assign(FInput);
      accept();
    });
    return QDialog::exec();
  }

 private:
  TBitmap FInput;
};

// Replaces the save file dialog with a canned answer, so SaveAs runs without a user. Pictures go
// through files in FDir, which the window then opens like any others.
class AlphaWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads FSaveAnswer when it is called, so a test sets the path just before each
    // SaveAs.
    FPreviousSave = SetSaveFileService([this](QWidget*, const std::string&, const std::string&,
                                              const std::string&) { return FSaveAnswer; });
  }
  // The installed lambda holds this fixture's pointer, so the previous service must be back before
  // the fixture is destroyed.
  void TearDown() override { SetSaveFileService(FPreviousSave); }
  std::string WriteTransparent(const TBitmap& picture, const std::string& name) {
    const std::string file = FDir.File(name);
    SaveBMPToAnyFile(const_cast<TBitmap&>(picture), file, 0, 0);
    return file;
  }

  testing::TempDir FDir;
  std::string FSaveAnswer;
  TFileDialogService FPreviousSave;
};

TEST_F(AlphaWindow, TransparentPartsShowACheckerboard) {
  TBitmap picture;
  MakeHalfTransparent(picture, 48, 24);
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(WriteTransparent(picture, "half.png")));
  ASSERT_TRUE(HasAlpha(form.ImageBitmap()));
  ExpectSameAlphaPixels(picture, form.ImageBitmap(), "opened");
  const QImage shown = form.Image1->grab().toImage();
  const QPoint origin = form.Image1->BitmapOrigin();
  // Takes picture coordinates and adds the origin, since the bitmap need not start at the widget's
  // corner.
  auto at = [&](int x, int y) { return shown.pixelColor(origin + QPoint(x, y)); };
  EXPECT_EQ(at(1, 1), QColor(255, 255, 255)) << "first square white";
  EXPECT_EQ(at(kCheckerSquare + 1, 1), QColor(204, 204, 204)) << "its neighbour grey";
  EXPECT_EQ(at(kCheckerSquare + 1, kCheckerSquare + 1), QColor(255, 255, 255));
  EXPECT_EQ(at(30, 5), QColor(0, 0, 255)) << "opaque pixels as they are";
  // Alpha 128 gives green 255 * 128/255 + 204 * 127/255, about 230, while red gets only the grey's
  // share, 204 * 127/255, about 102. The tolerance of 1 allows for rounding.
  const QColor blended = at(24, 1);  // half green over the grey square of column 3
  EXPECT_NEAR(blended.green(), 230, 1);
  EXPECT_NEAR(blended.red(), 102, 1);
  // The variable names the folder for the screenshot; when it is unset nothing is written. The
  // resize comes after the pixel checks, which rely on the origin taken earlier.
  if (const char* keep = std::getenv("TREL_KEEP_SCREENSHOTS")) {
    form.resize(320, 200);
    form.grab().save(QString(keep) + "/alpha_window.png");
  }
}

TEST_F(AlphaWindow, SaveKeepsAlphaWhereTheFormatStoresIt) {
  auto picture = TransparentPattern(21, 9);
  for (const char* ext : {".png", ".tif", ".webp", ".tga", ".bmp"}) {
    SCOPED_TRACE(ext);
    TForm1 form;
    ASSERT_TRUE(form.OpenFile(WriteTransparent(*picture, std::string("in") + ext)));
    FSaveAnswer = FDir.File(std::string("out") + ext);
    ASSERT_TRUE(form.SaveAs());
    TScopedLoadAlpha alphaOn;
    TBitmap back;
    LoadAnyImageToBMP(back, FSaveAnswer, false, 0, 0);
    // Only the alpha byte, at offset 4 * x + 3, is compared here, and the continue skips the exact
    // comparisons below.
    if (std::string(ext) == ".webp") {  // lossy colour, and none under transparent pixels
      ASSERT_TRUE(HasAlpha(back));
      for (int32_t y = 0; y < back.Height(); ++y)
        for (int32_t x = 0; x < back.Width(); ++x)
          ASSERT_EQ(back.ScanLine(y)[4 * x + 3], picture->ScanLine(y)[4 * x + 3]);
      continue;
    }
    ExpectSameAlphaPixels(form.ImageBitmap(), back, std::string("saved ") + ext);
    ExpectSameAlphaPixels(*picture, back, std::string("as opened ") + ext);
  }
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(WriteTransparent(*picture, "in.png")));
  FSaveAnswer = FDir.File("out.pcx");
  ASSERT_TRUE(form.SaveAs());
  TScopedLoadAlpha alphaOn;
  TBitmap back;
  LoadAnyImageToBMP(back, FSaveAnswer, false, 0, 0);
  EXPECT_FALSE(HasAlpha(back)) << "PCX has no alpha: the colour is saved, the alpha dropped";
  // The mask clears the top byte of the expected value, leaving the three colour bytes to compare.
  EXPECT_EQ(back.GetPixelColor(5, 3), picture->GetPixelColor(5, 3) & 0xFFFFFF);
}

// Colour commands keep the alpha plane, flipping flips it, a dialog that moves pixels gives
// an opaque picture, and undo brings each state back byte for byte.
TEST_F(AlphaWindow, CommandsKeepOrDropAlphaKnowinglyAndUndoRestoresIt) {
  auto picture = TransparentPattern(21, 9);
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(WriteTransparent(*picture, "in.png")));
  // Holds the picture as it was before each command: 0 opened, 1 negated, 2 flipped, 3 after the
  // wand.
  std::vector<std::unique_ptr<TBitmap>> states;
  auto keep = [&] {
    states.push_back(std::make_unique<TBitmap>());
    states.back()->Assign(form.ImageBitmap());
  };
  keep();
  form.Negative1->trigger();
  ASSERT_TRUE(HasAlpha(form.ImageBitmap()));
  for (int32_t x = 0; x < 21; ++x) {
    const uint8_t* before = states[0]->ScanLine(4) + 4 * x;
    const uint8_t* after = form.ImageBitmap().ScanLine(4) + 4 * x;
    EXPECT_EQ(after[3], before[3]) << "alpha of column " << x;
    EXPECT_EQ(after[0], 255 - before[0]) << "blue of column " << x;
  }
  keep();
  form.Flip1->trigger();
  ASSERT_TRUE(HasAlpha(form.ImageBitmap()));
  // The picture has 9 rows, so a vertical flip brings row 8 to row 0; the byte compared is the
  // alpha of column 3.
  EXPECT_EQ(form.ImageBitmap().ScanLine(0)[4 * 3 + 3], states[1]->ScanLine(8)[4 * 3 + 3]);
  keep();
  form.MagicWand1->trigger();
  form.Image1MouseUp(form.Image1, mbLeft, 0, 10, 4);
  form.MagicWand1->trigger();
  ASSERT_TRUE(HasAlpha(form.ImageBitmap())) << "the wand keeps alpha";
  keep();
  // The form returns its input unchanged, so the lost alpha comes from the dialog route itself and
  // not from an edit.
  form.RunDialog(std::make_unique<TAcceptingForm>());
  EXPECT_FALSE(HasAlpha(form.ImageBitmap())) << "a dialog that may move pixels drops alpha";
  // Runs i from 3 down to 0; testing before the decrement keeps the unsigned index from wrapping.
  // Each command, the whole wand sequence included, must have added exactly one undo step, or the
  // states no longer line up.
  for (size_t i = states.size(); i-- > 0;) {
    form.UndoClick();
    ExpectSameAlphaPixels(*states[i], form.ImageBitmap(), "undo to state " + std::to_string(i));
  }
}

}  // namespace
}  // namespace trel
