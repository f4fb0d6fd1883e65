// The filter dialog driven through its widgets: presets, turning, mirroring, channels,
// colour spaces, multipass settings, filter files and the progress panel.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTimer>
#include <fstream>

#include <trel/components/vcl_tools.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/qt/services.h>
#include "demo/trel_FilterCtrl.h"
#include "support/dialog_checks.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::TempDir;

// A picture with detail in every channel, so that each filter changes it visibly.
void MakePicture(TBitmap& b, int32_t w, int32_t h) {
  // The format comes first because the loops write three bytes for each pixel. The first byte is a
  // sawtooth, the second a checkerboard of 9-pixel squares holding 20 or 220, the third a ramp
  // from left to right. With w = 300 the pixel at x = 10, y = 5 gets 85, 220 and 8.
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
      row[3 * x + 1] = static_cast<uint8_t>(((x / 9 + y / 9) % 2) * 200 + 20);
      // The product is divided last, in integers, so the ramp rises over the full width and ends
      // just below 255: x = 299 of w = 300 gives 254.
      row[3 * x + 2] = static_cast<uint8_t>(255 * x / w);
    }
  }
}

// Flattens a 24-bit bitmap for comparison. Only 3 * Width bytes of each row are taken, so padding
// at the end of a row cannot make equal pictures differ. The size itself is not part of the
// result, only the number of bytes.
std::vector<uint8_t> Pixels(TBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

// Chooses an entry the way a user does, so the list's own click handling runs. It has to return
// void because ASSERT_EQ leaves the function with a plain return; a text that is not found ends
// this helper but not the test that called it.
void ClickItem(QListWidget* list, const QString& text) {
  auto found = list->findItems(text, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << text.toStdString();
  QRect rect = list->visualItemRect(found[0]);
  // visualItemRect gives viewport coordinates, so the events go to the viewport and not to the
  // list around it. The release names the left button as the one that changed and no button as
  // still held.
  testing::SendMouse(list->viewport(), QEvent::MouseButtonPress, rect.center());
  testing::SendMouse(list->viewport(), QEvent::MouseButtonRelease, rect.center(), Qt::LeftButton,
                     Qt::NoButton);
}

// Looks a preset up by its full displayed name and gives -1 when there is none. The callers use
// the result as an index into DefaultFilters straight away, so a name passed here has to match the
// table letter for letter.
int PresetIndex(const std::string& name) {
  for (size_t i = 0; i < DefaultFilters.size(); ++i)
    if (FilterName(DefaultFilters[i]) == name) return static_cast<int>(i);
  return -1;
}

// The preview the engine gives for the dialog's excerpt.
std::vector<uint8_t> EnginePreview(TFilterCtrlForm& form, const TLinearFilter& filter,
                                   uint8_t space = csRGB, bool c1 = true, bool c2 = true,
                                   bool c3 = true) {
  TBitmap expected;
  // Runs on the dialog's own excerpt, not on the whole input picture, so the result can be
  // compared byte for byte with what the preview panel holds. The defaults stand for RGB with all
  // three channels on.
  ApplyFilter(form.PreviewPanel1->OriginalImage()->Bitmap(), expected, filter, filter.Size, space,
              c1, c2, c3, nullptr);
  return Pixels(expected);
}

// Reads what the dialog has already drawn and starts no refresh, so a test that compares it also
// proves that the preceding click or key updated the preview.
std::vector<uint8_t> Preview(TFilterCtrlForm& form) {
  return Pixels(form.PreviewPanel1->PreviewImage()->Bitmap());
}

class FilterDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setter hands back the handler it replaces, which is kept for TearDown. Answering mrOk at
    // once lets the dialog's code run on while the text stays in FMessages for the test.
    FPreviousMessage = SetMessageDlgHandler(
        [this](const std::string& message, TMsgDlgType, TMsgDlgButtons, int32_t) {
          FMessages.push_back(message);
          return mrOk;
        });
    FPreviousOpen = SetOpenFileService(
        [this](QWidget*, const std::string&, const std::string&, const std::string& filter) {
          // Checked on each request, so loading and saving, for linear and multipass filters
          // alike, have to offer the same two file types in the same order.
          EXPECT_EQ(filter, "Linear Filter (*.flf)|*.flf|Multipass Filter (*.fmf)|*.fmf");
          return FFileAnswer;
        });
    FPreviousSave = SetSaveFileService(
        [this](QWidget*, const std::string&, const std::string&, const std::string& filter) {
          EXPECT_EQ(filter, "Linear Filter (*.flf)|*.flf|Multipass Filter (*.fmf)|*.fmf");
          return FFileAnswer;
        });
    // Opened only after the handlers are in place, so that a message raised during the opening
    // would be recorded as well.
    Open(300, 220);
  }
  void TearDown() override {
    // The form goes first, while the handlers it may call still exist. The handlers are then put
    // back because the lambdas hold a pointer to this fixture, which is destroyed after the test.
    FForm.reset();
    SetMessageDlgHandler(FPreviousMessage);
    SetOpenFileService(FPreviousOpen);
    SetSaveFileService(FPreviousSave);
  }
  TFilterCtrlForm& Form() { return *FForm; }
  // A fresh dialog handed a picture the way the main window does it.
  void Open(int32_t w, int32_t h) {
    // The old form is destroyed before the new one is built. With the assignment below alone, the
    // new form would be constructed while the old one was still alive.
    FForm.reset();
    FForm = std::make_unique<TFilterCtrlForm>();
    TBitmap picture;
    MakePicture(picture, w, h);
    // The picture has to be there before show(), since the tests expect a finished preview as soon
    // as the dialog is open.
    FForm->InputBitmap().Assign(picture);
    FForm->show();
  }

  std::unique_ptr<TFilterCtrlForm> FForm;
  // Collects the messages of the whole test. Open() does not empty it, so a test that counts the
  // messages of one step clears it first.
  std::vector<std::string> FMessages;
  // The path both file services return. A test sets it before it clicks a load or save button.
  std::string FFileAnswer;
  TMessageDlgHandler FPreviousMessage;
  TFileDialogService FPreviousOpen, FPreviousSave;
  TempDir FDir;
};

