// The main window: menu, Open, the dialog protocol, direct commands, crypt, magic wand.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenuBar>
#include <QTimer>

#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/qt/services.h>
#include "demo/trellib_DEMOFRM.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::TempDir;

// Rows of a 24-bit bitmap whose pixel colours are given as 0xRRGGBB values.
void Fill(TBitmap& b, const std::vector<std::vector<TColor>>& rows) {
  // The first row sets the width, so rows must hold at least one row and the others should be as
  // long: {{a, b, c}} gives 3 x 1, {{a}, {b}, {c}} gives 1 x 3.
  b.SetPixelFormat(pf24bit);
  b.SetSize(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      b.Canvas().SetPixels(static_cast<int32_t>(x), static_cast<int32_t>(y), rows[y][x]);
}

// Takes whole rows of RowBytes() bytes, padding included, so two pictures compare equal only if
// their padding agrees too. Use PixelBytes where only the colours count.
std::vector<uint8_t> Bytes(TBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + b.RowBytes());
  return bytes;
}

// Pixel bytes only: drawing onto a bitmap leaves its row padding alone.
std::vector<uint8_t> PixelBytes(TBitmap& b) {
  // Three bytes per pixel holds for pf24bit only; a palette picture has to be widened before it is
  // passed here.
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

// What the direct commands with these tags make of a 24-bit picture.
void ApplyMiscLikeTheLibrary(int tag, TBitmap& picture) {
  // Tags 3 and 4 write into this separate bitmap, which then replaces the picture. Only 3, 4 and 7
  // may be passed: with another tag the still empty result would be assigned over the picture.
  TBitmap result;
  if (tag == 3) NegativeBitmap(picture, result, nullptr);
  if (tag == 4) GrayscaleBitmap(picture, result, nullptr);
  // Source and target are the same bitmap here, and that changes the outcome: the table in
  // DirectCommandsOnSmallPictures expects (191, 127, 127) from clRed for tag 7 but (127, 127, 127)
  // for tag 4. The early return keeps the empty result from being assigned.
  if (tag == 7) {
    GrayscaleBitmap(picture, picture, nullptr);
    return;
  }
  picture.Assign(result);
}

// A menu caption as shown, without the mnemonic marks.
std::string Caption(QAction* action) {
  return action->text().remove('&').toStdString();
}

// Replaces the file dialog and the input box with scripted answers, so that menu commands run
// through without a user. A test sets FAnswer or FKeys first, triggers the command and then looks
// at the picture, the menu state and FPrompts.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    FPreviousOpen = SetOpenFileService(
        [this](QWidget*, const std::string& title, const std::string& folder, const std::string&) {
          EXPECT_EQ(title, "Opening Work File");
          EXPECT_EQ(folder, ".");
          return FAnswer;
        });
    FPreviousInput = SetInputBoxHandler(
        [this](const std::string& caption, const std::string& prompt, const std::string& def) {
          EXPECT_EQ(caption, "Enter Value");
          FPrompts.push_back(prompt);
          // With no key queued the box answers its own default, as if the user had not typed
          // anything; otherwise the queued keys are used up in order, one per prompt.
          return FKeys.empty() ? def : Take();
        });
  }
  // Both handlers capture this fixture, so they must be taken out before it is destroyed. A
  // message handler is not covered here; the test that installs one puts the old one back itself.
  void TearDown() override {
    SetOpenFileService(FPreviousOpen);
    SetInputBoxHandler(FPreviousInput);
  }
  // Needs a non-empty FKeys; the input box handler checks that before it calls.
  std::string Take() {
    std::string key = FKeys.front();
    FKeys.erase(FKeys.begin());
    return key;
  }
  // Opens a picture through the menu as a user would.
  void Open(TForm1& form, const std::string& file) {
    // The answer has to be in place before the trigger, because the file service reads it while
    // the command runs.
    FAnswer = file;
    form.Open1->trigger();
  }
  std::string WriteBmp(const std::vector<std::vector<TColor>>& rows) {
    TBitmap b;
    Fill(b, rows);
    // The counter goes up before use, giving picture1.bmp, picture2.bmp and so on, so a second
    // picture in one test does not overwrite the first.
    std::string name = FDir.File("picture" + std::to_string(++FFiles) + ".bmp");
    b.SaveToFile(name);
    return name;
  }

  TempDir FDir;
  std::string FAnswer;
  std::vector<std::string> FKeys;
  std::vector<std::string> FPrompts;
  int FFiles = 0;
  std::vector<std::string> FMessages;
  TFileDialogService FPreviousOpen;
  TInputBoxHandler FPreviousInput;
  TMessageDlgHandler FPreviousMessage;
};

