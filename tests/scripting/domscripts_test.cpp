/*
 * Checks the JavaScript text that BuildDomScript produces for an operation and its arguments; no
 * script is run here. A script is a function definition followed by one call, and the value of
 * that call is the result object whose type tag tells which operation it answers. Some scripts are
 * compared whole, others by their call line or a fragment, and the last test checks the operation
 * table behind them.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/strings.h"
#include "scripting/DomScripts.h"

using namespace lumiq;
using namespace lumiq::scripting;

namespace {
// Joins lines with CR LF; the last line (the call) has no line end.
std::u16string Lines(std::initializer_list<std::u16string_view> lines) {
  std::u16string out;
  std::size_t i = 0;
  for (auto line : lines) {
    out += line;
    // For two lines, i is 1 after the first, so a line end follows, and 2 after the second, so
    // none does. An empty list gives an empty text.
    if (++i < lines.size()) out += u"\r\n";
  }
  return out;
}
}  // namespace

// The result starts with error 1 and turns to 0 only inside the branch where the element was
// found, so a missing element needs no branch of its own. The blanks and the tab around the key
// must be gone from the call.
TEST(DomScripts, ValueByIdIsExact) {
  std::u16string expected = Lines({
      u"function getLumiqElementById(Id) {",
      u"  var ele;",
      u"  var result;",
      u"  result = { data : \"\",",
      u"             name : Id,",
      u"             error : 1,",
      u"             customId : 0,",
      u"             params : [],",
      u"             returnParams : false,",
      u"             type : \"get-element-by-id\"",
      u"           }",
      u"  ele = document.getElementById(Id);",
      u"  if (ele) {",
      u"     result.data = ele.value;",
      u"     result.error = 0;",
      u"  }",
      u"  return result;",
      u"}",
      u"getLumiqElementById(\"user\");",
  });
  EXPECT_EQ(BuildDomScript(DomOperationOf(DomOp::RequestElementValueById), {.key = u"  user\t"}), expected);
}

// A lookup by name yields a list, so the script tests its length and acts on the first entry only.
// error is set to 0 on finding the element and raised to 2 if it has neither requestSubmit nor
// click; 1 still means nothing was found.
TEST(DomScripts, FormSubmitByNameIsExact) {
  std::u16string expected = Lines({
      u"function LumiqRequestFormSubmitByName(Name) {",
      u"  var ele;",
      u"  var result;",
      u"  result = { data : \"\",",
      u"             name : Name,",
      u"             error : 1,",
      u"             customId : 0,",
      u"             params : [],",
      u"             returnParams : false,",
      u"             type : \"form-submit-by-name\"",
      u"           }",
      u"  ele = document.getElementsByName(Name);",
      u"  if ((ele) && (ele !== undefined) && (ele.length > 0)) {",
      u"     result.error = 0;",
      u"     if (typeof ele[0].requestSubmit == \"function\") {",
      u"       ele[0].requestSubmit();",
      u"     } else if (typeof ele[0].click == \"function\") {",
      u"       ele[0].click();",
      u"     } else {",
      u"       result.error = 2;",
      u"     }",
      u"  }",
      u"  return result;",
      u"}",
      u"LumiqRequestFormSubmitByName(\"login\");",
  });
  EXPECT_EQ(BuildDomScript(DomOperationOf(DomOp::RequestFormSubmitByName), {.key = u"login"}), expected);
}

// getAttribute gives null for a missing attribute but an empty string for an empty one. Testing
// for null keeps them apart: missing ends with error 2, empty with error 0 and empty data. The
// attribute name appears twice, as the Attr argument and as a literal in params, so that the
// result can name it.
TEST(DomScripts, AttributeByIdIsExact) {
  std::u16string expected = Lines({
      u"function getLumiqElementAttributeById(Id,Attr) {",
      u"  let ele;",
      u"  let result;",
      u"  result = { data : \"\",",
      u"             name : Id,",
      u"             error : 1,",
      u"             customId : 0,",
      u"             type : \"get-element-attribute-by-id\",",
      u"             returnParams : true,",
      u"             params:[{paramType:8,paramValue:\"class\"}]",
      u"           }",
      u"  ele = document.getElementById(Id);",
      u"  if (ele) {",
      u"     let val;",
      u"     val = ele.getAttribute(Attr);",
      u"     if (val !== null) {",
      u"       result.data = val;",
      u"       result.error = 0;",
      u"     } else {",
      u"       result.error = 2;",
      u"     }",
      u"  }",
      u"  return result;",
      u"}",
      u"getLumiqElementAttributeById(\"user\",\"class\");",
  });
  EXPECT_EQ(BuildDomScript(DomOperationOf(DomOp::RequestElementAttributeById), {.key = u"user", .attribute = u"class"}),
            expected);
}

// Arguments are trimmed first and escaped after. The value "  x\\y\n " loses its blanks and its
// line feed, then its backslash is doubled. Escaping first would turn the line feed into a visible
// \n that trimming no longer removes. A checked field left unset is written as false.
TEST(DomScripts, CallLinesCarryTreatedArguments) {
  struct Case {
    DomOp op;
    DomArguments args;
    std::u16string_view callLine;
  } cases[] = {
      {DomOp::SetInputCheckboxById, {.key = u"agree", .checked = true}, u"setLumiqInputCheckboxById(\"agree\",true);"},
      {DomOp::SetInputCheckboxByName, {.key = u"agree"}, u"setLumiqInputCheckboxByName(\"agree\",false);"},
      {DomOp::SetElementValueById, {.key = u"a\"b", .value = u"  x\\y\n "}, u"setLumiqElementById(\"a\\\"b\",\"x\\\\y\");"},
      {DomOp::SetElementAttributeByName, {.key = u"n", .attribute = u" data-x ", .value = u"1"},
       u"setLumiqElementAttributeByName(\"n\",\"data-x\",\"1\");"},
      {DomOp::ElementClickByQuerySelector, {.key = u"input[name=\"q\"]"},
       u"LumiqElementClickByQuerySelector(\"input[name=\\\"q\\\"]\");"},
      {DomOp::RequestCurrentHtml, {}, u"getLumiqCurrentHtml();"},
  };
  for (const Case& c : cases) {
    std::u16string script = BuildDomScript(DomOperationOf(c.op), c.args);
    // Including the closing brace and line end proves that the call is the entire last line, not
    // the tail of a longer one.
    EXPECT_TRUE(script.ends_with(u"}\r\n" + std::u16string(c.callLine))) << Utf16ToUtf8(script);
  }
}

TEST(DomScripts, WholeDocumentAndAttributeShapes) {
  // This operation has no key, so name is empty and error becomes 0 without any lookup.
  std::u16string html = BuildDomScript(DomOperationOf(DomOp::RequestCurrentHtml), {});
  EXPECT_EQ(html, Lines({u"function getLumiqCurrentHtml() {", u"  var result;", u"  result = { data : \"\",",
                         u"             name : \"\",", u"             error : 1,", u"             customId : 0,",
                         u"             params : [],", u"             returnParams : false,",
                         u"             type : \"current-html\"", u"           }",
                         u"  result.data = document.documentElement.outerHTML;", u"  result.error = 0;",
                         u"  return result;", u"}", u"getLumiqCurrentHtml();"}));
  std::u16string set = BuildDomScript(DomOperationOf(DomOp::SetElementAttributeById), {.key = u"k", .attribute = u"a"});
  // Setting an attribute starts data with the function's Attr parameter instead of an empty
  // string, so the result carries the attribute name even when the element is not found.
  EXPECT_NE(set.find(u"  result = { data : Attr,\r\n"), std::u16string::npos);
  // The has-attribute params carry the attribute name untrimmed, JSON-escaped.
  std::u16string has = BuildDomScript(DomOperationOf(DomOp::ElementHasAttributeByName), {.key = u"k", .attribute = u" a\"b "});
  // The page sends this text back as the event's attribute argument, so the blanks must survive
  // here.
  EXPECT_NE(has.find(u"params:[{paramType:8,paramValue:\" a\\\"b \"}]\r\n"), std::u16string::npos);
  EXPECT_NE(has.find(u"val = ele[0].hasAttribute(Attr);"), std::u16string::npos);
}

TEST(DomScripts, TableRowsAreDistinctAndInOrder) {
  std::set<std::u16string_view> tags, functions;
  for (std::size_t i = 0; i < kDomOperations.size(); ++i) {
    // Operations are numbered from 1 in row order: row 0 holds operation 1. A row inserted without
    // renumbering the operations fails here.
    EXPECT_EQ(static_cast<std::size_t>(kDomOperations[i].op), i + 1);
    tags.insert(kDomOperations[i].typeTag);
    functions.insert(kDomOperations[i].function);
  }
  // A set drops duplicates, so a repeated tag makes it smaller than the table. Results are told
  // apart by their tag, so two operations must not share one.
  EXPECT_EQ(tags.size(), kDomOperations.size());
  EXPECT_EQ(functions.size(), kDomOperations.size());
}
