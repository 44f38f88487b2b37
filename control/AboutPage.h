// The about page of "lumiq://about": the values it shows and the HTML document that shows them.
#pragma once

#include <string>
#include <string_view>

namespace lumiq {

struct TAboutPageValues {
  std::u16string Application;
  std::u16string CurrentDirectory;
  std::u16string User;
  std::u16string ModulePath;     // empty when the library is not loaded under its shipped name
  std::u16string ModuleVersion;  // shown only with a module path
  std::u16string LoaderLocation;
  std::u16string LoaderVersion;
  std::u16string BrowserVersion;
  std::u16string UserDataFolder;
};

// Text with the characters that HTML gives a meaning (& < > " ') written as references.
std::u16string HtmlEscape(std::u16string_view text);

// One definition-list entry of the page; label and value are HTML-escaped.
std::u16string AboutPageLine(std::u16string_view label, std::u16string_view value);

// The whole page, lines joined by CR LF.
std::u16string BuildAboutPage(const TAboutPageValues& values);

}  // namespace lumiq
