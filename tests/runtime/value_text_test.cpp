#include "runtime/value_text.h"

#include <gtest/gtest.h>

#include "runtime/common.h"

using namespace lumiq;
using namespace lumiq::runtime;

namespace {

struct Decoded {
  std::u16string text;
  std::size_t used = 0;  // bytes of the input the decoder took
  ValueTextDecoder decoder;
};

// Feeds `input` in pieces that end at each of `cuts` and at its end, as pieces of a message
// arrive, each time with the bytes the decoder left over.
void DecodeInPieces(const std::string& input, const std::vector<std::size_t>& cuts, Decoded& d) {
  std::string buffer;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    buffer += input.substr(from, cut - from);
    from = cut;
    const std::size_t used = d.decoder.Feed(buffer);
    buffer.erase(0, used);
    d.used += used;
  }
  buffer += input.substr(from);
  d.used += d.decoder.Feed(buffer);
  d.text = d.decoder.Take();
}

// The text the runtime's parser and writer make of a value.
std::u16string TreeText(const std::string& value) { return Utf8ToUtf16(Dump(Json::parse(value))); }

// What follows a value in an evaluation answer.
constexpr std::string_view kRest = "}},\"sessionId\":\"S\"}";

// Values as the browser writes them, and some it does not but could: each reads exactly as the
// parser and writer give it, wherever the answer is cut, also when it comes byte by byte.
TEST(ValueText, ReadsAsTheParserAndWriterGiveItWhereverTheMessageIsCut) {
  const std::string values[] = {
      R"("")",
      R"("plain ascii / with slash")",
      R"("\u00e9x\u2028\u0001\u001f\u007f")",
      R"("quote \" backslash \\ solidus \/ controls \b\f\n\r\t")",
      R"("\ud83d\ude00 pair, \uD83D\uDE00 upper hex")",
      "\"raw \xc3\xa9 and \xf0\x9f\x98\x80 UTF-8\"",
      R"({})",
      R"([])",
      R"([[],{},[{}],[[[]]]])",
      R"({"data":"<p id=\"p1\">x</p>\n","name":"","error":0,"customId":0,"params":[],"returnParams":false,"type":"current-html"})",
      R"({"a\u00e9":{"b":[1,-2,3.5,true,false,null,"s"]},"c":{},"\"k\\":"\u0001","\/":""})",
      R"([0,-0,1,-1,123456789012345678,-123456789012345678,1234567890123456789,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])",
      R"([1.5,-1.5,0.1,1e21,1e-7,1E+2,2.5e-3,100.0,1e15,1e16,1.8446744073709552e+19,5e-324,1.7976931348623157e308,-0.0,0e0])",
      " { \"a\" : [ 1 , 2 ] ,\n\t\"b\" : \"x\" } ",
      R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":17,"r":18,"s":19})",
      // Long runs of plain text with what ends a run at and around the places where blocks of
      // them end.
      "\"" + std::string(40, 'a') + "\\\"" + std::string(29, 'b') + "\xc3\xa9" + std::string(31, 'c') + "\\n" +
          std::string(64, 'd') + "\x7f~ " + std::string(33, 'e') + "\"",
  };
  for (const std::string& value : values) {
    const std::u16string expected = TreeText(value);
    const std::string input = value + std::string(kRest);
    const std::size_t valueEnd = value.find_last_not_of(' ') + 1;
    std::vector<std::vector<std::size_t>> cutLists;
    for (std::size_t cut = 0; cut <= input.size(); ++cut) cutLists.push_back({cut});
    cutLists.emplace_back();
    for (std::size_t cut = 1; cut < input.size(); ++cut) cutLists.back().push_back(cut);
    for (const auto& cuts : cutLists) {
      Decoded d;
      DecodeInPieces(input, cuts, d);
      const std::string where = value + " cut at " + (cuts.size() == 1 ? std::to_string(cuts[0]) : "every byte");
      ASSERT_TRUE(d.decoder.Finished()) << where;
      EXPECT_EQ(d.text, expected) << where;
      EXPECT_EQ(d.used, valueEnd) << where;
    }
  }
}

TEST(ValueText, UnpairedSurrogatesBecomeReplacementCharacters) {
  const struct {
    const char* value;
    std::u16string expected;
  } cases[] = {
      {R"("a\ud800b")", u"\"a\uFFFDb\""},
      {R"("\udc00")", u"\"\uFFFD\""},
      {R"("\ud800\ud800\ude00")", u"\"\uFFFD\U00010200\""},
      {R"("\ud800\n")", u"\"\uFFFD\\n\""},
      {R"("end\ud800")", u"\"end\uFFFD\""},
      {R"({"\ud800":["\udfff"]})", u"{\"\uFFFD\":[\"\uFFFD\"]}"},
  };
  for (const auto& c : cases) {
    const std::string input = std::string(c.value) + std::string(kRest);
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      Decoded d;
      DecodeInPieces(input, {cut}, d);
      EXPECT_TRUE(d.decoder.Finished()) << c.value << " cut at " << cut;
      EXPECT_EQ(d.text, c.expected) << c.value << " cut at " << cut;
    }
  }
}

