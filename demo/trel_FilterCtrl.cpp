#include "demo/trel_FilterCtrl.h"

#include <QSignalBlocker>
#include <vector>

#include "demo/trellib_DEMOFRM.h"
#include "platform/sysutils.h"

namespace trel {

TFilterDialogState FilterDialogState;
TFilterCtrlForm* FilterCtrlForm = nullptr;

namespace {

TFilterDialogState& State() {
  return FilterDialogState;
}

constexpr const char* kFilterFiles = "Linear Filter (*.flf)|*.flf|Multipass Filter (*.fmf)|*.fmf";

// The cells of one square ring around the centre, in counter-clockwise order as the
// grid shows it: from the top-right corner left along the top row, down the left
// column, right along the bottom row and up the right column.
std::vector<int32_t> Ring(int32_t r) {
  std::vector<int32_t> cells;
  auto cell = [](int32_t x, int32_t y) { return 7 * x + y; };
  const int32_t lo = 3 - r, hi = 3 + r;
  for (int32_t x = hi; x > lo; --x) cells.push_back(cell(x, lo));
  for (int32_t y = lo; y < hi; ++y) cells.push_back(cell(lo, y));
  for (int32_t x = lo; x < hi; ++x) cells.push_back(cell(x, hi));
  for (int32_t y = hi; y > lo; --y) cells.push_back(cell(hi, y));
  return cells;
}

// The extension from the last "." on, letter case kept.
std::string Extension(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

// The file dialogs add the default extension to a name typed without one.
std::string WithDefaultExtension(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return fileName;
  return fileName + ".flf";
}

void CopyOrEmpty(TBitmap& source, TBitmap& destination) {
  destination.Assign(source);
}

}  // namespace

void TurnKernel(std::array<int32_t, 49>& matrix, uint8_t sizeCode, int32_t eighths) {
  const int32_t rings = sizeCode == 3 ? 3 : sizeCode == 2 ? 2 : 1;
  for (int32_t turn = 0; turn < eighths; ++turn) {
    for (int32_t r = 1; r <= rings; ++r) {
      const std::vector<int32_t> cells = Ring(r);
      const auto n = static_cast<int32_t>(cells.size());
      std::vector<int32_t> old(n);
      for (int32_t i = 0; i < n; ++i) old[i] = matrix[cells[i]];
      // One eighth of a turn moves every value r places along its ring.
      for (int32_t i = 0; i < n; ++i) matrix[cells[(i + r) % n]] = old[i];
    }
  }
}

TFilterCtrlForm::TFilterCtrlForm(QWidget* parent) : TCtrlForm(parent) {
  setObjectName("FilterCtrlForm");
  setWindowTitle("Filters");
  setFixedSize(508, 363);
  PageControl1 = Place<QTabWidget>(this, "PageControl1", 0, 2, 313, 361);
  BuildLinearPage();
  BuildUserPage();
  BuildMultipassPage();
  PageControl1->setCurrentIndex(pgLinear);

  PreviewPanel1 = Place<TPreviewPanel>(this, "PreviewPanel1", 317, 6, 185, 305);
  PreviewPanel1->SetOrientation(ppVertical);
  PreviewPanel1->OnOrgPosChanged = [this](QObject*) {
    Guarded([this] { PreviewPanel1OrgPosChanged(); });
  };
  Button3 = Place<QPushButton>(this, "Button3", 317, 320, 185, 32, "Apply to Image");
  Button3->setAutoDefault(false);
  connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
  FormCreate();
}

namespace {
// Connects a button's click to a handler that reports its errors.
template <typename Handler>
void OnClick(QAbstractButton* button, QObject* context, Handler handler) {
  QObject::connect(button, &QAbstractButton::clicked, context,
                   [handler] { Guarded([&] { handler(); }); });
}
}  // namespace

void TFilterCtrlForm::BuildLinearPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  PageControl1->addTab(page, "Linear/Static");
  Place<QLabel>(page, nullptr, 8, 4, 190, 16, "Default filters");
  ListBox1 = Place<QListWidget>(page, "ListBox1", 8, 20, 196, 168);
  connect(ListBox1, &QListWidget::itemClicked, this,
          [this] { Guarded([this] { ListBox1Click(); }); });

