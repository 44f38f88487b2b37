// Window features follow the browser's reading of the window.open feature string: names are
// matched without regard to case, "screenx"/"screeny" and "innerwidth"/"innerheight" stand for
// "left"/"top" and "width"/"height", and a bar is shown when its name is given alone, as "yes" or
// "true", or as a number other than 0. The browser lists the bars of an ordinary window itself;
// without a list at all, the window is an ordinary one with every bar.
#include "runtime/window_features.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>

namespace lumiq::runtime {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\n\r\f");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\n\r\f") - begin + 1);
}

// A number's leading digits, as the browser reads a dimension ("300px" is 300); none for text
// that does not start with one, or one too large for the field.
std::optional<UINT32> Number(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value < 0 || value > 0xFFFFFFFFLL) return std::nullopt;
  return static_cast<UINT32>(value);
}

bool Flag(const std::string& value) {
  if (value.empty() || value == "yes" || value == "true") return true;
  std::optional<UINT32> n = Number(value);
  return n && *n != 0;
}

class WindowFeatures : public ComObject<WindowFeatures, ICoreWebView2WindowFeatures> {
 public:
  explicit WindowFeatures(const Json& list) {
    std::map<std::string, std::string> named;
    if (list.is_array())
      for (const Json& item : list) {
        if (!item.is_string()) continue;
        std::string text = item.get<std::string>();
        auto equals = text.find('=');
        std::string name = Lower(Trim(text.substr(0, equals)));
        if (name.empty()) continue;
        named[name] = equals == std::string::npos ? std::string() : Lower(Trim(text.substr(equals + 1)));
      }
    auto number = [&](const char* name, const char* alias) -> std::optional<UINT32> {
      for (const char* key : {name, alias})
        if (auto it = named.find(key); it != named.end())
          if (auto n = Number(it->second)) return n;
      return std::nullopt;
    };
    auto left = number("left", "screenx"), top = number("top", "screeny");
    auto width = number("width", "innerwidth"), height = number("height", "innerheight");
    hasPosition_ = left || top;
    hasSize_ = width || height;
    left_ = left.value_or(0);
    top_ = top.value_or(0);
    width_ = width.value_or(0);
    height_ = height.value_or(0);
    auto bar = [&](const char* name) {
      if (!list.is_array()) return true;
      auto it = named.find(name);
      return it != named.end() && Flag(it->second);
    };
    menuBar_ = bar("menubar");
    status_ = bar("status");
    toolbar_ = bar("toolbar");
    scrollBars_ = bar("scrollbars");
  }

  STDMETHODIMP get_HasPosition(BOOL* v) override { return OutValue<BOOL>(hasPosition_, v); }
  STDMETHODIMP get_HasSize(BOOL* v) override { return OutValue<BOOL>(hasSize_, v); }
  STDMETHODIMP get_Left(UINT32* v) override { return OutValue(left_, v); }
  STDMETHODIMP get_Top(UINT32* v) override { return OutValue(top_, v); }
  STDMETHODIMP get_Height(UINT32* v) override { return OutValue(height_, v); }
  STDMETHODIMP get_Width(UINT32* v) override { return OutValue(width_, v); }
  STDMETHODIMP get_ShouldDisplayMenuBar(BOOL* v) override { return OutValue<BOOL>(menuBar_, v); }
  STDMETHODIMP get_ShouldDisplayStatus(BOOL* v) override { return OutValue<BOOL>(status_, v); }
  STDMETHODIMP get_ShouldDisplayToolbar(BOOL* v) override { return OutValue<BOOL>(toolbar_, v); }
  STDMETHODIMP get_ShouldDisplayScrollBars(BOOL* v) override { return OutValue<BOOL>(scrollBars_, v); }

 private:
  bool hasPosition_, hasSize_, menuBar_, status_, toolbar_, scrollBars_;
  UINT32 left_, top_, width_, height_;
};

}  // namespace

ComPtr<ICoreWebView2WindowFeatures> MakeWindowFeatures(const Json& features) {
  return ComPtr<ICoreWebView2WindowFeatures>(WindowFeatures::Make(features).Get());
}

}  // namespace lumiq::runtime
