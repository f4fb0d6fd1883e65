/*
 * Builds and runs a dialog that adjusts the colours of a bitmap on four tab pages, with a live
 * preview. Slider moves and typed numbers end in PreviewPage, which runs AdjustPage from the
 * panel's original image into its preview image; Apply and Finalize run the same AdjustPage on the
 * input bitmap. FPairs ties each slider to its number field and page, while the gamma page keeps
 * its value in FGamma. FPreviewShown records whether something was previewed since the last Apply,
 * and Finalize uses it to decide whether there is still work to do.
 */
#include "demo/trel_ColorCtrl.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

#include <trel/effects/trel_effects.h>
#include <trel/platform/sysutils.h>
#include "demo/trellib_DEMOFRM.h"

namespace trel {

TColCtrlForm* ColCtrlForm = nullptr;

namespace {

QLabel* AddLabel(QWidget* parent, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
  auto* label = new QLabel(text, parent);
  // The vertical flag is added here because setAlignment replaces both directions at once.
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

// The smallest and the largest value under a slider, at its two ends.
QHBoxLayout* RangeLabels(QWidget* parent, const QString& low, const QString& high) {
  auto* labels = new QHBoxLayout;
  labels->addWidget(AddLabel(parent, low));
  labels->addStretch();
  labels->addWidget(AddLabel(parent, high, Qt::AlignRight));
  return labels;
}

}  // namespace

TColCtrlForm::TColCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("ColCtrlForm");
  setWindowTitle("Colors");
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  ShowAllTabs(PageControl1);
  PageControl1->setStyleSheet("QTabBar::tab { padding: 3px 4px; }");
  // The order of these four calls sets the tab indexes, because each one appends its tab. Those
  // indexes are later passed to AdjustPage as page numbers, so the order has to match the pg
  // constants.
  BuildSliderPage(pgHSL, "HSL",
                  {{"ExtTrackBar1", "SpinEdit1", "Hue", -180, 180, 10},
                   {"ExtTrackBar2", "SpinEdit2", "Saturation", -255, 255, 15},
                   {"ExtTrackBar3", "SpinEdit3", "Lightness", -255, 255, 15}});
  BuildSliderPage(pgRGB, "Red/Green/Blue",
                  {{"RedTrack", "RedSpin", "Red", -255, 255, 15},
                   {"GreenTrack", "GreenSpin", "Green", -255, 255, 15},
                   {"BlueTrack", "BlueSpin", "Blue", -255, 255, 15}});
  BuildGammaPage();
  BuildSliderPage(pgBrightnessContrast, "Brightness/Contrast",
                  {{"ExtTrackBar4", "SpinEdit4", "Brightness", -255, 255, 15},
                   {"ExtTrackBar5", "SpinEdit5", "Contrast", -255, 255, 15}});
  // FPairs is filled in build order: 0 to 2 are HSL, 3 to 5 RGB, 6 brightness and 7 contrast; the
  // gamma page adds no entry. Inserting a slider row shifts every later index used here.
  auto pair = [this](int i) { return FPairs[i]; };
  std::tie(ExtTrackBar1, SpinEdit1) = std::pair(pair(0).Track, pair(0).Spin);
  std::tie(ExtTrackBar2, SpinEdit2) = std::pair(pair(1).Track, pair(1).Spin);
  std::tie(ExtTrackBar3, SpinEdit3) = std::pair(pair(2).Track, pair(2).Spin);
  std::tie(RedTrack, RedSpin) = std::pair(pair(3).Track, pair(3).Spin);
  std::tie(GreenTrack, GreenSpin) = std::pair(pair(4).Track, pair(4).Spin);
  std::tie(BlueTrack, BlueSpin) = std::pair(pair(5).Track, pair(5).Spin);
  std::tie(ExtTrackBar4, SpinEdit4) = std::pair(pair(6).Track, pair(6).Spin);
  std::tie(ExtTrackBar5, SpinEdit5) = std::pair(pair(7).Track, pair(7).Spin);
  // The page is chosen before currentChanged is connected further down, so no preview runs while
  // PreviewPanel1 does not exist yet.
  PageControl1->setCurrentIndex(pgHSL);

