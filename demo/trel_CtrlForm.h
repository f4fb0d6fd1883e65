// What the main window needs of each effect dialog: the bitmap it hands the image to and
// the bitmap the confirming button fills. Also the small building blocks the dialogs share.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <trel/components/vcl_tools.h>
#include <trel/platform/graphics.h>
#include <trel/platform/qt/services.h>

namespace trel {

class TCtrlForm : public QDialog {
  Q_OBJECT

 public:
  using QDialog::QDialog;
  // The preview panel's SourceBitmap, or the dialog's own SourceBitmap.
  virtual TBitmap& InputBitmap() = 0;
  TBitmap& ResultBitmap() { return FResultBitmap; }

  // Shows the dialog modally; mrOk when it was confirmed, mrCancel otherwise.
  int32_t ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

  // The first showing fixes the dialog's size to what its layout needs at the current
  // font, within the screen.
  void setVisible(bool visible) override;

 protected:
  // Enter in a field marked invalid stays in the field instead of confirming the dialog;
  // keys do nothing while a progress panel is up.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TBitmap FResultBitmap;
  bool FSized = false;
};

// Makes button the one Enter presses, and no other push button of the dialog (a button
// with the focus would otherwise take Enter over).
void UseDefaultButton(QDialog* dialog, QPushButton* button);

// The least size a layout gives a control: the given size at the default font, more
// where the control's text needs it at a larger one.
void SetMinimum(QWidget* control, int width, int height);

// A tab widget that shows every tab title whole; its dialog grows to make room.
void ShowAllTabs(QTabWidget* tabs);

// Number fields say what is wrong with their text in place: a tinted background and the
// reason as tool tip. An empty reason clears the mark.
void MarkField(QLineEdit* field, const std::string& reason);
bool IsFieldMarked(const QLineEdit* field);
// Reads the whole number of a field. Text that is none is marked; the beginnings of a
// number ("", "-") are not, as they are what typing passes through. False without a number.
bool ReadWholeNumber(QLineEdit* field, int32_t& value);

// Creates a fresh dialog owned by owner, points reference at it while run (which takes
// the dialog) works, and clears the reference when the dialog is gone.
template <typename Form, typename Run>
void RunFreshDialog(QWidget* owner, Form*& reference, Run run) {
  auto dialog = std::make_unique<Form>(owner);
  Form* created = dialog.get();
  reference = created;
  struct Forget {
    Form*& reference;
    Form* created;
    ~Forget() {
      if (reference == created) reference = nullptr;
    }
  } forget{reference, created};
  run(std::unique_ptr<TCtrlForm>(std::move(dialog)));
}

// The effects work on 24-bit images; a dialog widens a palette image once when shown.
inline void WidenTo24Bit(TBitmap& bitmap) {
  if (!bitmap.Empty() && bitmap.PixelFormat() != pf24bit && bitmap.PixelFormat() != pfDevice)
    bitmap.SetPixelFormat(pf24bit);
}

// A framed group of radio buttons in columns; ItemIndex is -1 while none is chosen.
// OnClick runs when the user picks an entry; SetItemIndex does not run it.
class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
      : QGroupBox(caption, parent), FGroup(new QButtonGroup(this)) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
      auto* button = new QRadioButton(items[i], this);
      FGroup->addButton(button, i);
      // Entries run down the first column, then the next.
      layout->addWidget(button, i % rows, i / rows);
      FButtons.push_back(button);
    }
    connect(FGroup, &QButtonGroup::idClicked, this, [this](int) {
      if (OnClick) OnClick();
    });
  }
  int32_t ItemIndex() const { return FGroup->checkedId(); }
  void SetItemIndex(int32_t index) {
    if (index >= 0 && index < static_cast<int32_t>(FButtons.size())) {
      FButtons[index]->setChecked(true);
      return;
    }
    FGroup->setExclusive(false);
    for (QRadioButton* button : FButtons) button->setChecked(false);
    FGroup->setExclusive(true);
  }
  QRadioButton* Button(int32_t index) const { return FButtons.at(index); }

  std::function<void()> OnClick;

 private:
  QButtonGroup* FGroup;
  std::vector<QRadioButton*> FButtons;
};

// The hourglass over the program for the lifetime of the object.
class THourGlass {
 public:
  THourGlass() { SetScreenCursor(crHourGlass); }
  ~THourGlass() { SetScreenCursor(crDefault); }
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;
};

// The hourglass and a progress panel with a caption and a Cancel button over the form's
// middle, 200 wide and as high as the font needs, or what of it the form has room for. The form's
// controls are disabled meanwhile, the panel is not. Everything is restored on every way out of the
// scope.
class TProgressScope {
 public:
  TProgressScope(QWidget* form, const std::string& caption);
  ~TProgressScope();
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  THourGlass FCursor;
  std::vector<QPointer<QWidget>> FDisabled;
};

}  // namespace trel
