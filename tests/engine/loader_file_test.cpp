// The loader library's file rules of each platform: where its candidates are, and the machine a
// Windows loader is built for, read from tiny PE images made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "engine/LoaderFile.h"

namespace lumiq::edge {
namespace {

// A PE image start: the DOS header naming the NT headers at `ntOffset`, then `ntBytes` bytes of
// them, beginning with the signature and the machine.
std::string PeImage(std::uint16_t machine, std::uint32_t ntOffset = 0x80, std::size_t ntBytes = 248,
                    const char* signature = "PE\0\0") {
  std::string image(std::max<std::size_t>(64, ntOffset + ntBytes), '\0');
  image[0] = 'M', image[1] = 'Z';
  for (int b = 0; b < 4; ++b) image[60 + b] = static_cast<char>(ntOffset >> (8 * b) & 0xFF);
  if (ntBytes >= 6) {
    image.replace(ntOffset, 4, signature, 4);
    image[ntOffset + 4] = static_cast<char>(machine & 0xFF);
    image[ntOffset + 5] = static_cast<char>(machine >> 8);
  }
  return image;
}

PeMachineResult Read(const std::string& bytes) {
  std::istringstream in(bytes);
  return ReadPeMachine(in);
}

TEST(LoaderFile, ReadsTheMachineOfAPeImage) {
  struct Case {
    const char* what;
    std::string bytes;
    PeMachineStatus status;
    std::uint16_t machine;
  } cases[] = {
      {"x86", PeImage(kPeMachineI386), PeMachineStatus::Found, kPeMachineI386},
      {"x64", PeImage(kPeMachineAmd64), PeMachineStatus::Found, kPeMachineAmd64},
      {"NT headers right after the DOS header", PeImage(kPeMachineAmd64, 64), PeMachineStatus::Found, kPeMachineAmd64},
      {"empty file", "", PeMachineStatus::ReadFailed, 0},
      {"shorter than the DOS header", std::string("MZ") + std::string(40, '\0'), PeMachineStatus::ReadFailed, 0},
      {"NT headers cut short", PeImage(kPeMachineI386, 0x80, 100), PeMachineStatus::ReadFailed, 0},
      {"NT headers beyond the end", PeImage(kPeMachineI386, 0x80, 248).substr(0, 0x80), PeMachineStatus::ReadFailed, 0},
      {"NT offset far past the end", std::string("MZ") + std::string(58, '\0') + "\xF0\xFF\xFF\xFF",
       PeMachineStatus::ReadFailed, 0},
      {"ELF shared object",
       "\x7F"
       "ELF" +
           std::string(60, '\x02'),
       PeMachineStatus::NotPe, 0},
      {"DOS program without NT headers", PeImage(kPeMachineI386, 0, 0).append(200, '\0'), PeMachineStatus::NotPe, 0},
      {"wrong NT signature", PeImage(kPeMachineI386, 0x80, 248, "NE\0\0"), PeMachineStatus::NotPe, 0},
  };
  for (const Case& c : cases) {
    const PeMachineResult r = Read(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.machine, c.machine) << c.what;
  }
}

TEST(LoaderFile, CandidatesFollowEachPlatformsLayout) {
  struct Case {
    const LoaderLayout& layout;
    std::u16string folder;
    std::u16string custom, install;
  } cases[] = {
      {kLoaderLayoutWin32, u"C:\\Apps\\Lumiq", u"C:\\Apps\\Lumiq\\WebView2Loader.dll",
       u"C:\\Apps\\Lumiq\\Win32\\WebView2Loader.dll"},
      {kLoaderLayoutWin64, u"C:\\Apps\\Lumiq\\", u"C:\\Apps\\Lumiq\\WebView2Loader.dll",
       u"C:\\Apps\\Lumiq\\Win64\\WebView2Loader.dll"},
      // Either slash ends a Windows folder; a non-ASCII folder is kept as it is.
      {kLoaderLayoutWin64, u"D:/Prüfung-日本/", u"D:/Prüfung-日本/WebView2Loader.dll",
       u"D:/Prüfung-日本/Win64\\WebView2Loader.dll"},
      {kLoaderLayoutLinux64, u"/opt/lumiq", u"/opt/lumiq/WebView2Loader.so", u"/opt/lumiq/Linux64/WebView2Loader.so"},
      // A backslash is an ordinary character in a Linux file name.
      {kLoaderLayoutLinux64, u"/opt/a\\", u"/opt/a\\/WebView2Loader.so", u"/opt/a\\/Linux64/WebView2Loader.so"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CustomLoaderCandidate(c.layout, c.folder), c.custom);
    EXPECT_EQ(InstallPathLoaderCandidate(c.layout, c.folder), c.install);
  }
}

}  // namespace
}  // namespace lumiq::edge