  PreviewPanel1 = new TPreviewPanel(this);
  PreviewPanel1->setObjectName("PreviewPanel1");
  PreviewPanel1->setFixedSize(180, 300);
  PreviewPanel1->SetOrientation(ppVertical);
  PreviewPanel1->OnOrgPosChanged = [this](QObject*) {
    Guarded([this] { PreviewPanel1OrgPosChanged(); });
  };
  Button2 = new QPushButton("Apply", this);
  Button2->setObjectName("Button2");
  Button3 = new QPushButton("Finalize", this);
  Button3->setObjectName("Button3");
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  for (QPushButton* button : {Button2, Button3, CancelButton}) SetMinimum(button, 56, 28);
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
  // The preview always shows the settings of the page in front.
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this](int page) { Guarded([this, page] { PreviewPage(page); }); });

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);
  buttons->addWidget(CancelButton);
  auto* side = new QVBoxLayout;
  side->setContentsMargins(0, 6, 0, 12);
  side->addWidget(PreviewPanel1, 0, Qt::AlignHCenter);
  side->addStretch();
  side->addLayout(buttons);
  auto* form = new QHBoxLayout(this);
  form->setContentsMargins(0, 2, 7, 0);
  form->setSpacing(8);
  form->addWidget(PageControl1, 1);
  form->addLayout(side);
  setMinimumHeight(364);
  UseDefaultButton(this, Button3);
  // Comes after the pages are built, since it reads FPairs and writes to Image1 and Edit1.
  FormCreate();
}

TColCtrlForm::~TColCtrlForm() {
  DecimalSeparator = ',';
}

void TColCtrlForm::FormCreate() {
  DecimalSeparator = '.';
  for (int i = 0; i < 3; ++i) {
    // Without the blocker a changed value would reach SpinChanged and start a preview during
    // set-up.
    QSignalBlocker quiet(FPairs[i].Spin);
    FPairs[i].Spin->setValue(FPairs[i].Track->Position());
  }
  FGamma = 1.0;
  DrawGammaCurve();
  Edit1->setText(QString::fromStdString(FloatToStr(FGamma)));
}

// Each slider takes four grid rows: caption, slider with its number field, range labels, and a
// spacer. Start values are set before the handlers are attached, so building a page triggers no
// preview.
void TColCtrlForm::BuildSliderPage(
    int32_t page, const char* title,
    const std::vector<std::tuple<const char*, const char*, const char*, int32_t, int32_t, int32_t>>&
        rows) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QString("TabSheet%1").arg(page + 1));
  PageControl1->addTab(sheet, title);
  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(6, 10, 9, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  int row = 0;
  for (const auto& [trackName, spinName, caption, low, high, tick] : rows) {
    auto* track = new TExtTrackBar(sheet);
    track->setObjectName(trackName);
    track->setMinimumSize(222, 30);
    track->SetMin(low);
    track->SetMax(high);
    track->SetFrequency(tick);
    track->SetPosition(0);
    auto* spin = new QSpinBox(sheet);
    spin->setObjectName(spinName);
    SetMinimum(spin, 64, 24);
    spin->setRange(low, high);
    spin->setValue(0);
    grid->addWidget(AddLabel(sheet, caption), row, 0);
    grid->addWidget(track, row + 1, 0);
    grid->addWidget(spin, row + 1, 1);
    grid->addLayout(RangeLabels(sheet, QString::number(low), QString::number(high)), row + 2, 0);
    grid->setRowMinimumHeight(row + 3, 12);
    row += 4;
    // The handlers capture this index rather than a reference or pointer to the pair, because a
    // later push_back can move the elements of FPairs.
    const auto index = static_cast<int32_t>(FPairs.size());
    FPairs.push_back({track, spin, page});
    track->setProperty("tag", index);
    track->OnChange = [this, index](QObject*) {
      // A new value makes the field emit valueChanged, which leads to SpinChanged and the preview.
      // Setting the value the field already holds emits nothing, so slider and field cannot keep
      // triggering each other.
      FPairs[index].Spin->setValue(FPairs[index].Track->Position());
    };
    connect(spin, &QSpinBox::valueChanged, this,
            [this, page] { Guarded([=, this] { SpinChanged(page); }); });
    // The release repeats the preview when the thumb ended somewhere else than it began.
    track->OnMouseDown = [this, index](QObject*, TMouseButton, TShiftState, int32_t, int32_t) {
      FPairs[index].Mark = FPairs[index].Track->Position();
    };
    track->OnMouseUp = [this, index](QObject*, TMouseButton, TShiftState, int32_t, int32_t) {
      TPair& pair = FPairs[index];
      if (pair.Track->Position() == pair.Mark) return;
      pair.Mark = pair.Track->Position();
      Guarded([&] { PreviewPage(pair.Page); });
    };
  }
  // row now points just below the last slider's block, at 12 for three sliders or 8 for two, and
  // that empty row takes the spare height.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(0, 1);
}