TEST_F(MainWindow, WindowAndMenuAsTheProgramStarts) {
  TForm1 form;
  EXPECT_EQ(form.objectName(), "Form1");
  EXPECT_EQ(form.windowTitle().toStdString(), "trellib_DEMO") << "the program, not \"Form1\"";
  EXPECT_FALSE(form.Effects1->isEnabled());
  EXPECT_FALSE(form.Decrypt1->isEnabled());
  EXPECT_TRUE(form.Encrypt1->isEnabled());
  EXPECT_TRUE(form.MagicWand1->isCheckable());
  EXPECT_FALSE(form.MagicWand1->isChecked());
  EXPECT_TRUE(form.ImageBitmap().Empty());
  // The tag is the number by which MiscClick picks its command, so a wrong tag on an action would
  // run a different effect under the right caption.
  struct Item {
    QAction* action;
    const char* name;
    const char* caption;
    int tag;
  } items[] = {
      {form.Negative1, "Negative1", "Negative", 3},   {form.Flip1, "Flip1", "Flip", 1},
      {form.Flip121, "Flip121", "Flip 1/2", 5},       {form.Miror1, "Miror1", "Mirror", 2},
      {form.Mirror121, "Mirror121", "Mirror 1/2", 6}, {form.Oldlook1, "Oldlook1", "Old look", 7},
      {form.Grayscale1, "Grayscale1", "Grayscale", 4}};
  for (const Item& item : items) {
    EXPECT_EQ(item.action->objectName(), item.name);
    EXPECT_EQ(Caption(item.action), item.caption);
    EXPECT_EQ(item.action->property("tag").toInt(), item.tag);
  }
  // Joining the captions checks their order and number in one comparison; an added, missing or
  // moved entry fails.
  QStringList captions;
  for (QAction* a : form.Effects1->actions()) captions << QString::fromStdString(Caption(a));
  EXPECT_EQ(captions.join(",").toStdString(),
            "Filters,Colors,Resample,Rotate,Deformations,Solarize,Negative,Flip,Flip 1/2,"
            "Mirror,Mirror 1/2,Old look,Grayscale,Crypt,Magic Wand,Magic Wand Tolerance...");
  // The Open list is the library's table of readable formats, all of them first.
  const std::string& filter = form.OpenPictureDialog1.Filter;
  // Rebuilds the filter from the format table. A format "X" with extensions .a and .b has the
  // masks "*.a;*.b": they are appended to the list for all pictures, and "|X (*.a;*.b)|*.a;*.b"
  // becomes its own entry. Formats that cannot be read are left out of both.
  std::string all, each;
  for (const TImageFormat& format : ImageFormats()) {
    if (!format.CanRead()) continue;
    std::string masks;
    for (const std::string& ext : format.Extensions) masks += (masks.empty() ? "*" : ";*") + ext;
    all += (all.empty() ? "" : ";") + masks;
    each += "|" + format.Description + " (" + masks + ")|" + masks;
  }
  EXPECT_EQ(filter, "All pictures (" + all + ")|" + all + each);
}

