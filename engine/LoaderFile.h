// What the loader search needs to know about the loader library's file on each platform: its name,
// the folder under "InstallPath" that holds this build's copy, how its candidate paths are spelled,
// and which machine a Windows loader must be built for. Kept free of system calls so that the
// Windows rules are exercised on every platform.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace lumiq::edge {

// Machine field values of a PE file header.
inline constexpr std::uint16_t kPeMachineI386 = 0x014C;
inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;

struct LoaderLayout {
  std::u16string_view fileName;
  std::u16string_view platformFolder;  // under "InstallPath"
  char16_t delimiter;
  // The PE machine of this build; 0 where the loader is not a PE file.
  std::uint16_t peMachine;
  // The other x86 machine a loader may be built for by mistake: loading it is refused with `mismatch`.
  std::uint16_t foreignPeMachine;
  std::string_view mismatch;
};

inline constexpr std::string_view kLoader64On32Message =
    "Error: The application is 32 bit, but trying to load a 64 bit webview2loader.dll. The WebView2 browser "
    "control cannot be loaded.";
// The same refusal seen from a 64-bit process.
inline constexpr std::string_view kLoader32On64Message =
    "Error: The application is 64 bit, but trying to load a 32 bit webview2loader.dll. The WebView2 browser "
    "control cannot be loaded.";

inline constexpr LoaderLayout kLoaderLayoutWin32{u"WebView2Loader.dll", u"Win32",        u'\\',
                                                 kPeMachineI386,        kPeMachineAmd64, kLoader64On32Message};
inline constexpr LoaderLayout kLoaderLayoutWin64{u"WebView2Loader.dll", u"Win64",       u'\\',
                                                 kPeMachineAmd64,       kPeMachineI386, kLoader32On64Message};
inline constexpr LoaderLayout kLoaderLayoutLinux64{u"WebView2Loader.so", u"Linux64", u'/', 0, 0, kLoader64On32Message};

inline constexpr const LoaderLayout& kLoaderLayout =
#if defined(_WIN64)
    kLoaderLayoutWin64;
#elif defined(_WIN32)
    kLoaderLayoutWin32;
#else
    kLoaderLayoutLinux64;
#endif

// `folder` with a trailing delimiter ensured (either slash counts as one on Windows), then the
// loader's file name.
std::u16string CustomLoaderCandidate(const LoaderLayout& layout, std::u16string folder);
// `installPath` with a trailing delimiter, the platform folder, a delimiter and the file name.
std::u16string InstallPathLoaderCandidate(const LoaderLayout& layout, std::u16string installPath);

enum class PeMachineStatus { NotPe, Found, ReadFailed };
struct PeMachineResult {
  PeMachineStatus status;
  std::uint16_t machine;
};

// Reads the machine of a PE file from its start: the DOS header's "MZ" and, at the offset it
// names, the "PE\0\0" signature followed by the file header. A file too short for either header
// it announces is a read failure; anything without the two signatures is not PE.
PeMachineResult ReadPeMachine(std::istream& file);

}  // namespace lumiq::edge
