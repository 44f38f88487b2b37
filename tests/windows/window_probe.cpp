// Waits for another program's top-level window, prints its caption and the class and text of each of
// its child windows (one line each, UTF-8), saves a picture of it from the screen as a BMP file and,
// when asked, closes it. Lets the tests read what a window shows without text recognition.
//   usage: window_probe.exe <caption prefix> <timeout ms> <picture.bmp> [close]
// Exit code: 0 when the window was found, 1 when it did not appear in time, 2 for bad arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring TextOf(HWND hwnd) {
  // WM_GETTEXT reaches windows of other processes, where GetWindowText would not ask them.
  const LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied = SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(copied));
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return name;
}

struct Search {
  std::wstring prefix;
  HWND found = nullptr;
};

BOOL CALLBACK FindTop(HWND hwnd, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  if (!IsWindowVisible(hwnd) || GetCurrentProcessId() == [hwnd] {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        return pid;
      }())
    return TRUE;
  if (TextOf(hwnd).rfind(search->prefix, 0) != 0) return TRUE;
  search->found = hwnd;
  return FALSE;
}

BOOL CALLBACK PrintChild(HWND hwnd, LPARAM) {
  std::printf("child: %s|%s|%s\n", Utf8(ClassOf(hwnd)).c_str(), IsWindowVisible(hwnd) ? "visible" : "hidden",
              Utf8(TextOf(hwnd)).c_str());
  return TRUE;
}

// The window's pixels as the screen shows them, as a 24-bit bottom-up BMP.
bool SavePicture(HWND hwnd, const wchar_t* file) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, previous);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::vector<unsigned char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                             reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (rows != height) return false;

  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof header + sizeof info;
  header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(file, L"wb");
  if (!out) return false;
  const bool written = std::fwrite(&header, sizeof header, 1, out) == 1 &&
                       std::fwrite(&info, sizeof info, 1, out) == 1 &&
                       std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: window_probe <caption prefix> <timeout ms> <picture.bmp> [close]\n");
    return 2;
  }
  Search search{argv[1]};
  const DWORD timeout = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const DWORD start = GetTickCount();
  while (!search.found) {
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&search));
    if (search.found) break;
    if (GetTickCount() - start > timeout) {
      std::printf("no window whose caption starts with %s\n", Utf8(argv[1]).c_str());
      return 1;
    }
    Sleep(100);
  }
  // The window fills its rows when it is shown; give it the moment to paint them.
  Sleep(1500);
  RECT client{};
  GetClientRect(search.found, &client);
  std::printf("caption: %s\n", Utf8(TextOf(search.found)).c_str());
  std::printf("client: %ldx%ld\n", client.right, client.bottom);
  EnumChildWindows(search.found, PrintChild, 0);
  std::printf("picture: %s\n", SavePicture(search.found, argv[3]) ? "saved" : "failed");
  if (argc > 4 && std::wstring(argv[4]) == L"close") PostMessageW(search.found, WM_CLOSE, 0, 0);
  std::fflush(stdout);
  return 0;
}