TEST_F(MainWindow, OpenEnablesEffectsOnlyWhenAPictureLoaded) {
  // Recording the message and answering mrOk at once keeps a modal box from stopping the test. The
  // handler captures the fixture, hence the reset at the end.
  FPreviousMessage = SetMessageDlgHandler(
      [this](const std::string& message, TMsgDlgType, TMsgDlgButtons, int32_t) {
        FMessages.push_back(message);
        return mrOk;
      });
  TForm1 form;
  Open(form, "");
  EXPECT_FALSE(form.Effects1->isEnabled()) << "a cancelled dialog changes nothing";
  EXPECT_TRUE(FMessages.empty());
  // The file really exists, so the load is refused for its extension and not because nothing was
  // found.
  std::string unknown = FDir.File("notes.xyz");
  std::FILE* f = std::fopen(unknown.c_str(), "w");
  std::fputs("text", f);
  std::fclose(f);
  Open(form, unknown);
  EXPECT_FALSE(form.Effects1->isEnabled()) << "commands that need an image wait for one";
  EXPECT_TRUE(form.ImageBitmap().Empty()) << "an unhandled extension loads nothing";
  ASSERT_EQ(FMessages.size(), 1u) << "and says so";
  Open(form, WriteBmp({{clRed, clBlue}}));
  EXPECT_EQ(form.ImageBitmap().Width(), 2);
  EXPECT_EQ(form.ImageBitmap().Canvas().Pixels(1, 0), clBlue);
  EXPECT_TRUE(form.Effects1->isEnabled());
  Open(form, "");
  EXPECT_TRUE(form.Effects1->isEnabled()) << "Effects stays enabled";
  SetMessageDlgHandler(FPreviousMessage);
}

TEST_F(MainWindow, DirectCommandsOnSmallPictures) {
  const TColor a = 0x000010, b = 0x000020, c = 0x000030, d = 0x000040, e = 0x000050;
  // Tag 5 keeps the upper half and mirrors it downwards: four rows a b c d become a b b a, and
  // with five the middle row c stays. Tag 6 keeps the right half and mirrors it to the left: a b c
  // d e becomes e d c d e. Tag 3 subtracts each channel from 255, so 1, 2, 3 become 254, 253, 252.
  // Tag 0 stands for no command and must leave the picture alone.
  struct Case {
    int tag;
    std::vector<std::vector<TColor>> before, after;
  } cases[] = {
      {5, {{a}, {b}, {c}, {d}}, {{a}, {b}, {b}, {a}}},
      {5, {{a}, {b}, {c}, {d}, {e}}, {{a}, {b}, {c}, {b}, {a}}},
      {6, {{a, b, c, d, e}}, {{e, d, c, d, e}}},
      {1, {{a}, {b}, {c}}, {{c}, {b}, {a}}},
      {2, {{a, b, c}}, {{c, b, a}}},
      {7, {{clRed}}, {{RGB(191, 127, 127)}}},
      {4, {{clRed}}, {{RGB(127, 127, 127)}}},
      {3, {{RGB(1, 2, 3)}}, {{RGB(254, 253, 252)}}},
      {0, {{a, b}}, {{a, b}}},
  };
  for (const Case& test : cases) {
    // A new form for each case keeps the picture and undo history of one command out of the next.
    TForm1 form;
    Fill(form.ImageBitmap(), test.before);
    form.MiscClick(test.tag);
    TBitmap expected;
    Fill(expected, test.after);
    EXPECT_EQ(Bytes(form.ImageBitmap()), Bytes(expected)) << "tag " << test.tag;
  }
}

TEST_F(MainWindow, DirectCommandsOnAnEmptyImageChangeNothing) {
  TForm1 form;
  for (int tag = 1; tag <= 7; ++tag) {
    form.MiscClick(tag);
    EXPECT_TRUE(form.ImageBitmap().Empty()) << "tag " << tag;
  }
}

TEST_F(MainWindow, FlipTwiceRestoresAndHalfFlipIsIdempotent) {
  TForm1 form;
  // Six different values make any mix-up of rows or columns visible. The half flip turns the rows
  // 12, 34, 56 into 12, 34, 12, which a second half flip leaves as they are.
  Fill(form.ImageBitmap(), {{1, 2}, {3, 4}, {5, 6}});
  std::vector<uint8_t> original = Bytes(form.ImageBitmap());
  form.Flip1->trigger();
  form.Flip1->trigger();
  EXPECT_EQ(Bytes(form.ImageBitmap()), original);
  form.Flip121->trigger();
  std::vector<uint8_t> once = Bytes(form.ImageBitmap());
  form.Flip121->trigger();
  EXPECT_EQ(Bytes(form.ImageBitmap()), once);
}