TEST_F(FilterDialog, OpensWithItsControlsAndTheFirstPresetPreviewed) {
  TFilterCtrlForm& f = Form();
  EXPECT_EQ(f.windowTitle(), "Filters");
  EXPECT_EQ(f.height(), 363);
  EXPECT_GE(f.width(), 508) << "wider where the preset names need it";
  // An ASSERT, because item() returns null for a row that does not exist and the lines below
  // dereference the result.
  ASSERT_EQ(f.ListBox1->count(), 32);
  EXPECT_EQ(f.ListBox1->item(0)->text(), "Average (Blur linear)");
  EXPECT_EQ(f.ListBox1->item(31)->text(), "Null (Linear)");
  EXPECT_EQ(f.TwoPass->count(), 2);
  EXPECT_EQ(f.FilterCombos[3]->count(), 32);
  EXPECT_EQ(f.Functs[0]->count(), 11);
  EXPECT_EQ(f.Functs[0]->itemText(2), "Substract");
  // The dialog starts with two passes, so the first two filter combos are usable and one function
  // joins them. In general n passes need n filters and n - 1 functions.
  EXPECT_TRUE(f.FilterCombos[1]->isEnabled());
  EXPECT_FALSE(f.FilterCombos[2]->isEnabled());
  EXPECT_FALSE(f.FilterCombos[3]->isEnabled());
  EXPECT_TRUE(f.Functs[0]->isEnabled());
  EXPECT_FALSE(f.Functs[1]->isEnabled());
  EXPECT_EQ(f.RadioGroup2->ItemIndex(), 0);
  EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
  // The grid of the first preset ("Average", 3 x 3 ones) in the middle of the 7 x 7 grid:
  // column x = k div 7, row y = k mod 7.
  const QRect first = f.Cells[0]->geometry();
  // For example, k = 16 is x = 2, y = 2, the top-left cell of the visible 3 x 3 block, k = 24 is
  // the centre, and k = 8 is x = 1, y = 1, which is hidden.
  for (int k = 0; k < 49; ++k) {
    const int x = k / 7, y = k % 7;
    const bool middle = x >= 2 && x <= 4 && y >= 2 && y <= 4;
    EXPECT_EQ(f.Cells[k]->isVisibleTo(f.Panel1), middle) << k;
    EXPECT_EQ(f.Cells[k]->text(), middle ? "1" : "0") << k;
    const QRect cell = f.Cells[k]->geometry();
    EXPECT_EQ(cell.size(), QSize(30, 20)) << k;
    // Hidden cells keep their place too: all positions are measured from cell 0, which is itself
    // hidden here. Cell 16 lies 60 to the right of it and 40 below.
    EXPECT_EQ(cell.topLeft(), first.topLeft() + QPoint(x * 30, y * 20)) << k;
  }
  // The divisor of the averaging kernel: nine ones divided by 9 keep the brightness.
  EXPECT_EQ(f.MaskEdit1->text(), "9");
  EXPECT_EQ(f.MAskEdit2->text(), "0");
  EXPECT_EQ(f.DirectionButtons[2]->property("tag").toInt(), 2);
  EXPECT_EQ(f.ListBox2->count(), 0);
  EXPECT_FALSE(f.DelLinear->isEnabled()) << "nothing to delete";
  // The first preset is chosen and previewed, so that "Apply to Image" applies it at once.
  ASSERT_EQ(f.ListBox1->currentRow(), 0);
  EXPECT_TRUE(f.ListBox1->currentItem()->isSelected());
  EXPECT_FALSE(f.PreviewPanel1->OriginalImage()->Bitmap().Empty());
  EXPECT_EQ(Preview(f), EnginePreview(f, DefaultFilters[0]));
  TBitmap source, expected;
  // The expected picture is computed from a copy and before the click, so that nothing the dialog
  // does to its input while applying can slip into the expectation.
  source.Assign(f.InputBitmap());
  ApplyFilter(source, expected, DefaultFilters[0], 1, csRGB, true, true, true, nullptr);
  f.Button3->click();
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(expected)) << "not a black image";
  EXPECT_TRUE(FMessages.empty());
}

