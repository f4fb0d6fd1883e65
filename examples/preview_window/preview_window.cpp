// A window with the preview panel of trel_widgets: an excerpt of the picture above (drag
// it, zoom with + and -) and its negative below, computed whenever the excerpt moves.
//   preview_window PICTURE [--quit-after MILLISECONDS]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <trel/trel.h>
#include <trel/widgets.h>

namespace {

void ShowNegative(trel::TPreviewPanel& panel) {
  trel::NegativeBitmap(panel.OriginalImage()->Bitmap(), panel.PreviewImage()->Bitmap(), {});
  panel.PreviewImage()->Repaint();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--quit-after") == 0)) {
    std::fprintf(stderr, "usage: %s PICTURE [--quit-after MILLISECONDS]\n", argv[0]);
    return 2;
  }
  trel::TPreviewPanel panel;
  panel.setWindowTitle(QString::fromUtf8(argv[1]));
  panel.resize(300, 500);
  panel.SetOrientation(trel::ppVertical);
  try {
    panel.LoadSourceBitmap(argv[1]);
  } catch (const trel::Exception& error) {
    std::fprintf(stderr, "%s\n", error.Message().c_str());
    return 1;
  }
  panel.OnOrgPosChanged = [&panel](QObject*) { ShowNegative(panel); };
  panel.show();
  ShowNegative(panel);
  // For scripted runs: close by itself after the given time.
  if (argc == 4) QTimer::singleShot(std::atoi(argv[3]), &application, &QApplication::quit);
  return application.exec();
}