TEST_F(MainWindow, EncryptThenNegativeThenDecryptRestoresThePicture) {
  TForm1 form;
  Fill(form.ImageBitmap(), {{clRed, clLime, 0x123456}, {clBlue, clWhite, 0x654321}});
  std::vector<uint8_t> original = Bytes(form.ImageBitmap());
  // The first key answers the encryption prompt, the second the decryption prompt; they must be
  // equal for the picture to come back.
  FKeys = {"4711", "4711"};
  form.Encrypt1->trigger();
  EXPECT_NE(Bytes(form.ImageBitmap()), original);
  EXPECT_TRUE(form.Decrypt1->isEnabled());
  // Were the scrambled bytes inverted here, the xor would carry the inversion through to the
  // decrypted picture. Getting the original back shows that Negative leaves no trace between the
  // two commands.
  form.Negative1->trigger();
  form.Decrypt1->trigger();
  EXPECT_EQ(Bytes(form.ImageBitmap()), original);
  EXPECT_EQ(FPrompts, (std::vector<std::string>{"Encryption Value", "Decryption Value"}));
}

TEST_F(MainWindow, CancelledPromptsUseKeyZeroAndBadKeysChangeNothing) {
  TForm1 form;
  Fill(form.ImageBitmap(), {{clRed, clLime}, {clBlue, clWhite}});
  std::vector<uint8_t> original = Bytes(form.ImageBitmap());
  form.Encrypt1Click();  // the handler answers the default "0"
  TBitmap expected;
  Fill(expected, {{clRed, clLime}, {clBlue, clWhite}});
  TBitmap scrambled;
  EncryptBitmap(expected, scrambled, 0);
  // The expected picture was scrambled into a bitmap of its own, so only pixel bytes are compared,
  // not row padding. After decrypting, the whole rows must match again.
  EXPECT_EQ(PixelBytes(form.ImageBitmap()), PixelBytes(scrambled));
  form.Decrypt1Click();
  EXPECT_EQ(Bytes(form.ImageBitmap()), original);

  FKeys = {"twelve"};
  // Calling the handler directly lets the exception reach the test without passing through Qt's
  // signal delivery, which does not support exceptions thrown from slots. The key must be
  // converted before any pixel changes.
  EXPECT_THROW(form.Encrypt1Click(), EConvertError);
  EXPECT_EQ(Bytes(form.ImageBitmap()), original);
}

TEST_F(MainWindow, WandClickBetweenEncryptAndDecryptLeavesItsMarksInverted) {
  TForm1 form;
  std::vector<std::vector<TColor>> rows(8, std::vector<TColor>(8, clWhite));
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) rows[y][x] = clBlack;
  Fill(form.ImageBitmap(), rows);
  std::vector<uint8_t> original = Bytes(form.ImageBitmap());
  FKeys = {"99", "99"};
  form.Encrypt1->trigger();
  std::vector<uint8_t> scrambled = Bytes(form.ImageBitmap());
  form.MagicWand1->trigger();
  ASSERT_TRUE(form.MagicWand1->isChecked());
  // The wand acts on the release of the button. BitmapOrigin() is added because the picture does
  // not start at the widget's corner, so the click lands on picture pixel (3, 3).
  testing::SendMouse(form.Image1, QEvent::MouseButtonRelease,
                     form.Image1->BitmapOrigin() + QPoint(3, 3), Qt::LeftButton, Qt::NoButton);
  std::vector<uint8_t> marked = Bytes(form.ImageBitmap());
  form.Decrypt1->trigger();
  std::vector<uint8_t> restored = Bytes(form.ImageBitmap());
  // Equal sizes keep the index below valid for both pictures. For example, if a mark turns the
  // scrambled byte 0x3A into 0xC5, they differ by 0xFF, and an original 0x00 must come back as
  // 0xFF.
  ASSERT_EQ(restored.size(), original.size());
  // The scrambling is a byte stream xor, so each mark flips the same bits of the result.
  for (size_t i = 0; i < restored.size(); ++i)
    EXPECT_EQ(restored[i], original[i] ^ scrambled[i] ^ marked[i]) << "byte " << i;
}

