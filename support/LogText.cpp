// What a message becomes before it reaches the log file: passwords of addresses removed, and a
// message longer than the limit cut short with its full length stated.
#include <cstring>

#include "platform/strings.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::size_t CharacterCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += IsContinuationByte(c) ? 0 : 1;
  return n;
}

std::size_t CharacterCount(std::u16string_view text) {
  std::size_t n = 0;
  for (char16_t c : text) n += IsLowSurrogate(c) ? 0 : 1;
  return n;
}

// The offset after the first `characters` characters (the whole text when it has fewer).
std::size_t OffsetAfter(std::string_view text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    if (seen++ == characters) return i;
  }
  return text.size();
}

std::size_t OffsetAfter(std::u16string_view text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsLowSurrogate(text[i])) continue;
    if (seen++ == characters) return i;
  }
  return text.size();
}

std::string Shortened(std::string text, std::size_t fullCharacters) {
  if (fullCharacters <= kLogValueLimit) return text;
  text.resize(OffsetAfter(text, kLogValueLimit));
  return text + "... (shortened; " + std::to_string(fullCharacters) + " characters in all)";
}

// Far enough past the limit that an address cut by the limit is still read whole when its
// password is looked for.
constexpr std::size_t kRedactionMargin = 2048;

}  // namespace

std::string WithoutUrlPasswords(std::string text) {
  static constexpr char kEndOfAuthority[] = "/?#\\ \t\r\n\"'<>";
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    const std::size_t start = at + 3;
    std::size_t end = start;
    while (end < text.size() && !std::strchr(kEndOfAuthority, text[end])) ++end;
    // The user information ends at the authority's last '@'; its password after its first ':'.
    const std::size_t lastAt = text.rfind('@', end == start ? start : end - 1);
    if (lastAt == std::string::npos || lastAt < start || lastAt >= end) continue;
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon >= lastAt || colon + 1 == lastAt) continue;
    text.replace(colon + 1, lastAt - colon - 1, kLogRemovedText);
  }
  return text;
}

std::string LogSafeText(std::string_view text) {
  return Shortened(WithoutUrlPasswords(std::string(text)), CharacterCount(text));
}

std::string LogSafeText(std::u16string_view text) {
  // Only the part that can reach the log is converted: a result of many megabytes costs a count.
  const std::size_t characters = CharacterCount(text);
  const std::u16string_view head = text.substr(0, OffsetAfter(text, kLogValueLimit + kRedactionMargin));
  return Shortened(WithoutUrlPasswords(Utf16ToUtf8(head)), characters);
}

}  // namespace lumiq