  Place<QLabel>(page, nullptr, 214, 4, 90, 16, "Direction");
  static const char* const kArrows[8] = {"→", "↗", "↑", "↖", "←", "↙", "↓", "↘"};
  static const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  for (int tag = 0; tag < 8; ++tag) {
    auto* button = Place<QPushButton>(page, nullptr, 245 + kDx[tag] * 28, 48 + kDy[tag] * 26, 24,
                                      22, kArrows[tag]);
    button->setObjectName(QString("SpeedButton%1").arg(tag + 1));
    button->setProperty("tag", tag);
    button->setAutoDefault(false);
    OnClick(button, this, [this, tag] { SpeedButton9Click(tag); });
    DirectionButtons[tag] = button;
  }

  auto* channels = Place<QGroupBox>(page, "GroupBox1", 212, 98, 92, 90, "Apply to..");
  CheckBox1 = Place<QCheckBox>(channels, "CheckBox1", 8, 20, 82, 20, "Red");
  CheckBox2 = Place<QCheckBox>(channels, "CheckBox2", 8, 42, 82, 20, "Green");
  CheckBox3 = Place<QCheckBox>(channels, "CheckBox3", 8, 64, 82, 20, "Blue");
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3}) {
    box->setChecked(true);
    OnClick(box, this, [this] { ListBox1Click(); });
  }

  RadioGroup2 = Place<TRadioGroup>(page, "RadioGroup2", 8, 194, 196, 62, "Colorspace",
                                   QStringList{"RGB", "HSV", "HSL"}, 2);
  RadioGroup2->SetItemIndex(0);
  RadioGroup2->OnClick = [this] { Guarded([this] { RadioGroup2Click(); }); };
  NewLin = Place<QPushButton>(page, "NewLin", 212, 200, 92, 26, "New");
  NewLin->setAutoDefault(false);
  OnClick(NewLin, this, [this] { NewLinClick(); });

  Place<QLabel>(page, nullptr, 8, 260, 190, 16, "User defined");
  ListBox2 = Place<QListWidget>(page, "ListBox2", 8, 276, 196, 52);
  // The list of user-defined filters stays empty, so its "Delete" button has nothing to
  // act on and is shown disabled.
  DelLinear = Place<QPushButton>(page, "DelLinear", 212, 276, 92, 26, "Delete");
  DelLinear->setAutoDefault(false);
  DelLinear->setEnabled(false);
}

void TFilterCtrlForm::BuildUserPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet2");
  PageControl1->addTab(page, "User defined");
  Panel1 = Place<TPanel>(page, "Panel1", 8, 4, 290, 245);
  Panel1->SetCaption("");
  for (int32_t k = 0; k < 49; ++k) {
    const int32_t x = k / 7, y = k % 7;
    auto* cell = Place<QLineEdit>(Panel1, nullptr, x * 30 + 5, y * 20 + 5, 30, 21);
    cell->setObjectName(QString("Edit%1").arg(k));
    cell->setAlignment(Qt::AlignRight);
    cell->hide();
    Cells[k] = cell;
  }
  Place<QLabel>(Panel1, nullptr, 5, 160, 60, 20, "Divisor:");
  MaskEdit1 = Place<QLineEdit>(Panel1, "MaskEdit1", 66, 160, 64, 21);
  Place<QLabel>(Panel1, nullptr, 5, 190, 60, 20, "Bias:");
  MAskEdit2 = Place<QLineEdit>(Panel1, "MAskEdit2", 66, 190, 64, 21);

  RadioGroup1 = Place<TRadioGroup>(page, "RadioGroup1", 8, 250, 180, 40, "Size",
                                   QStringList{"3x3", "5x5", "7x7"}, 3);
  RadioGroup1->SetItemIndex(0);
  RadioGroup1->OnClick = [this] { Guarded([this] { RadioGroup1Click(); }); };
  Button1 = Place<QPushButton>(page, "Button1", 194, 256, 104, 28, "Apply to Preview");
  MirrorTopBotCB =
      Place<QCheckBox>(page, "MirrorTopBotCB", 8, 292, 180, 18, "Mirror top to bottom");
  MirrorLefRigCB =
      Place<QCheckBox>(page, "MirrorLefRigCB", 8, 311, 180, 18, "Mirror left to right");
  Button5 = Place<QPushButton>(page, "Button5", 194, 292, 50, 26, "Open...");
  SaveLin = Place<QPushButton>(page, "SaveLin", 248, 292, 50, 26, "Save");
  for (QPushButton* button : {Button1, Button5, SaveLin}) button->setAutoDefault(false);
  OnClick(Button1, this, [this] { Button1Click(); });
  OnClick(MirrorTopBotCB, this, [this] { MirrorTopBotCBClick(); });
  OnClick(MirrorLefRigCB, this, [this] { MirrorTopBotCBClick(); });
  OnClick(Button5, this, [this] { Button5Click(); });
  OnClick(SaveLin, this, [this] { SaveLinClick(); });
}

