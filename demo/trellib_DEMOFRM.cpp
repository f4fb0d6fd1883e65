#include "demo/trellib_DEMOFRM.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "demo/trel_ColorCtrl.h"
#include "demo/trel_EffectCtrl.h"
#include "demo/trel_FilterCtrl.h"
#include "demo/trel_RotateCtrl.h"
#include "demo/trel_SolCtrl.h"
#include "demo/trel_resizectrl.h"

#include <trel/core/trel_alpha.h>
#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include <trel/effects/trel_masks.h>
#include <trel/formats/trel_files.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/qt/services.h>
#include <trel/platform/sysutils.h>

namespace trel {

// main sets this once the window is constructed and clears it after the event loop, before the
// window is destroyed; during the constructor it is still null.
TForm1* Form1 = nullptr;

namespace {

// "PNG images (*.png)|*.png|JPEG images (*.jpg;*.jpeg)|*.jpg;*.jpeg|..." for the
// formats of the library's table that canUse accepts, in the order of the table.
template <typename Accept>
std::string FormatFilter(Accept canUse, std::string& allMasks) {
  std::string filter;
  for (const TImageFormat& format : ImageFormats()) {
    if (!canUse(format)) continue;
    std::string masks;
    for (const std::string& ext : format.Extensions) masks += (masks.empty() ? "*" : ";*") + ext;
    allMasks += (allMasks.empty() ? "" : ";") + masks;
    filter += (filter.empty() ? "" : "|") + format.Description + " (" + masks + ")|" + masks;
  }
  return filter;
}

// Every format the library reads, first all of them at once.
std::string PictureFilter() {
  std::string all;
  const std::string each = FormatFilter([](const TImageFormat& f) { return f.CanRead(); }, all);
  return "All pictures (" + all + ")|" + all + "|" + each;
}

constexpr const char* kProgramName = "trellib_DEMO";

// The formats the library writes.
std::string SaveFilter() {
  std::string all;
  return FormatFilter([](const TImageFormat& f) { return f.CanWrite(); }, all);
}

// ".png, .jpg, .jpeg, ... and .tga": the extensions the library writes.
std::string WritableExtensionsText() {
  std::vector<std::string> all;
  for (const TImageFormat& format : ImageFormats())
    if (format.CanWrite())
      all.insert(all.end(), format.Extensions.begin(), format.Extensions.end());
  std::string text;
  for (size_t i = 0; i < all.size(); ++i)
    text += (i == 0 ? "" : i + 1 == all.size() ? " and " : ", ") + all[i];
  return text;
}

bool IsWritableName(const std::string& fileName) {
  const TImageFormat* format = FindImageFormat(fileName);
  return format && format->CanWrite();
}

constexpr int kMaxRecentFiles = 8;
constexpr double kMinZoom = 1.0 / 32;
constexpr double kMaxZoom = 32;
// Zoom In and Zoom Out go through these percentages; Fit to Window may stop between them.
constexpr double kZoomSteps[] = {5,   10,   15,   20,   25,  33.3333333333, 50,  66.6666666667,
                                 75,  100,  125,  150,  200, 300,           400, 600,
                                 800, 1200, 1600, 2400, 3200};

// The next zoom step above (up) or below the zoom, by more than rounding.
double NextZoomStep(double zoom, bool up) {
  const double percent = zoom * 100;
  if (up) {
    for (double step : kZoomSteps)
      if (step > percent * 1.001) return step / 100;
    return kMaxZoom;
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < percent / 1.001) return *it / 100;
  return kMinZoom;
}

QString PixelFormatText(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return "1-bit";
    case pf4bit:
      return "4-bit";
    case pf8bit:
      return "8-bit";
    case pf15bit:
      return "15-bit";
    case pf16bit:
      return "16-bit";
    case pf32bit:
      return "32-bit";
    default:
      return "24-bit";
  }
}

QString FileSizeText(int64_t bytes) {
  if (bytes < 1024) return QString("%1 bytes").arg(bytes);
  if (bytes < 1024 * 1024) return QString("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
  return QString("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

// A menu caption without its mnemonic marks: the name of the command for undo steps.
std::string CommandName(const QAction* item) {
  return item->text().remove('&').toStdString();
}

// Saving a JPEG asks for its quality first.
bool IsJPEGName(const std::string& fileName) {
  const TImageFormat* format = FindImageFormat(fileName);
  return format && format->Name == "JPEG";
}

// The settings of the program, apart from those of the user's other programs.
QSettings ProgramSettings() {
  // QSettings cannot be copied; returning the temporary directly constructs it in the caller. Each
  // call opens the settings anew, and a temporary writes its changes back when it is destroyed.
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "trel", kProgramName);
}

void ShowError(const std::string& message) {
  MessageDlg(message, mtError, {mbOK}, 0);
}

// Why a file that raised no error still gave no picture (the loader reports files it
// cannot open or read).
std::string WhyNothingLoaded(const std::string& fileName) {
  QFileInfo file(QString::fromStdString(fileName));
  if (!file.exists()) return "the file does not exist.";
  if (file.isDir()) return "it is a folder, not a file.";
  return "the file holds no picture.";
}

// A progress panel over form that says what is being done while a helper thread works:
// reading or writing a large picture takes seconds, and the codecs report no steps, so
// the bar only shows that the program is busy; it appears when the work lasts.
class TBusyPanel {
 public:
  TBusyPanel(QWidget* form, const std::string& caption) {
    // 200 wide, wider for a long file name, within the window.
    const int captionWidth =
        form->fontMetrics().horizontalAdvance(QString::fromStdString(caption)) + 24;
    CreateXPanel(form, std::min(std::max(200, captionWidth), std::max(form->width() - 8, 1)),
                 std::min(XPanelHeight(form), std::max(form->height() - 8, 1)));
    if (XPanel) {
      XPanel->SetCaption(caption);
      XPanel->hide();
      QTimer::singleShot(250, XPanel, [] {
        if (XPanel) XPanel->show();
      });
    }
    if (XProgressBar) XProgressBar->setRange(0, 0);
  }
  ~TBusyPanel() { ReleaseXPanel(); }
  TBusyPanel(const TBusyPanel&) = delete;
  TBusyPanel& operator=(const TBusyPanel&) = delete;

 private:
  THourGlass FCursor;
};

// Saving cannot stop half-way (the library replaces the file only once it is whole), so
// its panel has no Cancel button and user input waits until the work is over. The work
// touches no widget and no bitmap that is shown; its error is raised here.
template <typename F>
void RunShowingProgress(QWidget* form, const std::string& caption, F work) {
  TBusyPanel panel(form, caption);
  if (XCancelButton) XCancelButton->hide();
  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

// A picture read on a helper thread, shared by the thread and the window: a load the user
// cancelled runs to its end in the background and its picture is thrown away.
struct TLoadJob {
  TBitmap Picture;
  std::exception_ptr Failure;
  QPointer<QEventLoop> Waiting;  // touched on the window's thread only
};

// The loads the user abandoned; the program waits for them before it ends, since a
// reader still running then would meet the library's state torn down.
std::vector<std::thread>& AbandonedLoads() {
  static std::vector<std::thread> loads;
  return loads;
}

// Reads fileName on a helper thread under a panel whose Cancel button (or Escape) gives
// up waiting for it; null when the user cancelled.
std::shared_ptr<TLoadJob> LoadShowingProgress(QWidget* form, const std::string& fileName) {
  auto job = std::make_shared<TLoadJob>();
  TBusyPanel panel(form, "Opening " + ExtractFileName(fileName) + "...");
  QEventLoop loop;
  job->Waiting = &loop;
  std::thread worker([job, fileName] {
    try {
      // The demo shows and saves transparency; the switch belongs to the loading thread.
      LoadAlphaChannel = true;
      LoadAnyImageToBMP(job->Picture, fileName, false, 0, 0);
      // Photos are shown upright, as their camera meant them.
      ApplyImgOrientation(job->Picture, GetProcessedOrientation());
    } catch (...) {
      job->Failure = std::current_exception();
    }
    QMetaObject::invokeMethod(qApp, [job] {
      if (job->Waiting) job->Waiting->quit();
    });
  });
  // The Cancel button and Escape only raise a flag; the wait looks at it often.
  QTimer cancelWatch;
  QObject::connect(&cancelWatch, &QTimer::timeout, &loop, [&loop] {
    if (XCancelRequested()) loop.quit();
  });
  cancelWatch.start(20);
  loop.exec();
  job->Waiting = nullptr;
  if (XCancelRequested()) {
    AbandonedLoads().push_back(std::move(worker));
    return nullptr;
  }
  worker.join();
  return job;
}

// The picture read from fileName, or what went wrong; neither when the user cancelled.
std::string LoadAside(QWidget* form, TBitmap& picture, const std::string& fileName,
                      bool& cancelled) {
  cancelled = false;
  std::shared_ptr<TLoadJob> job;
  try {
    job = LoadShowingProgress(form, fileName);
  } catch (const std::exception& error) {
    return error.what();
  }
  if (!job) {
    cancelled = true;
    return {};
  }
  if (job->Failure) {
    try {
      std::rethrow_exception(job->Failure);
    } catch (const std::exception& error) {
      return error.what();
    }
  }
  picture.TakeOver(job->Picture);
  return picture.Empty() ? WhyNothingLoaded(fileName) : std::string();
}

}  // namespace

bool TOpenPictureDialog::Execute(QWidget* parent) {
  // An empty result means no choice was made; FileName then keeps its previous value.
  std::string chosen = ExecuteOpenDialog(parent, Title, InitialDir, Filter);
  if (chosen.empty()) return false;
  FileName = chosen;
  return true;
}

void ShowException(const std::exception& error) {
  MessageDlg(error.what(), mtError, {mbOK}, 0);
}

// Shrinks and moves a window so that it lies within the free area of its screen. resize counts the
// client area, so frame is added before the comparison and taken off again. On a free area of 1024
// x 600 at the origin, an outer size of 707 x 627 becomes 707 x 600, the client area 699 x 573,
// and the position (314, 99) becomes (314, 0).
void FitOnScreen(QWidget& window, QSize frame) {
  // screenAt gives null for a position outside all screens; the primary screen then serves, and
  // with no screen the window stays as it is.
  QScreen* screen = QGuiApplication::screenAt(window.pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  const QSize outer = (window.size() + frame).boundedTo(free.size());
  window.resize(outer - frame);
  // QRect::right() is the last column inside, hence the + 1. The size was bounded to the free area
  // above, so the upper limit is never below the lower one, which std::clamp requires.
  const int x = std::clamp(window.x(), free.left(), free.right() + 1 - outer.width());
  const int y = std::clamp(window.y(), free.top(), free.bottom() + 1 - outer.height());
  window.move(x, y);
}

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent),
      Image1(new TImage),
      ScrollBox1(new QScrollArea(this)),
      StatusLabel1(new QLabel(this)),
      PixelLabel1(new QLabel(this)) {
  setObjectName("Form1");
  Image1->setObjectName("Image1");
  Image1->SetAutoSize(true);
  // A picture smaller than the window sits in its middle.
  Image1->SetCenter(true);
  Image1->setMouseTracking(true);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  // The image fills the window; a larger picture makes it grow and the box scroll.
  ScrollBox1->setWidgetResizable(true);
  ScrollBox1->setWidget(Image1);
  setCentralWidget(ScrollBox1);
  Image1->installEventFilter(this);
  ScrollBox1->viewport()->installEventFilter(this);
  // The keys that scroll reach the picture's box from the start.
  ScrollBox1->setFocusPolicy(Qt::StrongFocus);
  ScrollBox1->installEventFilter(this);
  StatusLabel1->setObjectName("StatusLabel1");
  PixelLabel1->setObjectName("PixelLabel1");
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(StatusLabel1, 1);
  statusBar()->addPermanentWidget(PixelLabel1);
  setAcceptDrops(true);
  // The events count from the picture's top-left pixel, wherever it is centred.
  Image1->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    // A click while a picture is read waits for it, as the commands do.
    if (XProcessing) return;
    const QPoint origin = Image1->BitmapOrigin();
    Guarded([&] { Image1MouseUp(s, b, sh, x - origin.x(), y - origin.y()); });
  };
  OpenPictureDialog1 = {"Opening Work File", ".", PictureFilter(), ""};
  BuildMenu();
  FormCreate();
  // The outer size 707 x 627 less the window frame (8 x 27), as for the dialogs.
  const QSize frame(8, 27);
  move(314, 99);
  resize(QSize(707, 627) - frame);
  FitOnScreen(*this, frame);
  ScrollBox1->setFocus();
  ImageChanged();
}

TForm1::~TForm1() {
  FormDestroy();
  for (std::thread& load : AbandonedLoads()) load.join();
  AbandonedLoads().clear();
}

void TForm1::FormCreate() {
  FWorkBitmap = std::make_unique<TBitmap>();
}
void TForm1::FormDestroy() {
  FWorkBitmap.reset();
}

QAction* TForm1::AddItem(QMenu* menu, const char* name, const char* caption,
                         std::function<void()> handler, const QList<QKeySequence>& keys) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  item->setShortcuts(keys);
  // While long work runs, its window takes no further commands.
  connect(item, &QAction::triggered, this, [handler] {
    if (!XProcessing) Guarded(handler);
  });
  return item;
}

QAction* TForm1::AddMiscItem(const char* name, const char* caption, int32_t tag,
                             const QKeySequence& key) {
  QAction* item = AddItem(Effects1, name, caption, [this, tag] { MiscClick(tag); }, {key});
  item->setProperty("tag", tag);
  return item;
}

// The order sets the order in the menu bar. Each builder creates its menu before adding to it, and
// BuildRecentMenu relies on File1.
void TForm1::BuildMenu() {
  menuBar()->setObjectName("MainMenu1");
  BuildFileMenu();
  BuildEditAndViewMenus();
  BuildEffectsMenu();
}

void TForm1::BuildFileMenu() {
  File1 = menuBar()->addMenu("&File");
  File1->setObjectName("File1");
  Open1 = AddItem(File1, "Open1", "&Open", [this] { OpenClick(); }, {QKeySequence::Open});
  BuildRecentMenu();
  File1->addSeparator();
  Save1 = AddItem(File1, "Save1", "&Save", [this] { Save(); }, {QKeySequence::Save});
  SaveAs1 = AddItem(File1, "SaveAs1", "Save &As...", [this] { SaveAs(); },
                    {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
  File1->addSeparator();
  Exit1 =
      AddItem(File1, "Exit1", "E&xit", [this] { close(); }, {QKeySequence(Qt::CTRL | Qt::Key_Q)});
}

void TForm1::BuildEditAndViewMenus() {
  Edit1 = menuBar()->addMenu("&Edit");
  Edit1->setObjectName("Edit1");
  Undo1 = AddItem(Edit1, "Undo1", "&Undo", [this] { UndoClick(); },
                  {QKeySequence(Qt::CTRL | Qt::Key_Z)});
  Redo1 =
      AddItem(Edit1, "Redo1", "&Redo", [this] { RedoClick(); },
              {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  View1 = menuBar()->addMenu("&View");
  View1->setObjectName("View1");
  ZoomIn1 =
      AddItem(View1, "ZoomIn1", "Zoom &In", [this] { ZoomIn(); },
              {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  ZoomOut1 = AddItem(View1, "ZoomOut1", "Zoom &Out", [this] { ZoomOut(); },
                     {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
  ActualSize1 = AddItem(View1, "ActualSize1", "&Actual Size (100 %)", [this] { SetZoom(1.0); },
                        {QKeySequence(Qt::CTRL | Qt::Key_0)});
  FitToWindow1 = AddItem(View1, "FitToWindow1", "&Fit to Window", [this] { FitToWindow(); },
                         {QKeySequence(Qt::CTRL | Qt::Key_F)});
}

void TForm1::BuildEffectsMenu() {
  Effects1 = menuBar()->addMenu("Effe&cts");
  Effects1->setObjectName("Effects1");
  auto key = [](QKeyCombination code) { return QList<QKeySequence>{QKeySequence(code)}; };
  Filters1 = AddItem(
      Effects1, "Filters1", "&Filters", [this] { EffectsClick(); }, key(Qt::CTRL | Qt::Key_1));
  Colors1 = AddItem(
      Effects1, "Colors1", "&Colors", [this] { Colors1Click(); }, key(Qt::CTRL | Qt::Key_2));
  Resample1 = AddItem(
      Effects1, "Resample1", "&Resample", [this] { Resample1Click(); }, key(Qt::CTRL | Qt::Key_3));
  Rotate1 = AddItem(
      Effects1, "Rotate1", "R&otate", [this] { Rotate1Click(); }, key(Qt::CTRL | Qt::Key_4));
  Deformations1 = AddItem(
      Effects1, "Deformations1", "&Deformations", [this] { Deformations1Click(); },
      key(Qt::CTRL | Qt::Key_5));
  Solarize1 = AddItem(
      Effects1, "Solarize1", "&Solarize", [this] { Solarize1Click(); }, key(Qt::CTRL | Qt::Key_6));
  Negative1 = AddMiscItem("Negative1", "&Negative", 3, QKeySequence(Qt::CTRL | Qt::Key_I));
  Flip1 = AddMiscItem("Flip1", "F&lip", 1, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
  Flip121 = AddMiscItem("Flip121", "Flip &1/2", 5,
                        QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V));
  Miror1 = AddMiscItem("Miror1", "&Mirror", 2, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H));
  Mirror121 = AddMiscItem("Mirror121", "M&irror 1/2", 6,
                          QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_H));
  Oldlook1 = AddMiscItem("Oldlook1", "Old loo&k", 7, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
  Grayscale1 = AddMiscItem("Grayscale1", "&Grayscale", 4, QKeySequence(Qt::CTRL | Qt::Key_G));
  Crypt1 = Effects1->addMenu("Cr&ypt");
  Crypt1->setObjectName("Crypt1");
  Encrypt1 = AddItem(Crypt1, "Encrypt1", "&Encrypt", [this] { Encrypt1Click(); });
  Decrypt1 = AddItem(Crypt1, "Decrypt1", "&Decrypt", [this] { Decrypt1Click(); });
  Decrypt1->setEnabled(false);
  MagicWand1 = AddItem(
      Effects1, "MagicWand1", "Magic &Wand", [this] { MagicWand1Click(); },
      key(Qt::CTRL | Qt::Key_W));
  MagicWand1->setCheckable(true);
  WandTolerance1 = AddItem(Effects1, "WandTolerance1", "Magic Wand &Tolerance...",
                           [this] { WandTolerance1Click(); });
}

void TForm1::OpenClick() {
  if (!OpenPictureDialog1.Execute(this)) return;
  OpenFile(OpenPictureDialog1.FileName);
}

bool TForm1::OpenFile(const std::string& fileName) {
  if (!MaybeSave()) return false;
  // The picture loads aside, so that a file that fails half-way leaves the image alone.
  TBitmap picture;
  bool cancelled = false;
  const std::string failure = LoadAside(this, picture, fileName, cancelled);
  if (cancelled) {
    ShowNote("Opening " + QString::fromStdString(ExtractFileName(fileName)) +
             " cancelled: the picture is as it was.");
    return false;
  }
  if (!failure.empty()) {
    if (!QFileInfo::exists(QString::fromStdString(fileName))) ForgetRecentFile(fileName);
    ShowError("Cannot open \"" + fileName + "\": " + failure);
    return false;
  }
  ImageBitmap().TakeOver(picture);
  FHistory.Clear();
  FFileName = fileName;
  FFileBytes = QFileInfo(QString::fromStdString(fileName)).size();
  FRevision = FSavedRevision = ++FLastRevision;
  AddRecentFile(fileName);
  ShowWhole();
  return true;
}

// arguments[0] is the program itself, so a file name needs at least two entries; further ones are
// ignored.
void TForm1::OpenStartFile(const QStringList& arguments) {
  if (arguments.size() > 1) OpenFile(arguments[1].toStdString());
}

// True means that the caller may discard the picture. Yes passes on the result of Save, so a
// cancelled file dialog or a failed write also stops the opening or closing; No gives up the
// changes.
bool TForm1::MaybeSave() {
  if (!Modified()) return true;
  const std::string name = FFileName.empty() ? "Untitled" : ExtractFileName(FFileName);
  switch (MessageDlg("Save the changes to \"" + name + "\"?", mtConfirmation,
                     {mbYes, mbNo, mbCancel}, 0)) {
    case mrYes:
      return Save();
    case mrNo:
      return true;
    default:
      return false;
  }
}

bool TForm1::Save() {
  if (FFileName.empty() || !IsWritableName(FFileName)) return SaveAs();
  return SaveTo(FFileName);
}

bool TForm1::SaveAs() {
  if (ImageBitmap().Empty()) return false;
  std::string suggested = FFileName.empty() ? "." : FFileName;
  std::string chosen = ExecuteSaveDialog(this, "Save Picture As", suggested, SaveFilter());
  if (chosen.empty()) return false;
  if (ExtractFileExt(chosen).empty()) chosen += ".png";
  if (!IsWritableName(chosen)) {
    ShowError("Cannot save \"" + chosen + "\": the program writes " + WritableExtensionsText() +
              " files; choose a name with one of these extensions.");
    return false;
  }
  return SaveTo(chosen);
}

// A quality outside the range is said and asked for again, until the user gives one or
// cancels.
bool TForm1::AskJPEGQuality() {
  std::string answer = std::to_string(FJPEGQuality);
  for (;;) {
    if (!InputQuery("JPEG Quality", "Quality from 1 (smallest file) to 100 (best)", answer))
      return false;  // cancelled: nothing is saved
    int32_t quality = 0;
    if (TryStrToInt(Trim(answer), quality) && quality >= 1 && quality <= 100) {
      FJPEGQuality = quality;
      return true;
    }
    ShowError("The JPEG quality must be a whole number from 1 to 100, not \"" + answer + "\".");
    answer = std::to_string(FJPEGQuality);  // asked again from the last good value
  }
}

bool TForm1::SaveTo(const std::string& fileName) {
  if (IsJPEGName(fileName) && !AskJPEGQuality()) return false;
  try {
    // The helper thread writes a copy: the image on screen is repainted meanwhile.
    TBitmap picture;
    picture.Assign(ImageBitmap());
    RunShowingProgress(this, "Saving " + ExtractFileName(fileName) + "...", [&] {
      // The JPEG settings are the saving thread's own.
      defJPEGQualityRange = static_cast<TJPEGQualityRange>(FJPEGQuality);
      SaveBMPToAnyFile(picture, fileName, 0, 0);
    });
  } catch (const std::exception& error) {
    ShowError("Cannot save \"" + fileName + "\": " + error.what());
    return false;
  }
  FFileName = fileName;
  FFileBytes = QFileInfo(QString::fromStdString(fileName)).size();
  FSavedRevision = FRevision;
  AddRecentFile(fileName);
  ImageChanged();
  return true;
}

QStringList TForm1::RecentFiles() {
  return ProgramSettings().value("RecentFiles").toStringList();
}

void TForm1::AddRecentFile(const std::string& fileName) {
  // The absolute path gives one file one entry, however it was named. Removing it before
  // prepending moves a known file to the front instead of listing it twice.
  const QString path = QFileInfo(QString::fromStdString(fileName)).absoluteFilePath();
  QStringList files = RecentFiles();
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kMaxRecentFiles) files.removeLast();
  ProgramSettings().setValue("RecentFiles", files);
  UpdateRecentMenu();
}

void TForm1::ForgetRecentFile(const std::string& fileName) {
  QStringList files = RecentFiles();
  // Entries are stored as absolute paths, so the name must be converted the same way to match.
  files.removeAll(QFileInfo(QString::fromStdString(fileName)).absoluteFilePath());
  ProgramSettings().setValue("RecentFiles", files);
  UpdateRecentMenu();
}

// A fixed set of entries, shown or hidden: an entry may not be deleted while its own
// trigger runs, and opening a file changes the list.
void TForm1::BuildRecentMenu() {
  Recent1 = File1->addMenu("Open &Recent");
  Recent1->setObjectName("Recent1");
  Recent1->setToolTipsVisible(true);
  for (int i = 0; i < kMaxRecentFiles; ++i) {
    QAction* item = Recent1->addAction(QString());
    connect(item, &QAction::triggered, this, [this, item] {
      if (!XProcessing) OpenFile(item->data().toString().toStdString());
    });
  }
  Recent1->addSeparator();
  QAction* clear = Recent1->addAction("&Clear List");
  connect(clear, &QAction::triggered, this, [this] {
    ProgramSettings().remove("RecentFiles");
    UpdateRecentMenu();
  });
  UpdateRecentMenu();
}

// Names that two entries share are told apart by their folders.
void TForm1::UpdateRecentMenu() {
  const QStringList files = RecentFiles();
  const QList<QAction*> items = Recent1->actions();
  QStringList names;
  for (const QString& file : files) names << QFileInfo(file).fileName();
  for (int i = 0; i < kMaxRecentFiles; ++i) {
    QAction* item = items[i];
    item->setVisible(i < files.size());
    if (i >= files.size()) continue;
    QString name = names[i];
    if (names.count(names[i]) > 1) name += QString(" \u2014 ") + QFileInfo(files[i]).absolutePath();
    item->setText(QString("&%1 %2").arg(i + 1).arg(name.replace('&', "&&")));
    item->setToolTip(files[i]);
    item->setData(files[i]);
  }
  Recent1->setEnabled(!files.isEmpty());
}

// The command runs under a progress panel that shows itself when the work lasts; Cancel
// or Escape stops it between two reports and puts the picture back as it was.
template <typename F>
void TForm1::ChangeImage(const std::string& name, F command) {
  auto before = std::make_unique<TBitmap>();
  before->Assign(ImageBitmap());
  try {
    TProgressScope progress(this, name + "...");
    ShowProgressWhenSlow();
    command();
  } catch (const EOperationCancelled&) {
    ImageBitmap().TakeOver(*before);
    ImageChanged();
    ShowNote(QString::fromStdString(name) + " cancelled: the picture is as it was.");
    return;
  } catch (...) {
    KeepForUndo(std::move(before), name);
    throw;
  }
  KeepForUndo(std::move(before), name);
}

void TForm1::KeepForUndo(std::unique_ptr<TBitmap> before, const std::string& name) {
  if (!SamePicture(*before, ImageBitmap())) {
    const size_t dropped = FHistory.Record(std::move(before), FRevision, name);
    FRevision = ++FLastRevision;
    if (dropped > 0)
      ShowNote(
          QString("The oldest %1 undo step(s) were dropped to keep within memory.").arg(dropped));
  }
  ImageChanged();
}

void TForm1::ShowNote(const QString& note) {
  statusBar()->showMessage(note, 8000);
}

void TForm1::ShowProgressWhenSlow() {
  if (!XPanel) return;
  XPanel->hide();
  QTimer::singleShot(300, XPanel, [] {
    if (XPanel) XPanel->show();
  });
}

void TForm1::UndoClick() {
  if (FHistory.Undo(ImageBitmap(), FRevision)) ImageChanged();
}

void TForm1::RedoClick() {
  if (FHistory.Redo(ImageBitmap(), FRevision)) ImageChanged();
}

void TForm1::ImageChanged() {
  const bool hasImage = !ImageBitmap().Empty();
  Effects1->setEnabled(hasImage);
  for (QAction* item : {Save1, SaveAs1, ZoomIn1, ZoomOut1, ActualSize1, FitToWindow1})
    item->setEnabled(hasImage);
  Undo1->setEnabled(FHistory.CanUndo());
  Redo1->setEnabled(FHistory.CanRedo());
  Undo1->setText(FHistory.CanUndo()
                     ? "&Undo " + QString::fromStdString(FHistory.UndoName()).trimmed()
                     : QString("&Undo"));
  Redo1->setText(FHistory.CanRedo()
                     ? "&Redo " + QString::fromStdString(FHistory.RedoName()).trimmed()
                     : QString("&Redo"));
  UpdateTitle();
  StatusLabel1->setText(hasImage ? PictureText()
                                 : QString("Open a picture with File > Open (Ctrl+O)"));
  if (!hasImage) PixelLabel1->clear();
  Image1->Repaint();
}

// "640 × 480 pixels, 24-bit, 1.2 MB, 100 %": the file's size while it holds the picture.
QString TForm1::PictureText() const {
  TBitmap& picture = Image1->Bitmap();
  QString text = QString("%1 × %2 pixels, %3")
                     .arg(picture.Width())
                     .arg(picture.Height())
                     .arg(PixelFormatText(picture.PixelFormat()));
  if (FFileBytes >= 0 && !Modified()) text += ", " + FileSizeText(FFileBytes);
  return text + QString(", %1 %").arg(std::lround(Image1->Zoom() * 100));
}

// "x 12, y 34: R 255 G 128 B 0" for the pixel under the pointer; nothing beside the picture.
void TForm1::ShowPixelAt(QPoint controlPoint) {
  const QPoint origin = Image1->BitmapOrigin();
  const double zoom = Image1->Zoom();
  const int x = static_cast<int>(std::floor((controlPoint.x() - origin.x()) / zoom));
  const int y = static_cast<int>(std::floor((controlPoint.y() - origin.y()) / zoom));
  if (x < 0 || y < 0 || x >= ImageBitmap().Width() || y >= ImageBitmap().Height()) {
    PixelLabel1->clear();
    return;
  }
  const TColor color = ImageBitmap().GetPixelColor(x, y);
  PixelLabel1->setText(QString("x %1, y %2: R %3 G %4 B %5")
                           .arg(x)
                           .arg(y)
                           .arg(GetRValue(color))
                           .arg(GetGValue(color))
                           .arg(GetBValue(color)));
}

void TForm1::UpdateTitle() {
  if (FFileName.empty() && ImageBitmap().Empty()) {
    setWindowTitle(kProgramName);
  } else {
    const QString name = FFileName.empty()
                             ? QString("Untitled")
                             : QFileInfo(QString::fromStdString(FFileName)).fileName();
    // Qt replaces "[*]" with its mark for unsaved changes, or with nothing, according to
    // setWindowModified below.
    setWindowTitle(name + "[*] - " + kProgramName);
  }
  setWindowModified(Modified());
}

void TForm1::SetZoom(double zoom) {
  Image1->SetZoom(std::clamp(zoom, kMinZoom, kMaxZoom));
  ImageChanged();
}

// The picture point under viewportPoint stays where it is.
void TForm1::ZoomAround(double zoom, QPoint viewportPoint) {
  QScrollBar* h = ScrollBox1->horizontalScrollBar();
  QScrollBar* v = ScrollBox1->verticalScrollBar();
  // Must be taken before SetZoom, as it needs the old zoom and scroll position. With the bar at
  // 100 and the pointer at 50, zoom 1 gives picture point 150; at 1.25 that lies at 187.5, so the
  // bar goes to 137.5, rounded to 138.
  const QPointF picturePoint = (QPointF(h->value(), v->value()) + viewportPoint) / Image1->Zoom();
  SetZoom(zoom);
  // The box learns the new size at its next layout; scrolling needs it now.
  Image1->resize(Image1->minimumSize().expandedTo(ScrollBox1->viewport()->size()));
  // The zoom is read back because SetZoom may have clamped the requested value. The scroll bars in
  // turn limit what they are given to their range.
  const QPointF scrolled = picturePoint * Image1->Zoom() - QPointF(viewportPoint);
  h->setValue(static_cast<int>(std::lround(scrolled.x())));
  v->setValue(static_cast<int>(std::lround(scrolled.y())));
}

void TForm1::ZoomIn() {
  SetZoom(NextZoomStep(Image1->Zoom(), true));
}

void TForm1::ZoomOut() {
  SetZoom(NextZoomStep(Image1->Zoom(), false));
}

// A picture larger than the window is fitted into it, a smaller one shown 1:1.
void TForm1::ShowWhole() {
  // A window not shown yet has laid out nothing: the box learns its size now.
  if (!isVisible() && layout()) layout()->activate();
  const QSize room = ScrollBox1->maximumViewportSize();
  const bool larger =
      ImageBitmap().Width() > room.width() || ImageBitmap().Height() > room.height();
  if (larger)
    FitToWindow();
  else
    SetZoom(1.0);
}

void TForm1::FitToWindow() {
  if (ImageBitmap().Empty()) return;
  // This is the viewport's size without scroll bars, so bars that are visible now do not make the
  // fit smaller. The smaller ratio wins: 4000 x 3000 in 699 x 560 gives about 0.175 from the
  // width, not 0.187 from the height.
  const QSize room = ScrollBox1->maximumViewportSize();
  SetZoom(std::min(static_cast<double>(room.width()) / ImageBitmap().Width(),
                   static_cast<double>(room.height()) / ImageBitmap().Height()));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if ((wheel->modifiers() & Qt::ControlModifier) && !ImageBitmap().Empty()) {
      const int steps = wheel->angleDelta().y();
      if (steps != 0) {
        // The image lies inside the viewport, or the viewport was hit beside it.
        auto* source = static_cast<QWidget*>(watched);
        const QPoint at = source == ScrollBox1->viewport()
                              ? wheel->position().toPoint()
                              : source->mapTo(ScrollBox1->viewport(), wheel->position().toPoint());
        ZoomAround(NextZoomStep(Image1->Zoom(), steps > 0), at);
      }
      return true;
    }
  }
  if (watched == Image1 && PanEvent(event)) return true;
  if (watched == Image1 && event->type() == QEvent::MouseMove)
    ShowPixelAt(static_cast<QMouseEvent*>(event)->position().toPoint());
  if (watched == Image1 && event->type() == QEvent::Leave) PixelLabel1->clear();
  if (watched == ScrollBox1 && event->type() == QEvent::KeyPress)
    return ScrollKey(static_cast<QKeyEvent*>(event));
  if (watched == ScrollBox1 && event->type() == QEvent::KeyRelease &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    FSpaceDown = false;
    if (!FPanning) Image1->unsetCursor();
  }
  return QMainWindow::eventFilter(watched, event);
}

// Dragging with the left or middle button moves the picture under the pointer (Space held
// or not); a left click that does not move still reaches the magic wand.
bool TForm1::PanEvent(QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  QScrollBar* h = ScrollBox1->horizontalScrollBar();
  QScrollBar* v = ScrollBox1->verticalScrollBar();
  if (type == QEvent::MouseButtonPress) {
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::MiddleButton) return false;
    FPanStart = mouse->globalPosition().toPoint();
    FPanScroll = QPoint(h->value(), v->value());
    FPanPending = true;
    FPanning = false;
    return FSpaceDown || mouse->button() == Qt::MiddleButton;
  }
  if (!FPanPending) return false;
  const QPoint moved = mouse->globalPosition().toPoint() - FPanStart;
  if (type == QEvent::MouseMove) {
    if (!FPanning && moved.manhattanLength() < QApplication::startDragDistance()) return false;
    FPanning = true;
    Image1->setCursor(Qt::ClosedHandCursor);
    h->setValue(FPanScroll.x() - moved.x());
    v->setValue(FPanScroll.y() - moved.y());
    return true;
  }
  const bool panned = FPanning;
  FPanPending = FPanning = false;
  if (FSpaceDown)
    Image1->setCursor(Qt::OpenHandCursor);
  else
    Image1->unsetCursor();
  return panned || FSpaceDown || mouse->button() == Qt::MiddleButton;
}

// Home and End go to the picture's top-left and bottom-right corners, Space readies
// panning; PageUp and PageDown are the box's own.
bool TForm1::ScrollKey(QKeyEvent* key) {
  QScrollBar* h = ScrollBox1->horizontalScrollBar();
  QScrollBar* v = ScrollBox1->verticalScrollBar();
  switch (key->key()) {
    case Qt::Key_Home:
      h->setValue(h->minimum());
      v->setValue(v->minimum());
      return true;
    case Qt::Key_End:
      h->setValue(h->maximum());
      v->setValue(v->maximum());
      return true;
    case Qt::Key_Space:
      FSpaceDown = true;
      Image1->setCursor(Qt::OpenHandCursor);
      return true;
    default:
      return false;
  }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Escape stops the work under the progress panel.
  if (XProcessing && event->key() == Qt::Key_Escape) {
    CancelXProgress();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A window closed while a picture is read or written would lose it.
  if (XProcessing) {
    event->ignore();
    return;
  }
  if (MaybeSave())
    event->accept();
  else
    event->ignore();
}

namespace {
// The first local file among what is dragged, or "".
QString DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}
}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  FDraggedFile = DraggedFile(event->mimeData());
  if (!FDraggedFile.isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  // Under X the data may be read at the drop no more: the list still names text/uri-list
  // but holds no address. The file seen as the drag entered is the one dropped.
  QString file = DraggedFile(event->mimeData());
  if (file.isEmpty()) file = FDraggedFile;
  if (file.isEmpty() || XProcessing) return;
  event->acceptProposedAction();
  OpenFile(file.toStdString());
}

// The dialogs work on true colour. A dialog that changes colours only gets the colour of
// a transparent picture and its alpha is put back as it was; the others move pixels, so
// their result is opaque and the status bar says so.
void TForm1::RunDialog(std::unique_ptr<TCtrlForm> dialog, bool coloursOnly) {
  const bool transparent = HasAlpha(ImageBitmap());
  TBitmap colour, alpha;
  if (transparent) {
    SplitAlpha(ImageBitmap(), colour, alpha, false);
    dialog->InputBitmap().Assign(colour);
  } else {
    dialog->InputBitmap().Assign(ImageBitmap());
  }
  if (dialog->ShowModal() != mrOk) return;
  // A dialog that produced nothing must not wipe the image.
  TBitmap& result = dialog->ResultBitmap();
  if (result.Empty()) return;
  const bool keepsAlpha = transparent && coloursOnly && result.Width() == alpha.Width() &&
                          result.Height() == alpha.Height() &&
                          BitsPerPixel(result.PixelFormat()) >= 24;
  ChangeImage(dialog->windowTitle().toStdString(), [&] {
    if (keepsAlpha)
      MergeAlpha(result, alpha, ImageBitmap(), false);
    else
      ImageBitmap().TakeOver(result);
  });
  if (transparent && !keepsAlpha)
    ShowNote(dialog->windowTitle() + ": the result is opaque, the transparency was dropped.");
}

void TForm1::EffectsClick() {
  RunFreshDialog(this, FilterCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog), true); });
}
void TForm1::Colors1Click() {
  RunFreshDialog(this, ColCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog), true); });
}
void TForm1::Resample1Click() {
  RunFreshDialog(this, ResizeCtrlForm,
                 [this](auto dialog) { RunDialog(std::move(dialog), false); });
}
void TForm1::Rotate1Click() {
  RunFreshDialog(this, RotCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog), false); });
}
void TForm1::Deformations1Click() {
  RunFreshDialog(this, EffectCtrlForm,
                 [this](auto dialog) { RunDialog(std::move(dialog), false); });
}
void TForm1::Solarize1Click() {
  RunFreshDialog(this, SolCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog), true); });
}

