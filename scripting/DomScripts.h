// The forty DOM operations of the document object as one table, and the generator that turns a
// row and the host's arguments into the script the page runs.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/oleauto.h"

namespace lumiq::scripting {

enum class DomKey { None, Id, Name, Selector };

// The action line sets a script can carry; WholeDocument scripts assign an expression instead.
enum class DomAction { WholeDocument, Read, Write, CheckBox, Exists, SetAttr, GetAttr, HasAttr, RemoveAttr, ToggleAttr, Click, Submit };

enum class DomOp {
  RequestCurrentHtml = 1, RequestPrint, RequestCurrentText, SetElementValueById, SetElementValueByName,
  RequestElementValueById, RequestElementValueByName, RequestFormSubmitById, RequestFormSubmitByName,
  SetElementAttributeById, SetElementAttributeByName, RequestElementInnerHTMLById, RequestElementInnerHTMLByName,
  RequestElementInnerTextById, RequestElementInnerTextByName, RequestElementOuterHtmlById,
  RequestElementOuterHtmlByName, SetElementInnerHTMLById, SetElementInnerHTMLByName, SetElementInnerTextById,
  SetElementInnerTextByName, SetElementOuterHtmlById, SetElementOuterHtmlByName, RequestElementAttributeById,
  RequestElementAttributeByName, ElementHasAttributeById, ElementHasAttributeByName, ElementRemoveAttributeById,
  ElementRemoveAttributeByName, ElementToggleAttributeById, ElementToggleAttributeByName, RequestInputCheckboxById,
  RequestInputCheckboxByName, SetInputCheckboxById, SetInputCheckboxByName, RequestElementExistsById,
  RequestElementExistsByName, ElementClickById, ElementClickByName, ElementClickByQuerySelector,
};

struct DomOperation {
  DomOp op;
  std::u16string_view name;        // the asynchronous member's name
  std::u16string_view function;    // the script function
  std::u16string_view parameters;  // the header's parameter list
  bool useLet;                     // declaration keyword: let, else var
  std::u16string_view typeTag;
  DomKey key;
  DomAction action;
  std::u16string_view property;    // Read/Write: the element property; WholeDocument: the expression
};

extern const std::array<DomOperation, 40> kDomOperations;

// The row of an operation.
const DomOperation& DomOperationOf(DomOp op);

// What the host passed; which of them a script uses depends on its row.
struct DomArguments {
  std::u16string_view key{};  // Id, Name or Selectors
  std::u16string_view attribute{};
  std::u16string_view value{};  // Value, Html or Text
  bool checked = false;
};

// The complete script: lines ended by CR LF, then the call line without a line end.
std::u16string BuildDomScript(const DomOperation& operation, const DomArguments& arguments);

// Removes leading and trailing characters U+0000 to U+0020, as keys and values are before use.
std::u16string_view TrimScriptArgument(std::u16string_view text);

}  // namespace lumiq::scripting
