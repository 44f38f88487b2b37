/*
 * Checks two halves of reading a string result out of a raw message: finding where the string
 * literal starts, and decoding its bytes into the text the JSON writer would produce for the same
 * string. The decoding tests share one helper that feeds the input in two pieces, so they cover
 * state kept across messages as well as the result itself.
 */
#include "runtime/value_text.h"

#include <gtest/gtest.h>

#include "runtime/common.h"

using namespace lumiq;
using namespace lumiq::runtime;

namespace {

// Feeds the literal's content (and what follows it) cut at `cut`, as pieces of a message arrive,
// each time with the bytes the decoder left over.
std::u16string DecodeInTwoPieces(const std::string& rest, std::size_t cut, bool* failed) {
  ValueTextDecoder decoder;
  std::string buffer = rest.substr(0, cut);
  // Feed's return value is the number of bytes it used up. What it leaves, such as the front of an
  // escape cut in half, has to stay ahead of the second piece or the escape could not be
  // completed.
  buffer.erase(0, decoder.Feed(buffer));
  buffer += rest.substr(cut);
  decoder.Feed(buffer);
  *failed = decoder.Failed() || !decoder.Finished();
  return decoder.Take();
}

// The text the runtime's JSON writer makes of the literal's string.
std::u16string WrittenText(const std::string& content) { return Utf8ToUtf16(Dump(Json::parse("\"" + content + "\""))); }

TEST(ValueText, ReadsAsTheWritersTextWhereverTheMessageIsCut) {
  const std::string contents[] = {
      "",
      "plain ascii / with slash",
      R"(\u00e9x\u2028\u0001\u001f\u007f)",
      R"(quote \" backslash \\ solidus \/ controls \b\f\n\r\t)",
      R"(\ud83d\ude00 pair, \uD83D\uDE00 upper hex)",
      "raw \xc3\xa9 and \xf0\x9f\x98\x80 UTF-8",
  };
  for (const std::string& content : contents) {
    const std::u16string expected = WrittenText(content);
    const std::string rest = content + "\"}},\"sessionId\":\"S\"}";
    // The last cut, content.size() + 1, puts the closing quote in the first piece, so the second
    // holds only the braces and session id, none of which may appear in the text.
    for (std::size_t cut = 0; cut <= content.size() + 1; ++cut) {
      bool failed = false;
      EXPECT_EQ(DecodeInTwoPieces(rest, cut, &failed), expected) << content << " cut at " << cut;
      EXPECT_FALSE(failed) << content << " cut at " << cut;
    }
  }
}

TEST(ValueText, UnpairedSurrogatesBecomeReplacementCharacters) {
  const struct {
    const char* content;
    std::u16string expected;
  } cases[] = {
      {R"(a\ud800b)", u"\"a\uFFFDb\""},
      {R"(\udc00)", u"\"\uFFFD\""},
      {R"(\ud800\ud800\ude00)", u"\"\uFFFD\U00010200\""},
      {R"(\ud800\n)", u"\"\uFFFD\\n\""},
      {R"(end\ud800)", u"\"end\uFFFD\""},
  };
  for (const auto& c : cases) {
    const std::string rest = std::string(c.content) + "\"}";
    for (std::size_t cut = 0; cut <= rest.size(); ++cut) {
      bool failed = false;
      EXPECT_EQ(DecodeInTwoPieces(rest, cut, &failed), c.expected) << c.content << " cut at " << cut;
      EXPECT_FALSE(failed);
    }
  }
}

TEST(ValueText, InvalidLiteralsFail) {
  for (const std::string content : {R"(bad \x escape)", R"(\u12G4)", "raw \x01 control"}) {
    bool failed = false;
    DecodeInTwoPieces(content + "\"}", content.size() / 2, &failed);
    EXPECT_TRUE(failed) << content;
  }
}

TEST(ValueText, FindsTheStringValueOfAnEvaluationAnswerOnly) {
  const struct {
    const char* head;
    bool found;
  } cases[] = {
      {R"({"id":3,"result":{"result":{"type":"string","value":"abc)", true},
      {R"({ "id" : 3 , "result" : { "result" : { "type" : "string" , "value" : "abc)", true},
      {R"({"id":3,"result":{"result":{"type":"object","className":"Obj\"}","value":"abc)", true},
      {R"({"id":3,"result":{"result":{"type":"object","value":{"value":"abc)", false},
      {R"({"id":3,"result":{"result":{"type":"number","value":12)", false},
      {R"({"id":3,"result":{"other":{"value":"x"},"result":{"value":"abc)", true},
      {R"({"id":3,"error":{"result":{"value":"abc)", false},
      {R"({"id":3,"result":{"result":{"type":"str)", false},
      {R"({"id":3,"result":{"value":"abc)", false},
  };
  for (const auto& c : cases) {
    const std::string_view head = c.head;
    // The heads that match stop right after abc, so the offset must point just past the opening
    // quote.
    const std::size_t at = FindResultValueString(head);
    if (c.found)
      EXPECT_EQ(head.substr(at), "abc") << head;
    else
      EXPECT_EQ(at, std::string_view::npos) << head;
  }
}

}  // namespace