void TFilterCtrlForm::BuildMultipassPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet3");
  PageControl1->addTab(page, "Multipass");
  TwoPass = Place<QListWidget>(page, "TwoPass", 8, 6, 290, 48);
  connect(TwoPass, &QListWidget::itemClicked, this,
          [this] { Guarded([this] { ListBox1Click(); }); });
  NrPass = Place<TRadioGroup>(page, "NrPass", 8, 58, 290, 40, "Nr of passes",
                              QStringList{"2", "3", "4"}, 3);
  NrPass->SetItemIndex(0);
  NrPass->OnClick = [this] { Guarded([this] { NrPassClick(); }); };
  for (int i = 0; i < 4; ++i) {
    const int y = 104 + i * 27;
    FilterLabels[i] =
        Place<QLabel>(page, nullptr, 8, y + 3, 76, 18, QString("Filter %1").arg(i + 1));
    auto* combo = Place<QComboBox>(page, nullptr, 88, y, 210, 24);
    combo->setObjectName(QString("FilterCombo%1").arg(i + 1));
    combo->setProperty("tag", i + 1);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    connect(combo, &QComboBox::currentTextChanged, this,
            [this, i] { Guarded([this, i] { FilterCombo2Change(i + 1); }); });
    FilterCombos[i] = combo;
  }
  for (int i = 0; i < 3; ++i) {
    const int y = 214 + i * 27;
    FunctLabels[i] =
        Place<QLabel>(page, nullptr, 8, y + 3, 80, 18, QString("Arrithmetic %1").arg(i + 1));
    auto* combo = Place<QComboBox>(page, nullptr, 88, y, 210, 24);
    combo->setObjectName(QString("Funct%1").arg(i + 1));
    combo->setProperty("tag", i + 1);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    connect(combo, &QComboBox::currentTextChanged, this,
            [this, i] { Guarded([this, i] { Funct1Change(i + 1); }); });
    Functs[i] = combo;
  }
  Button6 = Place<QPushButton>(page, "Button6", 88, 300, 100, 26, "Open...");
  Button7 = Place<QPushButton>(page, "Button7", 198, 300, 100, 26, "Save");
  for (QPushButton* button : {Button6, Button7}) button->setAutoDefault(false);
  OnClick(Button6, this, [this] { Button5Click(); });
  OnClick(Button7, this, [this] { SaveLinClick(); });
}

void TFilterCtrlForm::FormCreate() {
  TFilterDialogState& state = State();
  state.Channels[0] = CheckBox1->isChecked();
  state.Channels[1] = CheckBox2->isChecked();
  state.Channels[2] = CheckBox3->isChecked();
  Panel1->SetCaption("");
  Panel1->resize(290, 245);
  // The records are packed: their members are reached by index, never by reference.
  for (int32_t k = 0; k < 49; ++k) state.Filter.Matrix[k] = 0;
  state.Filter.Size = 1;
  state.Filter.Divisor = 1;
  state.Filter.Bias = 0;
  state.ColorSpace = csRGB;
  MakeEditFields();
  for (int32_t i = 0; i < 4; ++i) state.Multipass.Filters[i] = 0;

  for (const TLinearFilter& filter : DefaultFilters) {
    const QString name = QString::fromStdString(FilterName(filter));
    ListBox1->addItem(name);
    for (QComboBox* combo : FilterCombos) {
      QSignalBlocker quiet(combo);
      combo->addItem(name);
    }
  }
  for (QComboBox* combo : Functs) {
    QSignalBlocker quiet(combo);
    for (const char* name : ArithmeticNames) combo->addItem(name);
  }
  for (QComboBox* combo : FilterCombos) {
    QSignalBlocker quiet(combo);
    combo->setCurrentIndex(-1);
  }
  for (int i = 0; i < 3; ++i) {
    QSignalBlocker quiet(Functs[i]);
    Functs[i]->setCurrentIndex(state.Multipass.Functions[i] <= 10 ? state.Multipass.Functions[i]
                                                                  : -1);
  }
  TwoPass->clear();
  for (const TMultipassFilter& filter : DefaultMultipassFilters)
    TwoPass->addItem(QString::fromStdString(FilterName(filter)));
  NrPassClick();
}

void TFilterCtrlForm::showEvent(QShowEvent* event) {
  WidenTo24Bit(InputBitmap());
  TCtrlForm::showEvent(event);
}

