// Qt Designer plugin: offers the preview panel and the track bar in the group "Pelvarine".
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <trel/components/ExtTrackBar.h>
#include <trel/components/PreviewPanel.h>

namespace {

// Describes one widget class to Qt Designer; the collection below makes one instance for each
// class it offers. Widget must have a constructor that takes its parent as a QWidget pointer. The
// class has no Q_OBJECT because Qt's moc does not support class templates.
template <typename Widget>
class TComponent : public QObject, public QDesignerCustomWidgetInterface {
 public:
  TComponent(const char* className, const char* header, QObject* parent)
      : QObject(parent), FClassName(className), FHeader(header) {}
  QString name() const override { return FClassName; }
  QString group() const override { return trel::kComponentGroup; }
  QString toolTip() const override { return FClassName; }
  QString whatsThis() const override { return FClassName; }
  QString includeFile() const override { return FHeader; }
  QIcon icon() const override { return QIcon(); }
  bool isContainer() const override { return false; }
  // The new widget belongs to the parent passed in, so no pointer to it is kept here.
  QWidget* createWidget(QWidget* parent) override { return new Widget(parent); }

 private:
  QString FClassName;
  QString FHeader;
};

}  // namespace

// Qt creates one root object per plugin library, so a library with several widgets exports a
// collection that hands out their descriptors.
class TrelDesignerComponents : public QObject, public QDesignerCustomWidgetCollectionInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
  Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

 public:
  explicit TrelDesignerComponents(QObject* parent = nullptr) : QObject(parent) {
    // The string must be the full class name with its namespace, since Designer stores it in the
    // form and generated code declares the widget by it. Passing this as parent makes the
    // collection own the descriptor, so the list can hold plain pointers.
    FWidgets.append(new TComponent<trel::TPreviewPanel>("trel::TPreviewPanel",
                                                        "components/PreviewPanel.h", this));
    FWidgets.append(
        new TComponent<trel::TExtTrackBar>("trel::TExtTrackBar", "components/ExtTrackBar.h", this));
  }
  QList<QDesignerCustomWidgetInterface*> customWidgets() const override { return FWidgets; }

 private:
  QList<QDesignerCustomWidgetInterface*> FWidgets;
};

#include "trel_designer_plugin.moc"