void TForm1::MiscClick(int32_t tag) {
  std::string name = "Change";
  for (QAction* item : Effects1->actions())
    if (item->property("tag").toInt() == tag) name = CommandName(item);
  ChangeImage(name, [&] { ApplyMisc(tag); });
}

// The commands report their rows, so that a large picture shows progress and can be
// cancelled; the picture is put back by ChangeImage then.
void TForm1::ApplyMisc(int32_t tag) {
  TBitmap temporary;
  TBitmap& image = ImageBitmap();
  // Negative and the grey looks work on true colour; a palette picture is widened first,
  // as the dialogs do, and the widening is part of the undo step. They change colours
  // only, so a transparent picture keeps its alpha; flipping and mirroring keep it too.
  if (tag == 3 || tag == 4 || tag == 7) {
    if (!HasAlpha(image)) WidenTo24Bit(image);
    ApplyKeepingAlpha(image, image, [&](TBitmap& source, TBitmap& destination) {
      if (tag == 7) {  // in place, which gives its own look
        GrayscaleBitmap(source, source, XProgress);
        if (&destination != &source) destination.Assign(source);
        return;
      }
      TBitmap result;
      if (tag == 3)
        NegativeBitmap(source, result, XProgress);
      else
        GrayscaleBitmap(source, result, XProgress);
      destination.Assign(result);
    });
    return;
  }
  switch (tag) {
    case 1:
      FlipBitmap(image, temporary, XProgress);
      break;
    case 2:
      MirrorBitmap(image, temporary, XProgress);
      break;
    case 5:
      FlipBitmap(image, image, XProgress);
      return;
    case 6:
      MirrorBitmap(image, image, XProgress);
      return;
    default:
      return;
  }
  image.Assign(temporary);
}

