// Enrolla: registers and unregisters the two builds of the Lumiq control and lists the registered
// ActiveX controls.
#include <QtWidgets/QApplication>
#include <string>
#include <vector>

#include "enrolla/TfrmEnrolla.h"
#include "enrolla/messages.h"
#include "enrolla/qt_message_box.h"
#include "platform/combase.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdU16String(enrolla::kProgramTitle));
  enrolla::InstallQtMessageBoxes();
  CoInitialize(nullptr);

  std::vector<std::u16string> args;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdU16String());

  int code = 0;
  {
    enrolla::TfrmEnrolla window(std::move(args));
    window.show();
    code = QApplication::exec();
  }
  CoUninitialize();
  return code;
}
