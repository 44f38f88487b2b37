/*
 * Answers the platform layer's message-box requests with a QMessageBox. Show turns the type flags
 * of a request into an icon and a set of buttons, runs the box, and turns the chosen button back
 * into the ID code a MessageBoxW caller expects. Nothing here takes effect until the provider is
 * installed.
 */
#include "enrolla/qt_message_box.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <utility>

#include "platform/dialogs.h"

namespace enrolla {
namespace {

struct ButtonMap {
  QMessageBox::StandardButton button;
  int answer;
};

// Searched in both directions: ButtonFor goes from answer to button, Show from button to answer. A
// button that ButtonsOf can offer needs a row here, or choosing it would count as closing the box.
constexpr ButtonMap kButtons[] = {
    {QMessageBox::Ok, IDOK},         {QMessageBox::Cancel, IDCANCEL}, {QMessageBox::Abort, IDABORT},
    {QMessageBox::Retry, IDRETRY},   {QMessageBox::Ignore, IDIGNORE}, {QMessageBox::Yes, IDYES},
    {QMessageBox::No, IDNO},
};

QMessageBox::StandardButtons ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL: return QMessageBox::Retry | QMessageBox::Cancel;
    // MB_OK ends here, as does a type with no case above.
    default: return QMessageBox::Ok;
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QMessageBox::StandardButton ButtonFor(int answer) {
  for (const ButtonMap& m : kButtons)
    if (m.answer == answer) return m.button;
  // NoButton names no default, which leaves the choice to Qt.
  return QMessageBox::NoButton;
}

int Show(const lumiq::MessageBoxRequest& request) {
  // The active window becomes the parent; with none active the pointer is null and the box stands
  // alone.
  QMessageBox box(IconOf(request.type), QString::fromStdU16String(request.caption),
                  QString::fromStdU16String(request.text), ButtonsOf(request.type), QApplication::activeWindow());
  box.setDefaultButton(ButtonFor(lumiq::DefaultButtonOf(request.type)));
  auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const ButtonMap& m : kButtons)
    if (m.button == chosen) return m.answer;
  // Closed without a button (Escape or the window's close box): the cancel answer when there is
  // one, as the system gives it, else the default button.
  return ButtonsOf(request.type).testFlag(QMessageBox::Cancel) ? IDCANCEL : lumiq::DefaultButtonOf(request.type);
}

}  // namespace

void InstallQtMessageBoxes() { lumiq::SetMessageBoxProvider(Show); }

}  // namespace enrolla