// The arrow keys choose a preset as a click does: highlighted, previewed and applied.
TEST_F(FilterDialog, KeyboardChoosesAPresetAsTheMouseDoes) {
  TFilterCtrlForm& f = Form();
  // Gives the arrow keys a known starting row, so that two presses of Down must end exactly two
  // rows further on.
  ClickItem(f.ListBox1, "Sharpen (Sharpen linear)");
  const int sharpen = PresetIndex("Sharpen (Sharpen linear)");
  f.ListBox1->setFocus();
  testing::PressKey(f.ListBox1, Qt::Key_Down);
  testing::PressKey(f.ListBox1, Qt::Key_Down);
  ASSERT_EQ(f.ListBox1->currentRow(), sharpen + 2);
  const TLinearFilter chosen = DefaultFilters[sharpen + 2];
  EXPECT_EQ(Preview(f), EnginePreview(f, chosen));
  TBitmap source, expected;
  source.Assign(f.InputBitmap());
  ApplyFilter(source, expected, chosen, chosen.Size, csRGB, true, true, true, nullptr);
  // Enter in the list applies to the image: the default button.
  testing::PressKey(f.ListBox1, Qt::Key_Return);
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(expected));
}

// The preset list holds the focus when the dialog opens: the arrow keys choose at once.
TEST_F(FilterDialog, ArrowKeysChooseAPresetAsSoonAsTheDialogOpens) {
  TFilterCtrlForm& f = Form();
  ASSERT_EQ(f.focusWidget(), f.ListBox1);
  // Sent to whichever widget has the focus, not to the list by name, because the point is that no
  // click is needed before the first key.
  testing::PressKey(f.focusWidget(), Qt::Key_Down);
  EXPECT_EQ(f.ListBox1->currentRow(), 1);
  EXPECT_EQ(Preview(f), EnginePreview(f, DefaultFilters[1]));
}

// Whatever page is in front, the preview shows what "Apply to Image" applies.
TEST_F(FilterDialog, PreviewFollowsThePageInFront) {
  TFilterCtrlForm& f = Form();
  // Kind 0 marks the multipass filter as unusable. It is set before the page changes, because the
  // page change is what redraws the preview from this state.
  FilterDialogState.Multipass.Kind = 0;
  f.PageControl1->setCurrentIndex(TFilterCtrlForm::pgMultipass);
  EXPECT_EQ(Preview(f), Pixels(f.PreviewPanel1->OriginalImage()->Bitmap()))
      << "an unusable multipass filter passes the image through";
  f.PageControl1->setCurrentIndex(TFilterCtrlForm::pgLinear);
  EXPECT_EQ(Preview(f), EnginePreview(f, DefaultFilters[0]));
}

TEST_F(FilterDialog, ZoomButtonsLeaveEnterToApply) {
  TFilterCtrlForm& f = Form();
  f.PreviewPanel1->PlusButton()->click();
  const int zoom = f.PreviewPanel1->ZoomIndex();
  // Enter goes to the form after a zoom button was used. If that button had become the default
  // one, Enter would zoom again and the index read above would no longer match.
  testing::PressKey(&f, Qt::Key_Return);
  EXPECT_EQ(f.PreviewPanel1->ZoomIndex(), zoom);
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_FALSE(f.ResultBitmap().Empty());
}

TEST_F(FilterDialog, PresetPreviewAndApplyMatchTheEngine) {
  TFilterCtrlForm& f = Form();
  const int sharpen = PresetIndex("Sharpen (Sharpen linear)");
  ClickItem(f.ListBox1, "Sharpen (Sharpen linear)");
  EXPECT_EQ(Preview(f), EnginePreview(f, DefaultFilters[sharpen]));
  EXPECT_NE(Preview(f), Pixels(f.PreviewPanel1->OriginalImage()->Bitmap())) << "the filter shows";
  // The grid shows the preset transposed: column x holds image row x - 3.
  EXPECT_EQ(f.Cells[7 * 3 + 3]->text(), "16");
  EXPECT_EQ(f.MaskEdit1->text(), "8");

  TBitmap source, expected;
  source.Assign(f.InputBitmap());
  ApplyFilter(source, expected, DefaultFilters[sharpen], 1, csRGB, true, true, true, nullptr);
  // The progress panel is up while the filter runs, and events are still handled.
  std::string caption;
  TCursor cursor = crDefault;
  // A timer of 0 ms fires only when events are next handled, and that happens inside click() while
  // the filter runs. If the filter handled no events, caption would stay empty and cursor would
  // stay crDefault, and the expectations below would fail. Capturing locals by reference works
  // because the timer fires before they go out of scope.
  QTimer::singleShot(0, [&] {
    if (XPanel) caption = XPanel->Caption();
    cursor = ScreenCursor();
  });
  f.Button3->click();
  EXPECT_EQ(caption, "Applying Filter...");
  EXPECT_EQ(cursor, crHourGlass);
  // Both the cursor and the panel have to be back to normal by the time click() returns.
  EXPECT_EQ(ScreenCursor(), crDefault);
  EXPECT_TRUE(XPanel.isNull());
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(expected));
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(FilterDialog, PaletteImageIsFilteredAsTrueColour) {
  TBitmap palette;
  MakePicture(palette, 90, 70);
  palette.SetPixelFormat(pf8bit);
  // Replaces the fixture's form, since Open() hands over 24-bit pictures and this test needs one
  // with a palette.
  FForm = std::make_unique<TFilterCtrlForm>();
  FForm->InputBitmap().Assign(palette);
  FForm->show();
  ClickItem(FForm->ListBox1, "Blur (Blur linear)");
  FForm->Button3->click();
  EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0]);
  TBitmap wide, expected;
  // The reference is widened from the palette picture and not taken from the 24-bit original,
  // because the reduction to a palette may already have changed colours.
  wide.Assign(palette);
  wide.SetPixelFormat(pf24bit);
  ApplyFilter(wide, expected, DefaultFilters[PresetIndex("Blur (Blur linear)")], 1, csRGB, true,
              true, true, nullptr);
  EXPECT_EQ(Pixels(FForm->ResultBitmap()), Pixels(expected));
}

