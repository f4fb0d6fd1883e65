// The picture-format registry and the dialog handlers.
#include <gtest/gtest.h>

#include <trel/platform/dialogs.h>
#include <trel/platform/picture.h>

namespace trel {
namespace {

// Removes what a test registered, so that the registry of the process stays as found.
class PictureRegistry : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early. Both names are removed whichever the test used,
  // so a name may already be gone by then.
  void TearDown() override {
    TPicture::UnregisterGraphicClass("TTestA");
    TPicture::UnregisterGraphicClass("TTestB");
  }
  // The registered class name is only a key: these formats are called TTestA and TTestB, yet their
  // factory makes a TBitmap.
  static TGraphicFactory Bitmaps() {
    return [] { return std::make_unique<TBitmap>(); };
  }
};

TEST_F(PictureRegistry, FindsByExtensionWithOrWithoutDotInAnyCase) {
  TPicture::RegisterFileFormat("QQA", "Test A", "TTestA", Bitmaps());
  TPicture::RegisterFileFormat(".qqb", "Test B", "TTestB", Bitmaps());
  for (const char* ext : {"qqa", "QQA", ".qqa", ".QqA"}) {
    const TFileFormat* format = TPicture::FindFormat(ext);
    ASSERT_NE(format, nullptr) << ext;
    // The extension is stored in lower case without its dot, however it was registered or asked
    // for.
    EXPECT_EQ(format->Extension, "qqa");
    EXPECT_EQ(format->ClassName, "TTestA");
    EXPECT_EQ(format->Create()->ClassName(), "TBitmap");
  }
  ASSERT_NE(TPicture::FindFormat("QQB"), nullptr);
  EXPECT_EQ(TPicture::FindFormat("QQB")->Description, "Test B");
  // The match is on the whole extension after at most one leading dot, so a prefix, a longer name
  // and a second dot all find nothing.
  for (const char* ext : {"", ".", "qq", "qqab", "..qqa"})
    EXPECT_EQ(TPicture::FindFormat(ext), nullptr) << ext;
}

TEST_F(PictureRegistry, LaterRegistrationReplacesAndUnregisterRemoves) {
  TPicture::RegisterFileFormat("qqa", "First", "TTestA", Bitmaps());
  // Counted with the first registration in place, so replacing it must keep this number and
  // removing the replacement must give one less.
  size_t count = TPicture::Formats().size();
  TPicture::RegisterFileFormat("QQA", "Second", "TTestB", Bitmaps());
  EXPECT_EQ(TPicture::Formats().size(), count);
  EXPECT_EQ(TPicture::FindFormat("qqa")->Description, "Second");
  // The replaced TTestA entry doesn't come back when its successor goes.
  TPicture::UnregisterGraphicClass("TTestB");
  EXPECT_EQ(TPicture::FindFormat("qqa"), nullptr);
  EXPECT_EQ(TPicture::Formats().size(), count - 1);
}

TEST_F(PictureRegistry, GraphicFilterListsAllThenEach) {
  // This must be a copy: unregistering changes the registry, and the entries are needed again at
  // the end.
  std::vector<TFileFormat> saved = TPicture::Formats();
  for (const TFileFormat& f : saved) TPicture::UnregisterGraphicClass(f.ClassName);
  EXPECT_EQ(TPicture::GraphicFilter(), "");
  TPicture::RegisterFileFormat("qqa", "Test A", "TTestA", Bitmaps());
  TPicture::RegisterFileFormat("qqb", "Test B", "TTestB", Bitmaps());
  // The filter is a chain of description|pattern pairs. The first pair joins the patterns with
  // semicolons, and the formats follow in order of registration.
  EXPECT_EQ(TPicture::GraphicFilter(),
            "All (*.qqa;*.qqb)|*.qqa;*.qqb|Test A (*.qqa)|*.qqa|Test B (*.qqb)|*.qqb");
  // The checks above are EXPECTs, so a failure still reaches this loop and the process gets its
  // formats back.
  for (const TFileFormat& f : saved)
    TPicture::RegisterFileFormat(f.Extension, f.Description, f.ClassName, f.Create);
}

TEST(Dialogs, DefaultAnswersAreTheCautiousOnes) {
  // With no handler installed the answer depends on the buttons offered: No or Cancel wins over an
  // accepting button, OK is given when it stands alone, and a lone Yes gives mrNone, not mrYes.
  struct Case {
    TMsgDlgButtons buttons;
    int32_t answer;
  } cases[] = {
      {{mbYes, mbNo, mbAll}, mrNo},
      {{mbOK, mbCancel}, mrCancel},
      {{mbOK}, mrOk},
      {{mbYes}, mrNone},
      {{}, mrNone},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageDlg("Delete x ?", mtConfirmation, c.buttons, 0), c.answer);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Confirmation: Delete x ?\n");
  }
  EXPECT_EQ(InputBox("Enter Value", "Encryption Value", "0"), "0");
}

