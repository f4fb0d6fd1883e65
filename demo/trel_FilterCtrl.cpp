/*
 * Lets the user choose, turn, type, load or save a filter and try it on a preview before running
 * it on the image. The filters in force live in FilterDialogState, not in the controls: handlers
 * change that state, MakeEditFields writes it into the fields, and EditChanged reads the fields
 * back. Button1Click ties these together and ends in RefreshPreview, which runs RunFilter on the
 * preview panel's original picture. Button3Click runs the same RunFilter from InputBitmap into
 * ResultBitmap. Kernels are stored column by column, so cell (x, y) has index 7 * x + y.
 */
#include "demo/trel_FilterCtrl.h"

#include <QBoxLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <vector>

#include <trel/platform/sysutils.h>
#include "demo/trellib_DEMOFRM.h"

namespace trel {

// Outlives the dialog. FormCreate resets the kernel, channels, colour space and pass filters for a
// new dialog, while the Functions codes stay as the last one left them.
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
  // A ring of radius r has 8 * r cells, since each loop stops short of the corner where the next
  // one begins and no cell comes twice. For r = 1, lo is 2 and hi is 4, which gives 30, 23, 16,
  // 17, 18, 25, 32, 31 around the centre 24.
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
  // A dot counts only behind the last slash: "filters.old/blur" becomes "filters.old/blur.flf",
  // while "blur.fmf" stays as it is.
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return fileName;
  return fileName + ".flf";
}

void CopyOrEmpty(TBitmap& source, TBitmap& destination) {
  destination.Assign(source);
}

}  // namespace

// Turns the kernel counter-clockwise by eighths, moving values without changing them; the centre
// and the cells outside the rings of the size stay put. Size codes 1, 2 and 3 mean 3 x 3, 5 x 5
// and 7 x 7, and another code turns the inner ring alone. With eighths = 2 on a 3 x 3 kernel, the
// value right of the centre at index 31 goes to 30 and then to 23, above the centre.
void TurnKernel(std::array<int32_t, 49>& matrix, uint8_t sizeCode, int32_t eighths) {
  const int32_t rings = sizeCode == 3 ? 3 : sizeCode == 2 ? 2 : 1;
  for (int32_t turn = 0; turn < eighths; ++turn) {
    for (int32_t r = 1; r <= rings; ++r) {
      const std::vector<int32_t> cells = Ring(r);
      const auto n = static_cast<int32_t>(cells.size());
      // A copy is needed because the moves overlap: writing in place would overwrite values not
      // yet moved.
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
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  ShowAllTabs(PageControl1);
  // Tab positions follow the order of these calls, and currentIndex is compared with pgLinear and
  // pgUserDefined elsewhere, so the two must stay in step.
  BuildLinearPage();
  BuildUserPage();
  BuildMultipassPage();
  PageControl1->setCurrentIndex(pgLinear);

  PreviewPanel1 = new TPreviewPanel(this);
  PreviewPanel1->setObjectName("PreviewPanel1");
  PreviewPanel1->setFixedSize(185, 305);
  PreviewPanel1->SetOrientation(ppVertical);
  PreviewPanel1->OnOrgPosChanged = [this](QObject*) {
    Guarded([this] { PreviewPanel1OrgPosChanged(); });
  };
  Button3 = new QPushButton("Apply to Image", this);
  Button3->setObjectName("Button3");
  SetMinimum(Button3, 121, 32);
  connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  SetMinimum(CancelButton, 60, 32);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* side = new QVBoxLayout;
  side->setContentsMargins(0, 4, 0, 11);
  side->addWidget(PreviewPanel1);
  side->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  buttons->addWidget(Button3, 1);
  buttons->addWidget(CancelButton);
  side->addLayout(buttons);
  auto* form = new QHBoxLayout(this);
  form->setContentsMargins(0, 2, 6, 0);
  form->setSpacing(4);
  form->addWidget(PageControl1, 1);
  form->addLayout(side);
  setMinimumHeight(363);
  UseDefaultButton(this, Button3);
  // What the preview shows is what "Apply to Image" applies, whichever page is showing.
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this] { Guarded([this] { RefreshPreview(); }); });
  // Comes last, as it fills the controls of the three pages. It draws no preview; showEvent does,
  // once the dialog has its picture.
  FormCreate();
}

