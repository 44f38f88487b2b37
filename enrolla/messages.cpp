#include "enrolla/messages.h"

#include "platform/dialogs.h"

namespace enrolla {

void ShowMessage(const std::u16string& text) { MessageBoxW(nullptr, text.c_str(), kProgramTitle, MB_OK); }

void ShowError(const std::u16string& text) {
  MessageBoxW(nullptr, text.c_str(), kProgramTitle, MB_OK | MB_ICONERROR);
}

}  // namespace enrolla
