// Dialogs on Windows are the system's: MessageBoxW is the real one, and the save dialog is
// GetSaveFileNameW unless a provider is installed (hosts and tests install one to answer it).
#include "platform/dialogs.h"

#include <algorithm>
#include <string>
#include <iterator>
#include <utility>

#include <commdlg.h>

namespace {

std::mutex g_mutex;
lumiq::MessageBoxProvider g_box;
lumiq::SaveDialogProvider g_save;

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

namespace lumiq {

int DefaultButtonOf(UINT type) {
  static const int buttons[][3] = {
      {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},   {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL},
  };
  const UINT set = type & MB_TYPEMASK;
  if (set >= std::size(buttons)) return IDOK;
  const UINT index = (type & MB_DEFMASK) >> 8;
  return buttons[set][index < 3 ? index : 0];
}

MessageBoxProvider SetMessageBoxProvider(MessageBoxProvider provider) {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_box, std::move(provider));
}

SaveDialogProvider SetSaveDialogProvider(SaveDialogProvider provider) {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_save, std::move(provider));
}

std::optional<std::filesystem::path> ShowSaveDialog(const SaveDialogRequest& request) {
  SaveDialogProvider provider;
  {
    std::lock_guard lock(g_mutex);
    provider = g_save;
  }
  return provider ? provider(request) : SystemSaveDialog(request);
}

RecordingDialogs::RecordingDialogs() {
  previousBox_ = SetMessageBoxProvider([this](const MessageBoxRequest& r) {
    std::lock_guard lock(mutex_);
    boxes_.push_back(r);
    if (boxAnswers_.empty()) return DefaultButtonOf(r.type);
    int answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    return answer;
  });
  previousSave_ = SetSaveDialogProvider([this](const SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
    std::lock_guard lock(mutex_);
    saves_.push_back(r);
    if (saveAnswers_.empty()) return std::nullopt;
    auto answer = saveAnswers_.front();
    saveAnswers_.pop_front();
    return answer;
  });
}

RecordingDialogs::~RecordingDialogs() {
  SetMessageBoxProvider(std::move(previousBox_));
  SetSaveDialogProvider(std::move(previousSave_));
}

void RecordingDialogs::ScriptMessageBoxAnswer(int answer) {
  std::lock_guard lock(mutex_);
  boxAnswers_.push_back(answer);
}

void RecordingDialogs::ScriptSaveAnswer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  saveAnswers_.push_back(std::move(answer));
}

std::vector<MessageBoxRequest> RecordingDialogs::MessageBoxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<SaveDialogRequest> RecordingDialogs::SaveDialogs() const {
  std::lock_guard lock(mutex_);
  return saves_;
}

}  // namespace lumiq