TEST(ValueText, InvalidValuesFail) {
  const std::string values[] = {
      R"("bad \x escape")",
      R"("\u12G4")",
      "\"raw \x01 control\"",
      R"({"a" 1})",
      R"({"a":1])",
      R"([1,])",
      R"([01])",
      R"([1.])",
      R"([-])",
      R"([1e400])",
      R"([nul])",
      R"({"a":tru})",
      R"({1:2})",
      R"([1}})",
  };
  for (const std::string& value : values) {
    const std::string input = value + std::string(kRest);
    Decoded d;
    DecodeInPieces(input, {input.size() / 2}, d);
    EXPECT_TRUE(d.decoder.Failed()) << value;
  }
}

// A member named twice is left to the parser, which keeps the last value in the first one's
// place: what the decoder gave up with, read with the rest, reads as the whole value does.
TEST(ValueText, ARepeatedMemberNameLeavesTheValueToTheParser) {
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const std::string values[] = {
      R"({"a":1,"b":{"c":"x","c":"y"},"a":[2]})",
      R"({"a":1,"\u0061":2})",
      many + "\"k7\":\"again\"}",
  };
  for (const std::string& value : values) {
    for (std::size_t cut = 0; cut <= value.size(); ++cut) {
      Decoded d;
      DecodeInPieces(value, {cut}, d);
      ASSERT_TRUE(d.decoder.GaveUp()) << value << " cut at " << cut;
      EXPECT_EQ(TreeText(Utf16ToUtf8(d.text) + value.substr(d.used)), TreeText(value)) << value << " cut at " << cut;
    }
  }
}

// A long value's text handed back is the next long value's room: the next text is written into
// its memory, and holds that value only, also when the decoder gives up on it.
TEST(ValueText, AnEarlierTextIsTheNextValuesRoomAndLeavesNothingBehind) {
  const std::string first = "\"" + std::string(100000, 'x') + "\"";
  ValueTextDecoder earlier;
  ASSERT_EQ(earlier.Feed(first + std::string(kRest)), first.size());
  std::u16string room = earlier.Take();
  ASSERT_GE(room.capacity(), ValueTextDecoder::kLongValueRoom);
  const char16_t* memory = room.data();
  for (const char* value : {R"({"a":"short"})", R"({"k":1,"k":2})"}) {
    ValueTextDecoder next(std::move(room));
    next.Feed(std::string(value) + std::string(kRest));
    std::u16string text = next.Take();
    EXPECT_EQ(text.data(), memory) << value;
    if (next.GaveUp()) EXPECT_EQ(text, u"{\"k\":1,\"k\"") << value;
    else EXPECT_EQ(text, TreeText(value)) << value;
    room = std::move(text);
  }
}

TEST(ValueText, FindsTheValueOfAnEvaluationAnswerOnly) {
  const struct {
    const char* head;
    const char* value;  // nullptr: not found
  } cases[] = {
      {R"({"id":3,"result":{"result":{"type":"string","value":"abc)", "\"abc"},
      {R"({ "id" : 3 , "result" : { "result" : { "type" : "string" , "value" : "abc)", "\"abc"},
      {R"({"id":3,"result":{"result":{"type":"object","className":"Obj\"}","value":"abc)", "\"abc"},
      {R"({"id":3,"result":{"result":{"type":"object","value":{"value":"abc)", "{\"value\":\"abc"},
      {R"({"id":3,"result":{"result":{"type":"object","value":[1,)", "[1,"},
      {R"({"id":3,"result":{"result":{"type":"number","value":12)", nullptr},
      {R"({"id":3,"result":{"result":{"type":"boolean","value":true)", nullptr},
      {R"({"id":3,"result":{"other":{"value":"x"},"result":{"value":"abc)", "\"abc"},
      {R"({"id":3,"error":{"result":{"value":"abc)", nullptr},
      {R"({"id":3,"result":{"result":{"type":"str)", nullptr},
      {R"({"id":3,"result":{"value":"abc)", nullptr},
  };
  for (const auto& c : cases) {
    const std::string_view head = c.head;
    const std::size_t at = FindResultValue(head);
    if (c.value)
      EXPECT_EQ(head.substr(at), c.value) << head;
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
      R"({"a" : 1, "b" : [ 1 , 2 ]})",
      std::string(100, '[') + std::string(100, ']'),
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
      R"({"id":3,"result":{"result":{"type":"object","value":{"k":1,"k":2}}}})",
      R"({"id":3,"result":{"result":{"type":"string","value":"abc"}}} )",
      R"({"id":3,"result":{"result":{"type":"string","value":"abc"}}}x)",
      R"({"id":3,"result":{"result":{"type":"string","value":"abc")",
      R"({"id":3,"result":{"result":{"type":"string","value":"abc"}},"result":{}})",
      R"({"id":3})",
      R"({"method":"Page.loadEventFired","params":{"timestamp":1}})",
      "",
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
      // Texts whose escapes and characters take several times their length in the message.
      std::u16string(700, u'\x01'),
      std::u16string(300, u'"') + std::u16string(300, u'\u20ac') + u"tail",
      std::u16string(1000, u'a') + std::u16string(400, u'\n') + u"\U0001F600\U0001F600",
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
