// Draws both of Enrolla's windows as they first appear and saves them as PNG files, for a look at
// their layout: enrolla_screenshot <main.png> <list.png>. Runs on any Qt platform (xcb under Xvfb,
// or offscreen).
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <cstdio>

#include "enrolla/TfrmEnrolla.h"
#include "enrolla/TfrmRegisterListControls.h"
#include "enrolla/qt_message_box.h"
#include "platform/combase.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: enrolla_screenshot <main.png> <list.png>\n");
    return 1;
  }
  enrolla::InstallQtMessageBoxes();
  CoInitialize(nullptr);
  enrolla::TfrmEnrolla window({});
  window.show();
  enrolla::TfrmRegisterListControls list(&window);
  list.show();
  int code = 0;
  // Saved once both windows have been laid out and painted.
  QTimer::singleShot(300, [&] {
    if (!window.grab().save(QString::fromLocal8Bit(argv[1])) || !list.grab().save(QString::fromLocal8Bit(argv[2])))
      code = 2;
    QApplication::quit();
  });
  QApplication::exec();
  CoUninitialize();
  return code;
}