TEST_F(FilterDialog, StaticPresetHidesTheGrid) {
  TFilterCtrlForm& f = Form();
  ClickItem(f.ListBox1, "Median (Static)");
  // isVisibleTo asks whether the grid would show if the page were in front, so the answer does not
  // depend on which page is showing now.
  EXPECT_FALSE(f.Panel1->isVisibleTo(f.PageControl1->widget(1)));
  EXPECT_EQ(f.RadioGroup1->ItemIndex(), -1);
  EXPECT_EQ(Preview(f), EnginePreview(f, DefaultFilters[PresetIndex("Median (Static)")]));
  ClickItem(f.ListBox1, "Blur more (Blur linear)");
  EXPECT_TRUE(f.Panel1->isVisibleTo(f.PageControl1->widget(1)));
  // The size entries count from 0 while Size counts from 1: entry 1 is Size 2, a 5 x 5 kernel. It
  // covers columns and rows 1 to 5, so cell (1, 1) shows and cell (0, 0) does not.
  EXPECT_EQ(f.RadioGroup1->ItemIndex(), 1);
  EXPECT_TRUE(f.Cells[7 * 1 + 1]->isVisibleTo(f.Panel1));
  EXPECT_FALSE(f.Cells[0]->isVisibleTo(f.Panel1));
}

// Cells of the 3 x 3 centre as the grid shows them, row by row.
std::vector<std::string> Centre(TFilterCtrlForm& f) {
  // The cells are stored column by column, so the row has to be the outer loop to give reading
  // order. Cell (x, y) lands at (y - 2) * 3 + x - 2, and the texts are taken as shown, not the
  // stored kernel.
  std::vector<std::string> cells;
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x) cells.push_back(f.Cells[7 * x + y]->text().toStdString());
  return cells;
}

TEST_F(FilterDialog, DirectionButtonsTurnFromThePreset) {
  TFilterCtrlForm& f = Form();
  ClickItem(f.ListBox1, "Sobel pass (Edge detect linear)");
  // The image rows 1 2 1 / 0 0 0 / -1 -2 -1 appear as columns on the grid.
  EXPECT_EQ(Centre(f), (std::vector<std::string>{"1", "0", "-1", "2", "0", "-2", "1", "0", "-1"}));
  // Each button turns the preset, not the kernel now showing. Were the turns added up, these three
  // clicks would give five eighths; the grid must show one.
  f.DirectionButtons[2]->click();
  f.DirectionButtons[2]->click();
  f.DirectionButtons[1]->click();
  // One eighth counter-clockwise on the grid: the top row moved left, the left column down.
  const std::vector<std::string> turned = {"0", "-1", "-2", "1", "0", "-1", "2", "1", "0"};
  EXPECT_EQ(Centre(f), turned);
  TLinearFilter expected = DefaultFilters[PresetIndex("Sobel pass (Edge detect linear)")];
  // Carries the expected texts back into the storage order. For x = 4, y = 2 the text at index 2,
  // "-2", goes to Matrix[30].
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x)
      expected.Matrix[7 * x + y] = std::stoi(turned[(y - 2) * 3 + x - 2]);
  EXPECT_EQ(Preview(f), EnginePreview(f, expected));
  EXPECT_EQ(f.MaskEdit1->text(), "1") << "turning leaves divisor and bias alone";
  // Button 0 stands for no turn, and so brings back the preset itself.
  f.DirectionButtons[0]->click();
  EXPECT_EQ(Centre(f), (std::vector<std::string>{"1", "0", "-1", "2", "0", "-2", "1", "0", "-1"}));
  f.DirectionButtons[4]->click();
  EXPECT_EQ(Centre(f), (std::vector<std::string>{"-1", "0", "1", "-2", "0", "2", "-1", "0", "1"}))
      << "half a turn";
}