void TColCtrlForm::BuildGammaPage() {
  auto* sheet = new QWidget;
  sheet->setObjectName("TabSheet3");
  PageControl1->addTab(sheet, "Gamma");
  GammaTrack = new TExtTrackBar(sheet);
  GammaTrack->setObjectName("GammaTrack");
  GammaTrack->setMinimumSize(222, 30);
  // The slider counts hundredths, so 10 to 500 stands for gamma 0.1 to 5.0 and the start position
  // 100 for 1.0.
  GammaTrack->SetMin(10);
  GammaTrack->SetMax(500);
  GammaTrack->SetFrequency(50);
  GammaTrack->SetPosition(100);
  Edit1 = new QLineEdit(sheet);
  Edit1->setObjectName("Edit1");
  Edit1->setFixedWidth(64);
  Image1 = new TImage(sheet);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(128, 128);

  // The curve with its axes: output 255 to 0 on the left, input 0 to 255 below.
  auto* curve = new QGridLayout;
  curve->setSpacing(2);
  auto* outputAxis = new QVBoxLayout;
  outputAxis->addWidget(AddLabel(sheet, "255", Qt::AlignRight));
  outputAxis->addStretch();
  outputAxis->addWidget(AddLabel(sheet, "0", Qt::AlignRight));
  curve->addLayout(outputAxis, 0, 0);
  curve->addWidget(Image1, 0, 1);
  curve->addLayout(RangeLabels(sheet, "0", "255"), 1, 1);
  curve->addWidget(AddLabel(sheet, "Pixel value", Qt::AlignHCenter), 2, 1);
  curve->setColumnMinimumWidth(0, 30);
  curve->setColumnStretch(2, 1);

  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(6, 10, 9, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  grid->addWidget(AddLabel(sheet, "Gamma value"), 0, 0);
  grid->addWidget(GammaTrack, 1, 0);
  grid->addWidget(Edit1, 1, 1);
  grid->addLayout(RangeLabels(sheet, "0.1", "5.0"), 2, 0);
  grid->setRowMinimumHeight(3, 14);
  grid->addWidget(AddLabel(sheet, "Monitor Pixel Output"), 4, 0);
  grid->addLayout(curve, 5, 0, 1, 2);
  grid->setRowStretch(6, 1);
  grid->setColumnStretch(0, 1);

  GammaTrack->OnChange = [this](QObject*) { Guarded([this] { GammaTrackChange(); }); };
  // Enter makes the field emit returnPressed and then editingFinished, so Edit1KeyPress runs
  // twice; after a valid number the second run reads back the text that the first one wrote.
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Edit1KeyPress(); }); });
  // A value is previewed while it is typed and kept when the field is left.
  connect(Edit1, &QLineEdit::textEdited, this, [this] { Guarded([this] { Edit1Typed(); }); });
  connect(Edit1, &QLineEdit::editingFinished, this,
          [this] { Guarded([this] { Edit1KeyPress(); }); });
}

