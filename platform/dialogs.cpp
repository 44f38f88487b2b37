// The dialog providers and the recording provider, the same on every platform. What a dialog does
// without a provider is the platform's (platform/<os>/dialogs.cpp).
#include "platform/dialogs.h"

#include <iterator>
#include <utility>

namespace lumiq {
namespace {

// Holds one message-box provider and one save-dialog provider for the whole process and passes
// save requests to the installed one, or to the platform when the slot is empty. g_mutex guards
// just these two slots, and a provider is copied out under it. RecordingDialogs plugs itself into
// both slots, keeps requests and scripted answers behind its own mutex, and puts the earlier
// providers back when it is destroyed.
std::mutex g_mutex;
MessageBoxProvider g_box;
SaveDialogProvider g_save;

}  // namespace

int DefaultButtonOf(UINT type) {
  static const int buttons[][3] = {
      {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},   {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL},
  };
  const UINT set = type & MB_TYPEMASK;
  if (set >= std::size(buttons)) return IDOK;
  // The default-button bits become a column: MB_YESNO | MB_DEFBUTTON2 is 0x104, so row 4, column
  // 1, IDNO. A column past 2 falls back to the first button.
  const UINT index = (type & MB_DEFMASK) >> 8;
  return buttons[set][index < 3 ? index : 0];
}

MessageBoxProvider SetMessageBoxProvider(MessageBoxProvider provider) {
  std::lock_guard lock(g_mutex);
  // The swap is one step under the lock, so the caller gets exactly the provider it replaced and
  // can reinstall it later.
  return std::exchange(g_box, std::move(provider));
}

SaveDialogProvider SetSaveDialogProvider(SaveDialogProvider provider) {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_save, std::move(provider));
}

MessageBoxProvider detail::CurrentMessageBoxProvider() {
  std::lock_guard lock(g_mutex);
  return g_box;
}

std::optional<std::filesystem::path> ShowSaveDialog(const SaveDialogRequest& request) {
  SaveDialogProvider provider;
  {
    std::lock_guard lock(g_mutex);
    provider = g_save;
  }
  // The provider runs without the lock: it may show a modal loop that opens further dialogs.
  return provider ? provider(request) : detail::SaveDialogWithoutProvider(request);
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
    // An empty queue and a scripted nullopt look the same to the caller: a cancelled dialog.
    if (saveAnswers_.empty()) return std::nullopt;
    auto answer = saveAnswers_.front();
    saveAnswers_.pop_front();
    return answer;
  });
}

// Puts back what this object's constructor replaced, so nested recorders must be destroyed in
// reverse order of creation.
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
