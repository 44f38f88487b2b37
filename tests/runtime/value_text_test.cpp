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
    const std::size_t at = FindResultValueString(head);
    if (c.found)
      EXPECT_EQ(head.substr(at), "abc") << head;
    else
      EXPECT_EQ(at, std::string_view::npos) << head;
  }
}

// The value text copied out of a whole answer is the text the parser's way gives (the value of
// the parsed answer written back), and answers of any other shape are left to the parser.
TEST(ValueText, ACopiedAnswerValueReadsAsTheParsedAnswerWrittenBack) {
  const std::string values[] = {
      R"({"data":"abc","name":"user","error":0,"customId":0,"params":[],"returnParams":false,"type":"get-element-by-id"})",
      R"({"params":[{"paramType":8,"paramValue":"class"},{"paramType":3,"paramValue":-42}],"nested":{"a":[true,false,null,[]],"b":{}}})",
      R"("quote \" backslash \\ solidus \/ controls \b\f\n\r\t \u0001 \u00e9 \u2028 \ud83d\ude00 end")",
      R"("unpaired \ud800 and \udc00")",
      "123456789012345",
      "-7",
      "0",
      "true",
      "null",
      "[]",
      "{}",
  };
  for (const std::string& value : values) {
    for (const char* remote : {R"({"type":"object","value":)", R"({"type":"object","subtype":"array","value":)"}) {
      const std::string answer =
          R"({"id":12,"result":{"result":)" + std::string(remote) + value + R"(}},"sessionId":"AB12"})";
      // The parser refuses an unpaired surrogate; the runtime reads each as U+FFFD.
      std::string repaired = answer;
      for (const char* unpaired : {"\\ud800", "\\udc00"})
        if (auto at = repaired.find(unpaired); at != std::string::npos) repaired.replace(at, 6, "\\ufffd");
      const std::u16string expected = Utf8ToUtf16(Dump(Json::parse(repaired)["result"]["result"]["value"]));
      const auto copied = ResultValueText(answer);
      ASSERT_TRUE(copied.has_value()) << answer;
      EXPECT_EQ(*copied, expected) << answer;
    }
  }
  EXPECT_EQ(ResultValueText(R"({"id":3,"result":{"result":{"type":"undefined"}}})"), std::u16string(u"null"));
}

TEST(ValueText, AnswersOfOtherShapesAreLeftToTheParser) {
  const std::string answers[] = {
      R"({"id":3,"error":{"code":-32000,"message":"no"}})",
      R"({"id":3,"result":{"result":{"type":"object","value":1},"exceptionDetails":{"text":"x"}}})",
      R"({"id":3,"result":{"result":{"type":"number","unserializableValue":"-0"}}})",
      R"({"id":3,"result":{"result":{"type":"number","value":1.5}}})",
      R"({"id":3,"result":{"result":{"type":"number","value":1e3}}})",
      R"({"id":3,"result":{"result":{"type":"number","value":1234567890123456}}})",
      R"({"id":3,"result":{"result":{"type":"number","value":-0}}})",
      R"({"id":3,"result":{"result":{"type":"number","value":012}}})",
      "{\"id\":3,\"result\":{\"result\":{\"type\":\"string\",\"value\":\"raw \xc3\xa9\"}}}",
      "{\"id\":3,\"result\":{\"result\":{\"type\":\"string\",\"value\":\"raw \x01 control\"}}}",
      R"({"id":3,"result":{"result":{"type":"string","value":"bad \x escape"}}})",
      R"({"id":3,"result":{"result":{"type":"object","value":{"a":1,}}}})",
      R"({"id":3,"result":{"result":{"type":"object","value":{"a" : 1}}}})",
      R"({"id":3,"result":{"result":{"type":"string","value":"abc"}}} )",
      R"({"id":3,"result":{"result":{"type":"string","value":"abc"}}}x)",
      R"({"id":3,"result":{"result":{"type":"string","value":"abc")",
      R"({"id":3,"result":{"result":{"type":"string","value":"abc"}},"result":{}})",
      R"({"id":3})",
      R"({"method":"Page.loadEventFired","params":{"timestamp":1}})",
      "",
      R"({"id":3,"result":{"result":{"type":"object","value":)" + std::string(100, '[') + std::string(100, ']') + "}}}",
  };
  for (const std::string& answer : answers) EXPECT_FALSE(ResultValueText(answer).has_value()) << answer;
}

// A host's script goes into the message as the JSON writer would have written it, also where the
// host's text has broken UTF-16.
TEST(ValueText, AScriptIsEscapedAsTheWriterEscapesIt) {
  const std::u16string texts[] = {
      u"",
      u"function f(Id) {\r\n  return \"a\\b\";\r\n}\r\nf(\"user\");",
      std::u16string(u"controls \x01\x08\t\n\x0b\x0c\r\x1f\x7f and nul ") + char16_t{0} + u" end",
      u"\u00e9 \u20ac \U0001F600 \u2028",
  };
  for (const std::u16string& text : texts) {
    std::string out = "x";
    AppendJsonString(out, text);
    EXPECT_EQ(out, "x" + Dump(Json(Utf16ToUtf8(text))));
  }
  const std::u16string broken = {u'a', 0xD800, u'b', 0xDC00, 0xD83D};
  std::string out;
  AppendJsonString(out, broken);
  EXPECT_EQ(out,
            "\"a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd\"");
}

}  // namespace