namespace {
// Connects a button's click to a handler that reports its errors.
template <typename Handler>
void OnClick(QAbstractButton* button, QObject* context, Handler handler) {
  // The clicked signal is not sent by setChecked, so code can set a box without running its
  // handler.
  QObject::connect(button, &QAbstractButton::clicked, context,
                   [handler] { Guarded([&] { handler(); }); });
}

template <typename W, typename... Args>
W* Make(QWidget* parent, const char* name, Args&&... args) {
  W* widget = new W(std::forward<Args>(args)..., parent);
  if (name) widget->setObjectName(name);
  return widget;
}

// A list as wide as its longest entry needs, and at least minimumWidth.
void FitListToEntries(QListWidget* list, const std::vector<QString>& entries, int minimumWidth) {
  list->ensurePolished();
  int widest = 0;
  for (const QString& entry : entries)
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(entry));
  const int frame = 2 * list->frameWidth();
  const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  list->setMinimumWidth(std::max(minimumWidth, widest + 8 + frame + scrollBar));
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// A grid entry that is no number is marked as it is typed; "Apply to Preview" reads it.
void MarkWhileTyping(QLineEdit* field) {
  // The signal also fires for setText, so a mark disappears when MakeEditFields writes a number
  // over the bad text.
  QObject::connect(field, &QLineEdit::textChanged, field, [field] {
    int32_t ignored = 0;
    ReadWholeNumber(field, ignored);
  });
}

// A kernel cell is 30 x 20 pixels, or what a two-digit negative number needs.
QSize CellSize(QLineEdit* cell) {
  cell->ensurePolished();
  const QFontMetrics metrics = cell->fontMetrics();
  return {std::max(30, metrics.horizontalAdvance("-99") + 10), std::max(20, metrics.height() + 6)};
}

std::vector<QString> PresetNames() {
  std::vector<QString> names;
  for (const TLinearFilter& filter : DefaultFilters)
    names.push_back(QString::fromStdString(FilterName(filter)));
  return names;
}
}  // namespace

