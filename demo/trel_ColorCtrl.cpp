#include "demo/trel_ColorCtrl.h"

#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

#include "demo/trellib_DEMOFRM.h"
#include "effects/trel_effects.h"
#include "platform/sysutils.h"

namespace trel {

TColCtrlForm* ColCtrlForm = nullptr;

namespace {

QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y, int w = 100,
                 Qt::Alignment align = Qt::AlignLeft) {
  auto* label = Place<QLabel>(parent, nullptr, x, y, w, 16, text);
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

}  // namespace

TColCtrlForm::TColCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("ColCtrlForm");
  setWindowTitle("Coloradjust");
  setFixedSize(508, 364);
  PageControl1 = Place<QTabWidget>(this, "PageControl1", 0, 2, 313, 361);
  // All four page titles fit side by side in the page control's width.
  PageControl1->setUsesScrollButtons(false);
  PageControl1->setStyleSheet("QTabBar::tab { padding: 3px 4px; }");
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
                  {{"ExtTrackBar4", "SpinEdit4", "Lightness", -255, 255, 15},
                   {"ExtTrackBar5", "SpinEdit5", "Contrast", -255, 255, 15}});
  auto pair = [this](int i) { return FPairs[i]; };
  std::tie(ExtTrackBar1, SpinEdit1) = std::pair(pair(0).Track, pair(0).Spin);
  std::tie(ExtTrackBar2, SpinEdit2) = std::pair(pair(1).Track, pair(1).Spin);
  std::tie(ExtTrackBar3, SpinEdit3) = std::pair(pair(2).Track, pair(2).Spin);
  std::tie(RedTrack, RedSpin) = std::pair(pair(3).Track, pair(3).Spin);
  std::tie(GreenTrack, GreenSpin) = std::pair(pair(4).Track, pair(4).Spin);
  std::tie(BlueTrack, BlueSpin) = std::pair(pair(5).Track, pair(5).Spin);
  std::tie(ExtTrackBar4, SpinEdit4) = std::pair(pair(6).Track, pair(6).Spin);
  std::tie(ExtTrackBar5, SpinEdit5) = std::pair(pair(7).Track, pair(7).Spin);
  PageControl1->setCurrentIndex(pgHSL);

  PreviewPanel1 = Place<TPreviewPanel>(this, "PreviewPanel1", 321, 8, 180, 300);
  PreviewPanel1->SetOrientation(ppVertical);
  PreviewPanel1->OnOrgPosChanged = [this](QObject*) {
    Guarded([this] { PreviewPanel1OrgPosChanged(); });
  };
  Button2 = Place<QPushButton>(this, "Button2", 321, 322, 86, 28, "Apply");
  Button3 = Place<QPushButton>(this, "Button3", 415, 322, 86, 28, "Finalize");
  for (QPushButton* button : {Button2, Button3}) button->setAutoDefault(false);
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
  FormCreate();
}

TColCtrlForm::~TColCtrlForm() {
  DecimalSeparator = ',';
}

void TColCtrlForm::FormCreate() {
  DecimalSeparator = '.';
  for (int i = 0; i < 3; ++i) {
    QSignalBlocker quiet(FPairs[i].Spin);
    FPairs[i].Spin->setValue(FPairs[i].Track->Position());
  }
  FGamma = 1.0;
  DrawGammaCurve();
  Edit1->setText(QString::fromStdString(FloatToStr(FGamma)));
}

void TColCtrlForm::BuildSliderPage(
    int32_t page, const char* title,
    const std::vector<std::tuple<const char*, const char*, const char*, int32_t, int32_t, int32_t>>&
        rows) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QString("TabSheet%1").arg(page + 1));
  PageControl1->addTab(sheet, title);
  int y = 10;
  for (const auto& [trackName, spinName, caption, low, high, tick] : rows) {
    AddLabel(sheet, caption, 10, y);
    auto* track = Place<TExtTrackBar>(sheet, trackName, 6, y + 18, 222, 30);
    track->SetMin(low);
    track->SetMax(high);
    track->SetFrequency(tick);
    track->SetPosition(0);
    auto* spin = Place<QSpinBox>(sheet, spinName, 236, y + 20, 64, 24);
    spin->setRange(low, high);
    spin->setValue(0);
    AddLabel(sheet, QString::number(low), 6, y + 48, 40);
    AddLabel(sheet, QString::number(high), 188, y + 48, 40, Qt::AlignRight);
    const auto index = static_cast<int32_t>(FPairs.size());
    FPairs.push_back({track, spin, page});
    track->setProperty("tag", index);
    track->OnChange = [this, index](QObject*) {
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
    y += 78;
  }
}