TEST_F(FilterDialog, FiveByFiveRingTurnsTwoPlacesPerEighth) {
  std::array<int32_t, 49> matrix{};
  // Outer ring of the 5 x 5 kernel: the top-left corner (grid x 1, y 1) and the
  // top-right corner (x 5, y 1).
  matrix[7 * 1 + 1] = 7;
  matrix[7 * 5 + 1] = 9;
  // The second argument is the kernel's Size and the third the number of eighths. The 5 x 5 ring
  // has 16 cells, so one eighth is two places: the 7 goes from (1, 1) to (1, 3) and the 9 from (5,
  // 1) to (3, 1).
  TurnKernel(matrix, 2, 1);
  EXPECT_EQ(matrix[7 * 1 + 3], 7) << "two places down the left column";
  EXPECT_EQ(matrix[7 * 3 + 1], 9) << "two places left along the top row";
  TurnKernel(matrix, 2, 7);
  EXPECT_EQ(matrix[7 * 1 + 1], 7) << "eight eighths are a whole turn";
  EXPECT_EQ(matrix[7 * 5 + 1], 9);
  TurnKernel(matrix, 1, 1);
  EXPECT_EQ(matrix[7 * 1 + 1], 7) << "a 3 x 3 kernel leaves the outer rings alone";
  // A 7 x 7 kernel turns every ring: three places on the outer one.
  matrix = {};
  // The outer ring of a 7 x 7 kernel has 24 cells, so an eighth moves the 4 three places, from (6,
  // 0) to (3, 0). The ring inside it still moves two, which takes the 9 from (5, 1) to (3, 1) in
  // the same call.
  matrix[7 * 6 + 0] = 4;
  matrix[7 * 5 + 1] = 9;
  TurnKernel(matrix, 3, 1);
  EXPECT_EQ(matrix[7 * 3 + 0], 4);
  EXPECT_EQ(matrix[7 * 3 + 1], 9);
}

// The size only changes which cells show: the grid is not read, so the cells show the
// stored kernel again and a cell that is no integer is no error.
TEST_F(FilterDialog, SizeChangeShowsTheStoredKernel) {
  TFilterCtrlForm& f = Form();
  ClickItem(f.ListBox1, "Blur (Blur linear)");
  f.NewLin->click();
  const int32_t stored = FilterDialogState.Filter.Matrix[7 * 2 + 2];
  // Both edits would show if the grid were read: the first would change the stored value, the
  // second would raise a message.
  f.Cells[7 * 2 + 2]->setText(QString::number(stored + 9));
  f.Cells[7 * 3 + 3]->setText("x");
  f.RadioGroup1->Button(1)->click();
  EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0]);
  EXPECT_EQ(FilterDialogState.Filter.Size, 2);
  EXPECT_EQ(int32_t{FilterDialogState.Filter.Matrix[7 * 2 + 2]}, stored);
  EXPECT_EQ(f.Cells[7 * 2 + 2]->text(), QString::number(stored));
  EXPECT_EQ(f.Cells[7 * 3 + 3]->text(),
            QString::number(int32_t{FilterDialogState.Filter.Matrix[7 * 3 + 3]}));
  // Cell (1, 5) is a corner of the 5 x 5 block and has just come into view; column 0 belongs to
  // the 7 x 7 size alone.
  EXPECT_TRUE(f.Cells[7 * 1 + 5]->isVisibleTo(f.Panel1));
  EXPECT_FALSE(f.Cells[7 * 0 + 3]->isVisibleTo(f.Panel1));
}

TEST_F(FilterDialog, MirroringShowsAtOnceAndStoresOnTheNextReading) {
  TFilterCtrlForm& f = Form();
  ClickItem(f.ListBox1, "Edges weak (Edge detect linear)");
  f.NewLin->click();
  ASSERT_EQ(f.PageControl1->currentIndex(), TFilterCtrlForm::pgUserDefined);
  f.MirrorLefRigCB->click();
  // Mirroring pairs column x with column 6 - x, so column 2 drives column 4 and the driven cell
  // cannot be edited.
  QLineEdit* topLeft = f.Cells[7 * 2 + 2];
  QLineEdit* topRight = f.Cells[7 * 4 + 2];
  EXPECT_FALSE(topRight->isEnabled());
  EXPECT_TRUE(topLeft->isEnabled());
  const int before = topRight->text().toInt();
  topLeft->setText("5");
  // This click reads the grid as it stands, with 5 on the left and the old value on the right, and
  // only then writes the mirrored 5 into the right cell. The stored kernel therefore gets the 5 on
  // the right with the second click.
  f.Button1->click();
  EXPECT_EQ(topRight->text(), "5");
  TLinearFilter expected = DefaultFilters[PresetIndex("Edges weak (Edge detect linear)")];
  expected.Matrix[7 * 2 + 2] = 5;
  expected.Matrix[7 * 4 + 2] = before;
  EXPECT_EQ(Preview(f), EnginePreview(f, expected)) << "the preview used the old right cell";
  f.Button1->click();
  expected.Matrix[7 * 4 + 2] = 5;
  EXPECT_EQ(Preview(f), EnginePreview(f, expected));
}

// A kernel typed on the "User defined" page and confirmed at once, with Enter in the grid
// or with "Apply to Image", is applied as typed: the preview takes it first, and the
// image becomes what the preview then shows.
TEST_F(FilterDialog, AKernelTypedAndConfirmedAtOnceIsTheOneApplied) {
  for (bool byEnter : {true, false}) {
    SCOPED_TRACE(byEnter ? "Enter in the grid" : "Apply to Image");
    // Each way of confirming gets its own dialog, because the first round closes the one it used.
    Open(120, 90);
    TFilterCtrlForm& f = Form();
    ClickItem(f.ListBox1, "Edges weak (Edge detect linear)");
    f.NewLin->click();
    QLineEdit* centre = f.Cells[7 * 3 + 3];
    TLinearFilter typed = DefaultFilters[PresetIndex("Edges weak (Edge detect linear)")];
    // Three more than the preset's centre, so that applying the untouched preset could not pass
    // for applying the typed kernel.
    typed.Matrix[7 * 3 + 3] = typed.Matrix[7 * 3 + 3] + 3;
    typed.Kind = 1;
    centre->setFocus();
    centre->setText(QString::number(int32_t{typed.Matrix[7 * 3 + 3]}));
    if (byEnter)
      testing::PressKey(centre, Qt::Key_Return);
    else
      f.Button3->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(Preview(f), EnginePreview(f, typed)) << "the preview shows the typed kernel";
    TBitmap source, whole;
    source.Assign(f.InputBitmap());
    ApplyFilter(source, whole, typed, typed.Size, csRGB, true, true, true, nullptr);
    EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(whole));
  }
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(FMessages.empty()) << FMessages.front();
}