void TFilterCtrlForm::BuildLinearPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  PageControl1->addTab(page, "Linear/Static");
  ListBox1 = Make<QListWidget>(page, "ListBox1");
  ListBox1->setMinimumHeight(168);
  FitListToEntries(ListBox1, PresetNames(), 196);
  // The mouse and the keyboard choose the same way; a click on the chosen entry
  // chooses it again (after the direction buttons turned it, for instance).
  connect(ListBox1, &QListWidget::currentRowChanged, this,
          [this] { Guarded([this] { ListBox1Click(); }); });
  connect(ListBox1, &QListWidget::itemClicked, this,
          [this] { Guarded([this] { ListBox1Click(); }); });

  // The tag counts eighths of a turn counter-clockwise from "→" and is handed to TurnKernel as
  // such. The offsets place the buttons around an empty middle cell, with y growing downwards: tag
  // 3 is "↖" with -1 and -1, so it lands in row 0, column 0.
  static const char* const kArrows[8] = {"→", "↗", "↑", "↖", "←", "↙", "↓", "↘"};
  static const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  auto* directions = new QGridLayout;
  directions->setHorizontalSpacing(4);
  directions->setVerticalSpacing(4);
  for (int tag = 0; tag < 8; ++tag) {
    auto* button = new QPushButton(kArrows[tag], page);
    button->setObjectName(QString("SpeedButton%1").arg(tag + 1));
    button->setProperty("tag", tag);
    SetMinimum(button, 24, 22);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    OnClick(button, this, [this, tag] { SpeedButton9Click(tag); });
    directions->addWidget(button, 1 + kDy[tag], 1 + kDx[tag]);
    DirectionButtons[tag] = button;
  }

  auto* channels = Make<QGroupBox>(page, "GroupBox1", "Apply to..");
  auto* channelLayout = new QVBoxLayout(channels);
  channelLayout->setContentsMargins(8, 2, 2, 4);
  channelLayout->setSpacing(2);
  CheckBox1 = Make<QCheckBox>(channels, "CheckBox1", "Red");
  CheckBox2 = Make<QCheckBox>(channels, "CheckBox2", "Green");
  CheckBox3 = Make<QCheckBox>(channels, "CheckBox3", "Blue");
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3}) {
    box->setChecked(true);
    channelLayout->addWidget(box);
    OnClick(box, this, [this] { ListBox1Click(); });
  }

  RadioGroup2 = new TRadioGroup("Colorspace", QStringList{"RGB", "HSV", "HSL"}, 2, page);
  RadioGroup2->setObjectName("RadioGroup2");
  SetMinimum(RadioGroup2, 0, 62);
  RadioGroup2->SetItemIndex(0);
  RadioGroup2->OnClick = [this] { Guarded([this] { RadioGroup2Click(); }); };
  NewLin = Make<QPushButton>(page, "NewLin", "New");
  OnClick(NewLin, this, [this] { NewLinClick(); });

  ListBox2 = Make<QListWidget>(page, "ListBox2");
  ListBox2->setFixedHeight(52);
  // The list of user-defined filters stays empty, so its "Delete" button has nothing to
  // act on and is shown disabled.
  DelLinear = Make<QPushButton>(page, "DelLinear", "Delete");
  DelLinear->setEnabled(false);
  for (QPushButton* button : {NewLin, DelLinear}) SetMinimum(button, 92, 26);

  auto* side = new QVBoxLayout;
  side->setSpacing(4);
  side->addLayout(directions);
  side->addSpacing(2);
  side->addWidget(channels);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 4, 5, 2);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(0);
  grid->addWidget(new QLabel("Default filters", page), 0, 0);
  grid->addWidget(new QLabel("Direction", page), 0, 1);
  grid->addWidget(ListBox1, 1, 0);
  grid->addLayout(side, 1, 1);
  grid->addWidget(RadioGroup2, 2, 0);
  grid->addWidget(NewLin, 2, 1, Qt::AlignTop);
  grid->addWidget(new QLabel("User defined", page), 3, 0);
  grid->addWidget(ListBox2, 4, 0);
  grid->addWidget(DelLinear, 4, 1, Qt::AlignTop);
  grid->setRowMinimumHeight(2, 66);
  grid->setRowMinimumHeight(3, 17);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);
}

