#include "demo/trellib_DEMOFRM.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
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

#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include <trel/effects/trel_masks.h>
#include <trel/formats/trel_files.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/qt/services.h>
#include <trel/platform/sysutils.h>

namespace trel {

TForm1* Form1 = nullptr;

namespace {

constexpr const char* kAllPictures =
    "Alle Dateien (*.bw;*.cel;*.icb;*.pcc;*.pcd;*.pcx;*.pic;*.rgb;*.scr;*.tga;*.tif;*.tiff;"
    "*.vda;*.vst;*.win;*.gif;*.tif;*.tga;*.pcd;*.pcx;*.png;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;"
    "*.wmf)";

constexpr std::pair<const char*, const char*> kPictureFilters[] = {
    {"SGI black/white images (*.bw)", "*.bw"},
    {"Autodesk images (*.cel)", "*.cel"},
    {"Truevision images (*.icb)", "*.icb"},
    {"ZSoft PCC images (*.pcc)", "*.pcc"},
    {"Kodak Photo-CD images (*.pcd)", "*.pcd"},
    {"ZSoft PCX images (*.pcx)", "*.pcx"},
    {"Autodesk images (*.pic)", "*.pic"},
    {"SGI true color images (*.rgb)", "*.rgb"},
    {"Word 5.x screen capture images (*.scr)", "*.scr"},
    {"Truevision images (*.tga)", "*.tga"},
    {"TIFF images (*.tif)", "*.tif"},
    {"TIFF images (*.tiff)", "*.tiff"},
    {"Truevision images (*.vda)", "*.vda"},
    {"Truevision images (*.vst)", "*.vst"},
    {"Truevision images (*.win)", "*.win"},
    {"GIF Image (*.gif)", "*.gif"},
    {"TIFF-Format (*.tif)", "*.tif"},
    {"TGA-Format (*.tga)", "*.tga"},
    {"PCD-Format (*.pcd)", "*.pcd"},
    {"PCX-Format (*.pcx)", "*.pcx"},
    {"PNG-Format (*.png)", "*.png"},
    {"JPEG Bilddatei (*.jpg)", "*.jpg"},
    {"JPEG Bilddatei (*.jpeg)", "*.jpeg"},
    {"Bitmaps (*.bmp)", "*.bmp"},
    {"Symbole (*.ico)", "*.ico"},
    {"Erweiterte Metadateien (*.emf)", "*.emf"},
    {"Metadateien (*.wmf)", "*.wmf"},
};

// The first entry offers every pattern that its description lists.
std::string PictureFilter() {
  std::string all = kAllPictures;
  size_t open = all.find('('), close = all.rfind(')');
  std::string filter = all + "|" + all.substr(open + 1, close - open - 1);
  for (const auto& [description, pattern] : kPictureFilters)
    filter += std::string("|") + description + "|" + pattern;
  return filter;
}

constexpr const char* kProgramName = "trellib_DEMO";

// "PNG images (*.png)|*.png|JPEG images (*.jpg;*.jpeg)|*.jpg;*.jpeg|..." for the
// formats the library writes, in the order of its table.
std::string SaveFilter() {
  std::string filter;
  for (const TImageFormat& format : ImageFormats()) {
    if (!format.CanWrite()) continue;
    std::string masks;
    for (const std::string& ext : format.Extensions) masks += (masks.empty() ? "*" : ";*") + ext;
    filter += (filter.empty() ? "" : "|") + format.Description + " (" + masks + ")|" + masks;
  }
  return filter;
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
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 1.0 / 32;
constexpr double kMaxZoom = 32;

// Saving a JPEG asks for its quality first.
bool IsJPEGName(const std::string& fileName) {
  const TImageFormat* format = FindImageFormat(fileName);
  return format && format->Name == "JPEG";
}

// The settings of the program, apart from those of the user's other programs.
QSettings ProgramSettings() {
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

// Runs work on a helper thread while a progress panel over form says what is being done:
// the window keeps repainting and user input waits until the work is over. Reading or
// writing a large picture takes seconds, and the codecs report no steps, so the bar only
// shows that the program is busy; it appears when the work lasts. The work touches no
// widget and no bitmap that is shown; its error is raised here.
template <typename F>
void RunShowingProgress(QWidget* form, const std::string& caption, F work) {
  THourGlass cursor;
  // 200 x 100, wider for a long file name, within the window.
  const int captionWidth =
      form->fontMetrics().horizontalAdvance(QString::fromStdString(caption)) + 24;
  CreateXPanel(form, std::min(std::max(200, captionWidth), std::max(form->width() - 8, 1)),
               std::min(100, std::max(form->height() - 8, 1)));
  struct TRelease {
    ~TRelease() { ReleaseXPanel(); }
  } release;
  if (XPanel) {
    XPanel->SetCaption(caption);
    XPanel->hide();
    QTimer::singleShot(250, XPanel, [] {
      if (XPanel) XPanel->show();
    });
  }
  if (XProgressBar) XProgressBar->setRange(0, 0);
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

// Loads fileName into picture; what went wrong, or "" when it holds a picture now.
std::string LoadAside(QWidget* form, TBitmap& picture, const std::string& fileName) {
  try {
    RunShowingProgress(form, "Opening " + ExtractFileName(fileName) + "...", [&] {
      LoadAnyImageToBMP(picture, fileName, false, 0, 0);
      // Photos are shown upright, as their camera meant them.
      ApplyImgOrientation(picture, GetProcessedOrientation());
    });
  } catch (const std::exception& error) {
    return error.what();
  }
  return picture.Empty() ? WhyNothingLoaded(fileName) : std::string();
}

}  // namespace

bool TOpenPictureDialog::Execute(QWidget* parent) {
  std::string chosen = ExecuteOpenDialog(parent, Title, InitialDir, Filter);
  if (chosen.empty()) return false;
  FileName = chosen;
  return true;
}

void ShowException(const std::exception& error) {
  MessageDlg(error.what(), mtError, {mbOK}, 0);
}

void FitOnScreen(QWidget& window, QSize frame) {
  QScreen* screen = QGuiApplication::screenAt(window.pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  const QSize outer = (window.size() + frame).boundedTo(free.size());
  window.resize(outer - frame);
  const int x = std::clamp(window.x(), free.left(), free.right() + 1 - outer.width());
  const int y = std::clamp(window.y(), free.top(), free.bottom() + 1 - outer.height());
  window.move(x, y);
}

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent),
      Image1(new TImage),
      ScrollBox1(new QScrollArea(this)),
      StatusLabel1(new QLabel(this)) {
  setObjectName("Form1");
  Image1->setObjectName("Image1");
  Image1->SetAutoSize(true);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  // The image fills the window; a larger picture makes it grow and the box scroll.
  ScrollBox1->setWidgetResizable(true);
  ScrollBox1->setWidget(Image1);
  setCentralWidget(ScrollBox1);
  Image1->installEventFilter(this);
  ScrollBox1->viewport()->installEventFilter(this);
  StatusLabel1->setObjectName("StatusLabel1");
  statusBar()->addWidget(StatusLabel1, 1);
  setAcceptDrops(true);
  Image1->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    Guarded([&] { Image1MouseUp(s, b, sh, x, y); });
  };
  OpenPictureDialog1 = {"Opening Work File", ".", PictureFilter(), ""};
  BuildMenu();
  FormCreate();
  // The outer size 707 x 627 less the window frame (8 x 27), as for the dialogs.
  const QSize frame(8, 27);
  move(314, 99);
  resize(QSize(707, 627) - frame);
  FitOnScreen(*this, frame);
  ImageChanged();
}

TForm1::~TForm1() {
  FormDestroy();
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
  connect(item, &QAction::triggered, this, [handler] { Guarded(handler); });
  return item;
}

QAction* TForm1::AddMiscItem(const char* name, const char* caption, int32_t tag) {
  QAction* item = AddItem(Effects1, name, caption, [this, tag] { MiscClick(tag); });
  item->setProperty("tag", tag);
  return item;
}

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
  Filters1 = AddItem(Effects1, "Filters1", "&Filters", [this] { EffectsClick(); });
  Colors1 = AddItem(Effects1, "Colors1", "&Colors", [this] { Colors1Click(); });
  Resample1 = AddItem(Effects1, "Resample1", "&Resample", [this] { Resample1Click(); });
  Rotate1 = AddItem(Effects1, "Rotate1", "R&otate", [this] { Rotate1Click(); });
  Deformations1 =
      AddItem(Effects1, "Deformations1", "&Deformations", [this] { Deformations1Click(); });
  Solarize1 = AddItem(Effects1, "Solarize1", "&Solarize", [this] { Solarize1Click(); });
  Negative1 = AddMiscItem("Negative1", "&Negative", 3);
  Flip1 = AddMiscItem("Flip1", "F&lip", 1);
  Flip121 = AddMiscItem("Flip121", "Flip &1/2", 5);
  Miror1 = AddMiscItem("Miror1", "&Mirror", 2);
  Mirror121 = AddMiscItem("Mirror121", "M&irror 1/2", 6);
  Oldlook1 = AddMiscItem("Oldlook1", "Old loo&k", 7);
  Grayscale1 = AddMiscItem("Grayscale1", "&Grayscale", 4);
  Crypt1 = Effects1->addMenu("Cr&ypt");
  Crypt1->setObjectName("Crypt1");
  Encrypt1 = AddItem(Crypt1, "Encrypt1", "&Encrypt", [this] { Encrypt1Click(); });
  Decrypt1 = AddItem(Crypt1, "Decrypt1", "&Decrypt", [this] { Decrypt1Click(); });
  Decrypt1->setEnabled(false);
  MagicWand1 = AddItem(Effects1, "MagicWand1", "Magic &Wand", [this] { MagicWand1Click(); });
  MagicWand1->setCheckable(true);
}

void TForm1::OpenClick() {
  if (!OpenPictureDialog1.Execute(this)) return;
  OpenFile(OpenPictureDialog1.FileName);
}

bool TForm1::OpenFile(const std::string& fileName) {
  if (!MaybeSave()) return false;
  // The picture loads aside, so that a file that fails half-way leaves the image alone.
  TBitmap picture;
  const std::string failure = LoadAside(this, picture, fileName);
  if (!failure.empty()) {
    if (!QFileInfo::exists(QString::fromStdString(fileName))) ForgetRecentFile(fileName);
    ShowError("Cannot open \"" + fileName + "\": " + failure);
    return false;
  }
  ImageBitmap().Assign(picture);
  FHistory.Clear();
  FFileName = fileName;
  FRevision = FSavedRevision = ++FLastRevision;
  AddRecentFile(fileName);
  ImageChanged();
  return true;
}

void TForm1::OpenStartFile(const QStringList& arguments) {
  if (arguments.size() > 1) OpenFile(arguments[1].toStdString());
}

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

bool TForm1::AskJPEGQuality() {
  std::string answer = std::to_string(FJPEGQuality);
  if (!InputQuery("JPEG Quality", "Quality from 1 (smallest file) to 100 (best)", answer))
    return false;  // cancelled: nothing is saved
  int32_t quality = 0;
  if (!TryStrToInt(Trim(answer), quality) || quality < 1 || quality > 100) {
    ShowError("The JPEG quality must be a whole number from 1 to 100, not \"" + answer + "\".");
    return false;
  }
  FJPEGQuality = quality;
  return true;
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
  FSavedRevision = FRevision;
  AddRecentFile(fileName);
  ImageChanged();
  return true;
}

QStringList TForm1::RecentFiles() {
  return ProgramSettings().value("RecentFiles").toStringList();
}

void TForm1::AddRecentFile(const std::string& fileName) {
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
    connect(item, &QAction::triggered, this,
            [this, item] { OpenFile(item->data().toString().toStdString()); });
  }
  Recent1->addSeparator();
  QAction* clear = Recent1->addAction("&Clear List");
  connect(clear, &QAction::triggered, this, [this] {
    ProgramSettings().remove("RecentFiles");
    UpdateRecentMenu();
  });
  UpdateRecentMenu();
}

void TForm1::UpdateRecentMenu() {
  const QStringList files = RecentFiles();
  const QList<QAction*> items = Recent1->actions();
  for (int i = 0; i < kMaxRecentFiles; ++i) {
    QAction* item = items[i];
    item->setVisible(i < files.size());
    if (i >= files.size()) continue;
    QString name = QFileInfo(files[i]).fileName();
    item->setText(QString("&%1 %2").arg(i + 1).arg(name.replace('&', "&&")));
    item->setToolTip(files[i]);
    item->setData(files[i]);
  }
  Recent1->setEnabled(!files.isEmpty());
}

template <typename F>
void TForm1::ChangeImage(F command) {
  THourGlass busy;  // a large photo takes a noticeable moment
  auto before = std::make_unique<TBitmap>();
  before->Assign(ImageBitmap());
  try {
    command();
  } catch (...) {
    KeepForUndo(std::move(before));
    throw;
  }
  KeepForUndo(std::move(before));
}

void TForm1::KeepForUndo(std::unique_ptr<TBitmap> before) {
  if (!SamePicture(*before, ImageBitmap())) {
    FHistory.Record(std::move(before), FRevision);
    FRevision = ++FLastRevision;
  }
  ImageChanged();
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
  UpdateTitle();
  StatusLabel1->setText(hasImage ? QString("%1 × %2 pixels, %3 %")
                                       .arg(ImageBitmap().Width())
                                       .arg(ImageBitmap().Height())
                                       .arg(std::lround(Image1->Zoom() * 100))
                                 : QString("Open a picture with File > Open (Ctrl+O)"));
  Image1->Repaint();
}

void TForm1::UpdateTitle() {
  if (FFileName.empty() && ImageBitmap().Empty()) {
    setWindowTitle(kProgramName);
  } else {
    const QString name = FFileName.empty()
                             ? QString("Untitled")
                             : QFileInfo(QString::fromStdString(FFileName)).fileName();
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
  const QPointF picturePoint = (QPointF(h->value(), v->value()) + viewportPoint) / Image1->Zoom();
  SetZoom(zoom);
  // The box learns the new size at its next layout; scrolling needs it now.
  Image1->resize(Image1->minimumSize().expandedTo(ScrollBox1->viewport()->size()));
  const QPointF scrolled = picturePoint * Image1->Zoom() - QPointF(viewportPoint);
  h->setValue(static_cast<int>(std::lround(scrolled.x())));
  v->setValue(static_cast<int>(std::lround(scrolled.y())));
}

void TForm1::ZoomIn() {
  SetZoom(Image1->Zoom() * kZoomStep);
}

void TForm1::ZoomOut() {
  SetZoom(Image1->Zoom() / kZoomStep);
}

void TForm1::FitToWindow() {
  if (ImageBitmap().Empty()) return;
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
        ZoomAround(steps > 0 ? Image1->Zoom() * kZoomStep : Image1->Zoom() / kZoomStep, at);
      }
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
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
  if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString file = DraggedFile(event->mimeData());
  if (file.isEmpty() || XProcessing) return;
  event->acceptProposedAction();
  OpenFile(file.toStdString());
}

void TForm1::RunDialog(std::unique_ptr<TCtrlForm> dialog) {
  dialog->InputBitmap().Assign(ImageBitmap());
  if (dialog->ShowModal() != mrOk) return;
  // A dialog that produced nothing must not wipe the image.
  if (dialog->ResultBitmap().Empty()) return;
  ChangeImage([&] { ImageBitmap().Assign(dialog->ResultBitmap()); });
}

void TForm1::EffectsClick() {
  RunFreshDialog(this, FilterCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Colors1Click() {
  RunFreshDialog(this, ColCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Resample1Click() {
  RunFreshDialog(this, ResizeCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Rotate1Click() {
  RunFreshDialog(this, RotCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Deformations1Click() {
  RunFreshDialog(this, EffectCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}
void TForm1::Solarize1Click() {
  RunFreshDialog(this, SolCtrlForm, [this](auto dialog) { RunDialog(std::move(dialog)); });
}

void TForm1::MiscClick(int32_t tag) {
  ChangeImage([&] { ApplyMisc(tag); });
}

void TForm1::ApplyMisc(int32_t tag) {
  TBitmap temporary;
  TBitmap& image = ImageBitmap();
  // Negative and the grey looks work on true colour; a palette picture is widened first,
  // as the dialogs do, and the widening is part of the undo step.
  if (tag == 3 || tag == 4 || tag == 7) WidenTo24Bit(image);
  switch (tag) {
    case 1:
      FlipBitmap(image, temporary, nullptr);
      break;
    case 2:
      MirrorBitmap(image, temporary, nullptr);
      break;
    case 3:
      NegativeBitmap(image, temporary, nullptr);
      break;
    case 4:
      GrayscaleBitmap(image, temporary, nullptr);
      break;
    case 5:
      FlipBitmap(image, image, nullptr);
      return;
    case 6:
      MirrorBitmap(image, image, nullptr);
      return;
    case 7:
      GrayscaleBitmap(image, image, nullptr);
      return;
    default:
      return;
  }
  image.Assign(temporary);
}

int32_t TForm1::AskKey(const std::string& prompt) {
  return StrToInt(InputBox("Enter Value", prompt, "0"));
}

void TForm1::Encrypt1Click() {
  int32_t key = AskKey("Encryption Value");
  ChangeImage([&] {
    EncryptBitmap(ImageBitmap(), WorkBitmap(), key);
    ImageBitmap().Canvas().CopyMode = cmSrcCopy;
    ImageBitmap().Canvas().Draw(0, 0, WorkBitmap());
  });
  Decrypt1->setEnabled(true);
}

void TForm1::Decrypt1Click() {
  int32_t key = AskKey("Decryption Value");
  ChangeImage([&] { DecryptBitmap(WorkBitmap(), ImageBitmap(), key); });
}

// The item is checkable: triggering it has already toggled its check mark.
void TForm1::MagicWand1Click() {}

void TForm1::Image1MouseUp(QObject*, TMouseButton, TShiftState, int32_t x, int32_t y) {
  if (!MagicWand1->isChecked()) return;
  // The control may be larger than the image; a click beside it selects nothing.
  if (x < 0 || y < 0 || x >= ImageBitmap().Width() || y >= ImageBitmap().Height()) return;
  ChangeImage([&] {
    WorkBitmap().Assign(ImageBitmap());
    WidenTo24Bit(WorkBitmap());  // the wand works on true colour
    TColor seed = WorkBitmap().Canvas().Pixels(x, y);
    TBool2dArray mask;
    MagicWand(WorkBitmap(), x, y, mask, 0.3, seed);
    MarkSelection(WorkBitmap(), mask);
    ImageBitmap().Assign(WorkBitmap());
  });
}

}  // namespace trel
