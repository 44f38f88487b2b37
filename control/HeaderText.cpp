// Header text as a host writes it, with backslash escapes, turned into the text the engine expects.
// Kept apart from the other members so that the fuzz targets reach it without the whole control.
#include <string>
#include <string_view>

#include "control/Lumiqfrm.h"

namespace lumiq {

namespace {

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::u16string TLumiq::UnescapeHeaderText(std::u16string_view text) {
  static constexpr std::u16string_view kSentinel = u"^3$&8(*^";
  std::u16string result(text);
  ReplaceAll(result, u"\\\\", kSentinel);
  ReplaceAll(result, u"\\b", u"\b");
  ReplaceAll(result, u"\\n", u"\n");
  ReplaceAll(result, u"\\f", u"\f");
  ReplaceAll(result, u"\\r", u"\r");
  ReplaceAll(result, u"\\t", u"\t");
  ReplaceAll(result, kSentinel, u"\\");
  return result;
}

}  // namespace lumiq