void TFilterCtrlForm::BuildUserPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet2");
  PageControl1->addTab(page, "User defined");
  Panel1 = Make<TPanel>(page, "Panel1");
  Panel1->SetCaption("");
  Panel1->setMinimumSize(290, 232);
  auto* cells = new QGridLayout;
  cells->setSpacing(0);
  // Index k runs down the columns: k = 30 is x = 4, y = 2, the top-right cell of the 3 x 3 kernel.
  // The layout takes the row first, hence y before x below.
  for (int32_t k = 0; k < 49; ++k) {
    const int32_t x = k / 7, y = k % 7;
    auto* cell = new QLineEdit(Panel1);
    cell->setObjectName(QString("Edit%1").arg(k));
    cell->setAlignment(Qt::AlignRight);
    cell->setFixedSize(CellSize(cell));
    // A hidden cell keeps its place, so that a 3 x 3 kernel shows in the middle.
    QSizePolicy policy = cell->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    cell->setSizePolicy(policy);
    cell->hide();
    MarkWhileTyping(cell);
    cells->addWidget(cell, y, x);
    Cells[k] = cell;
  }
  MaskEdit1 = Make<QLineEdit>(Panel1, "MaskEdit1");
  MAskEdit2 = Make<QLineEdit>(Panel1, "MAskEdit2");
  auto* numbers = new QGridLayout;
  numbers->setHorizontalSpacing(1);
  numbers->setVerticalSpacing(9);
  numbers->addWidget(new QLabel("Divisor:", Panel1), 0, 0);
  numbers->addWidget(MaskEdit1, 0, 1);
  numbers->addWidget(new QLabel("Bias:", Panel1), 1, 0);
  numbers->addWidget(MAskEdit2, 1, 1);
  numbers->setColumnMinimumWidth(0, 60);
  numbers->setColumnStretch(2, 1);
  for (QLineEdit* edit : {MaskEdit1, MAskEdit2}) {
    edit->setFixedWidth(64);
    MarkWhileTyping(edit);
  }
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(5, 5, 5, 5);
  panelLayout->setSpacing(14);
  panelLayout->addLayout(cells);
  panelLayout->addLayout(numbers);
  panelLayout->addStretch();
  // An empty eighth column takes up the spare width, so the cells stay together at the left.
  cells->setColumnStretch(7, 1);
  cells->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, 7);

  RadioGroup1 = new TRadioGroup("Size", QStringList{"3x3", "5x5", "7x7"}, 3, page);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->SetItemIndex(0);
  RadioGroup1->OnClick = [this] { Guarded([this] { RadioGroup1Click(); }); };
  Button1 = Make<QPushButton>(page, "Button1", "Apply to Preview");
  SetMinimum(Button1, 104, 28);
  MirrorTopBotCB = Make<QCheckBox>(page, "MirrorTopBotCB", "Mirror top to bottom");
  MirrorLefRigCB = Make<QCheckBox>(page, "MirrorLefRigCB", "Mirror left to right");
  Button5 = Make<QPushButton>(page, "Button5", "Open...");
  SaveLin = Make<QPushButton>(page, "SaveLin", "Save");
  for (QPushButton* button : {Button5, SaveLin}) SetMinimum(button, 50, 26);
  OnClick(Button1, this, [this] { Button1Click(); });
  OnClick(MirrorTopBotCB, this, [this] { MirrorTopBotCBClick(); });
  OnClick(MirrorLefRigCB, this, [this] { MirrorTopBotCBClick(); });
  OnClick(Button5, this, [this] { Button5Click(); });
  OnClick(SaveLin, this, [this] { SaveLinClick(); });

  auto* mirrors = new QVBoxLayout;
  mirrors->setSpacing(1);
  mirrors->addWidget(MirrorTopBotCB);
  mirrors->addWidget(MirrorLefRigCB);
  auto* files = new QHBoxLayout;
  files->setSpacing(4);
  files->addWidget(Button5);
  files->addWidget(SaveLin);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 4, 7, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(0);
  grid->addWidget(Panel1, 0, 0, 1, 2);
  grid->addWidget(RadioGroup1, 1, 0);
  grid->addWidget(Button1, 1, 1, Qt::AlignVCenter);
  grid->addLayout(mirrors, 2, 0, Qt::AlignTop);
  grid->addLayout(files, 2, 1, Qt::AlignTop);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);
}

