/*
 * Both boxes carry the program's title and a single OK button, so neither function has an answer
 * to return.
 */
#include "enrolla/messages.h"

#include "platform/dialogs.h"

namespace enrolla {
namespace {

#ifdef _WIN32
// On Windows wchar_t and char16_t are both 16 bits wide, so the cast leaves the text as it is.
LPCWSTR Wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }
#else
const char16_t* Wide(const char16_t* text) { return text; }
#endif

}  // namespace

void ShowMessage(const std::u16string& text) { MessageBoxW(nullptr, Wide(text.c_str()), Wide(kProgramTitle), MB_OK); }

void ShowError(const std::u16string& text) {
  MessageBoxW(nullptr, Wide(text.c_str()), Wide(kProgramTitle), MB_OK | MB_ICONERROR);
}

}  // namespace enrolla
