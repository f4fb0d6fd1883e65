// The main window as a user's editor: opening that never loses the picture, Save and
// Save As, undo and redo, zoom and scrolling, recent files, drag and drop, the keyboard.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include <trel/components/vcl_tools.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/qt/services.h>
#include "demo/trellib_DEMOFRM.h"
#include "support/jpeg_exif.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

namespace fs = std::filesystem;

// Gives each pixel bytes that depend on its place, so a picture that is shifted, flipped or has
// its rows mixed up no longer compares equal. Pixel (10, 20) holds 50, 60, 30; the values wrap at
// 256, so column 52 stores 260 as 4.
void MakePicture(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 5);
      row[3 * x + 1] = static_cast<uint8_t>(y * 3);
      row[3 * x + 2] = static_cast<uint8_t>((x + y) % 256);
    }
  }
}

// Copies 3 * Width bytes from each row, which leaves out any padding at the row's end. This fits
// 24-bit pictures alone; for a wider pixel format it would read just part of the row. The size is
// not in the result, so tests that care about the shape check Width and Height as well.
std::vector<uint8_t> Pixels(const TBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.Height(); ++y)
    bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return bytes;
}

// A string literal with the zero bytes inside it.
template <size_t N>
std::string Binary(const char (&bytes)[N]) {
  // N counts the literal's closing zero, hence N - 1. Passing the length matters: the JPEG header
  // below has a zero as its fifth byte, and a string built from the bare pointer would end after
  // four.
  return std::string(bytes, N - 1);
}

// The stream is a temporary, closed and flushed at the end of the statement, so the caller can
// open the file at once. Binary mode keeps the line-end bytes inside the PNG signature as they
// are.
void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// Returns the raw title: Qt replaces the "[*]" mark on the screen but keeps it in windowTitle(),
// so expected titles have to contain it.
std::string Title(const QWidget& form) {
  return form.windowTitle().toStdString();
}

// A dialog that hands back its input with the first pixel changed, as soon as it shows.
class TPaintingForm : public TCtrlForm {
 public:
  explicit TPaintingForm(bool confirm) : FConfirm(confirm) {}
  TBitmap& InputBitmap() override { return FInput; }
  int exec() override {
    // The timer cannot fire before QDialog::exec() runs its event loop. Calling accept() or
    // reject() ahead of exec() would be lost, and the dialog would then wait for a user who is not
    // there.
    QTimer::singleShot(0, this, [this] {
      ResultBitmap().Assign(FInput);
      ResultBitmap().Canvas().SetPixels(0, 0, clFuchsia);
      // The result is painted in both cases, so a cancelled dialog also holds a changed picture,
      // and it takes the rejected result to keep that picture out of the main window.
      FConfirm ? accept() : reject();
    });
    return QDialog::exec();
  }

 private:
  TBitmap FInput;
  bool FConfirm;
};

// Replaces the dialogs a user would answer with handlers that record what was asked and reply from
// the fields below. A test fills the replies before it triggers a command and afterwards reads
// what was recorded.
class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings outlive a test, so what an earlier one stored is removed first; the recent files
    // test counts on starting with an empty list. The temporary object writes the change back when
    // it is destroyed, before a form is made.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "trel", "trellib_DEMO").clear();
    // The answer is read from the field when the dialog is asked for, not when the handler is
    // installed, so a test may change it between two commands.
    FPreviousOpen = SetOpenFileService([this](QWidget*, const std::string&, const std::string&,
                                              const std::string&) { return FOpenAnswer; });
    FPreviousSave =
        SetSaveFileService([this](QWidget*, const std::string& title, const std::string& suggested,
                                  const std::string& filter) {
          FSaveTitles.push_back(title);
          FSuggested = suggested;
          FSaveFilter = filter;
          return FSaveAnswer;
        });
    // Replies are used up in order, one for each message. With the queue empty the answer is mrOk,
    // so a question a test did not foresee does not block it, but it is still counted in
    // FMessages.
    FPreviousMessage = SetMessageDlgHandler(
        [this](const std::string& message, TMsgDlgType, TMsgDlgButtons, int32_t) {
          FMessages.push_back(message);
          if (FReplies.empty()) return mrOk;
          int32_t reply = FReplies.front();
          FReplies.pop_front();
          return reply;
        });
    // With no input queued the box returns the default it was offered, as if the user pressed OK
    // without typing. JPEGQualityIsAskedAndUsed relies on this to see which default is offered.
    FPreviousInput = SetInputBoxHandler(
        [this](const std::string& caption, const std::string& prompt, const std::string& def) {
          FPrompts.push_back(caption + ": " + prompt);
          if (FInputs.empty()) return def;
          std::string answer = FInputs.front();
          FInputs.pop_front();
          return answer;
        });
  }
  // The handlers capture this fixture, so they must be gone before it is destroyed. Forms are
  // locals of the test body and are destroyed before this runs, so they have the test's handlers
  // for their whole life.
  void TearDown() override {
    SetOpenFileService(FPreviousOpen);
    SetSaveFileService(FPreviousSave);
    SetMessageDlgHandler(FPreviousMessage);
    SetInputBoxHandler(FPreviousInput);
  }
  // Writes the MakePicture pattern in the test's own folder and returns the full path. Using a
  // name again overwrites the file, which tests with several passes use to start from an unchanged
  // one.
  std::string WritePicture(const std::string& name, int32_t w = 40, int32_t h = 30) {
    TBitmap b;
    MakePicture(b, w, h);
    std::string file = FDir.File(name);
    b.SaveToFile(file);
    return file;
  }

  testing::TempDir FDir;
  std::string FOpenAnswer, FSaveAnswer, FSuggested, FSaveFilter;
  std::vector<std::string> FSaveTitles, FMessages, FPrompts;
  // Taken from the front by the handlers, so the order here is the order in which the questions
  // are expected.
  std::deque<int32_t> FReplies;
  std::deque<std::string> FInputs;
  TFileDialogService FPreviousOpen, FPreviousSave;
  TMessageDlgHandler FPreviousMessage;
  TInputBoxHandler FPreviousInput;
};