void TFilterCtrlForm::BuildMultipassPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet3");
  PageControl1->addTab(page, "Multipass");
  TwoPass = Make<QListWidget>(page, "TwoPass");
  TwoPass->setFixedHeight(48);
  connect(TwoPass, &QListWidget::currentRowChanged, this,
          [this] { Guarded([this] { ListBox1Click(); }); });
  connect(TwoPass, &QListWidget::itemClicked, this,
          [this] { Guarded([this] { ListBox1Click(); }); });
  NrPass = new TRadioGroup("Nr of passes", QStringList{"2", "3", "4"}, 3, page);
  NrPass->setObjectName("NrPass");
  SetMinimum(NrPass, 0, 40);
  NrPass->SetItemIndex(0);
  NrPass->OnClick = [this] { Guarded([this] { NrPassClick(); }); };

  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 6, 7, 4);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  grid->addWidget(TwoPass, 0, 0, 1, 2);
  grid->addWidget(NrPass, 1, 0, 1, 2);
  grid->setRowMinimumHeight(2, 3);
  auto addCombo = [&](const QString& caption, const QString& name, int tag, int row) {
    auto* label = new QLabel(caption, page);
    auto* combo = new QComboBox(page);
    combo->setObjectName(name);
    combo->setProperty("tag", tag);
    combo->setEditable(true);
    // This keeps typed text out of the list, whose positions serve as filter and function indexes.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    grid->addWidget(label, row, 0);
    grid->addWidget(combo, row, 1);
    return std::pair(label, combo);
  };
  // Filters take rows 3 to 6 and functions rows 7 to 9. The handlers get i + 1, as they count from
  // 1 and subtract it again.
  for (int i = 0; i < 4; ++i) {
    std::tie(FilterLabels[i], FilterCombos[i]) = addCombo(
        QString("Filter %1").arg(i + 1), QString("FilterCombo%1").arg(i + 1), i + 1, 3 + i);
    connect(FilterCombos[i], &QComboBox::currentTextChanged, this,
            [this, i] { Guarded([this, i] { FilterCombo2Change(i + 1); }); });
  }
  for (int i = 0; i < 3; ++i) {
    std::tie(FunctLabels[i], Functs[i]) =
        addCombo(QString("Arithmetic %1").arg(i + 1), QString("Funct%1").arg(i + 1), i + 1, 7 + i);
    connect(Functs[i], &QComboBox::currentTextChanged, this,
            [this, i] { Guarded([this, i] { Funct1Change(i + 1); }); });
  }
  grid->setColumnMinimumWidth(0, 76);
  grid->setColumnStretch(1, 1);
  Button6 = Make<QPushButton>(page, "Button6", "Open...");
  Button7 = Make<QPushButton>(page, "Button7", "Save");
  for (QPushButton* button : {Button6, Button7}) SetMinimum(button, 100, 26);
  auto* files = new QHBoxLayout;
  files->setSpacing(10);
  files->addWidget(Button6);
  files->addWidget(Button7);
  grid->setRowMinimumHeight(10, 6);
  grid->addLayout(files, 11, 1);
  grid->setRowStretch(12, 1);
  OnClick(Button6, this, [this] { Button5Click(); });
  OnClick(Button7, this, [this] { SaveLinClick(); });
}

// Brings state and controls to the same starting point. Signals are blocked while lists and combos
// are filled, since their handlers would write into the state and run a filter while the dialog is
// still being built.
void TFilterCtrlForm::FormCreate() {
  TFilterDialogState& state = State();
  state.Channels[0] = CheckBox1->isChecked();
  state.Channels[1] = CheckBox2->isChecked();
  state.Channels[2] = CheckBox3->isChecked();
  Panel1->SetCaption("");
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
    {
      QSignalBlocker quiet(ListBox1);
      ListBox1->addItem(name);
    }
    for (QComboBox* combo : FilterCombos) {
      // Adding the first entry to an empty combo makes it current. Unblocked, that would reach
      // FilterCombo2Change and make the first preset the filter of this pass.
      QSignalBlocker quiet(combo);
      combo->addItem(name);
    }
  }
  // An entry's position is the code stored in Multipass.Functions, so the names must be added in
  // their array order.
  for (QComboBox* combo : Functs) {
    QSignalBlocker quiet(combo);
    for (const char* name : ArithmeticNames) combo->addItem(name);
  }
  for (QComboBox* combo : FilterCombos) {
    QSignalBlocker quiet(combo);
    // Undoes the automatic choice of the first entry, so the passes start blank.
    combo->setCurrentIndex(-1);
  }
  // Wide enough for the longest name they hold.
  for (QComboBox* combo : FilterCombos) SetMinimum(combo, 210, 24);
  for (QComboBox* combo : Functs) SetMinimum(combo, 210, 24);
  for (int i = 0; i < 3; ++i) {
    QSignalBlocker quiet(Functs[i]);
    Functs[i]->setCurrentIndex(state.Multipass.Functions[i] <= 10 ? state.Multipass.Functions[i]
                                                                  : -1);
  }
  {
    QSignalBlocker quiet(TwoPass);
    TwoPass->clear();
    for (const TMultipassFilter& filter : DefaultMultipassFilters)
      TwoPass->addItem(QString::fromStdString(FilterName(filter)));
  }
  NrPassClick();
  // The dialog starts with the first preset chosen, so that "Apply to Image" at once
  // applies what the preview shows.
  {
    QSignalBlocker quiet(ListBox1);
    ListBox1->setCurrentRow(0);
  }
  // ListBox1Click did not run behind the blocked signals, so its work is done by hand: the filter,
  // the base for turning, and the visibility of the grid.
  state.Filter = DefaultFilters[0];
  for (int32_t k = 0; k < 49; ++k) state.TurningBase[k] = state.Filter.Matrix[k];
  Panel1->setVisible(state.Filter.Kind == 1);
  MakeEditFields();
}