TEST(Dialogs, HandlersAreReplacedAndRestored) {
  std::vector<std::string> asked;
  // The handler holds a reference to the local list, so it must be taken out again before the test
  // returns.
  TMessageDlgHandler scripted = [&](const std::string& message, TMsgDlgType type,
                                    TMsgDlgButtons buttons, int32_t help) {
    asked.push_back(message);
    EXPECT_EQ(help, 0);
    // ShowMessage arrives as an mtCustom message with a single OK button. Other questions get Yes,
    // which differs from the No given without a handler.
    return type == mtCustom && buttons == TMsgDlgButtons{mbOK} ? mrOk : mrYes;
  };
  // The setter returns the handler it replaces, and an empty one tests false.
  EXPECT_FALSE(SetMessageDlgHandler(scripted)) << "the default is no handler";
  EXPECT_EQ(MessageDlg("Overwrite?", mtWarning, {mbYes, mbNo}, 0), mrYes);
  ShowMessage("Done");
  EXPECT_EQ(asked, (std::vector<std::string>{"Overwrite?", "Done"}));
  EXPECT_TRUE(SetMessageDlgHandler(nullptr)) << "the replaced handler comes back";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageDlg("Overwrite?", mtWarning, {mbYes, mbNo}, 0), mrNo);
  ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(SetInputBoxHandler([](const std::string& caption, const std::string& prompt,
                                     const std::string&) { return caption + "/" + prompt; }));
  EXPECT_EQ(InputBox("Enter Value", "Encryption Value", "0"), "Enter Value/Encryption Value");
  EXPECT_TRUE(SetInputBoxHandler({}));
  EXPECT_EQ(InputBox("c", "p", "default"), "default");
}

// A cancelled question must be told from an answer equal to the default, so that "Cancel"
// never goes on as if the default had been chosen.
TEST(Dialogs, InputQueryTellsCancelFromAnAnswer) {
  std::string value = "90";
  // InputBox would return the default here; InputQuery returns false and leaves the value as it
  // was.
  EXPECT_FALSE(InputQuery("Quality", "1..100", value)) << "nobody to ask: cancelled";
  EXPECT_EQ(value, "90");

  SetInputBoxHandler(
      [](const std::string&, const std::string&, const std::string&) { return std::string("75"); });
  EXPECT_TRUE(InputQuery("Quality", "1..100", value)) << "an input box always answers";
  EXPECT_EQ(value, "75");

  // The input box handler is still installed, and it would answer true. The false result below
  // therefore shows which handler was asked.
  SetInputQueryHandler([](const std::string&, const std::string&, std::string& v) {
    v = "unused";
    return false;
  });
  // The previous answer left 75 in the variable.
  value = "90";
  EXPECT_FALSE(InputQuery("Quality", "1..100", value)) << "the query handler comes first";
  // Handlers last for the whole process, so both are removed for the tests that follow; true
  // confirms that each was still installed.
  EXPECT_TRUE(SetInputQueryHandler({}));
  EXPECT_TRUE(SetInputBoxHandler({}));
}

}  // namespace
}  // namespace trel