// Each case opens a good picture first and then the bad file. That shows a failed open replaces
// neither the pixels nor the file name, even where the header looks right and the damage comes
// later.
TEST_F(Editor, AFailedOpenKeepsThePictureAndSaysWhichFileAndWhy) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"broken.jpg", Binary("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00") + "garbage", ""},
      {"broken.png", Binary("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR") + "xx", ""},
      {"notes.txt", "shopping list", "not a picture"},
      {"missing.png", "", "does not exist"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TForm1 form;
    ASSERT_TRUE(form.OpenFile(WritePicture("good.bmp")));
    const std::vector<uint8_t> before = Pixels(form.ImageBitmap());
    std::string file = FDir.File(test.name);
    // A case without bytes writes no file, so the open meets a path that does not exist.
    if (!test.bytes.empty()) WriteBytes(file, test.bytes);
    FMessages.clear();
    EXPECT_FALSE(form.OpenFile(file));
    EXPECT_EQ(Pixels(form.ImageBitmap()), before) << "the picture stays";
    EXPECT_EQ(form.FileName(), FDir.File("good.bmp"));
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_NE(FMessages[0].find(file), std::string::npos) << FMessages[0];
    EXPECT_NE(FMessages[0].find(test.reason), std::string::npos) << FMessages[0];
    // The path alone is not enough: with a path of 30 characters the message needs at least 47,
    // which leaves room for words that explain the failure.
    EXPECT_GT(FMessages[0].size(), file.size() + 16) << "a reason follows: " << FMessages[0];
  }
}

TEST_F(Editor, CommandsThatNeedAPictureWaitForOne) {
  TForm1 form;
  for (QAction* item : {form.Effects1->menuAction(), form.Save1, form.SaveAs1, form.ZoomIn1,
                        form.ZoomOut1, form.ActualSize1, form.FitToWindow1, form.Undo1, form.Redo1})
    EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
  EXPECT_TRUE(form.Open1->isEnabled());
  EXPECT_TRUE(form.Exit1->isEnabled());
  ASSERT_TRUE(form.OpenFile(WritePicture("a.bmp")));
  for (QAction* item :
       {form.Effects1->menuAction(), form.Save1, form.SaveAs1, form.ZoomIn1, form.FitToWindow1})
    EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
  EXPECT_FALSE(form.Undo1->isEnabled()) << "nothing done yet";
}

TEST_F(Editor, SaveAsWritesTheFormatOfTheExtensionAndReadsBackTheSame) {
  for (const char* ext : {".png", ".bmp", ".tif", ".tiff", ".tga", ".pcx"}) {
    SCOPED_TRACE(ext);
    TForm1 form;
    ASSERT_TRUE(form.OpenFile(WritePicture("in.bmp")));
    // Changes the picture first, so that Modified() is true before the save and its being false
    // afterwards means something. It also makes the saved pixels differ from those of in.bmp.
    form.Negative1->trigger();
    FSaveAnswer = FDir.File(std::string("out") + ext);
    ASSERT_TRUE(form.SaveAs());
    EXPECT_EQ(form.FileName(), FSaveAnswer);
    EXPECT_FALSE(form.Modified());
    TBitmap back;
    // Reads the file back through the library rather than the form, so the check does not depend
    // on the form's own open path. The comparison is byte for byte, so a format that loses detail
    // would fail here.
    LoadAnyImageToBMP(back, FSaveAnswer, false, 0, 0);
    EXPECT_EQ(Pixels(back), Pixels(form.ImageBitmap()));
  }
  EXPECT_TRUE(FPrompts.empty()) << "only JPEG asks for a quality";
  EXPECT_EQ(FSaveTitles.front(), "Save Picture As");
  // Holds what the last pass of the loop recorded. Every pass opens in.bmp in a new form, so the
  // suggestion is the same each time.
  EXPECT_EQ(FSuggested, FDir.File("in.bmp")) << "the dialog starts at the current file";
  // The dialog offers what the library's table says it writes, and nothing else.
  for (const TImageFormat& format : ImageFormats())
    for (const std::string& ext : format.Extensions)
      EXPECT_EQ(FSaveFilter.find("*" + ext + ")") != std::string::npos ||
                    FSaveFilter.find("*" + ext + ";") != std::string::npos,
                format.CanWrite())
          << ext << " in " << FSaveFilter;
}