void TFilterCtrlForm::MakeEditFields() {
  const TLinearFilter filter = State().Filter;
  const bool topBottom = MirrorTopBotCB->isChecked();
  const bool leftRight = MirrorLefRigCB->isChecked();
  for (int32_t k = 0; k < 49; ++k) {
    const int32_t x = k / 7, y = k % 7;
    QLineEdit* cell = Cells[k];
    auto within = [x, y](int32_t lo, int32_t hi) {
      return x >= lo && x <= hi && y >= lo && y <= hi;
    };
    if (filter.Size == 1)
      cell->setVisible(within(2, 4));
    else if (filter.Size == 2)
      cell->setVisible(within(1, 5));
    else if (filter.Size == 3)
      cell->setVisible(true);
    // Mirroring works on the 7 x 7 geometry whatever the size.
    int32_t sx = x, sy = y;
    bool mirrored = false;
    if (leftRight && x >= 4) sx = 6 - x, mirrored = true;
    if (topBottom && y >= 4) sy = 6 - y, mirrored = true;
    cell->setEnabled(!mirrored);
    cell->setText(QString::number(filter.Matrix[7 * sx + sy]));
  }
  MaskEdit1->setText(QString::number(filter.Divisor));
  MAskEdit2->setText(QString::number(filter.Bias));
  RadioGroup1->SetItemIndex(filter.Size - 1);
}

// Values read before a bad entry stay stored; the bad entry stops the reading.
void TFilterCtrlForm::EditChanged() {
  TLinearFilter& filter = State().Filter;
  filter.Divisor = StrToInt(MaskEdit1->text().toStdString());
  filter.Bias = StrToInt(MAskEdit2->text().toStdString());
  for (int32_t k = 0; k < 49; ++k) filter.Matrix[k] = StrToInt(Cells[k]->text().toStdString());
}

void TFilterCtrlForm::RunFilter(TBitmap& source, TBitmap& destination,
                                const TProgressProc& progress) {
  const TFilterDialogState& state = State();
  const auto [c1, c2, c3] = std::tuple(state.Channels[0], state.Channels[1], state.Channels[2]);
  if (MultipassShowing()) {
    // A multipass filter that was never made usable passes the image through.
    if (state.Multipass.Kind != 2)
      CopyOrEmpty(source, destination);
    else
      ApplyMultipassFilter(source, destination, state.Multipass, Passes(), state.ColorSpace, c1, c2,
                           c3, progress);
  } else {
    ApplyFilter(source, destination, state.Filter, state.Filter.Size, state.ColorSpace, c1, c2, c3,
                progress);
  }
}

void TFilterCtrlForm::Button1Click() {
  TFilterDialogState& state = State();
  if (MultipassShowing()) {
    for (int i = 0; i < 4; ++i) {
      QSignalBlocker quiet(FilterCombos[i]);
      const int32_t index = FilterReferenceIndex(state.Multipass.Filters[i]);
      FilterCombos[i]->setCurrentIndex(index);
      if (index < 0) FilterCombos[i]->setEditText("");
    }
  } else {
    if (PageControl1->currentIndex() == pgUserDefined) {
      EditChanged();
      state.Filter.Kind = 1;
    }
    MakeEditFields();
  }
  RunFilter(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap(),
            nullptr);
  PreviewPanel1->PreviewImage()->Repaint();
}

void TFilterCtrlForm::ListBox1Click() {
  TFilterDialogState& state = State();
  state.Channels[0] = CheckBox1->isChecked();
  state.Channels[1] = CheckBox2->isChecked();
  state.Channels[2] = CheckBox3->isChecked();
  if (TwoPass->currentRow() >= 0 && TwoPass->currentItem()->isSelected())
    state.Multipass = DefaultMultipassFilters[TwoPass->currentRow()];
  if (ListBox1->currentRow() >= 0 && ListBox1->currentItem()->isSelected())
    state.Filter = DefaultFilters[ListBox1->currentRow()];
  Panel1->setVisible(state.Filter.Kind == 1);
  RadioGroup1->SetItemIndex(state.Filter.Size - 1);
  for (int32_t k = 0; k < 49; ++k) state.TurningBase[k] = state.Filter.Matrix[k];
  Button1Click();
}

