// Header text a host writes with backslash escapes: unescaping never lengthens it, and as long as the
// text holds no '^' (so that the sentinel the unescaping uses cannot appear or be formed) it is the
// same as decoding the escapes in one pass from left to right.
#include <cstdlib>
#include <string>

#include "control/Lumiqfrm.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::u16string DecodeInOnePass(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) {
      const char16_t e = text[i + 1];
      const char16_t replacement = e == u'\\' ? u'\\'
                                   : e == u'b' ? u'\b'
                                   : e == u'n' ? u'\n'
                                   : e == u'f' ? u'\f'
                                   : e == u'r' ? u'\r'
                                   : e == u't' ? u'\t'
                                               : 0;
      if (replacement) {
        out += replacement;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = lumiq::fuzz::Utf16Input(data, size);
  const std::u16string unescaped = lumiq::TLumiq::UnescapeHeaderText(text);
  if (unescaped.size() > text.size()) std::abort();
  if (text.find(u'^') == std::u16string::npos && unescaped != DecodeInOnePass(text)) std::abort();
  return 0;
}