TEST_F(MainWindow, WandClicksOnlyWorkWhenCheckedAndInsideThePicture) {
  TForm1 form;
  Fill(form.ImageBitmap(), {{clRed, clRed}, {clRed, clRed}});
  std::vector<uint8_t> original = Bytes(form.ImageBitmap());
  form.Image1MouseUp(form.Image1, mbLeft, 0, 0, 0);
  EXPECT_EQ(Bytes(form.ImageBitmap()), original) << "unchecked: nothing happens";
  form.MagicWand1->trigger();
  // The picture is 2 x 2, so (50, 50) lies past its far corner and (-1, 0) just left of it.
  form.Image1MouseUp(form.Image1, mbLeft, 0, 50, 50);
  form.Image1MouseUp(form.Image1, mbRight, 0, -1, 0);
  EXPECT_EQ(Bytes(form.ImageBitmap()), original) << "beside the picture: nothing happens";
  form.MagicWand1->trigger();
  EXPECT_FALSE(form.MagicWand1->isChecked());
}

// A picture of 16 or 2 colours (BMP, PCX, TIFF and PNG files hold them) takes the
// commands that work on true colour as the dialogs do: widened first, then changed.
TEST_F(MainWindow, PaletteImagesTakeTheTrueColourCommands) {
  std::vector<std::string> messages;
  // This handler refers to the local list, so it has to be replaced before the test returns.
  TMessageDlgHandler previous =
      SetMessageDlgHandler([&](const std::string& message, TMsgDlgType, TMsgDlgButtons, int32_t) {
        messages.push_back(message);
        return mrOk;
      });
  // White and navy are just two colours, so the same drawing serves for both the 4-bit and the
  // 1-bit format.
  std::vector<std::vector<TColor>> rows(6, std::vector<TColor>(6, clWhite));
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 5; ++x) rows[y][x] = clNavy;
  for (TPixelFormat format : {pf4bit, pf1bit}) {
    for (int tag : {3, 4, 7}) {
      SCOPED_TRACE("format " + std::to_string(format) + ", tag " + std::to_string(tag));
      TForm1 form;
      Fill(form.ImageBitmap(), rows);
      form.ImageBitmap().SetPixelFormat(format);
      // The copy is taken after the reduction to the palette format and before the command, so it
      // starts from the very colours the command sees. Widening comes first, as the effects need
      // true colour.
      TBitmap expected;
      expected.Assign(form.ImageBitmap());
      expected.SetPixelFormat(pf24bit);
      form.MiscClick(tag);
      ApplyMiscLikeTheLibrary(tag, expected);
      EXPECT_EQ(form.ImageBitmap().PixelFormat(), pf24bit);
      EXPECT_EQ(PixelBytes(form.ImageBitmap()), PixelBytes(expected));
      // A single undo must take back the widening together with the effect.
      form.UndoClick();
      EXPECT_EQ(form.ImageBitmap().PixelFormat(), format) << "undo gives the file's colours back";
    }
    TForm1 form;
    Fill(form.ImageBitmap(), rows);
    form.ImageBitmap().SetPixelFormat(format);
    form.MagicWand1->trigger();
    form.Image1MouseUp(form.Image1, mbLeft, 0, 2, 2);
    EXPECT_EQ(form.ImageBitmap().PixelFormat(), pf24bit);
    EXPECT_TRUE(form.History().CanUndo()) << "the outline was drawn";
  }
  SetMessageDlgHandler(previous);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// A dialog that confirms or cancels itself as soon as it is shown.