int32_t TForm1::AskKey(const std::string& prompt) {
  return StrToInt(InputBox("Enter Value", prompt, "0"));
}

// Scrambling works row by row with the distance between two rows, so the picture needs
// two rows at least.
bool TForm1::CanScramble(const TBitmap& picture, const char* command) {
  if (picture.Height() >= 2) return true;
  ShowError(std::string(command) + " needs a picture of at least two rows; this one has " +
            std::to_string(picture.Height()) + ".");
  return false;
}

void TForm1::Encrypt1Click() {
  if (!CanScramble(ImageBitmap(), "Encrypt")) return;
  int32_t key = AskKey("Encryption Value");
  bool scrambled = false;
  ChangeImage(CommandName(Encrypt1), [&] {
    // Scrambled aside: a cancelled Encrypt leaves the last scrambled picture for Decrypt.
    TBitmap aside;
    EncryptBitmap(ImageBitmap(), aside, key, XProgress);
    WorkBitmap().TakeOver(aside);
    ImageBitmap().Canvas().CopyMode = cmSrcCopy;
    ImageBitmap().Canvas().Draw(0, 0, WorkBitmap());
    scrambled = true;
  });
  if (scrambled) Decrypt1->setEnabled(true);
}

void TForm1::Decrypt1Click() {
  if (!CanScramble(WorkBitmap(), "Decrypt")) return;
  int32_t key = AskKey("Decryption Value");
  ChangeImage(CommandName(Decrypt1),
              [&] { DecryptBitmap(WorkBitmap(), ImageBitmap(), key, XProgress); });
}