// Reading and writing a large picture takes seconds: the window keeps handling its
// events meanwhile, under a progress panel that names the file, and nothing else can be
// started. The picture read or written is the whole picture.
TEST_F(Editor, OpeningAndSavingALargePictureShowProgress) {
  TBitmap large;
  // 1500 x 1000 pixels are 4.5 million bytes, meant to keep the codec busy long enough for a timer
  // of one millisecond to fire during the work. A much smaller picture could be finished before
  // the first tick and fail the test.
  MakePicture(large, 1500, 1000);
  const std::string file = FDir.File("a large picture with a long name from the camera.png");
  SaveBMPToAnyFile(large, file, 0, 0);
  TForm1 form;
  form.show();
  std::set<std::string> captions;
  int ticksWhileBusy = 0;
  QTimer watcher;
  // OpenFile and SaveAs are called on this same thread and return when they are done, so a tick
  // counted here proves that events were handled while they were still working.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    // Ticks between two jobs are skipped. The panel exists just while work is shown, so the
    // pointer must be tested before it is used.
    if (!XProcessing || !XPanel) return;
    ++ticksWhileBusy;
    captions.insert(XPanel->Caption());
    EXPECT_GE(XPanel->width(),
              XPanel->fontMetrics().horizontalAdvance(QString::fromStdString(XPanel->Caption())))
        << "the caption is cut";
    EXPECT_EQ(XPanel->parentWidget(), &form);
    // rfind with position 0 tests for a prefix. The command's own panel is left out because it may
    // count steps, while reading and writing must show a bar without a range.
    if (XPanel->Caption().rfind("Negative", 0) != 0) {
      // Qt draws a moving busy bar when minimum and maximum are both 0.
      EXPECT_EQ(XProgressBar->maximum(), 0) << "a busy bar: the codecs count no steps";
    }
  });
  watcher.start(1);
  ASSERT_TRUE(form.OpenFile(file));
  EXPECT_EQ(Pixels(form.ImageBitmap()), Pixels(large));
  // Remembers the count after opening, as the counter goes on through the later steps and is
  // compared again after the save.
  const int ticksOpening = ticksWhileBusy;
  EXPECT_GT(ticksOpening, 0) << "the window handled no events while the file was read";
  form.Negative1->trigger();
  FSaveAnswer = FDir.File("negative.png");
  ASSERT_TRUE(form.SaveAs());
  EXPECT_GT(ticksWhileBusy, ticksOpening) << "the window handled no events while saving";
  captions.erase("Negative...");  // the command's own panel, when it lasted long enough
  EXPECT_EQ(captions, (std::set<std::string>{
                          "Opening a large picture with a long name from the camera.png...",
                          "Saving negative.png..."}));
  EXPECT_FALSE(XProcessing);
  EXPECT_EQ(XPanel, nullptr);
  TBitmap back;
  LoadAnyImageToBMP(back, FSaveAnswer, false, 0, 0);
  EXPECT_EQ(Pixels(back), Pixels(form.ImageBitmap()));
  // The streamed front() is evaluated just when the check fails, that is when there is a message,
  // so it does not touch an empty vector.
  EXPECT_TRUE(FMessages.empty()) << FMessages.front();

  // A write that fails on the helper thread is reported as before, and the panel goes.
  form.Negative1->trigger();
  // The folder does not exist, so the write itself fails although the extension is one that can be
  // written.
  FSaveAnswer = FDir.File("no such folder/negative.png");
  EXPECT_FALSE(form.SaveAs());
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(FMessages[0].find("Cannot save \"" + FSaveAnswer + "\": "), std::string::npos)
      << FMessages[0];
  // The picture was changed again after the good save. A failed save must not clear the mark, or
  // the window could close without asking and lose the change.
  EXPECT_TRUE(form.Modified());
  EXPECT_FALSE(XProcessing);
  EXPECT_EQ(XPanel, nullptr);
}

TEST_F(Editor, JPEGQualityIsAskedAndUsed) {
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(WritePicture("photo.bmp", 120, 90)));
  FSaveAnswer = FDir.File("high.jpg");
  FInputs = {"95"};
  ASSERT_TRUE(form.SaveAs());
  FSaveAnswer = FDir.File("low.jpg");
  FInputs = {"10"};
  ASSERT_TRUE(form.SaveAs());
  ASSERT_EQ(FPrompts.size(), 2u);
  EXPECT_NE(FPrompts[0].find("JPEG"), std::string::npos);
  // Both files hold the same picture, so their sizes can differ this way just if the typed quality
  // reaches the encoder.
  EXPECT_GT(fs::file_size(FDir.File("high.jpg")), fs::file_size(FDir.File("low.jpg")));
  TBitmap back;
  LoadAnyImageToBMP(back, FDir.File("high.jpg"), false, 0, 0);
  // JPEG does not keep pixels exactly, so the size is checked and not the bytes.
  EXPECT_EQ(back.Width(), 120);

  // A quality out of range is said and asked for again, from the last good value.
  FSaveAnswer = FDir.File("retried.jpg");
  // 200 and 0 are both refused, each with a message, and 75 is accepted: three prompts and two
  // messages.
  FInputs = {"200", "0", "75"};
  FPrompts.clear();
  FMessages.clear();
  EXPECT_TRUE(form.SaveAs());
  EXPECT_EQ(FPrompts.size(), 3u);
  ASSERT_EQ(FMessages.size(), 2u);
  EXPECT_NE(FMessages[0].find("from 1 to 100, not \"200\""), std::string::npos);
  EXPECT_EQ(form.FileName(), FDir.File("retried.jpg"));
  FInputs = {"500"};  // then the last good value, 75, as the box offers it
  FMessages.clear();
  EXPECT_TRUE(form.SaveAs());
  EXPECT_EQ(FMessages.size(), 1u);
  FSaveAnswer = FDir.File("never.jpg");

  // The box handler returns text and has no way to say "cancelled", while this one can return
  // false. If it were not asked, the box would offer 75 again and the file would be written.
  TInputQueryHandler previous = SetInputQueryHandler(
      [](const std::string&, const std::string&, std::string&) { return false; });
  FMessages.clear();
  EXPECT_FALSE(form.SaveAs()) << "cancelling the quality question saves nothing";
  EXPECT_FALSE(fs::exists(FSaveAnswer));
  EXPECT_TRUE(FMessages.empty()) << "a cancel is no error";
  // TearDown knows nothing of this handler, so it is put back here. The checks above use EXPECT
  // and not ASSERT, because an ASSERT that failed would leave the test before this line.
  SetInputQueryHandler(previous);
}

