// Header text as a host writes it, with backslash escapes, turned into the text the engine expects.
// Kept apart from the other members so that the fuzz targets reach it without the whole control.
#include <string>
#include <string_view>

#include "control/Lumiqfrm.h"

namespace lumiq {

namespace {

constexpr char16_t ControlCharacterOf(char16_t letter) {
  switch (letter) {
    case u'b': return u'\b';
    case u'n': return u'\n';
    case u'f': return u'\f';
    case u'r': return u'\r';
    case u't': return u'\t';
    default: return 0;
  }
}

}  // namespace

// Three passes, each linear in the text: a doubled backslash becomes a marker, a backslash and a
// letter become the control character, and every marker becomes one backslash. The marker is
// ordinary text, so text that already holds it comes out with a backslash in its place, as hosts
// have always seen.
std::u16string TLumiq::UnescapeHeaderText(std::u16string_view text) {
  static constexpr std::u16string_view kSentinel = u"^3$&8(*^";
  std::u16string marked;
  marked.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'\\') {
      marked += kSentinel;
      ++i;
    } else {
      marked += text[i];
    }
  }
  std::u16string unescaped;
  unescaped.reserve(marked.size());
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const char16_t control = marked[i] == u'\\' && i + 1 < marked.size() ? ControlCharacterOf(marked[i + 1]) : 0;
    if (control) {
      unescaped += control;
      ++i;
    } else {
      unescaped += marked[i];
    }
  }
  std::u16string result;
  result.reserve(unescaped.size());
  std::size_t from = 0;
  for (std::size_t at = unescaped.find(kSentinel); at != std::u16string::npos; at = unescaped.find(kSentinel, from)) {
    result.append(unescaped, from, at - from);
    result += u'\\';
    from = at + kSentinel.size();
  }
  result.append(unescaped, from);
  return result;
}

}  // namespace lumiq