// The item is checkable: triggering it has already toggled its check mark. The status
// bar says what a click does while the wand is on.
void TForm1::MagicWand1Click() {
  if (MagicWand1->isChecked())
    statusBar()->showMessage(WandHint());
  else
    statusBar()->clearMessage();
}

QString TForm1::WandHint() const {
  return QString(
             "Magic Wand: a click outlines (inverts the border of) the area around the pixel "
             "whose red, green and blue each differ from it by at most %1 - Effects > Magic "
             "Wand Tolerance changes this.")
      .arg(FWandTolerance);
}

void TForm1::WandTolerance1Click() {
  std::string answer = std::to_string(FWandTolerance);
  for (;;) {
    if (!InputQuery("Magic Wand Tolerance",
                    "How far red, green and blue may differ from the clicked pixel (0 to 255)",
                    answer))
      return;
    int32_t tolerance = 0;
    if (TryStrToInt(Trim(answer), tolerance) && tolerance >= 0 && tolerance <= 255) {
      FWandTolerance = tolerance;
      if (MagicWand1->isChecked()) statusBar()->showMessage(WandHint());
      return;
    }
    ShowError("The tolerance must be a whole number from 0 to 255, not \"" + answer + "\".");
    answer = std::to_string(FWandTolerance);
  }
}

