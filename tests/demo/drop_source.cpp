// A window that drags one file to wherever the pointer goes, through the window system's
// own drag-and-drop protocol:
//   drop_source FILE
// Pressing a mouse button in the window starts the drag; the program ends when the drag
// does, saying on its output whether the target took the file.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class TDropSource : public QWidget {
 public:
  explicit TDropSource(const QString& file) : FFile(file) {
    setWindowTitle("drop source");
    resize(160, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(FFile)});
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    std::printf("%s\n", action == Qt::CopyAction ? "dropped" : "refused");
    std::fflush(stdout);
    QApplication::quit();
  }

 private:
  QString FFile;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: drop_source FILE\n");
    return 2;
  }
  TDropSource source(QString::fromLocal8Bit(argv[1]));
  source.move(0, 0);
  source.show();
  return application.exec();
}