// Every number field of the page moves its slider; then the page previews once.
void TColCtrlForm::SpinChanged(int32_t page) {
  for (TPair& pair : FPairs) {
    // Pairs of other pages are skipped, so their settings stay as they were left.
    if (pair.Page != page) continue;
    QSignalBlocker quiet(pair.Track);
    pair.Track->SetPosition(pair.Spin->value());
  }
  PreviewPage(page);
}

// Applies the settings of one page only and serves both the preview, which passes no progress
// callback, and the final image. An unknown page leaves the destination untouched.
void TColCtrlForm::AdjustPage(int32_t page, TBitmap& source, TBitmap& destination,
                              const TProgressProc& progress) {
  switch (page) {
    case pgHSL:
      AdjustHSL(source, destination, ExtTrackBar1->Position(), ExtTrackBar2->Position(),
                ExtTrackBar3->Position(), progress);
      break;
    case pgRGB:
      AdjustRGB(source, destination, RedTrack->Position(), GreenTrack->Position(),
                BlueTrack->Position(), progress);
      break;
    case pgGamma:
      AdjustGamma(source, destination, FGamma, progress);
      break;
    case pgBrightnessContrast: {
      // Contrast first, brightness on its result.
      AdjustContrast(source, destination, ExtTrackBar5->Position(), true, true, true, progress);
      TBitmap contrasted;
      // The contrast result is copied so that the brightness step reads one bitmap while it writes
      // another.
      contrasted.Assign(destination);
      AdjustBrightness(contrasted, destination, ExtTrackBar4->Position(), true, true, true,
                       progress);
      break;
    }
    default:
      break;
  }
}

bool TColCtrlForm::PageChangesNothing(int32_t page) const {
  // The exact comparison works because FGamma is either set to 1.0 or computed as position /
  // 100.0, and 100 / 100.0 is exactly 1.0.
  if (page == pgGamma) return FGamma == 1.0;
  for (const TPair& pair : FPairs)
    if (pair.Page == page && pair.Track->Position() != 0) return false;
  return true;
}

void TColCtrlForm::PreviewPage(int32_t page) {
  // Each preview starts again from the panel's original image, so moving a slider repeatedly does
  // not pile up adjustments.
  AdjustPage(page, PreviewPanel1->OriginalImage()->Bitmap(),
             PreviewPanel1->PreviewImage()->Bitmap(), nullptr);
  PreviewPanel1->PreviewImage()->Repaint();
  FPreviewShown = true;
}

void TColCtrlForm::PreviewPanel1OrgPosChanged() {
  PreviewPage(PageControl1->currentIndex());
}

void TColCtrlForm::DrawGammaCurve() {
  TBitmap& curve = Image1->Bitmap();
  curve.SetPixelFormat(pf24bit);
  curve.SetSize(Image1->width(), Image1->height());
  const int32_t h = curve.Height();
  TCanvas& canvas = curve.Canvas();
  canvas.Brush.Color = clWhite;
  canvas.FillRect(Rect(0, 0, curve.Width(), h));
  canvas.Pen.Color = clBlack;
  canvas.MoveTo(0, h - 1);
  // Halving fits 0..255 into the 128 pixels of Image1, and subtracting from h turns the curve
  // upright, as y grows downward. Input 255 lands on x = 127, and output 255 on y = 128 - 127 - 1
  // = 0, the top row.
  for (int32_t i = 1; i <= 255; ++i) canvas.LineTo(i / 2, h - IntGamma(FGamma, i) / 2 - 1);
  Image1->Repaint();
}

void TColCtrlForm::GammaTrackChange() {
  MarkField(Edit1, "");
  FGamma = GammaTrack->Position() / 100.0;
  // setText does not emit textEdited, so rewriting the field here does not start Edit1Typed.
  Edit1->setText(QString::fromStdString(FloatToStr(FGamma)));
  PreviewPage(pgGamma);
  DrawGammaCurve();
}