TEST_F(Editor, SaveAsRefusesWhatItCannotWriteAndNamesWithoutExtensionBecomePng) {
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(WritePicture("in.bmp")));
  // Refusing has to happen before the file is created; the next checks look for both the message
  // and the absence of a file.
  FSaveAnswer = FDir.File("picture.wmf");
  EXPECT_FALSE(form.SaveAs());
  EXPECT_FALSE(fs::exists(FSaveAnswer));
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_NE(FMessages[0].find(".png"), std::string::npos) << "it says what it can write";
  // The written file must carry the added extension, so the check below looks for picture.png and
  // not for the name as given.
  FSaveAnswer = FDir.File("picture");
  EXPECT_TRUE(form.SaveAs());
  EXPECT_TRUE(fs::exists(FDir.File("picture.png")));
  FSaveAnswer = "";
  EXPECT_FALSE(form.SaveAs()) << "cancelled";
}

TEST_F(Editor, SaveWritesToTheOpenedFileOrAsksWhereItCannot) {
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(WritePicture("in.bmp")));
  form.Flip1->trigger();
  ASSERT_TRUE(form.Save());
  // No title recorded means that the save dialog was never asked for.
  EXPECT_TRUE(FSaveTitles.empty()) << "a .bmp is written in place";
  TBitmap back;
  back.LoadFromFile(FDir.File("in.bmp"));
  EXPECT_EQ(Pixels(back), Pixels(form.ImageBitmap()));

  // A picture that came from no file has nowhere to go but where the user says.
  TForm1 untitled;
  // Fills the form's bitmap directly instead of through OpenFile, which leaves the form with a
  // picture but no file name.
  MakePicture(untitled.ImageBitmap(), 3, 3);
  FSaveAnswer = "";
  EXPECT_FALSE(untitled.Save());
  EXPECT_EQ(FSaveTitles.size(), 1u) << "Save asks where to write";
}

TEST_F(Editor, TitleNamesTheFileAndMarksUnsavedChanges) {
  TForm1 form;
  EXPECT_EQ(Title(form), "trellib_DEMO");
  ASSERT_TRUE(form.OpenFile(WritePicture("holiday.bmp")));
  EXPECT_EQ(Title(form), "holiday.bmp[*] - trellib_DEMO");
  EXPECT_FALSE(form.isWindowModified());
  form.Negative1->trigger();
  EXPECT_TRUE(form.isWindowModified());
  // The mark follows which state is on disk, not how many commands have run: undoing the one
  // change clears it, and redoing sets it again.
  form.Undo1->trigger();
  EXPECT_FALSE(form.isWindowModified()) << "back to what is on disk";
  form.Redo1->trigger();
  EXPECT_TRUE(form.isWindowModified());
  ASSERT_TRUE(form.Save());
  EXPECT_FALSE(form.isWindowModified());
  // After the save the disk holds the negative, so going back to the original is now the unsaved
  // state. This undo also leaves one step to redo, which the next check needs.
  form.Undo1->trigger();
  EXPECT_TRUE(form.isWindowModified()) << "the saved file holds the negative";
  // Recording a step drops the redo list, so a command that ends with the same pixels must record
  // none.
  form.MiscClick(0);
  EXPECT_TRUE(form.Redo1->isEnabled()) << "a command that changes nothing keeps redo";
}

TEST_F(Editor, UnsavedChangesAreAskedAboutBeforeOpeningAnotherFileOrClosing) {
  struct Case {
    int32_t reply;
    bool proceeds;
    bool saved;
  } cases[] = {{mrCancel, false, false}, {mrNo, true, false}, {mrYes, true, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.reply);
    // Written anew in each pass, because the mrYes case saves over first.bmp.
    const std::string first = WritePicture("first.bmp"), second = WritePicture("second.bmp");
    {
      TForm1 form;
      ASSERT_TRUE(form.OpenFile(first));
      form.Negative1->trigger();
      const std::vector<uint8_t> changed = Pixels(form.ImageBitmap());
      FMessages.clear();
      FReplies = {test.reply};
      EXPECT_EQ(form.OpenFile(second), test.proceeds);
      ASSERT_EQ(FMessages.size(), 1u);
      EXPECT_NE(FMessages[0].find("first.bmp"), std::string::npos);
      EXPECT_EQ(form.FileName(), test.proceeds ? second : first);
      TBitmap onDisk;
      onDisk.LoadFromFile(first);
      // The file equals the changed picture just when the reply was to save. For mrCancel and mrNo
      // it must still hold the original.
      EXPECT_EQ(Pixels(onDisk) == changed, test.saved);
    }
    {
      TForm1 form;
      form.show();
      ASSERT_TRUE(form.OpenFile(first));
      FMessages.clear();
      EXPECT_TRUE(form.close()) << "nothing to save: no question";
      EXPECT_TRUE(FMessages.empty());
      // close() hides the window but the object lives on, so it is shown again for the second
      // close, this time with a change to ask about.
      form.show();
      form.Grayscale1->trigger();
      FReplies = {test.reply};
      // close() returns false when the window refuses the close event, which is how a cancel shows
      // here.
      EXPECT_EQ(form.close(), test.proceeds);
      EXPECT_EQ(FMessages.size(), 1u);
    }
  }
}

