// Program start of the demonstration program.
#include <QApplication>

#include <trel/platform/qt/services.h>
#include <trel/platform/sysutils.h>
#include "demo/trellib_DEMOFRM.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  application.setApplicationName("trellib_DEMO");
  trel::InstallQtDialogHandlers();
  // The colour dialog works with "." as decimal separator from the start.
  trel::DecimalSeparator = '.';
  trel::TForm1 form;
  trel::Form1 = &form;
  form.show();
  // "trellib_DEMO FILE" starts with FILE open.
  form.OpenStartFile(QApplication::arguments());
  int result = application.exec();
  trel::Form1 = nullptr;
  return result;
}
