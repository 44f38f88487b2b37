#include "scripting/DomScripts.h"

#include "platform/ole.h"
#include "scripting/ScriptCodec.h"

namespace lumiq::scripting {

using enum DomKey;
using enum DomAction;

// Row order matters, since DomOperationOf finds a row by position. The parameter list is script
// source and must use the names the generated lines refer to (Id, Name or Selectors, then Attr,
// then Value), in the order CallArguments supplies them. The last column is a property of the
// element for Read and Write, but a complete expression for WholeDocument; other actions ignore it
// as script text.
const std::array<DomOperation, 40> kDomOperations = {{
    {DomOp::RequestCurrentHtml, u"RequestCurrentHtml", u"getLumiqCurrentHtml", u"", false, u"current-html", None, WholeDocument, u"document.documentElement.outerHTML"},
    {DomOp::RequestPrint, u"RequestPrint", u"getLumiqRequestPrint", u"", false, u"request-print", None, WholeDocument, u"window.print()"},
    {DomOp::RequestCurrentText, u"RequestCurrentText", u"getLumiqCurrentText", u"", false, u"current-text", None, WholeDocument, u"document.body.textContent"},
    {DomOp::SetElementValueById, u"SetElementValueById", u"setLumiqElementById", u"Id,Value", false, u"set-element-by-id", Id, Write, u"value"},
    {DomOp::SetElementValueByName, u"SetElementValueByName", u"setLumiqElementByName", u"Name,Value", false, u"set-element-by-name", Name, Write, u"value"},
    {DomOp::RequestElementValueById, u"RequestElementValueById", u"getLumiqElementById", u"Id", false, u"get-element-by-id", Id, Read, u"value"},
    {DomOp::RequestElementValueByName, u"RequestElementValueByName", u"getLumiqElementByName", u"Name", false, u"get-element-by-name", Name, Read, u"value"},
    {DomOp::RequestFormSubmitById, u"RequestFormSubmitById", u"LumiqRequestFormSubmitById", u"Id", false, u"form-submit-by-id", Id, Submit, u""},
    {DomOp::RequestFormSubmitByName, u"RequestFormSubmitByName", u"LumiqRequestFormSubmitByName", u"Name", false, u"form-submit-by-name", Name, Submit, u""},
    {DomOp::SetElementAttributeById, u"SetElementAttributeById", u"setLumiqElementAttributeById", u"Id,Attr,Value", true, u"set-element-attribute-by-id", Id, SetAttr, u""},
    {DomOp::SetElementAttributeByName, u"SetElementAttributeByName", u"setLumiqElementAttributeByName", u"Name,Attr,Value", true, u"set-element-attribute-by-name", Name, SetAttr, u""},
    {DomOp::RequestElementInnerHTMLById, u"RequestElementInnerHTMLById", u"getLumiqElementInnerHTMLById", u"Id", false, u"get-element-innerHTML-by-id", Id, Read, u"innerHTML"},
    {DomOp::RequestElementInnerHTMLByName, u"RequestElementInnerHTMLByName", u"getLumiqElementInnerHTMLByName", u"Name", false, u"get-element-innerHTML-by-name", Name, Read, u"innerHTML"},
    {DomOp::RequestElementInnerTextById, u"RequestElementInnerTextById", u"getLumiqElementInnerTextById", u"Id", false, u"get-element-innerText-by-id", Id, Read, u"innerText"},
    {DomOp::RequestElementInnerTextByName, u"RequestElementInnerTextByName", u"getLumiqElementInnerTextByName", u"Name", false, u"get-element-innerText-by-name", Name, Read, u"innerText"},
    {DomOp::RequestElementOuterHtmlById, u"RequestElementOuterHtmlById", u"getLumiqElementOuterHTMLById", u"Id", false, u"get-element-outerHTML-by-id", Id, Read, u"outerHTML"},
    {DomOp::RequestElementOuterHtmlByName, u"RequestElementOuterHtmlByName", u"getLumiqElementOuterHTMLByName", u"Name", false, u"get-element-outerHTML-by-name", Name, Read, u"outerHTML"},
    {DomOp::SetElementInnerHTMLById, u"SetElementInnerHTMLById", u"setLumiqElementInnerHTMLById", u"Id,Value", false, u"set-element-innerHTML-by-id", Id, Write, u"innerHTML"},
    {DomOp::SetElementInnerHTMLByName, u"SetElementInnerHTMLByName", u"setLumiqElementInnerHTMLByName", u"Name,Value", false, u"set-element-innerHTML-by-name", Name, Write, u"innerHTML"},
    {DomOp::SetElementInnerTextById, u"SetElementInnerTextById", u"setLumiqElementInnerTextById", u"Id,Value", false, u"set-element-innerText-by-id", Id, Write, u"innerText"},
    {DomOp::SetElementInnerTextByName, u"SetElementInnerTextByName", u"setLumiqElementInnerTextByName", u"Name,Value", false, u"set-element-innerText-by-name", Name, Write, u"innerText"},
    {DomOp::SetElementOuterHtmlById, u"SetElementOuterHtmlById", u"setLumiqElementOuterHTMLById", u"Id,Value", false, u"set-element-outerHTML-by-id", Id, Write, u"outerHTML"},
    {DomOp::SetElementOuterHtmlByName, u"SetElementOuterHtmlByName", u"setLumiqElementOuterHTMLByName", u"Name,Value", false, u"set-element-outerHTML-by-name", Name, Write, u"outerHTML"},
    {DomOp::RequestElementAttributeById, u"RequestElementAttributeById", u"getLumiqElementAttributeById", u"Id,Attr", true, u"get-element-attribute-by-id", Id, GetAttr, u""},
    {DomOp::RequestElementAttributeByName, u"RequestElementAttributeByName", u"getLumiqElementAttributeByName", u"Name,Attr", false, u"get-element-attribute-by-name", Name, GetAttr, u""},
    {DomOp::ElementHasAttributeById, u"ElementHasAttributeById", u"getLumiqElementHasAttributeById", u"Id,Attr", true, u"get-element-has-attribute-by-id", Id, HasAttr, u""},
    {DomOp::ElementHasAttributeByName, u"ElementHasAttributeByName", u"getLumiqElementHasAttributeByName", u"Name,Attr", false, u"get-element-has-attribute-by-name", Name, HasAttr, u""},
    {DomOp::ElementRemoveAttributeById, u"ElementRemoveAttributeById", u"LumiqElementRemoveAttributeById", u"Id,Attr", true, u"get-element-remove-attribute-by-id", Id, RemoveAttr, u""},
    {DomOp::ElementRemoveAttributeByName, u"ElementRemoveAttributeByName", u"LumiqElementRemoveAttributeByName", u"Name,Attr", false, u"get-element-remove-attribute-by-name", Name, RemoveAttr, u""},
    {DomOp::ElementToggleAttributeById, u"ElementToggleAttributeById", u"LumiqElementToggleAttributeById", u"Id,Attr", true, u"get-element-toggle-attribute-by-id", Id, ToggleAttr, u""},
    {DomOp::ElementToggleAttributeByName, u"ElementToggleAttributeByName", u"LumiqElementToggleAttributeByName", u"Name,Attr", false, u"get-element-toggle-attribute-by-name", Name, ToggleAttr, u""},
    {DomOp::RequestInputCheckboxById, u"RequestInputCheckboxById", u"getLumiqInputCheckboxById", u"Id", false, u"get-input-checkbox-by-id", Id, CheckBox, u""},
    {DomOp::RequestInputCheckboxByName, u"RequestInputCheckboxByName", u"getLumiqInputCheckboxByName", u"Name", false, u"get-input-checkbox-by-name", Name, CheckBox, u""},
    {DomOp::SetInputCheckboxById, u"SetInputCheckboxById", u"setLumiqInputCheckboxById", u"Id,Value", false, u"set-input-checkbox-by-id", Id, Write, u"checked"},
    {DomOp::SetInputCheckboxByName, u"SetInputCheckboxByName", u"setLumiqInputCheckboxByName", u"Name,Value", false, u"set-input-checkbox-by-name", Name, Write, u"checked"},
    {DomOp::RequestElementExistsById, u"RequestElementExistsById", u"getLumiqElementExistsById", u"Id", false, u"get-element-exists-by-id", Id, Exists, u""},
    {DomOp::RequestElementExistsByName, u"RequestElementExistsByName", u"getLumiqElementExistsByName", u"Name", false, u"get-element-exists-by-name", Name, Exists, u""},
    {DomOp::ElementClickById, u"ElementClickById", u"LumiqElementClickById", u"Id", true, u"get-element-click-by-id", Id, Click, u""},
    {DomOp::ElementClickByName, u"ElementClickByName", u"LumiqElementClickByName", u"Name", false, u"get-element-click-by-name", Name, Click, u""},
    {DomOp::ElementClickByQuerySelector, u"ElementClickByQuerySelector", u"LumiqElementClickByQuerySelector", u"Selectors", true, u"get-element-click-by-qs", Selector, Click, u""},
}};

// The operation with value 1 is row 0 and the one with value 40 is row 39. The index is not
// checked, so op must lie in that range.
const DomOperation& DomOperationOf(DomOp op) { return kDomOperations[static_cast<std::size_t>(op) - 1]; }

// Drops every character up to and including the space at both ends, which covers tabs, line breaks
// and other control characters; inner blanks stay. For " a b\r\n" first stops at 1 and last at 4,
// giving "a b". Text of blanks alone gives an empty view. The result points into the caller's text
// and must not outlive it.
std::u16string_view TrimScriptArgument(std::u16string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return text.substr(first, last - first);
}

namespace {

constexpr std::u16string_view kEol = u"\r\n";

class ScriptWriter {
 public:
  // Room for the longest template with short arguments, so that the text is not moved as it grows.
  ScriptWriter() { out_.reserve(1024); }
  void Line(int indent, std::u16string_view text) { Line(indent, {text}); }
  // A line made of parts, written in place instead of joined into a text of its own first.
  void Line(int indent, std::initializer_list<std::u16string_view> parts) {
    out_.append(static_cast<std::size_t>(indent), u' ');
    for (std::u16string_view part : parts) out_ += part;
    out_ += kEol;
  }
  std::u16string& Text() { return out_; }