void TForm1::Image1MouseUp(QObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
  if (!MagicWand1->isChecked()) return;
  // The control may be larger than the image; a click beside it selects nothing.
  if (x < 0 || y < 0 || x >= ImageBitmap().Width() || y >= ImageBitmap().Height()) return;
  ChangeImage(CommandName(MagicWand1), [&] {
    // The wand looks at colour only: a transparent picture keeps its alpha. Marked aside,
    // so a cancelled click leaves the last scrambled picture for Decrypt.
    ApplyKeepingAlpha(ImageBitmap(), ImageBitmap(), [&](TBitmap& source, TBitmap& destination) {
      TBitmap marked;
      marked.Assign(source);
      WidenTo24Bit(marked);  // the wand works on true colour
      TColor seed = marked.Canvas().Pixels(x, y);
      TBool2dArray mask;
      // The fill fills the first half of the bar, the outline the second.
      auto fillProgress = [](int32_t, int32_t, int32_t percent) { XProgress(0, 200, percent); };
      auto outlineProgress = [](int32_t, int32_t, int32_t percent) {
        XProgress(0, 200, 100 + percent);
      };
      // The library's tolerance is a share of 150 per channel.
      MagicWand(marked, x, y, mask, FWandTolerance / 150.0, seed, fillProgress);
      MarkSelection(marked, mask, outlineProgress);
      WorkBitmap().TakeOver(marked);
      destination.Assign(WorkBitmap());
    });
  });
  // The hint stays while the wand is on, also after a note.
  statusBar()->showMessage(WandHint());
}

}  // namespace trel
