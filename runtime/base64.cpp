/*
 * Converts between raw bytes and base64 text with the standard alphabet, padding the encoded form
 * with '='. Encoding and decoding both work on groups of three bytes and four characters, then
 * treat an incomplete end separately. The decoder builds its lookup table from the same character
 * mapping, in which '=' has no value, so padding always reaches its slower tail loop.
 */
#include <array>

#include "runtime/common.h"

namespace lumiq::runtime {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  if (i < data.size()) {
    // One or two bytes remain, and the missing ones count as zero bits. For "M" (0x4D), v is
    // 0x4D0000, giving indexes 19 and 16 and so "TQ==".
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    bool two = i + 1 < data.size();
    if (two) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += two ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string* out) {
  // Images and documents arrive as base64 of several megabytes: whole quads go through a table
  // into a buffer sized once; the end (padding, or a last group without it) goes bit by bit.
  static const auto kTable = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 256; ++c)
      table[static_cast<std::size_t>(c)] = static_cast<signed char>(Sextet(static_cast<char>(c)));
    return table;
  }();
  // Large enough for the tail too: three characters left over add at most two bytes. On a false
  // return this working size stays, so callers must ignore the content.
  out->resize(text.size() / 4 * 3 + 3);
  char* write = out->data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const int a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]], d = kTable[in[i + 3]];
    // A single -1 makes the whole OR negative, so one test covers four characters.
    if ((a | b | c | d) < 0) break;
    const unsigned v = (static_cast<unsigned>(a) << 18) | (static_cast<unsigned>(b) << 12) |
                       (static_cast<unsigned>(c) << 6) | static_cast<unsigned>(d);
    *write++ = static_cast<char>(v >> 16);
    *write++ = static_cast<char>((v >> 8) & 0xFF);
    *write++ = static_cast<char>(v & 0xFF);
  }
  unsigned buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++padding;
      continue;
    }
    // Nothing but more padding may follow a '='.
    if (padding) return false;
    const int v = kTable[static_cast<unsigned char>(c)];
    if (v < 0) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *write++ = static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  out->resize(static_cast<std::size_t>(write - out->data()));
  return padding <= 2;
}

}  // namespace lumiq::runtime
