// Message boxes and the save-file dialog. Both go through a replaceable provider: the headless
// default below, a recording provider for tests, and the Qt provider that Enrolla installs.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

#ifndef _WIN32
// Buttons
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
// Default button and modality
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

// Answers
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows the box through the current provider and returns its answer.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
#endif  // _WIN32

namespace lumiq {

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = MB_OK;
};
using MessageBoxProvider = std::function<int(const MessageBoxRequest&)>;

// The answer a user who presses Enter gives: the default button of the box's button set.
int DefaultButtonOf(UINT type);

// Installs a provider for the whole process and returns the previous one; an empty function
// restores the headless default, which writes "caption: text" to stderr and answers with the
// default button (IDOK for MB_OK).
MessageBoxProvider SetMessageBoxProvider(MessageBoxProvider provider);

struct SaveDialogRequest {
  HWND owner = nullptr;
  std::u16string title;
  std::u16string filter;  // "PDF files (*.pdf)|*.pdf|All files (*.*)|*.*"
  std::u16string defaultExt;  // without the dot
  std::u16string initialDir;
  std::u16string fileName;
};
using SaveDialogProvider = std::function<std::optional<std::filesystem::path>(const SaveDialogRequest&)>;

// Installs a save-dialog provider and returns the previous one; an empty function restores the
// headless default, which answers "cancelled" (nullopt).
SaveDialogProvider SetSaveDialogProvider(SaveDialogProvider provider);
// The chosen file, or nullopt when the user cancelled.
std::optional<std::filesystem::path> ShowSaveDialog(const SaveDialogRequest& request);

// Between the portable provider code and each platform's dialogs.
namespace detail {
MessageBoxProvider CurrentMessageBoxProvider();
// What the save dialog does when no provider is installed: the system's dialog on Windows, a
// cancelled one elsewhere.
std::optional<std::filesystem::path> SaveDialogWithoutProvider(const SaveDialogRequest& request);
}  // namespace detail

// For tests: installs itself as both providers for its lifetime (restoring the previous ones
// afterwards), records every request, and answers with scripted answers in order. Without a
// scripted answer a message box gets its default button and a save dialog is cancelled.
class RecordingDialogs {
 public:
  RecordingDialogs();
  ~RecordingDialogs();
  RecordingDialogs(const RecordingDialogs&) = delete;
  RecordingDialogs& operator=(const RecordingDialogs&) = delete;

  void ScriptMessageBoxAnswer(int answer);
  void ScriptSaveAnswer(std::optional<std::filesystem::path> answer);
  std::vector<MessageBoxRequest> MessageBoxes() const;
  std::vector<SaveDialogRequest> SaveDialogs() const;

 private:
  mutable std::mutex mutex_;
  std::vector<MessageBoxRequest> boxes_;
  std::vector<SaveDialogRequest> saves_;
  std::deque<int> boxAnswers_;
  std::deque<std::optional<std::filesystem::path>> saveAnswers_;
  MessageBoxProvider previousBox_;
  SaveDialogProvider previousSave_;
};

}  // namespace lumiq