// Starts from the original picture each time, so one filter does not stack on the last; a preview
// passes no progress procedure.
void TFilterCtrlForm::RefreshPreview() {
  RunFilter(PreviewPanel1->OriginalImage()->Bitmap(), PreviewPanel1->PreviewImage()->Bitmap(),
            nullptr);
  PreviewPanel1->PreviewImage()->Repaint();
}

void TFilterCtrlForm::showEvent(QShowEvent* event) {
  WidenTo24Bit(InputBitmap());
  TCtrlForm::showEvent(event);
  // The arrow keys choose a preset from the start.
  if (PageControl1->currentIndex() == pgLinear) ListBox1->setFocus();
  Guarded([this] { RefreshPreview(); });
}

// Writes the state into the fields and changes no state itself. Filter.Size 1 shows the middle 3 x
// 3 cells, 2 to 4 in both directions; Size 2 shows 1 to 5 and Size 3 the whole grid. A mirrored
// value is only displayed here, in a disabled cell; it enters Filter when EditChanged reads the
// grid.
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
    // Column 3 and row 3 are the mirror axes. With both boxes ticked, cell (5, 4) shows the value
    // of (1, 2), index 9; without them it shows its own, index 39.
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
  // The order counts when an entry is bad: divisor, bias, then the cells from index 0. Hidden and
  // disabled cells are read too, so mirrored values become part of the kernel.
  TLinearFilter& filter = State().Filter;
  filter.Divisor = StrToInt(MaskEdit1->text().toStdString());
  filter.Bias = StrToInt(MAskEdit2->text().toStdString());
  for (int32_t k = 0; k < 49; ++k) filter.Matrix[k] = StrToInt(Cells[k]->text().toStdString());
}