void TFilterCtrlForm::RadioGroup2Click() {
  static const char* const kCaptions[3][3] = {
      {"Red", "Green", "Blue"}, {"Hue", "Saturation", "Value"}, {"Hue", "Saturation", "Luminance"}};
  static const uint8_t kSpaces[3] = {csRGB, csHSV, csHSL};
  const int32_t index = RadioGroup2->ItemIndex();
  if (index < 0 || index > 2) return;
  State().ColorSpace = kSpaces[index];
  CheckBox1->setText(kCaptions[index][0]);
  CheckBox2->setText(kCaptions[index][1]);
  CheckBox3->setText(kCaptions[index][2]);
  Button1Click();
}

// Only the visible cells change; the grid is not read.
void TFilterCtrlForm::RadioGroup1Click() {
  const int32_t index = RadioGroup1->ItemIndex();
  if (index < 0 || index > 2) return;
  State().Filter.Size = static_cast<uint8_t>(index + 1);
  MakeEditFields();
}

void TFilterCtrlForm::SpeedButton9Click(int32_t tag) {
  RotateMatrix(tag);
}

void TFilterCtrlForm::RotateMatrix(int32_t tag) {
  TLinearFilter& filter = State().Filter;
  std::array<int32_t, 49> kernel = State().TurningBase;
  TurnKernel(kernel, filter.Size, tag);
  for (int32_t k = 0; k < 49; ++k) filter.Matrix[k] = kernel[k];
  MakeEditFields();
  Button1Click();
}

void TFilterCtrlForm::MirrorTopBotCBClick() {
  EditChanged();
  MakeEditFields();
}

void TFilterCtrlForm::NewLinClick() {
  PageControl1->setCurrentIndex(pgUserDefined);
}

void TFilterCtrlForm::NrPassClick() {
  const int32_t passes = Passes();
  for (int i = 2; i < 4; ++i) {
    FilterCombos[i]->setEnabled(i < passes);
    FilterLabels[i]->setEnabled(i < passes);
  }
  for (int i = 1; i < 3; ++i) {
    Functs[i]->setEnabled(i + 1 < passes);
    FunctLabels[i]->setEnabled(i + 1 < passes);
  }
}

// A text that names no entry keeps the pass's previous filter. Choosing a pass makes
// the multipass filter usable.
void TFilterCtrlForm::FilterCombo2Change(int32_t tag) {
  QComboBox* combo = FilterCombos[tag - 1];
  int32_t index =
      combo->currentText() == "Null"
          ? kNullFilterIndex
          : combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) {
    State().Multipass.Filters[tag - 1] = FilterReference(index);
    State().Multipass.Kind = 2;
  }
  Button1Click();
}

// A text that names no entry keeps the previous code.
void TFilterCtrlForm::Funct1Change(int32_t tag) {
  QComboBox* combo = Functs[tag - 1];
  int32_t index =
      combo->currentText() == "Null"
          ? 0
          : combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) {
    State().Multipass.Functions[tag - 1] = static_cast<uint8_t>(index);
    State().Multipass.Kind = 2;
  }
  Button1Click();
}

void TFilterCtrlForm::Button3Click() {
  {
    TProgressScope progress(this, "Applying Filter...");
    if (!InputBitmap().Empty()) {
      // Input stays with the panel while the filter runs; events are still handled.
      setEnabled(false);
      struct Enable {
        QWidget* form;
        ~Enable() { form->setEnabled(true); }
      } enable{this};
      RunFilter(InputBitmap(), ResultBitmap(), XProgress);
    }
  }
  accept();
}

void TFilterCtrlForm::Button5Click() {
  std::string name = ExecuteOpenDialog(this, "", "", kFilterFiles);
  if (name.empty()) return;
  name = WithDefaultExtension(name);
  const std::string extension = Extension(name);
  if (extension == ".flf")
    LoadLinearFilter(name, State().Filter);
  else if (extension == ".fmf")
    LoadMultipassFilter(name, State().Multipass);
  else
    throw EGraphicEffects("Illegal filter file");
  MakeEditFields();
  Button1Click();
}

void TFilterCtrlForm::SaveLinClick() {
  std::string name = ExecuteSaveDialog(this, "", "", kFilterFiles);
  if (name.empty()) return;
  name = WithDefaultExtension(name);
  EditChanged();
  const std::string extension = Extension(name);
  if (extension == ".flf")
    SaveLinearFilter(name, State().Filter);
  else if (extension == ".fmf")
    SaveMultipassFilter(name, State().Multipass);
  else
    throw EGraphicEffects("Illegal filter file");
  MakeEditFields();
}

void TFilterCtrlForm::PreviewPanel1OrgPosChanged() {
  Button1Click();
}

}  // namespace trel