// The slider limits the value to its range; the gamma change runs even when the
// position stays. Text that is no number is marked in the field.
void TColCtrlForm::Edit1KeyPress() {
  double value = 0;
  const bool number = TryStrToFloat(Edit1->text().toStdString(), value);
  MarkField(Edit1, number ? "" : "'" + Edit1->text().toStdString() + "' is not a number");
  if (!number) return;
  // The clamp comes before the conversion to int32_t, which is undefined for a double out of
  // range; 1e9 still fits. A typed 9.9 becomes 990, which the slider cuts to 500, so gamma ends at
  // 5.0. NaN would pass through the clamp and takes the slider's minimum instead.
  const double hundredths =
      std::isnan(value) ? GammaTrack->Min() : std::clamp(value * 100, -1e9, 1e9);
  {
    QSignalBlocker quiet(GammaTrack);
    GammaTrack->SetPosition(static_cast<int32_t>(std::nearbyint(hundredths)));
  }
  GammaTrackChange();
}

// A number being typed moves the slider and the curve and previews, leaving the text as
// typed; a text that is no number yet changes nothing.
void TColCtrlForm::Edit1Typed() {
  double value = 0;
  // NaN is ignored while typing, whereas Edit1KeyPress turns it into the slider's minimum.
  if (!TryStrToFloat(Edit1->text().toStdString(), value) || std::isnan(value)) return;
  MarkField(Edit1, "");
  {
    QSignalBlocker quiet(GammaTrack);
    GammaTrack->SetPosition(
        static_cast<int32_t>(std::nearbyint(std::clamp(value * 100, -1e9, 1e9))));
  }
  // Gamma is read back from the slider, so it is already limited: typing 12 previews 5.0 while the
  // field still shows 12, until Edit1KeyPress rewrites the text.
  FGamma = GammaTrack->Position() / 100.0;
  PreviewPage(pgGamma);
  DrawGammaCurve();
}

void TColCtrlForm::showEvent(QShowEvent* event) {
  // A show event comes each time the dialog is shown, so an input replaced between two showings
  // passes through here again, before the base class handles the event.
  WidenTo24Bit(InputBitmap());
  TCtrlForm::showEvent(event);
  // A value can be typed from the start.
  if (PageControl1->currentIndex() == pgHSL) SpinEdit1->setFocus();
}

// The result becomes the new input and the dialog stays open, so pressing Apply again adds the
// same adjustment on top of the last one.
void TColCtrlForm::Button2Click() {
  TBitmap& source = InputBitmap();
  if (source.Empty()) return;
  {
    TProgressScope progress(this, "Adjusting colors...");
    AdjustPage(PageControl1->currentIndex(), source, ResultBitmap(), XProgress);
  }
  // The panel clears its preview when its source changes.
  source.Assign(ResultBitmap());
  // The sliders keep their positions after Apply. Without this reset, brightness +30 followed by
  // Apply and Finalize would be applied a second time.
  FPreviewShown = false;
}

// The image becomes what the preview shows: settings previewed but not yet applied are
// applied now.
void TColCtrlForm::Button3Click() {
  TBitmap& source = InputBitmap();
  const int32_t page = PageControl1->currentIndex();
  // Switching tabs also previews and sets FPreviewShown, even with every slider at 0, hence the
  // extra test for neutral settings. Only the page in front is applied; values left on other pages
  // are not.
  if (FPreviewShown && !source.Empty() && !PageChangesNothing(page)) {
    TProgressScope progress(this, "Adjusting colors...");
    AdjustPage(page, source, ResultBitmap(), XProgress);
  } else {
    // The source already contains the results of earlier Apply presses, so copying it hands them
    // on unchanged.
    ResultBitmap().Assign(source);
  }
  accept();
}

}  // namespace trel
