// Enrolla on Windows: registers and unregisters the two builds of the Lumiq control and lists the
// registered ActiveX controls.
// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "enrolla/win32/TfrmEnrolla.h"
#include "enrolla/win32/layout.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  enrolla::BecomeDpiAware();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  CoInitialize(nullptr);

  std::vector<std::u16string> args;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) args.emplace_back(argv[i], argv[i] + wcslen(argv[i]));
    LocalFree(argv);
  }

  int code = 0;
  {
    enrolla::TfrmEnrolla window(std::move(args));
    code = window.Run(show);
  }
  CoUninitialize();
  return code;
}