// A static preset has no grid to read: "Apply to Image" on the "User defined" page
// applies it as the preview shows it.
TEST_F(FilterDialog, AStaticPresetIsAppliedFromTheUserPageAsPreviewed) {
  TFilterCtrlForm& f = Form();
  const TLinearFilter& median = DefaultFilters[PresetIndex("Median (Static)")];
  ClickItem(f.ListBox1, "Median (Static)");
  f.NewLin->click();
  EXPECT_EQ(Preview(f), EnginePreview(f, median));
  TBitmap source, whole;
  source.Assign(f.InputBitmap());
  ApplyFilter(source, whole, median, median.Size, csRGB, true, true, true, nullptr);
  f.Button3->click();
  // Unchanged from before the click: applying did not replace the static filter with whatever the
  // hidden grid cells hold.
  EXPECT_EQ(Preview(f), EnginePreview(f, median));
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(whole));
}

// A grid entry that is no number keeps the dialog open: Enter stays in the field, and
// Enter and "Apply to Image" say what is wrong.
TEST_F(FilterDialog, AnUnreadableKernelEntryKeepsTheDialogOpen) {
  TFilterCtrlForm& f = Form();
  f.NewLin->click();
  QLineEdit* centre = f.Cells[7 * 3 + 3];
  centre->setFocus();
  centre->setText("x");
  testing::PressKey(centre, Qt::Key_Return);
  // Rejected is also the result of a dialog that has not been closed yet, so isVisible() below is
  // what proves that it is still open.
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(FMessages.size(), 1u);
  EXPECT_TRUE(f.isVisible());
  // The message count goes from 1 to 2, so the button reports the entry anew and does not rely on
  // the message that Enter gave.
  f.Button3->click();
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(FMessages.size(), 2u);
  EXPECT_TRUE(f.ResultBitmap().Empty());
}

TEST_F(FilterDialog, ChannelClickRestoresThePresetAndFiltersTheChosenChannels) {
  TFilterCtrlForm& f = Form();
  const TLinearFilter& blur = DefaultFilters[PresetIndex("Blur (Blur linear)")];
  ClickItem(f.ListBox1, "Blur (Blur linear)");
  f.NewLin->click();
  f.Cells[7 * 3 + 3]->setText("40");
  // Takes the 40 into the stored filter, so the next steps show that a channel click drops a
  // change that was already accepted, not merely one still waiting in the field.
  f.Button1->click();
  f.PageControl1->setCurrentIndex(TFilterCtrlForm::pgLinear);
  // The boxes start checked, so this click switches the second channel off. It also loads the
  // preset again, and the centre goes from 40 back to 4.
  f.CheckBox2->click();
  EXPECT_EQ(f.Cells[7 * 3 + 3]->text(), "4");
  EXPECT_EQ(Preview(f), EnginePreview(f, blur, csRGB, true, false, true));
}

TEST_F(FilterDialog, ColourSpacesRenameTheChannelsAndFilterInTheirSpace) {
  struct Case {
    int entry;
    uint8_t space;
    const char* names[3];
  };
  // RGB comes last because the dialog already starts in it: only after another space does choosing
  // it show that the names and the preview change back.
  const Case cases[] = {{1, csHSV, {"Hue", "Saturation", "Value"}},
                        {2, csHSL, {"Hue", "Saturation", "Luminance"}},
                        {0, csRGB, {"Red", "Green", "Blue"}}};
  TFilterCtrlForm& f = Form();
  ClickItem(f.ListBox1, "Emboss color (Effects linear)");
  for (const Case& c : cases) {
    f.RadioGroup2->Button(c.entry)->click();
    EXPECT_EQ(f.CheckBox1->text(), c.names[0]);
    EXPECT_EQ(f.CheckBox2->text(), c.names[1]);
    EXPECT_EQ(f.CheckBox3->text(), c.names[2]);
    // The index 4 has to stay the place of the preset clicked above; the two are tied together
    // only by the order of the table.
    EXPECT_EQ(Preview(f), EnginePreview(f, DefaultFilters[4], c.space)) << c.entry;
  }
}

TEST_F(FilterDialog, NextOpeningStartsInRgbWithTheFirstPreset) {
  // Moves the colour space and the preset away from their starting values, so that a new dialog
  // which merely kept the global state would be noticed.
  Form().RadioGroup2->Button(2)->click();
  ClickItem(Form().ListBox1, "Minimum (Static)");
  Open(120, 90);
  TFilterCtrlForm& f = Form();
  EXPECT_EQ(f.RadioGroup2->ItemIndex(), 0);
  EXPECT_EQ(FilterDialogState.ColorSpace, csRGB);
  EXPECT_EQ(f.ListBox1->currentRow(), 0);
  EXPECT_EQ(FilterDialogState.Filter.Kind, DefaultFilters[0].Kind);
  EXPECT_EQ(FilterDialogState.Filter.Size, 1);
  f.Button1->click();
  // Copied after the click, because Button1 reads the grid into FilterDialogState.Filter and the
  // preview is made from that.
  TLinearFilter expected = FilterDialogState.Filter;
  EXPECT_EQ(Preview(f), EnginePreview(f, expected, csRGB));
}

