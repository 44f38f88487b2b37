// The about page's document. Values come from paths and names a user chooses (folders, the login
// name), so every one is escaped before it goes into the markup.
#include "control/AboutPage.h"

#include <initializer_list>

namespace lumiq {

namespace {

// Builds the page as one UTF-16 string, in order: the fixed head, an environment section, a
// control section and the fixed tail. AddSection wraps its entries in a definition list, and
// AboutPageLine turns each label and value into a pair of elements, passing both through
// HtmlEscape. AddLine ends each piece with CR LF and adds the text as it stands, so escaping has
// to happen before it is called.
constexpr std::u16string_view kHead[] = {
    u"<!DOCTYPE html>",
    u"<html lang=\"en\">",
    u"<head>",
    u"    <meta charset=\"UTF-8\">",
    u"    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">",
    u"    <title>About Lumiq</title>",
    u"    <style>",
    u"        body { background-color: #faf9f6; font-family: \"Open Sans\", sans-serif; margin: 0; }",
    u"        .container { display: grid; grid-template-columns: repeat(2, 1fr); gap: 1em; margin: 0 2em; }",
    u"        .container > br, .container > svg, .container > hr, .container > footer { grid-column: 1 / -1; }",
    u"        .info { grid-column: 1 / -1; }",
    u"        @media (min-width: 955px) { .info { grid-column: auto; } }",
    u"        h2 { text-decoration: underline; }",
    u"        dl { display: grid; grid-template-columns: 30% 70%; gap: 0.3em 1em; }",
    u"        dt { text-align: right; font-weight: bold; }",
    u"        dd { text-align: left; margin: 0; font-weight: lighter; font-style: italic; overflow-wrap: anywhere; }",
    u"        footer { font-size: small; text-align: center; }",
    u"    </style>",
    u"</head>",
    u"<body>",
    u"    <div class=\"container\">",
    u"        <br>",
    u"        <svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    u"<circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"none\" stroke=\"#2a6f97\" stroke-width=\"2\"/>"
    u"<path d=\"M7 12a5 5 0 0 1 10 0\" fill=\"none\" stroke=\"#2a6f97\" stroke-width=\"2\"/>"
    u"<circle cx=\"12\" cy=\"12\" r=\"2\" fill=\"#2a6f97\"/></svg>",
};

// Closes the container div, body and html elements that kHead leaves open, so a change to the
// nesting in one array needs the matching change in the other.
constexpr std::u16string_view kTail[] = {
    u"        <hr />", u"        <footer>Lumiq browser control</footer>", u"    </div>", u"</body>", u"</html>",
};

// The bitness of this build of the library, which is what decides the engine and loader it can load.
constexpr std::u16string_view kBitness = sizeof(void*) == 8 ? u"64 bits" : u"32 bits";

// The line is taken as finished markup. Text from outside must go through HtmlEscape first, or its
// characters would be read as tags.
void AddLine(std::u16string& page, std::u16string_view line) {
  page += line;
  page += u"\r\n";
}

void AddSection(std::u16string& page, std::u16string_view heading,
                std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> entries) {
  AddLine(page, u"        <section class=\"info\">");
  AddLine(page, u"            <h2>" + HtmlEscape(heading) + u"</h2>");
  AddLine(page, u"            <dl>");
  // AboutPageLine already ends with CR LF, so its result is appended directly; AddLine would put a
  // blank line after each entry.
  for (const auto& [label, value] : entries) page += AboutPageLine(label, value);
  AddLine(page, u"            </dl>");
  AddLine(page, u"        </section>");
}

}  // namespace

// Works in a single pass, so the ampersands it writes are not escaped again: a<b&c becomes
// a&lt;b&amp;c. Call it once per text, since a second call would turn &lt; into &amp;lt; and show
// the entity to the reader. The five characters are single UTF-16 units, so surrogate pairs are
// copied through unchanged.
std::u16string HtmlEscape(std::u16string_view text) {
  std::u16string out;
  // This is only a lower bound, as each escaped character grows to four to six units.
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\'':
        out += u"&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The style sheet lays the list out as a 30% and 70% grid, so each dt needs its dd right after it
// to stay on the same row. An empty value still gives an empty dd, which keeps the later pairs
// aligned.
std::u16string AboutPageLine(std::u16string_view label, std::u16string_view value) {
  return u"            <dt>" + HtmlEscape(label) + u"</dt>\r\n<dd>" + HtmlEscape(value) + u"</dd>\r\n";
}

std::u16string BuildAboutPage(const TAboutPageValues& values) {
  std::u16string page;
  // The pieces of the svg in kHead have no commas between them, so they form one array element and
  // go out as one line.
  for (std::u16string_view line : kHead) AddLine(page, line);
  AddSection(page, u"Environment info",
             {{u"Application: ", values.Application},
              {u"Bitness: ", kBitness},
              {u"Current Directory: ", values.CurrentDirectory},
              {u"User: ", values.User}});
  // Without a module path the version row is left out, even if ModuleVersion is set, and the
  // section has five rows instead of six. The path row itself stays, with an empty value.
  if (values.ModulePath.empty())
    AddSection(page, u"Lumiq control info",
               {{u"Lumiq loaded from: ", values.ModulePath},
                {u"WebView2Loader dll location: ", values.LoaderLocation},
                {u"WebView2Loader dll version: ", values.LoaderVersion},
                {u"Browser version: ", values.BrowserVersion},
                {u"UserDataFolder: ", values.UserDataFolder}});
  else
    AddSection(page, u"Lumiq control info",
               {{u"Lumiq loaded from: ", values.ModulePath},
                {u"Lumiq version: ", values.ModuleVersion},
                {u"WebView2Loader dll location: ", values.LoaderLocation},
                {u"WebView2Loader dll version: ", values.LoaderVersion},
                {u"Browser version: ", values.BrowserVersion},
                {u"UserDataFolder: ", values.UserDataFolder}});
  for (std::u16string_view line : kTail) AddLine(page, line);
  return page;
}

}  // namespace lumiq