void TFilterCtrlForm::RunFilter(TBitmap& source, TBitmap& destination,
                                const TProgressProc& progress) {
  // Preview and final run both come through here, so they read the same settings. MultipassShowing
  // decides between the two filters held in the state; Channels and ColorSpace apply to either.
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

// The common refresh step: brings the fields in line with the state and redraws the preview. Only
// the user-defined page reads its grid first; a bad entry there throws before Kind is set and
// before the preview changes.
void TFilterCtrlForm::Button1Click() {
  TFilterDialogState& state = State();
  if (MultipassShowing()) {
    for (int i = 0; i < 4; ++i) {
      // Unblocked, setting a combo would call FilterCombo2Change, which calls this method again.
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
  RefreshPreview();
}

// Runs for both preset lists and for the channel boxes, so it reads everything they show. The
// selected presets are loaded afresh, which drops an earlier turn, and TurningBase takes the new
// kernel so that later turns start from it.
void TFilterCtrlForm::ListBox1Click() {
  TFilterDialogState& state = State();
  state.Channels[0] = CheckBox1->isChecked();
  state.Channels[1] = CheckBox2->isChecked();
  state.Channels[2] = CheckBox3->isChecked();
  // The current item is null while there is no current row, so the row is tested first. Rows
  // follow the order of the preset array and index it directly.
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
  // Same order as the entries of RadioGroup2. The channel flags keep their positions: the first
  // box stands for red, or for hue after a change to HSV or HSL.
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
  // Entry 1, "5x5", gives Size 2. The preview is not redrawn here.
  State().Filter.Size = static_cast<uint8_t>(index + 1);
  MakeEditFields();
}

void TFilterCtrlForm::SpeedButton9Click(int32_t tag) {
  RotateMatrix(tag);
}

// Turns from TurningBase and not from the kernel in use, so a button names a direction rather than
// a further step: pressing "↑" twice gives two eighths of a turn from the base both times.
void TFilterCtrlForm::RotateMatrix(int32_t tag) {
  TLinearFilter& filter = State().Filter;
  std::array<int32_t, 49> kernel = State().TurningBase;
  TurnKernel(kernel, filter.Size, tag);
  for (int32_t k = 0; k < 49; ++k) filter.Matrix[k] = kernel[k];
  MakeEditFields();
  Button1Click();
}

void TFilterCtrlForm::MirrorTopBotCBClick() {
  // Reading first keeps typed numbers. When a box is cleared the grid still shows the mirrored
  // values, so they are read into Filter and stay there as ordinary cells.
  EditChanged();
  MakeEditFields();
}

void TFilterCtrlForm::NewLinClick() {
  PageControl1->setCurrentIndex(pgUserDefined);
}

// With n passes the first n filters and the first n - 1 functions can be edited. For 3 passes that
// leaves filter 4 and arithmetic 3 disabled. Filters 1 and 2 and arithmetic 1 are in use for any
// count offered, so the loops start after them.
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
  // "Null" is handled apart from the list and maps to kNullFilterIndex; for other text findText
  // gives -1 when nothing matches, letter case included.
  int32_t index =
      combo->currentText() == "Null"
          ? kNullFilterIndex
          : combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) {
    // FilterReference turns the list index into the stored form; Button1Click goes the other way
    // with FilterReferenceIndex.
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
  // A kernel typed but not yet previewed is read and previewed first, as "Apply to
  // Preview" does: the image becomes what the preview then shows. A static preset shows
  // no grid, and nothing is read.
  if (PageControl1->currentIndex() == pgUserDefined && !Panel1->isHidden()) Button1Click();
  // An untouched multipass page would hand the picture back as it was.
  if (MultipassShowing() && State().Multipass.Kind != 2)
    throw EGraphicEffects(
        "Choose a multipass filter from the list, or a filter for a pass, before applying it.");
  {
    // The scope ends before accept, so the controls are enabled again by then. If the run throws,
    // accept is skipped and the dialog stays open; an empty picture is accepted without a run,
    // leaving ResultBitmap untouched.
    TProgressScope progress(this, "Applying Filter...");
    if (!InputBitmap().Empty()) {
      // Input stays with the panel while the filter runs; events are still handled.
      RunFilter(InputBitmap(), ResultBitmap(), XProgress);
    }
  }
  accept();
}

// Both "Open..." buttons come here, and the extension rather than the page decides which filter is
// loaded. The comparison keeps letter case, so "blur.FLF" is refused.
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
  // Must come before Button1Click: on the user-defined page that reads the grid, and the old texts
  // would overwrite the loaded filter.
  MakeEditFields();
  Button1Click();
}

void TFilterCtrlForm::SaveLinClick() {
  std::string name = ExecuteSaveDialog(this, "", "", kFilterFiles);
  if (name.empty()) return;
  name = WithDefaultExtension(name);
  // A linear filter file gets what the grid shows, mirrored values included; a bad entry throws
  // before a file is written.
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
  // On the user-defined page this also reads what has been typed since the last preview.
  Button1Click();
}

}  // namespace trel
