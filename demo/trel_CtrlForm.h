// What the main window needs of each effect dialog: the bitmap it hands the image to and
// the bitmap the confirming button fills. Also the small building blocks the dialogs share.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/vcl_tools.h"
#include "platform/graphics.h"
#include "platform/qt/services.h"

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

 private:
  TBitmap FResultBitmap;
};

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

// Creates a child widget with its object name and geometry.
template <typename W, typename... Args>
W* Place(QWidget* parent, const char* name, int x, int y, int w, int h, Args&&... args) {
  W* widget = new W(std::forward<Args>(args)..., parent);
  if (name) widget->setObjectName(name);
  widget->setGeometry(x, y, w, h);
  return widget;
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

// The hourglass and a 200 x 100 progress panel with a caption on the form; both go away
// on every way out of the scope.
class TProgressScope {
 public:
  TProgressScope(QWidget* form, const std::string& caption) {
    CreateXPanel(form, 200, 100);
    if (XPanel) XPanel->SetCaption(caption);
  }
  ~TProgressScope() { ReleaseXPanel(); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  THourGlass FCursor;
};

}  // namespace trel