TEST_F(Editor, UndoAndRedoCoverEveryKindOfCommand) {
  TForm1 form;
  TBitmap square;
  square.SetPixelFormat(pf24bit);
  square.SetSize(12, 10);
  square.Canvas().Brush.Color = clBlack;
  square.Canvas().FillRect(Rect(3, 1, 9, 6));  // not symmetric: Flip 1/2 changes it
  square.SaveToFile(FDir.File("square.bmp"));
  ASSERT_TRUE(form.OpenFile(FDir.File("square.bmp")));
  // states[0] is the opened picture and states[i] the picture after the i-th change, so an index
  // is also the number of undo levels expected there.
  std::vector<std::vector<uint8_t>> states{Pixels(form.ImageBitmap())};
  // Run after each change: it stores the pixels and checks that exactly one level was added. After
  // the first change there are two states and one level.
  auto done = [&] {
    states.push_back(Pixels(form.ImageBitmap()));
    EXPECT_EQ(form.History().UndoLevels(), states.size() - 1) << "step " << states.size() - 1;
  };
  // The menu command just arms the wand; the mouse release does the work. BitmapOrigin is added
  // because the picture need not start at the control's corner, and point (5, 5) lies inside the
  // black block.
  form.MagicWand1->trigger();
  testing::SendMouse(form.Image1, QEvent::MouseButtonRelease,
                     form.Image1->BitmapOrigin() + QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
  done();
  form.Negative1->trigger();  // through a temporary
  done();
  form.Flip121->trigger();  // in place
  done();
  FInputs = {"77"};
  form.Encrypt1->trigger();
  done();
  // Adds no state of its own. If the cancelled dialog did record a step, the check in done() after
  // the confirmed one would find a level too many.
  form.RunDialog(std::make_unique<TPaintingForm>(false));  // cancelled: no step
  form.RunDialog(std::make_unique<TPaintingForm>(true));
  done();
  ASSERT_EQ(form.History().UndoLevels(), states.size() - 1);
  // Compares before each undo, so the loop covers states 5 down to 1 and leaves state 0 for the
  // check after it.
  for (size_t i = states.size() - 1; i > 0; --i) {
    EXPECT_EQ(Pixels(form.ImageBitmap()), states[i]);
    form.UndoClick();
  }
  EXPECT_EQ(Pixels(form.ImageBitmap()), states[0]);
  EXPECT_FALSE(form.Undo1->isEnabled());
  for (size_t i = 1; i < states.size(); ++i) {
    form.RedoClick();
    EXPECT_EQ(Pixels(form.ImageBitmap()), states[i]) << "redo " << i;
  }
  // The redo loop ended at state 5 of 0 to 5. Two undos lead to state 3, the negative is a new
  // change from there, and undoing it must give state 3 again, which is states[6 - 3].
  form.UndoClick();
  form.UndoClick();
  form.Negative1->trigger();
  EXPECT_FALSE(form.Redo1->isEnabled()) << "a new change forgets what could be redone";
  form.UndoClick();
  EXPECT_EQ(Pixels(form.ImageBitmap()), states[states.size() - 3]);
}

TEST_F(Editor, AnOpenedFileStartsAFreshHistory) {
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(WritePicture("a.bmp")));
  form.Negative1->trigger();
  // Answers the question about the unsaved negative, so that the second open goes ahead.
  FReplies = {mrNo};
  ASSERT_TRUE(form.OpenFile(WritePicture("b.bmp")));
  // Steps kept from a.bmp would let Undo put its picture under the name of b.bmp.
  EXPECT_FALSE(form.History().CanUndo());
  EXPECT_FALSE(form.Undo1->isEnabled());
}

TEST(UndoHistory, KeepsTheNewestStepsWithinItsBudget) {
  auto picture = [](uint8_t value) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(4, 4);  // 12 bytes a row, 48 a picture
    for (int32_t y = 0; y < 4; ++y) std::fill_n(b->ScanLine(y), 12, value);
    return b;
  };
  // Room for exactly three pictures of 48 bytes, or 144 bytes, so the fourth record has to push
  // out the oldest.
  TUndoHistory history(3 * 48);
  TBitmap current;
  current.Assign(*picture(0));
  int64_t revision = 0;
  for (uint8_t step = 1; step <= 5; ++step) {
    // Record takes the picture as it was before the change, with the revision belonging to it, and
    // the change follows. Pictures 0 to 4 are recorded while current ends at 5; the budget keeps
    // 2, 3 and 4.
    history.Record(picture(step - 1), revision);
    current.Assign(*picture(step));
    revision = step;
  }
  EXPECT_EQ(history.UndoLevels(), 3u) << "the two oldest went";
  EXPECT_EQ(history.Bytes(), 3 * 48);
  // The condition does the work: Undo steps back and returns false when nothing is left. Current
  // goes from 5 over 4 and 3 to 2, and the revision follows it.
  while (history.Undo(current, revision)) {
  }
  EXPECT_EQ(revision, 2);
  EXPECT_EQ(current.ScanLine(0)[0], 2);
  EXPECT_EQ(history.RedoLevels(), 3u);
  EXPECT_LE(history.Bytes(), 3 * 48);
  // One redo leads from picture 2 to 3. The last byte of the last row is checked here, where the
  // first byte was checked above, so both ends of the pixels are covered.
  ASSERT_TRUE(history.Redo(current, revision));
  EXPECT_EQ(current.ScanLine(3)[11], 3);

  history.Record(picture(9), revision);
  EXPECT_EQ(history.RedoLevels(), 0u);
  // One byte less than a single picture needs.
  TUndoHistory tiny(47);
  tiny.Record(picture(1), 0);
  EXPECT_FALSE(tiny.CanUndo()) << "a picture over the budget is not kept";
  EXPECT_EQ(tiny.Bytes(), 0);
  EXPECT_EQ(TUndoHistory::kDefaultBudget, int64_t(1) << 30);
}