TEST_F(FilterDialog, MultipassPresetPassesAndCombos) {
  TFilterCtrlForm& f = Form();
  f.PageControl1->setCurrentIndex(TFilterCtrlForm::pgMultipass);
  ClickItem(f.TwoPass, "Laplacian Negative");
  EXPECT_EQ(f.FilterCombos[0]->currentText().toStdString(),
            "Laplacian omnidir. (Edge detect linear)");
  EXPECT_EQ(f.FilterCombos[1]->currentText().toStdString(), "Negative (Effects linear)");
  EXPECT_EQ(f.FilterCombos[2]->currentText().toStdString(), "Null (Linear)");
  // Entry 1 means three passes, which enables the third filter combo and the second function.
  f.NrPass->Button(1)->click();
  EXPECT_TRUE(f.FilterCombos[2]->isEnabled());
  EXPECT_FALSE(f.FilterCombos[3]->isEnabled());
  EXPECT_TRUE(f.Functs[1]->isEnabled());
  EXPECT_FALSE(f.Functs[2]->isEnabled());

  // The lambda reads the global multipass state at the moment it is called, so each call uses the
  // filters and functions chosen up to then.
  auto engine = [&](TBitmap& source, TBitmap& destination, int passes) {
    ApplyMultipassFilter(source, destination, FilterDialogState.Multipass, passes, csRGB, true,
                         true, true, nullptr);
  };
  f.FilterCombos[2]->setCurrentIndex(PresetIndex("Blur (Blur linear)"));
  // The braces make a copy of the array entry, since EXPECT_EQ takes its arguments by reference
  // and the fields of these filter records are packed.
  EXPECT_EQ(TFilterReference{FilterDialogState.Multipass.Filters[2]},
            FilterReference(PresetIndex("Blur (Blur linear)")));
  TBitmap expected;
  engine(f.PreviewPanel1->OriginalImage()->Bitmap(), expected, 3);
  EXPECT_EQ(Preview(f), Pixels(expected));

  // A typed text that names no entry keeps the pass; "Null" picks the null filter.
  f.FilterCombos[2]->setEditText("no such filter");
  EXPECT_EQ(TFilterReference{FilterDialogState.Multipass.Filters[2]},
            FilterReference(PresetIndex("Blur (Blur linear)")));
  // The short word is enough although the entry reads "Null (Linear)". In the function combos
  // below the same word stands for function 0.
  f.FilterCombos[2]->setEditText("Null");
  EXPECT_EQ(TFilterReference{FilterDialogState.Multipass.Filters[2]},
            FilterReference(kNullFilterIndex));
  f.Functs[1]->setCurrentIndex(7);
  EXPECT_EQ(FilterDialogState.Multipass.Functions[1], 7);
  f.Functs[1]->setEditText("nothing");
  EXPECT_EQ(FilterDialogState.Multipass.Functions[1], 7);
  f.Functs[1]->setEditText("Null");
  EXPECT_EQ(FilterDialogState.Multipass.Functions[1], 0);

  TBitmap source, whole;
  source.Assign(f.InputBitmap());
  // By now the third pass is back on the null filter and the second function on 0, so the applied
  // picture must follow the latest choices and not those of the preview checked earlier.
  engine(source, whole, 3);
  f.Button3->click();
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(whole));
}

TEST_F(FilterDialog, PassWithoutAFilterRunsTheNullFilter) {
  // Usable from an earlier opening; this opening cleared the passes.
  FilterDialogState.Multipass.Kind = 2;
  Open(80, 60);
  TFilterCtrlForm& f = Form();
  f.PageControl1->setCurrentIndex(TFilterCtrlForm::pgMultipass);
  f.FilterCombos[0]->setCurrentIndex(PresetIndex("Negative (Effects linear)"));
  // Works on a copy, so the expectation names the null filter for the second pass while the
  // dialog's own state keeps that pass empty.
  TMultipassFilter expected = FilterDialogState.Multipass;
  expected.Filters[1] = FilterReference(kNullFilterIndex);
  TBitmap source, whole;
  source.Assign(f.InputBitmap());
  ApplyMultipassFilter(source, whole, expected, 2, csRGB, true, true, true, nullptr);
  f.Button3->click();
  EXPECT_EQ(Pixels(f.ResultBitmap()), Pixels(whole));
  // The null filter stands in for the run only; the combo still shows that nothing was chosen.
  EXPECT_EQ(f.FilterCombos[1]->currentText(), "");
}

