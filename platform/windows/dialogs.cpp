// Dialogs on Windows are the system's: MessageBoxW is the real one, and the save dialog is
// GetSaveFileNameW unless a provider is installed (hosts and tests install one to answer it).
#include "platform/dialogs.h"

#include <algorithm>
#include <string>

#include <commdlg.h>

namespace {

// The system's file dialog: the filter's "|" separators become NULs, and the list ends with two.
std::optional<std::filesystem::path> SystemSaveDialog(const lumiq::SaveDialogRequest& request) {
  std::wstring filter(request.filter.begin(), request.filter.end());
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter.append(2, L'\0');
  const std::wstring title(request.title.begin(), request.title.end());
  const std::wstring ext(request.defaultExt.begin(), request.defaultExt.end());
  const std::wstring dir(request.initialDir.begin(), request.initialDir.end());
  std::wstring file(request.fileName.begin(), request.fileName.end());
  file.resize(std::max<std::size_t>(file.size() + 1, 32768), L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = request.owner;
  ofn.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (!GetSaveFileNameW(&ofn)) return std::nullopt;
  return std::filesystem::path(std::wstring(file.c_str()));
}

}  // namespace

std::optional<std::filesystem::path> lumiq::detail::SaveDialogWithoutProvider(const SaveDialogRequest& request) {
  return SystemSaveDialog(request);
}