TEST(UndoHistory, SamePictureLooksAtSizeFormatColoursAndPixels) {
  TBitmap a, b;
  MakePicture(a, 5, 4);
  MakePicture(b, 5, 4);
  EXPECT_TRUE(SamePicture(a, b));
  // The very last pixel of a 5 x 4 picture, so the comparison has to reach the end of the last row
  // to see it.
  b.Canvas().SetPixels(4, 3, clRed);
  EXPECT_FALSE(SamePicture(a, b));
  // 4 x 5 has as many pixels as 5 x 4, so comparing the amount of data alone would not tell the
  // two apart.
  MakePicture(b, 4, 5);
  EXPECT_FALSE(SamePicture(a, b));
  b.Assign(a);
  // The colours stay the same and the format alone differs.
  b.SetPixelFormat(pf32bit);
  EXPECT_FALSE(SamePicture(a, b));
  TBitmap empty1, empty2;
  EXPECT_TRUE(SamePicture(empty1, empty2));
}

TEST_F(Editor, ZoomFitsActualSizeAndSteps) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(form.OpenFile(WritePicture("wide.bmp", 2000, 500)));
  // Lets the window take its final size and layout, on which the fitted zoom depends.
  QApplication::processEvents();
  EXPECT_LT(form.Image1->Zoom(), 1.0) << "a picture wider than the window opens fitted";
  form.ActualSize1->trigger();
  EXPECT_NE(form.StatusLabel1->text().indexOf("100 %"), -1);
  form.FitToWindow1->trigger();
  QApplication::processEvents();
  // The viewport's size as it would be without scroll bars, which is the room a fitted picture may
  // fill.
  const QSize room = form.ScrollBox1->maximumViewportSize();
  const QSize shown = form.Image1->ZoomedSize();
  EXPECT_LE(shown.width(), room.width());
  EXPECT_LE(shown.height(), room.height());
  // One pixel is allowed for rounding. At 2000 x 500 the width is what limits the zoom.
  EXPECT_GE(shown.width(), room.width() - 1) << "the wide side fills the window";
  EXPECT_FALSE(form.ScrollBox1->horizontalScrollBar()->isVisible());
  form.ActualSize1->trigger();
  EXPECT_EQ(form.Image1->Zoom(), 1.0);
  form.ZoomIn1->trigger();
  EXPECT_DOUBLE_EQ(form.Image1->Zoom(), 1.25);
  // 2000 x 500 at 1.25; the control's minimum size is what makes the scroll area offer scroll
  // bars.
  EXPECT_EQ(form.Image1->minimumSize(), QSize(2500, 625));
  EXPECT_NE(form.StatusLabel1->text().indexOf("125 %"), -1);
  // The steps are round percentages, also from a zoom between them.
  std::vector<int> steps;
  for (int i = 0; i < 4; ++i) {
    form.ZoomOut1->trigger();
    steps.push_back(static_cast<int>(std::lround(form.Image1->Zoom() * 100)));
  }
  EXPECT_EQ(steps, (std::vector<int>{100, 75, 67, 50}));
  // 70 % lies between the steps 67 and 75. Zooming in must go to the next step, 75, and not
  // multiply by 1.25, which would give 87.5.
  form.SetZoom(0.7);
  form.ZoomIn1->trigger();
  EXPECT_DOUBLE_EQ(form.Image1->Zoom(), 0.75);
}

TEST_F(Editor, AZoomedPictureShowsEachPixelAsASquare) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(form.OpenFile(WritePicture("small.bmp", 300, 40)));
  form.SetZoom(3);
  form.ScrollBox1->horizontalScrollBar()->setValue(30);  // the paint starts mid-picture
  QApplication::processEvents();
  QWidget* view = form.ScrollBox1->viewport();
  QImage shot = view->grab().toImage();
  const int scrolled = form.ScrollBox1->horizontalScrollBar()->value();
  // A scroll bar clamps its value to its range, so this makes sure the view really moved before
  // the pixel positions are trusted.
  ASSERT_EQ(scrolled, 30);
  for (QPoint p : {QPoint(20, 0), QPoint(200, 39), QPoint(120, 17)}) {
    TColor c = form.ImageBitmap().Canvas().Pixels(p.x(), p.y());
    // The first and last screen pixel of the 3 x 3 block that stands for one picture pixel. Smooth
    // scaling would blend the colours there with the neighbours'.
    for (QPoint corner : {QPoint(0, 0), QPoint(2, 2)}) {
      // mapTo takes the scroll position into account: pixel 20 begins at 60 in the scaled picture
      // and so 30 further left in the view.
      QPoint on = form.Image1->mapTo(view, form.Image1->BitmapOrigin() + p * 3 + corner);
      EXPECT_EQ(shot.pixelColor(on), QColor(GetRValue(c), GetGValue(c), GetBValue(c)))
          << p.x() << "," << p.y() << " corner " << corner.x();
    }
  }
}