class TScriptedForm : public TCtrlForm {
 public:
  TScriptedForm(bool confirm, TColor result) : FConfirm(confirm), FResult(result) {}
  TBitmap& InputBitmap() override { return FInput; }
  // The timer is queued before the dialog's event loop starts and fires once it runs, so exec()
  // returns by itself. The result is written before accept() or reject(), as the caller may read
  // it as soon as exec() ends. With clNone the result bitmap is left untouched and stays empty.
  int exec() override {
    QTimer::singleShot(0, this, [this] {
      if (FResult != clNone) {
        ResultBitmap().Assign(FInput);
        ResultBitmap().Canvas().SetPixels(0, 0, FResult);
      }
      FConfirm ? accept() : reject();
    });
    return QDialog::exec();
  }
  TBitmap FInput;

 private:
  bool FConfirm;
  TColor FResult;
};

TEST_F(MainWindow, DialogResultsReplaceThePictureOnlyWhenConfirmedAndPresent) {
  TForm1 form;
  Fill(form.ImageBitmap(), {{clRed, clLime}});
  // This dialog does produce a blue result but is rejected, so the blue must not reach the
  // picture.
  form.RunDialog(std::make_unique<TScriptedForm>(false, clBlue));
  EXPECT_EQ(form.ImageBitmap().Canvas().Pixels(0, 0), clRed) << "cancelled";
  form.RunDialog(std::make_unique<TScriptedForm>(true, clNone));
  EXPECT_EQ(form.ImageBitmap().Width(), 2) << "an empty result must not wipe the picture";
  form.RunDialog(std::make_unique<TScriptedForm>(true, clBlue));
  EXPECT_EQ(form.ImageBitmap().Canvas().Pixels(0, 0), clBlue);
  // The second pixel is still lime because the dialog's input was filled with the current picture
  // before it ran.
  EXPECT_EQ(form.ImageBitmap().Canvas().Pixels(1, 0), clLime);
}

TEST_F(MainWindow, ScreenshotShowsThePictureAtOneToOneUnderTheMenu) {
  TForm1 form;
  // The largest values are 79 * 3 = 237 and 59 * 4 = 236, so no channel overflows, and each pixel
  // has its own colour, so a shift by a single pixel would show.
  std::vector<std::vector<TColor>> rows(60, std::vector<TColor>(80));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) rows[y][x] = RGB(x * 3, y * 4, 200);
  Open(form, WriteBmp(rows));
  form.show();
  // The pending layout and paint events must be handled before positions are mapped and the window
  // is grabbed.
  QApplication::processEvents();
  QImage shot = form.grab().toImage();
  shot.save(QString::fromStdString(testing::ScreenshotPath("main_window.png")));
  // The picture is centred in the window, at 1:1.
  QPoint origin = form.Image1->mapTo(&form, form.Image1->BitmapOrigin());
  const QRect view(form.ScrollBox1->viewport()->mapTo(&form, QPoint(0, 0)),
                   form.ScrollBox1->viewport()->size());
  // 40 and 30 are half of the 80 x 60 picture; one pixel of slack allows for rounding when the
  // spare space is odd.
  EXPECT_LE(std::abs(origin.x() - (view.center().x() - 40)), 1);
  EXPECT_LE(std::abs(origin.y() - (view.center().y() - 30)), 1);
  EXPECT_GE(origin.y(), form.menuBar()->height()) << "the picture lies under the menu";
  for (QPoint p : {QPoint(0, 0), QPoint(79, 59), QPoint(40, 30)}) {
    QColor seen = shot.pixelColor(origin + p);
    EXPECT_EQ(seen, QColor(p.x() * 3, p.y() * 4, 200)) << p.x() << "," << p.y();
  }
  // Just past the last pixel (79, 59) the gradient would go on with 81 * 3 = 243 and 61 * 4 = 244;
  // any other colour shows that the picture ends there.
  EXPECT_NE(shot.pixelColor(origin + QPoint(81, 61)), QColor(243, 244, 200));
}

}  // namespace
}  // namespace trel