// A multipass page with no filter chosen says so and stays open instead of handing the
// picture back unchanged; the preview still passes it through.
TEST_F(FilterDialog, UnusableMultipassFilterAsksForAFilter) {
  // Set after the fixture has opened the dialog, so the opening cannot change it again before the
  // page is shown.
  FilterDialogState.Multipass.Kind = 0;
  TFilterCtrlForm& f = Form();
  f.PageControl1->setCurrentIndex(TFilterCtrlForm::pgMultipass);
  f.Button3->click();
  EXPECT_TRUE(f.ResultBitmap().Empty());
  EXPECT_NE(f.result(), QDialog::Accepted);
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(FMessages[0].find("Choose a multipass filter"), std::string::npos);
  EXPECT_EQ(Pixels(f.PreviewPanel1->PreviewImage()->Bitmap()),
            Pixels(f.PreviewPanel1->OriginalImage()->Bitmap()));
}

TEST_F(FilterDialog, FilterFilesByTheirExactExtension) {
  TFilterCtrlForm& f = Form();
  ClickItem(f.ListBox1, "Glow (Effects linear)");
  f.NewLin->click();
  f.Cells[0]->setText("3");
  FFileAnswer = FDir.File("mine");  // the default extension is added
  f.SaveLin->click();
  ASSERT_TRUE(FMessages.empty()) << FMessages[0];
  ASSERT_TRUE(std::ifstream(FDir.File("mine.flf")).good());

  // Another preset is loaded in between, so the name, cell and size checked below can only have
  // come from the file.
  ClickItem(f.ListBox1, "Average (Blur linear)");
  FFileAnswer = FDir.File("mine.flf");
  f.Button5->click();
  EXPECT_EQ(FilterName(FilterDialogState.Filter), "Glow (Effects linear)");
  EXPECT_EQ(int32_t{FilterDialogState.Filter.Matrix[0]}, 3);  // packed: compared by value
  EXPECT_EQ(f.Cells[0]->text(), "3");
  EXPECT_EQ(f.RadioGroup1->ItemIndex(), 2);

  // The first two differ from a valid extension in letter case alone. They are refused before
  // anything is written, so no file may appear under these names.
  for (const char* name : {"upper.FLF", "upper.Fmf", "other.txt"}) {
    FMessages.clear();
    FFileAnswer = FDir.File(name);
    f.SaveLin->click();
    ASSERT_EQ(FMessages.size(), 1u) << name;
    EXPECT_EQ(FMessages[0], "Illegal filter file");
    EXPECT_FALSE(std::ifstream(FFileAnswer).good()) << "nothing saved under " << name;
  }
  // The content is that of a file which loaded correctly a moment ago, so the extension is the one
  // possible reason for the refusal.
  std::filesystem::copy_file(FDir.File("mine.flf"), FDir.File("copy.FLF"));
  FMessages.clear();
  FFileAnswer = FDir.File("copy.FLF");
  f.Button5->click();
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0], "Illegal filter file");

  f.PageControl1->setCurrentIndex(TFilterCtrlForm::pgMultipass);
  ClickItem(f.TwoPass, "Church Pattern");
  FFileAnswer = FDir.File("church.fmf");
  f.Button7->click();
  // Overwrites the stored multipass filter after saving, for the same reason: the pattern checked
  // next has to come from church.fmf.
  FilterDialogState.Multipass = DefaultMultipassFilters[0];
  f.Button6->click();
  EXPECT_EQ(FilterName(FilterDialogState.Multipass), "Church Pattern");
  EXPECT_EQ(f.FilterCombos[1]->currentText().toStdString(), "Pattern (Edge detect linear)");

  FMessages.clear();
  FFileAnswer = "";  // cancelled: nothing happens
  f.Button5->click();
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(FilterDialog, BadGridEntryIsReportedAndStopsTheReading) {
  TFilterCtrlForm& f = Form();
  ClickItem(f.ListBox1, "Blur (Blur linear)");
  f.NewLin->click();
  f.MaskEdit1->setText("20");
  f.Cells[7 * 3 + 3]->setText("x");
  EXPECT_TRUE(IsFieldMarked(f.Cells[7 * 3 + 3])) << "marked as it is typed";
  EXPECT_FALSE(IsFieldMarked(f.MaskEdit1));
  EXPECT_TRUE(FMessages.empty());
  // The reading goes field by field and stops at the first one it cannot convert. What was read
  // before that stays stored, so a failed reading can leave the filter partly updated: the divisor
  // is already 20 while the centre cell keeps its old value.
  f.Button1->click();
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0], "'x' is not a valid integer value");
  EXPECT_EQ(int32_t{FilterDialogState.Filter.Divisor}, 20) << "read before the bad cell";
}

TEST_F(FilterDialog, Screenshot) {
  TFilterCtrlForm& f = Form();
  ClickItem(f.ListBox1, "Emboss medium (Effects linear)");
  EXPECT_TRUE(f.grab().save(QString::fromStdString(testing::ScreenshotPath("dialog_filter.png"))));
  // The second and third pictures are taken after a page change, so that each page is drawn once;
  // the test checks that the files are written, not how they look.
  f.NewLin->click();
  EXPECT_TRUE(
      f.grab().save(QString::fromStdString(testing::ScreenshotPath("dialog_filter_user.png"))));
  f.PageControl1->setCurrentIndex(TFilterCtrlForm::pgMultipass);
  EXPECT_TRUE(f.grab().save(
      QString::fromStdString(testing::ScreenshotPath("dialog_filter_multipass.png"))));
}

}  // namespace
}  // namespace trel