 private:
  std::u16string out_;
};

void AppendQuoted(std::u16string& out, std::u16string_view text) {
  out += u'"';
  out += EscapeScriptString(TrimScriptArgument(text));
  out += u'"';
}

// Gives script source, not a value: the result literal then reads name : Id and picks up the key
// the function was called with. An operation without a key gets an empty string literal instead.
std::u16string_view KeyParameter(DomKey key) {
  switch (key) {
    case Id: return u"Id";
    case Name: return u"Name";
    case Selector: return u"Selectors";
    case None: break;
  }
  return u"\"\"";
}

// These actions send the attribute name back in params and ask for it with returnParams. SetAttr
// also takes an attribute but is left out here, because it reports the name through data.
bool UsesAttributeOrder(DomAction a) { return a == GetAttr || a == HasAttr || a == RemoveAttr || a == ToggleAttr; }
bool UsesAttribute(DomAction a) { return UsesAttributeOrder(a) || a == SetAttr; }

void WriteResultLiteral(ScriptWriter& w, const DomOperation& op, std::u16string_view attribute) {
  w.Line(2, op.action == SetAttr ? u"result = { data : Attr," : u"result = { data : \"\",");
  w.Line(13, {u"name : ", KeyParameter(op.key), u","});
  w.Line(13, u"error : 1,");
  w.Line(13, u"customId : 0,");
  if (UsesAttributeOrder(op.action)) {
    // The attribute name travels back untrimmed in params, for the result handler.
    SafeArrayVector array(0, 1);
    array.Put(0, Variant::FromString(attribute));
    Variant params;
    params.Ptr()->vt = VT_ARRAY | VT_VARIANT;
    params.Ptr()->parray = array.Detach();
    w.Line(13, {u"type : \"", op.typeTag, u"\","});
    w.Line(13, u"returnParams : true,");
    w.Line(13, ParamsToScriptMember(params.Get()));
  } else {
    w.Line(13, u"params : [],");
    w.Line(13, u"returnParams : false,");
    w.Line(13, {u"type : \"", op.typeTag, u"\""});
  }
  w.Line(11, u"}");
}

void WriteActions(ScriptWriter& w, const DomOperation& op) {
  const std::u16string_view e = op.key == Name ? u"ele[0]" : u"ele";
  const std::u16string_view p = op.property;
  auto line = [&](std::u16string_view text) { w.Line(5, text); };
  auto inner = [&](std::u16string_view text) { w.Line(7, text); };
  switch (op.action) {
    case Read:
      w.Line(5, {u"result.data = ", e, u".", p, u";"});
      line(u"result.error = 0;");
      break;
    case Write:
      w.Line(5, {e, u".", p, u" = Value;"});
      line(u"result.error = 0;");
      break;
    case CheckBox:
      w.Line(5, {u"result.data = ", e, u".checked.toString();"});
      line(u"result.error = 0;");
      break;
    case Exists:
      line(u"let val = true;");
      line(u"result.data = val.toString();");
      line(u"result.error = 0;");
      break;
    case SetAttr:
      w.Line(5, {e, u".setAttribute(Attr,Value);"});
      line(u"result.error = 0;");
      break;
    case GetAttr:
    case HasAttr:
      line(u"let val;");
      w.Line(5, {u"val = ", e, (op.action == GetAttr ? u".getAttribute(Attr);" : u".hasAttribute(Attr);")});
      line(u"if (val !== null) {");
      inner(op.action == GetAttr ? u"result.data = val;" : u"result.data = val.toString();");
      inner(u"result.error = 0;");
      line(u"} else {");
      inner(u"result.error = 2;");
      line(u"}");
      break;
    case RemoveAttr:
    case ToggleAttr:
      w.Line(5, {e, (op.action == RemoveAttr ? u".removeAttribute(Attr);" : u".toggleAttribute(Attr);")});
      line(u"result.error = 0;");
      break;
    case Click:
      line(u"result.error = 0;");
      w.Line(5, {u"if (typeof ", e, u".click == \"function\") {"});
      w.Line(7, {e, u".click();"});
      line(u"} else {");
      inner(u"result.error = 2;");
      line(u"}");
      break;
    case Submit:
      line(u"result.error = 0;");
      w.Line(5, {u"if (typeof ", e, u".requestSubmit == \"function\") {"});
      w.Line(7, {e, u".requestSubmit();"});
      w.Line(5, {u"} else if (typeof ", e, u".click == \"function\") {"});
      w.Line(7, {e, u".click();"});
      line(u"} else {");
      inner(u"result.error = 2;");
      line(u"}");
      break;
    case WholeDocument: break;
  }
}

// The call's arguments, written straight after the call's opening parenthesis.
void AppendCallArguments(std::u16string& out, const DomOperation& op, const DomArguments& a) {
  if (op.key == None) return;
  AppendQuoted(out, a.key);
  if (UsesAttribute(op.action)) {
    out += u',';
    AppendQuoted(out, a.attribute);
  }
  if (op.action != Write && op.action != SetAttr) return;
  out += u',';
  if (op.property == u"checked")
    out += a.checked ? u"true" : u"false";
  else
    AppendQuoted(out, a.value);
}

}  // namespace

std::u16string BuildDomScript(const DomOperation& op, const DomArguments& arguments) {
  ScriptWriter w;
  const std::u16string_view decl = op.useLet ? u"let " : u"var ";
  w.Line(0, {u"function ", op.function, u"(", op.parameters, u") {"});
  if (op.action == WholeDocument) {
    w.Line(2, u"var result;");
  } else {
    w.Line(2, {decl, u"ele;"});
    w.Line(2, {decl, u"result;"});
  }
  WriteResultLiteral(w, op, arguments.attribute);
  if (op.action == WholeDocument) {
    w.Line(2, {u"result.data = ", op.property, u";"});
    w.Line(2, u"result.error = 0;");
  } else {
    switch (op.key) {
      case Id:
        w.Line(2, u"ele = document.getElementById(Id);");
        w.Line(2, u"if (ele) {");
        break;
      case Name:
        w.Line(2, u"ele = document.getElementsByName(Name);");
        w.Line(2, u"if ((ele) && (ele !== undefined) && (ele.length > 0)) {");
        break;
      case Selector:
        w.Line(2, u"ele = document.querySelector(Selectors);");
        w.Line(2, u"if (ele) {");
        break;
      case None: break;
    }
    WriteActions(w, op);
    w.Line(2, u"}");
  }
  w.Line(2, u"return result;");
  w.Line(0, u"}");
  std::u16string& text = w.Text();
  text += op.function;
  text += u'(';
  AppendCallArguments(text, op, arguments);
  text += u");";
  return std::move(text);
}

}  // namespace lumiq::scripting