TEST_F(Editor, CtrlWheelZoomsAroundTheMouseAndAPlainWheelScrolls) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(form.OpenFile(WritePicture("big.bmp", 1600, 1600)));
  form.ActualSize1->trigger();
  QApplication::processEvents();
  auto wheel = [&](int delta, Qt::KeyboardModifiers keys) {
    QPoint at(100, 80);
    QWheelEvent event(QPointF(at), QPointF(form.Image1->mapToGlobal(at)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, keys, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form.Image1, &event);
    QApplication::processEvents();
  };
  wheel(120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(form.Image1->Zoom(), 1.25);
  QScrollBar* h = form.ScrollBox1->horizontalScrollBar();
  // Picture point 100 lies at 125 when zoomed to 1.25; scrolling by 25 brings it back to 100,
  // where the mouse is.
  EXPECT_EQ(h->value(), 25) << "picture point 100 stays under the mouse at 100";
  wheel(-120, Qt::ControlModifier);
  // Two notches back from 1.25 pass through 1.0 and end at 0.75.
  wheel(-120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(form.Image1->Zoom(), 0.75);
  wheel(-120, Qt::NoModifier);
  EXPECT_DOUBLE_EQ(form.Image1->Zoom(), 0.75) << "without Ctrl the wheel does not zoom";
}

TEST_F(Editor, MagicWandClicksHitThePixelUnderTheMouseWhenZoomed) {
  TForm1 form;
  TBitmap picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(20, 20);
  picture.Canvas().Brush.Color = clWhite;
  picture.Canvas().FillRect(Rect(0, 0, 20, 20));
  picture.Canvas().Brush.Color = clBlack;
  picture.Canvas().FillRect(Rect(10, 10, 20, 20));
  picture.SaveToFile(FDir.File("quarters.bmp"));
  ASSERT_TRUE(form.OpenFile(FDir.File("quarters.bmp")));
  form.SetZoom(4);
  form.MagicWand1->trigger();
  // Control point (60, 60) is picture pixel (15, 15): the black quarter gets the outline.
  testing::SendMouse(form.Image1, QEvent::MouseButtonRelease,
                     form.Image1->BitmapOrigin() + QPoint(60, 60), Qt::LeftButton, Qt::NoButton);
  // Shows that the click did not select the white area, while the undo step checked next shows
  // that it did not miss the picture either.
  EXPECT_EQ(form.ImageBitmap().Canvas().Pixels(5, 5), clWhite) << "the white quarter is untouched";
  EXPECT_TRUE(form.History().CanUndo()) << "something was marked";
}

TEST_F(Editor, APictureLargerThanTheWindowScrolls) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(form.OpenFile(WritePicture("large.bmp", 1500, 1100)));
  form.ActualSize1->trigger();
  QApplication::processEvents();
  QScrollBar* h = form.ScrollBox1->horizontalScrollBar();
  QScrollBar* v = form.ScrollBox1->verticalScrollBar();
  EXPECT_TRUE(h->isVisible());
  EXPECT_TRUE(v->isVisible());
  form.grab().save(
      QString::fromStdString(testing::ScreenshotPath("main_window_large_picture.png")));
  h->setValue(h->maximum());
  v->setValue(v->maximum());
  QApplication::processEvents();
  // The bottom-right pixel of the picture is the bottom-right pixel of the view.
  QWidget* view = form.ScrollBox1->viewport();
  QImage shot = view->grab().toImage();
  // Neighbouring columns differ by 5 in one channel and neighbouring rows by 3 in another, so a
  // view that stops one pixel short shows a different colour.
  TColor last = form.ImageBitmap().Canvas().Pixels(1499, 1099);
  EXPECT_EQ(shot.pixelColor(view->width() - 1, view->height() - 1),
            QColor(GetRValue(last), GetGValue(last), GetBValue(last)));
}

TEST_F(Editor, RecentFilesAreOfferedAndRemembered) {
  const std::string a = WritePicture("a.bmp"), b = WritePicture("b.bmp");
  {
    TForm1 form;
    EXPECT_FALSE(form.Recent1->isEnabled()) << "nothing opened yet";
    form.OpenFile(a);
    form.OpenFile(b);
    form.OpenFile(a);
  }
  // Opening a, b and a again gives two entries with the newest first: a file opened twice moves up
  // instead of being listed twice. The form is destroyed by now, so the list is read from what was
  // stored.
  EXPECT_EQ(TForm1::RecentFiles(),
            QStringList({QString::fromStdString(a), QString::fromStdString(b)}));
  TForm1 form;
  ASSERT_TRUE(form.Recent1->isEnabled());
  QList<QAction*> items = form.Recent1->actions();
  ASSERT_GE(items.size(), 2);
  EXPECT_EQ(items[0]->text().toStdString(), "&1 a.bmp");
  EXPECT_EQ(items[1]->text().toStdString(), "&2 b.bmp");
  EXPECT_TRUE(items[1]->isVisible());
  EXPECT_FALSE(items[2]->isVisible()) << "two files, two entries";
  // Opening b moves it to the top, which puts a at index 1. The click after the removal therefore
  // uses index 1 and fetches the actions again.
  items[1]->trigger();
  EXPECT_EQ(form.FileName(), b);
  fs::remove(a);
  form.Recent1->actions()[1]->trigger();
  EXPECT_EQ(form.FileName(), b) << "a vanished file does not open";
  EXPECT_EQ(TForm1::RecentFiles(), QStringList({QString::fromStdString(b)}))
      << "and leaves the list";
  form.Recent1->actions().last()->trigger();  // Clear List
  EXPECT_TRUE(TForm1::RecentFiles().isEmpty());
  EXPECT_FALSE(form.Recent1->isEnabled());
}

TEST_F(Editor, DroppingAPictureOrNamingItOnTheCommandLineOpensIt) {
  TForm1 form;
  // The first argument is the program's own name, so with nothing after it there is no file to
  // open.
  form.OpenStartFile({"trellib_DEMO"});
  EXPECT_TRUE(form.ImageBitmap().Empty());
  form.OpenStartFile({"trellib_DEMO", QString::fromStdString(WritePicture("start.bmp", 7, 5))});
  EXPECT_EQ(form.ImageBitmap().Width(), 7);

  const std::string dropped = WritePicture("dropped.bmp", 9, 4);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  EXPECT_EQ(form.FileName(), dropped);
  EXPECT_EQ(form.ImageBitmap().Width(), 9);

  QMimeData text;
  text.setText("not a file");
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // Starts the event as not accepted, so that the check below sees the form's own decision and not
  // a flag left from construction.
  refused.setAccepted(false);
  QApplication::sendEvent(&form, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

class Keyboard : public Editor {
 protected:
  void Show(TForm1& form) {
    form.show();
    form.activateWindow();
    // Key shortcuts work in the active window, so sending keys earlier could miss them. A failed
    // ASSERT here leaves Show alone; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
};

TEST_F(Keyboard, ShortcutsReachTheirCommands) {
  TForm1 form;
  Show(form);
  FOpenAnswer = WritePicture("keys.bmp", 6, 6);
  QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(form.FileName(), FOpenAnswer);
  const std::vector<uint8_t> original = Pixels(form.ImageBitmap());
  form.Negative1->trigger();
  const std::vector<uint8_t> negative = Pixels(form.ImageBitmap());
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Pixels(form.ImageBitmap()), original) << "Ctrl+Z";
  QTest::keyClick(&form, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Pixels(form.ImageBitmap()), negative) << "Ctrl+Y";
  // Goes back to the original first, so that the second redo shortcut has a step to bring back.
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Pixels(form.ImageBitmap()), negative) << "Ctrl+Shift+Z";
  QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(form.Modified()) << "Ctrl+S";
  FSaveAnswer = FDir.File("copy.png");
  QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(form.FileName(), FSaveAnswer) << "Ctrl+Shift+S";
  QTest::keyClick(&form, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(form.Image1->Zoom(), 1.25) << "Ctrl++";
  QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(form.Image1->Zoom(), 1.0) << "Ctrl+0";
  // The picture was saved just before and zooming does not change it, so quitting has nothing to
  // ask and the window closes at once.
  QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form.isVisible()) << "Ctrl+Q";
}

TEST_F(Keyboard, AltLetterOpensTheMenu) {
  TForm1 form;
  Show(form);
  EXPECT_EQ(form.File1->title().toStdString(), "&File");
  QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
  QApplication::processEvents();
  EXPECT_TRUE(form.File1->isVisible()) << "Alt+F";
  // An open popup menu takes the keyboard and mouse, so it is closed before the rest of the test.
  form.File1->hide();
  // Every top-level menu and every item of a menu has a letter of its own.
  auto letters = [](QWidget* owner) {
    std::set<QChar> seen;
    for (QAction* a : owner->actions()) {
      if (a->isSeparator() || a->text().isEmpty()) continue;
      int mark = a->text().indexOf('&');
      EXPECT_GE(mark, 0) << a->text().toStdString();
      // EXPECT_GE does not stop the function, and without a mark the next line would take the
      // first letter of the text for a shortcut.
      if (mark < 0) continue;
      EXPECT_TRUE(seen.insert(a->text()[mark + 1].toLower()).second) << a->text().toStdString();
    }
  };
  letters(form.menuBar());
  for (QMenu* menu : {form.File1, form.Edit1, form.View1, form.Effects1, form.Crypt1})
    letters(menu);
}

// A photo whose camera stored it turned (EXIF orientation 6) opens upright; the pixels of
// an untagged JPEG stay as stored.
TEST_F(Editor, PhotosOpenUpright) {
  TBitmap picture;
  MakePicture(picture, 40, 24);
  const std::string plainName = FDir.File("plain.jpg");
  SaveBMPToAnyFile(picture, plainName, 0, 0);
  std::ifstream in(plainName, std::ios::binary);
  const std::vector<uint8_t> plain{std::istreambuf_iterator<char>(in), {}};
  // Inserts the orientation into the finished JPEG instead of encoding again, so both files carry
  // the same compressed picture.
  const std::vector<uint8_t> tagged =
      testing::WithSegment(plain, testing::ExifOrientationSegment(6, false));
  const std::string photoName = FDir.File("photo.jpg");
  std::ofstream(photoName, std::ios::binary)
      .write(reinterpret_cast<const char*>(tagged.data()),
             static_cast<std::streamsize>(tagged.size()));

  TBitmap expected;
  // The expected picture comes from the same JPEG and is then turned, so compression losses are
  // alike on both sides and the rows can be compared byte for byte. The picture made above would
  // not match.
  LoadAnyImageToBMP(expected, photoName, false, 0, 0);
  ApplyImgOrientation(expected, 6);
  TForm1 form;
  ASSERT_TRUE(form.OpenFile(photoName));
  // Turning 40 x 24 by a quarter gives 24 x 40. ASSERT is needed because the loop below reads 40
  // rows of 24 pixels and would run past a picture of another shape.
  ASSERT_EQ(form.ImageBitmap().Width(), 24);
  ASSERT_EQ(form.ImageBitmap().Height(), 40);
  for (int32_t y = 0; y < 40; ++y)
    ASSERT_EQ(std::memcmp(form.ImageBitmap().ScanLine(y), expected.ScanLine(y), 24 * 3), 0) << y;

  ASSERT_TRUE(form.OpenFile(plainName));
  EXPECT_EQ(form.ImageBitmap().Width(), 40);
}

}  // namespace
}  // namespace trel
