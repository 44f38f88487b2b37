// Message boxes and the save dialog without a provider: there is no screen, so a box is written
// to stderr and answered with its default button, and a save dialog is cancelled.
#include "platform/dialogs.h"

#include <cstdio>

#include "platform/strings.h"

namespace {

int HeadlessMessageBox(const lumiq::MessageBoxRequest& request) {
  std::string line = lumiq::Utf16ToUtf8(request.caption) + ": " + lumiq::Utf16ToUtf8(request.text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return lumiq::DefaultButtonOf(request.type);
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  lumiq::MessageBoxRequest request{owner, text ? text : u"", caption ? caption : u"Error", type};
  const lumiq::MessageBoxProvider provider = lumiq::detail::CurrentMessageBoxProvider();
  // The provider runs without the lock: it may show a modal loop that opens further boxes.
  return provider ? provider(request) : HeadlessMessageBox(request);
}

std::optional<std::filesystem::path> lumiq::detail::SaveDialogWithoutProvider(const SaveDialogRequest&) {
  return std::nullopt;  // no dialog to show: cancelled
}