void TColCtrlForm::BuildGammaPage() {
  auto* sheet = new QWidget;
  sheet->setObjectName("TabSheet3");
  PageControl1->addTab(sheet, "Gamma");
  AddLabel(sheet, "Gamma value", 10, 10);
  GammaTrack = Place<TExtTrackBar>(sheet, "GammaTrack", 6, 28, 222, 30);
  GammaTrack->SetMin(10);
  GammaTrack->SetMax(500);
  GammaTrack->SetFrequency(50);
  GammaTrack->SetPosition(100);
  AddLabel(sheet, "0.1", 6, 58, 40);
  AddLabel(sheet, "5.0", 188, 58, 40, Qt::AlignRight);
  Edit1 = Place<QLineEdit>(sheet, "Edit1", 236, 30, 64, 22);

  AddLabel(sheet, "Mointor Pixel Output", 10, 90, 160);
  AddLabel(sheet, "255", 10, 112, 30, Qt::AlignRight);
  AddLabel(sheet, "0", 10, 224, 30, Qt::AlignRight);
  Image1 = Place<TImage>(sheet, "Image1", 46, 112, 128, 128);
  AddLabel(sheet, "0", 46, 242, 30);
  AddLabel(sheet, "255", 144, 242, 30, Qt::AlignRight);
  AddLabel(sheet, "Pixel value", 46, 260, 128, Qt::AlignHCenter);

  GammaTrack->OnChange = [this](QObject*) { Guarded([this] { GammaTrackChange(); }); };
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Edit1KeyPress(); }); });
}

// Every number field of the page moves its slider; then the page previews once.
void TColCtrlForm::SpinChanged(int32_t page) {
  for (TPair& pair : FPairs) {
    if (pair.Page != page) continue;
    QSignalBlocker quiet(pair.Track);
    pair.Track->SetPosition(pair.Spin->value());
  }
  PreviewPage(page);
}

void TColCtrlForm::AdjustPage(int32_t page, TBitmap& source, TBitmap& destination) {
  switch (page) {
    case pgHSL:
      AdjustHSL(source, destination, ExtTrackBar1->Position(), ExtTrackBar2->Position(),
                ExtTrackBar3->Position(), nullptr);
      break;
    case pgRGB:
      AdjustRGB(source, destination, RedTrack->Position(), GreenTrack->Position(),
                BlueTrack->Position(), nullptr);
      break;
    case pgGamma:
      AdjustGamma(source, destination, FGamma, nullptr);
      break;
    case pgBrightnessContrast: {
      // Contrast first, brightness on its result.
      AdjustContrast(source, destination, ExtTrackBar5->Position(), true, true, true, nullptr);
      TBitmap contrasted;
      contrasted.Assign(destination);
      AdjustBrightness(contrasted, destination, ExtTrackBar4->Position(), true, true, true,
                       nullptr);
      break;
    }
    default:
      break;
  }
}

void TColCtrlForm::PreviewPage(int32_t page) {
  AdjustPage(page, PreviewPanel1->OriginalImage()->Bitmap(),
             PreviewPanel1->PreviewImage()->Bitmap());
  PreviewPanel1->PreviewImage()->Repaint();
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
  for (int32_t i = 1; i <= 255; ++i) canvas.LineTo(i / 2, h - IntGamma(FGamma, i) / 2 - 1);
  Image1->Repaint();
}

void TColCtrlForm::GammaTrackChange() {
  FGamma = GammaTrack->Position() / 100.0;
  Edit1->setText(QString::fromStdString(FloatToStr(FGamma)));
  PreviewPage(pgGamma);
  DrawGammaCurve();
}

// The slider limits the value to its range; the gamma change runs even when the
// position stays.
void TColCtrlForm::Edit1KeyPress() {
  const double value = StrToFloat(Edit1->text().toStdString());
  const double hundredths =
      std::isnan(value) ? GammaTrack->Min() : std::clamp(value * 100, -1e9, 1e9);
  {
    QSignalBlocker quiet(GammaTrack);
    GammaTrack->SetPosition(static_cast<int32_t>(std::nearbyint(hundredths)));
  }
  GammaTrackChange();
}

void TColCtrlForm::showEvent(QShowEvent* event) {
  WidenTo24Bit(InputBitmap());
  TCtrlForm::showEvent(event);
}

void TColCtrlForm::Button2Click() {
  THourGlass cursor;
  TBitmap& source = InputBitmap();
  if (source.Empty()) return;
  AdjustPage(PageControl1->currentIndex(), source, ResultBitmap());
  source.Assign(ResultBitmap());
}

// Without an "Apply" the image goes back unchanged.
void TColCtrlForm::Button3Click() {
  if (ResultBitmap().Empty()) ResultBitmap().Assign(InputBitmap());
  accept();
}

}  // namespace trel
