/*
 * Runs operations on the DOM of a bound control or frame by handing generated scripts to the host,
 * and routes the results back to the caller. An asynchronous member ends in StartDomOperation,
 * which returns once the script is handed over. A synchronous one goes through
 * RunDomOperationSync, which marks a per-operation slot as pending and waits on it. Results come
 * in through DispatchDocumentResult, and the handler either fills a pending slot or, with none
 * waiting, fires an event at the connected sink. A document has to be bound through
 * put_CurrentBrowser, BrowserDispatch or FrameDispatch before scripts can run. Anonymous functions
 * follow the same scheme with their own single slot.
 */
#include "scripting/LumiqDocument.h"

#include <algorithm>

#include "automation/ClassRegistry.h"
#include "platform/errorinfo.h"
#include "scripting/AnonymousFunction.h"
#include "scripting/SyncWait.h"
#include "support/SupportLog.h"

namespace lumiq::scripting {
namespace {

using enum DomOp;

// Kind of payload an operation yields: Text goes to a BSTR output or a string event argument, Flag
// to a VARIANT_BOOL, and None leaves just the name, attribute and error arguments that apply.
enum class Output { None, Text, Flag };

// What the document does with an operation's result, by operation number.
struct DocumentRow {
  // Dispatch id of the event fired when nobody waits synchronously for the result.
  DISPID event;
  Output output;
};

// Indexed directly by operation number, so row order must follow the DomOp numbering; entry 0 is a
// filler. Event ids do not run in step with the rows (216 is followed by 240, 241 and then 217),
// so they can't be derived from the position. The array size is tied to kDomOperations: surplus
// rows fail to compile, but a forgotten row at the end is silently zero-filled as event 0 with
// Output::None.
constexpr std::array<DocumentRow, kDomOperations.size() + 1> kRows = {{
    {0, Output::None},
    {201, Output::Text}, {209, Output::None}, {210, Output::Text}, {202, Output::None}, {203, Output::None},
    {204, Output::Text}, {205, Output::Text}, {206, Output::None}, {207, Output::None}, {211, Output::None},
    {212, Output::None}, {213, Output::Text}, {214, Output::Text}, {215, Output::Text}, {216, Output::Text},
    {240, Output::Text}, {241, Output::Text}, {217, Output::None}, {218, Output::None}, {219, Output::None},
    {220, Output::None}, {238, Output::None}, {239, Output::None}, {221, Output::Text}, {222, Output::Text},
    {223, Output::Flag}, {224, Output::Flag}, {225, Output::None}, {226, Output::None}, {227, Output::None},
    {228, Output::None}, {231, Output::Flag}, {232, Output::Flag}, {229, Output::None}, {230, Output::None},
    {233, Output::Flag}, {234, Output::Flag}, {235, Output::None}, {236, Output::None}, {237, Output::None},
}};

// The same number indexes both kRows and FSync, which is why both arrays have one entry more than
// kDomOperations.
std::size_t Index(DomOp op) { return static_cast<std::size_t>(op); }
const DocumentRow& RowOf(DomOp op) { return kRows[Index(op)]; }

// Picks out the operations whose names LogLabel and TaskName respell. Both replace the result of a
// find for "Html" without checking it, so an operation listed here must have that word in its
// table name, or replace throws.
bool IsOuterHtml(DomOp op) {
  return op == RequestElementOuterHtmlById || op == RequestElementOuterHtmlByName || op == SetElementOuterHtmlById ||
         op == SetElementOuterHtmlByName;
}
// Operations whose result carries the attribute name in params (get, has, remove, toggle).
bool CarriesAttributeParam(DomOp op) { return op >= RequestElementAttributeById && op <= ElementToggleAttributeByName; }
// Kept apart from CarriesAttributeParam because setting an attribute reports the result's decoded
// data in its event, where the other attribute operations report the name found in params.
bool IsSetAttribute(DomOp op) { return op == SetElementAttributeById || op == SetElementAttributeByName; }
// Operations without a key address no single element; their events therefore carry neither an
// element name nor an error number.
bool IsWholeDocument(DomOp op) { return DomOperationOf(op).key == DomKey::None; }

// The operation's name as its log lines spell it: outer-HTML members with upper-case HTML, the
// value setters by their property name.
std::u16string LogLabel(DomOp op) {
  // Copied into an owned string because the replacement below edits it in place, for example
  // RequestElementOuterHtmlById into RequestElementOuterHTMLById.
  std::u16string name(DomOperationOf(op).name);
  if (IsOuterHtml(op)) name.replace(name.find(u"Html"), 4, u"HTML");
  if (op == SetElementValueById) return u"ElementValueById";
  if (op == SetElementValueByName) return u"ElementValueByName";
  return name;
}

// Name used for the synchronous form in logs and task errors. Unlike LogLabel it keeps the table
// name of the value setters, so SetElementValueById gives SetElementValueByIdSync, which matches
// the member's name.
std::u16string TaskName(DomOp op) {
  std::u16string name(DomOperationOf(op).name);
  if (IsOuterHtml(op)) name.replace(name.find(u"Html"), 4, u"HTML");
  return name + u"Sync";
}

// The surrounding blanks are part of the word, so callers can join label, key word and key without
// adding separators.
std::u16string_view KeyWord(DomKey key) {
  switch (key) {
    case DomKey::Id: return u" Id ";
    case DomKey::Name: return u" Name ";
    case DomKey::Selector: return u" Selectors ";
    case DomKey::None: break;
  }
  return u"";
}

// Builds the log line for an operation started while nothing is bound. With the key user,
// RequestElementValueById takes the default branch and gives: RequestElementValueById Id "user"
// not connected to control or frame. The first group of cases logs the bare name, and the
// whole-document operations must stay in it, since the default branch always prints a quoted key.
std::u16string NotConnectedLine(DomOp op, const DomArguments& a) {
  static constexpr std::u16string_view kTail = u" not connected to control or frame.";
  const std::u16string q = u"\"";
  switch (op) {
    case RequestCurrentHtml: case RequestPrint: case RequestCurrentText: case RequestFormSubmitById:
    case RequestFormSubmitByName: case RequestElementExistsById: case ElementClickById: case ElementClickByName:
    case ElementClickByQuerySelector:
      return std::u16string(DomOperationOf(op).name) + std::u16string(kTail);
    case SetElementAttributeById:
      return u"SetElementAttributeById Id " + q + std::u16string(a.key) + q + u" Attribute " + q +
             std::u16string(a.attribute) + q + std::u16string(kTail);
    case SetElementAttributeByName:
      return u"SetElementAttributeByName Name " + q + std::u16string(a.key) + q + u" attribute " + q +
             std::u16string(a.attribute) + q + std::u16string(kTail);
    default:
      return LogLabel(op) + std::u16string(KeyWord(DomOperationOf(op).key)) + q + std::u16string(a.key) + q +
             std::u16string(kTail);
  }
}

// The view borrows the caller's string and owns nothing. It may be used throughout a synchronous
// call because the caller's arguments live until that call returns.
std::u16string_view View(BSTR s) { return BstrView(s); }

// Frees whatever the caller's variable held before storing the new string, so *out must be null or
// a valid BSTR on entry, never uninitialised. Ownership of the new string passes to the caller.
void ReplaceBstr(BSTR* out, std::u16string_view value) {
  SysFreeString(*out);
  *out = Bstr(value).Detach();
}

// The same, handing over the result's own string: a page's whole HTML is not copied once more.
void HandOverBstr(BSTR* out, Bstr&& value) {
  // A slot that received no string still gives the caller a defined value through the copying
  // path.
  if (!value.Get()) return ReplaceBstr(out, u"");
  SysFreeString(*out);
  *out = value.Detach();
}

// Reads one element of a result's parameter array as text. It returns an empty string when params
// is not an array, the index is outside it, or the element can't be converted, so a malformed
// result still produces an event with its usual number of arguments.
std::u16string ParamText(const Variant& params, LONG index) {
  if (!(params.Type() & VT_ARRAY) || !params.Get().parray) return {};
  Variant element;
  // SafeArrayGetElement hands out a copy of the element, which the local Variant owns and
  // releases; hence the text is copied into a string before returning.
  if (FAILED(SafeArrayGetElement(params.Get().parray, &index, element.ReleaseAndGetAddressOf()))) return {};
  if (FAILED(element.ChangeType(VT_BSTR))) return {};
  return std::u16string(View(element.Get().bstrVal));
}

// Exists for its side effect: the initialiser registers the class during static initialisation.
// Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kRegistered = RegisterAutomationClass(CLSID_LumiqDocument, "LumiqDocument", &CreateForFactory<TLumiqDocument>);

}  // namespace

// Creation takes two steps: the object is fully constructed and already held by a ComPtr when
// Initialize passes its this pointer on. A document built without Initialize has no connection
// point, and the result handlers would then drop results that no synchronous call awaits.
ComPtr<TLumiqDocument> TLumiqDocument::Create() {
  ComPtr<TLumiqDocument> document = Make();
  document->Initialize();
  return document;
}

TLumiqDocument::TLumiqDocument() = default;
TLumiqDocument::~TLumiqDocument() = default;

void TLumiqDocument::Initialize() {
  // The callback keeps FEvents in step with the sink the connection point reports; events
  // themselves are fired through FConnectionPoint.
  FConnectionPoint = FConnectionPoints.CreatePoint(this, DIID_ILumiqDocumentEvents,
                                                   [this](IDispatch* sink) { FEvents = sink; });
  FSync = {};
  FRunAnonymousFunction = {};
  FSyncCallTimeOut = kDefaultSyncCallTimeOut;
  FAnonymousFunctionReturnParams = false;
}

STDMETHODIMP TLumiqDocument::EnumConnectionPoints(IEnumConnectionPoints** points) {
  return FConnectionPoints.EnumConnectionPoints(points);
}
STDMETHODIMP TLumiqDocument::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  return FConnectionPoints.FindConnectionPoint(riid, point);
}

// ---- binding -----------------------------------------------------------------------------------

void TLumiqDocument::disconnect() {
  FBrowser = nullptr;
  FBrowserAlive.reset();
  FFrame = nullptr;
}

// The null test matters: an unbound document has a null BoundHost, so comparing alone would report
// a null host as bound.
bool TLumiqDocument::BoundTo(const ILumiqDocumentHost* host) { return host && BoundHost() == host; }

// Returns the current host or null, without adding a reference. Bind clears both bindings first,
// so at most one is set. The control is held as a plain pointer and may be used only while its
// liveness token still resolves; call this anew for each operation rather than keeping the result.
ILumiqDocumentHost* TLumiqDocument::BoundHost() {
  if (FFrame) return FFrame.Get();
  if (FBrowser && Resolve(FBrowserAlive)) return FBrowser;
  return nullptr;
}

// Common path of the three binding members. The old binding is dropped before the new target is
// examined, so a refused object leaves the document unbound rather than tied to its former host.
HRESULT TLumiqDocument::Bind(IUnknown* target, bool frame, const char* logPrefix) {
  disconnect();
  ComPtr<ILumiqDocumentHost> host;
  // The HRESULT is not needed: host stays null if the interface is missing, and that case is
  // handled below.
  if (target) target->QueryInterface(IID_OF(ILumiqDocumentHost), host.put_void());
  // Control and frame share one host interface, so the kind must be compared as well; a frame
  // passed to BrowserDispatch is refused just like a foreign object.
  if (host && host->IsFrameHost() != frame) host = nullptr;
  // The line is written before the refusal, so failures show up as False. A null target logs False
  // too, although the call succeeds.
  if (logPrefix && LogEnabled) WriteLogLine(1, std::string(logPrefix) + (host ? "True" : "False"));
  // A null interface simply leaves the document unbound; an object that is not a control (or a
  // frame) of this system is refused.
  if (!host) return target ? SetErrorInfoText(E_INVALIDARG, u"LumiqAx2.LumiqDocument",
                                              frame ? u"The object is not a LumiqFrame." : u"The object is not a Lumiq control.")
                           : S_OK;
  // A frame is kept alive by the document's reference; for a control just the address and a weak
  // liveness token are kept, so the binding doesn't prolong its life.
  if (frame) {
    FFrame = host;
  } else {
    FBrowser = host.Get();
    FBrowserAlive = host->WeakHost();
  }
  host->assignDocumentCallBack(this);
  return S_OK;
}

STDMETHODIMP TLumiqDocument::put_CurrentBrowser(ILumiq* Value) {
  return Guard([&] { return Bind(Value, false, "CurrentBrowser assigning ILumiq result "); });
}
STDMETHODIMP TLumiqDocument::BrowserDispatch(IDispatch* Browser) {
  return Guard([&] { return Bind(Browser, false, "BrowserDispatch assigning IDispatch result "); });
}
// Passing no prefix suppresses the result line that the two control bindings write.
STDMETHODIMP TLumiqDocument::FrameDispatch(IDispatch* Frame) { return Guard([&] { return Bind(Frame, true, nullptr); }); }

// ---- plain properties --------------------------------------------------------------------------

STDMETHODIMP TLumiqDocument::get_SynchronousTimeOut(LONG* Value) {
  if (!Value) return E_POINTER;
  *Value = FSyncCallTimeOut;
  return S_OK;
}
STDMETHODIMP TLumiqDocument::put_SynchronousTimeOut(LONG Value) {
  // Out-of-range values are adjusted silently instead of being refused: 10 becomes 60 and 1000000
  // becomes 900000. Reading the property back shows the value in force.
  FSyncCallTimeOut = std::clamp<LONG>(Value, 60, 900000);
  return S_OK;
}
STDMETHODIMP TLumiqDocument::get_AnonymousFunctionReturnParams(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = FAnonymousFunctionReturnParams ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
STDMETHODIMP TLumiqDocument::put_AnonymousFunctionReturnParams(VARIANT_BOOL Value) {
  // Any non-zero value counts as true, so a caller passing 1 instead of VARIANT_TRUE (-1) is
  // understood; the getter reports the normalised value.
  FAnonymousFunctionReturnParams = Value != 0;
  return S_OK;
}
// Plain text conversion that needs no bound page. The decoded string is detached from its wrapper,
// so the caller has to free it.
STDMETHODIMP TLumiqDocument::DecodeJsonObjectString(BSTR JsonValue, BSTR* Content) {
  if (!Content) return E_POINTER;
  return Guard([&] { *Content = Bstr(DecodeResultText(View(JsonValue))).Detach(); });
}

// ---- the two skeletons -------------------------------------------------------------------------

HRESULT TLumiqDocument::StartDomOperation(DomOp op, const DomArguments& args) {
  ILumiqDocumentHost* host = BoundHost();
  if (!host) {
    if (LogEnabled) WriteLogLine(1, NotConnectedLine(op, args));
    return S_OK;
  }
  // Repeated at each start, not just in Bind, because another document bound to the same host may
  // have assigned itself in the meantime.
  host->assignDocumentCallBack(this);
  return host->RunDocumentScript(BuildDomScript(DomOperationOf(op), args));
}

// Runs one operation and waits for its result. Failures of the operation are reported through
// *Error with S_OK as return value; a failing HRESULT is returned when the script could not be
// started, and *Error is then left unwritten. Codes set here are 3 for an empty attribute name, 21
// for a call already pending, 22 for no result in time, 23 for not bound, 24 for an empty key and
// 25 for a host busy with an event.
HRESULT TLumiqDocument::RunDomOperationSync(DomOp op, const DomArguments& args, SyncOutputs outputs, LONG* Error) {
  if (!Error) return E_POINTER;
  // Outputs are reset before any check, so the early error returns leave an empty string or false
  // instead of a stale value.
  if (outputs.text) ReplaceBstr(outputs.text, u"");
  if (outputs.flag) *outputs.flag = VARIANT_FALSE;
  // The wait runs other code of the host, which may release this document meanwhile.
  ComPtr<TLumiqDocument> keepAlive(this);
  // The task's name is only written out (log lines, errors): it is made where it is used, not for
  // every call.
  const DomOperation& row = DomOperationOf(op);
  if (LogEnabled) {
    const std::u16string task = TaskName(op);
    std::u16string line = task + std::u16string(KeyWord(row.key)) + std::u16string(args.key);
    if (CarriesAttributeParam(op)) line += u" Attribute " + std::u16string(args.attribute);
    WriteLogLine(1, row.key == DomKey::None ? task : line);
  }
  // Each operation has its own slot, so code run during the wait may start a different operation
  // synchronously, but not the same one again.
  SyncSlot& slot = FSync[Index(op)];
  ILumiqDocumentHost* host = BoundHost();
  LONG error = 0;
  // The first matching condition decides the code: a nested call on a document that has since been
  // unbound gets 21, not 23.
  if (slot.pending) {
    error = 21;
  } else if (!host) {
    error = 23;
  } else if (row.key != DomKey::None && TrimScriptArgument(args.key).empty()) {
    error = 24;
  } else if (CarriesAttributeParam(op) && TrimScriptArgument(args.attribute).empty()) {
    error = 3;
  } else if (LONG event = host->IsProcessingEvent(); event != 0) {
    // Handled apart from the other codes because the number of the event in progress goes into the
    // error report as well.
    WriteSyncTaskError(25, TaskName(op), event);
    *Error = 25;
    if (LogEnabled) WriteLogLine(1, TaskName(op) + u" returns 25");
    return S_OK;
  }
  if (error != 0) {
    WriteSyncTaskError(error, TaskName(op));
    *Error = error;
    if (LogEnabled) WriteLogLine(1, TaskName(op) + u" returns " + Utf8ToUtf16(std::to_string(error)));
    return S_OK;
  }

  // The slot must be armed before the script is started; a result arriving with pending still
  // false would be fired as an event and the wait would miss it.
  slot.pending = true;
  slot.text = Bstr();
  slot.flag = false;
  slot.error = 0;
  if (HRESULT hr = StartDomOperation(op, args); FAILED(hr)) {
    // Without this reset, later synchronous calls of this operation would be turned away with 21.
    slot.pending = false;
    return hr;
  }
  // Ends when ProcessDomResult clears pending or the time limit is reached; the flag alone tells
  // the two apart afterwards.
  SyncWait(FSyncCallTimeOut, FSyncSleep, [&] { return !slot.pending; });
  if (!slot.pending) {
    if (outputs.text) HandOverBstr(outputs.text, std::move(slot.text));
    if (outputs.flag) *outputs.flag = slot.flag ? VARIANT_TRUE : VARIANT_FALSE;
    error = slot.error;
  } else {
    error = 22;
  }
  // After a timeout this gives the slot up. A result that still arrives later then finds no waiter
  // and is delivered as an event.
  slot.pending = false;
  if (LogEnabled) WriteLogLine(1, TaskName(op) + u" returns " + Utf8ToUtf16(std::to_string(error)));
  *Error = error;
  return S_OK;
}

// Delivers one result to exactly one place: the waiting synchronous call if the slot is pending,
// otherwise the event sink. A synchronous call that got its result therefore raises no event.
void TLumiqDocument::ProcessDomResult(DomOp op, DecodedResult& r) {
  const DocumentRow& row = RowOf(op);
  Bstr text;
  bool flag = false;
  // Operations with a text output never echo an attribute name in their data, so the text is
  // taken over rather than copied.
  if (row.output == Output::Text || op == DomOp::RequestPrint) text = r.TakeDecodedData();
  // Works with the data with or without outer quotes; text other than true, including an empty
  // one, yields false.
  if (row.output == Output::Flag) flag = StripOuterQuotes(r.DataText()) == u"true";

  SyncSlot& slot = FSync[Index(op)];
  if (slot.pending) {
    slot.text = std::move(text);
    slot.flag = flag;
    slot.error = r.error;
    slot.pending = false;
    return;
  }
  // With no sink connected the result is dropped.
  if (!FConnectionPoint || !FConnectionPoint->IsConnected()) return;

  // Argument order is fixed by the events: element name, attribute name, value, error, with those
  // that don't apply left out. Getting an attribute gives name, attribute, text, error; testing
  // for one gives name, attribute, flag, error; the current HTML gives its text alone; printing
  // gives no arguments.
  std::vector<Variant> args;
  if (!IsWholeDocument(op)) args.push_back(Variant::FromString(r.name));
  if (CarriesAttributeParam(op)) args.push_back(Variant::FromString(ParamText(r.params, 0)));
  if (IsSetAttribute(op)) args.push_back(Variant::FromString(r.DecodedData()));
  if (row.output == Output::Text) args.push_back(Variant::FromString(text.View()));
  if (row.output == Output::Flag) args.push_back(Variant::FromBool(flag));
  if (!IsWholeDocument(op)) args.push_back(Variant::FromI4(r.error));
  // These are shallow copies of the structures. The strings still belong to args, which must
  // outlive the Fire call, and raw must not be cleared element by element.
  std::vector<VARIANT> raw;
  for (Variant& a : args) raw.push_back(a.Get());
  FConnectionPoint->Fire(row.event, std::span<VARIANT>(raw));
}

// Looks for the operation whose tag matches and falls back to the anonymous function tag. The
// result is taken by value because the handlers move its data out. False tells the caller that the
// tag was not handled here.
bool DispatchDocumentResult(TLumiqDocument& document, DecodedResult result) {
  for (const DomOperation& op : kDomOperations) {
    if (op.typeTag == result.typeTag) {
      document.ProcessDomResult(op.op, result);
      return true;
    }
  }
  if (result.typeTag == kAnonymousFunctionTag) {
    document.processAnonymousFunction(result);
    return true;
  }
  return false;
}

// ---- anonymous functions (run through their own generated scripts) ------------------------------

HRESULT TLumiqDocument::StartAnonymousFunction(LONG id, const VARIANT& params, std::u16string_view script,
                                               LONG& error) {
  // Set pessimistically and changed step by step: it stays 1 if no host is bound or the host
  // refuses the script, becomes 2 for an empty script, and reaches 0 only once the script has been
  // handed over.
  error = 1;
  ILumiqDocumentHost* host = BoundHost();
  if (!host) return S_OK;
  host->assignDocumentCallBack(this);
  // Only an exactly empty script counts as missing: white space is handed to the page as it is.
  if (script.empty()) {
    error = 2;
    return S_OK;
  }
  if (HRESULT hr = host->RunDocumentScript(BuildAnonymousFunctionScript(id, params, script, FAnonymousFunctionReturnParams));
      FAILED(hr))
    return hr;
  error = 0;
  return S_OK;
}

STDMETHODIMP TLumiqDocument::RunAnonymousFunction(LONG Id, VARIANT Params, BSTR script, LONG* Error) {
  if (!Error) return E_POINTER;
  return Guard([&] { return StartAnonymousFunction(Id, Params, View(script), *Error); });
}

// Counterpart of RunDomOperationSync for caller-supplied script. There is a single slot whatever
// the Id, so a second call made during the wait gets 21 even with a different Id.
STDMETHODIMP TLumiqDocument::RunAnonymousFunctionSync(LONG Id, VARIANT* Params, BSTR script, BSTR* Data, LONG* Error) {
  if (!Error) return E_POINTER;
  return Guard([&]() -> HRESULT {
    if (Data) ReplaceBstr(Data, u"");
    ComPtr<TLumiqDocument> keepAlive(this);
    const std::u16string task = u"RunAnonymousFunctionSync";
    const std::u16string idText = Utf8ToUtf16(std::to_string(Id));
    if (LogEnabled) WriteLogLine(1, task + u" Id " + idText);
    // Common exit for outcomes reported through *Error, so that the log line and the output can't
    // disagree.
    auto finish = [&](LONG error) {
      if (LogEnabled) WriteLogLine(1, task + u" returns " + Utf8ToUtf16(std::to_string(error)));
      *Error = error;
      return S_OK;
    };
    SyncSlot& slot = FRunAnonymousFunction;
    ILumiqDocumentHost* host = BoundHost();
    if (slot.pending) {
      WriteSyncTaskError(21, task);
      return finish(21);
    }
    if (!host) {
      WriteSyncTaskError(23, task);
      return finish(23);
    }
    if (LONG event = host->IsProcessingEvent(); event != 0) {
      WriteSyncTaskError(25, task, event);
      return finish(25);
    }

    // Armed before the start for the same reason as in RunDomOperationSync: the result handler
    // looks at pending to choose between slot and event.
    slot.pending = true;
    slot.text = Bstr();
    slot.error = 0;
    // Stands in as an empty VARIANT when the caller passes no Params pointer.
    Variant none;
    LONG started = 0;
    if (HRESULT hr = StartAnonymousFunction(Id, Params ? *Params : none.Get(), View(script), started); FAILED(hr)) {
      slot.pending = false;
      return hr;
    }
    if (started != 0) {
      slot.pending = false;
      // Translates the start codes into those of the synchronous members: 1 (not bound) becomes 23
      // and 2 (empty script) becomes 24.
      return finish(started == 1 ? 23 : 24);
    }
    SyncWait(FSyncCallTimeOut, FSyncSleep, [&] { return !slot.pending; });
    LONG error = 22;
    if (!slot.pending) {
      if (Data) HandOverBstr(Data, std::move(slot.text));
      error = slot.error;
    }
    // Releases the slot after a timeout too, so a late result goes out as an
    // OnRunAnonymousFunction event.
    slot.pending = false;
    return finish(error);
  });
}

// Same choice between slot and event as ProcessDomResult. The synchronous caller receives just
// text and error; the event also carries the id and the parameters, so the sink can tell calls
// apart.
void TLumiqDocument::processAnonymousFunction(DecodedResult& r) {
  Bstr text = r.TakeDecodedData();
  SyncSlot& slot = FRunAnonymousFunction;
  if (slot.pending) {
    slot.text = std::move(text);
    slot.error = r.error;
    slot.pending = false;
    return;
  }
  if (!FConnectionPoint || !FConnectionPoint->IsConnected()) return;
  Variant id = Variant::FromI4(r.customId);
  Variant data = Variant::FromString(text.View());
  Variant error = Variant::FromI4(r.error);
  // Shallow copies again: the local Variants and r keep ownership, and both live until Fire has
  // returned.
  VARIANT raw[] = {id.Get(), r.params.Get(), data.Get(), error.Get()};
  FConnectionPoint->Fire(ILumiqDocumentEventsDispId::OnRunAnonymousFunction, std::span<VARIANT>(raw));
}

// ---- the forty operations ------------------------------------------------------------------------

#define LUMIQ_ASYNC(Member, Op, ...) \
  STDMETHODIMP TLumiqDocument::Member { return Guard([&] { return StartDomOperation(DomOp::Op, DomArguments{__VA_ARGS__}); }); }
// Expands to a complete member. The parameter list in Member must name its last parameter Error,
// since the body refers to it by that name. An Outputs value containing a comma needs its own
// parentheses, because braces don't keep the preprocessor from splitting it. The remaining
// arguments fill DomArguments in order: key, attribute, value, check state.
#define LUMIQ_SYNC(Member, Op, Outputs, ...)                                                        \
  STDMETHODIMP TLumiqDocument::Member {                                                               \
    return Guard([&] { return RunDomOperationSync(DomOp::Op, DomArguments{__VA_ARGS__}, Outputs, Error); }); \
  }

// Positions that don't apply are passed as {} to keep later ones in place: the checkbox setters
// give View(Id), {}, {}, Checked != 0. Both forms of an operation must name the same DomOp, as it
// selects the script, the slot and the event. A synchronous member's output has to fit its kRows
// entry: a string for Text, a VARIANT_BOOL for Flag, otherwise the caller sees just the reset
// value.
LUMIQ_ASYNC(RequestCurrentHtml(), RequestCurrentHtml)
LUMIQ_SYNC(RequestCurrentHtmlSync(BSTR* Html, LONG* Error), RequestCurrentHtml, (SyncOutputs{Html, nullptr}))
LUMIQ_ASYNC(RequestPrint(), RequestPrint)
LUMIQ_SYNC(RequestPrintSync(LONG* Error), RequestPrint, SyncOutputs{})
LUMIQ_ASYNC(RequestCurrentText(), RequestCurrentText)
LUMIQ_SYNC(RequestCurrentTextSync(BSTR* Text, LONG* Error), RequestCurrentText, (SyncOutputs{Text, nullptr}))

LUMIQ_ASYNC(put_ElementValueById(BSTR Id, BSTR Value), SetElementValueById, View(Id), {}, View(Value))
LUMIQ_ASYNC(put_ElementValueByName(BSTR Name, BSTR Value), SetElementValueByName, View(Name), {}, View(Value))
LUMIQ_SYNC(SetElementValueByIdSync(BSTR Id, BSTR Value, LONG* Error), SetElementValueById, SyncOutputs{}, View(Id), {}, View(Value))
LUMIQ_SYNC(SetElementValueByNameSync(BSTR Name, BSTR Value, LONG* Error), SetElementValueByName, SyncOutputs{}, View(Name), {}, View(Value))

LUMIQ_ASYNC(RequestElementValueById(BSTR Id), RequestElementValueById, View(Id))
LUMIQ_ASYNC(RequestElementValueByName(BSTR Name), RequestElementValueByName, View(Name))
LUMIQ_SYNC(RequestElementValueByIdSync(BSTR Id, BSTR* Value, LONG* Error), RequestElementValueById, (SyncOutputs{Value, nullptr}), View(Id))
LUMIQ_SYNC(RequestElementValueByNameSync(BSTR Name, BSTR* Value, LONG* Error), RequestElementValueByName, (SyncOutputs{Value, nullptr}), View(Name))

LUMIQ_ASYNC(RequestFormSubmitById(BSTR FormId), RequestFormSubmitById, View(FormId))
LUMIQ_ASYNC(RequestFormSubmitByName(BSTR Name), RequestFormSubmitByName, View(Name))
LUMIQ_SYNC(RequestFormSubmitByIdSync(BSTR FormId, LONG* Error), RequestFormSubmitById, SyncOutputs{}, View(FormId))
LUMIQ_SYNC(RequestFormSubmitByNameSync(BSTR Name, LONG* Error), RequestFormSubmitByName, SyncOutputs{}, View(Name))

LUMIQ_ASYNC(SetElementAttributeById(BSTR Id, BSTR AttrName, BSTR Value), SetElementAttributeById, View(Id), View(AttrName), View(Value))
LUMIQ_ASYNC(SetElementAttributeByName(BSTR Name, BSTR AttrName, BSTR Value), SetElementAttributeByName, View(Name), View(AttrName), View(Value))
LUMIQ_SYNC(SetElementAttributeByIdSync(BSTR Id, BSTR AttrName, BSTR Value, LONG* Error), SetElementAttributeById, SyncOutputs{}, View(Id), View(AttrName), View(Value))
LUMIQ_SYNC(SetElementAttributeByNameSync(BSTR Name, BSTR AttrName, BSTR Value, LONG* Error), SetElementAttributeByName, SyncOutputs{}, View(Name), View(AttrName), View(Value))

LUMIQ_ASYNC(RequestElementInnerHTMLById(BSTR Id), RequestElementInnerHTMLById, View(Id))
LUMIQ_ASYNC(RequestElementInnerHTMLByName(BSTR Name), RequestElementInnerHTMLByName, View(Name))
LUMIQ_SYNC(RequestElementInnerHTMLByIdSync(BSTR Id, BSTR* Html, LONG* Error), RequestElementInnerHTMLById, (SyncOutputs{Html, nullptr}), View(Id))
LUMIQ_SYNC(RequestElementInnerHTMLByNameSync(BSTR Name, BSTR* Html, LONG* Error), RequestElementInnerHTMLByName, (SyncOutputs{Html, nullptr}), View(Name))
LUMIQ_ASYNC(RequestElementInnerTextById(BSTR Id), RequestElementInnerTextById, View(Id))
LUMIQ_ASYNC(RequestElementInnerTextByName(BSTR Name), RequestElementInnerTextByName, View(Name))
LUMIQ_SYNC(RequestElementInnerTextByIdSync(BSTR Id, BSTR* Text, LONG* Error), RequestElementInnerTextById, (SyncOutputs{Text, nullptr}), View(Id))
LUMIQ_SYNC(RequestElementInnerTextByNameSync(BSTR Name, BSTR* Text, LONG* Error), RequestElementInnerTextByName, (SyncOutputs{Text, nullptr}), View(Name))
LUMIQ_ASYNC(RequestElementOuterHtmlById(BSTR Id), RequestElementOuterHtmlById, View(Id))
LUMIQ_ASYNC(RequestElementOuterHtmlByName(BSTR Name), RequestElementOuterHtmlByName, View(Name))
LUMIQ_SYNC(RequestElementOuterHtmlByIdSync(BSTR Id, BSTR* Html, LONG* Error), RequestElementOuterHtmlById, (SyncOutputs{Html, nullptr}), View(Id))
LUMIQ_SYNC(RequestElementOuterHtmlByNameSync(BSTR Name, BSTR* Html, LONG* Error), RequestElementOuterHtmlByName, (SyncOutputs{Html, nullptr}), View(Name))

LUMIQ_ASYNC(SetElementInnerHTMLById(BSTR Id, BSTR Html), SetElementInnerHTMLById, View(Id), {}, View(Html))
LUMIQ_ASYNC(SetElementInnerHTMLByName(BSTR Name, BSTR Html), SetElementInnerHTMLByName, View(Name), {}, View(Html))
LUMIQ_SYNC(SetElementInnerHTMLByIdSync(BSTR Id, BSTR Html, LONG* Error), SetElementInnerHTMLById, SyncOutputs{}, View(Id), {}, View(Html))
LUMIQ_SYNC(SetElementInnerHTMLByNameSync(BSTR Name, BSTR Html, LONG* Error), SetElementInnerHTMLByName, SyncOutputs{}, View(Name), {}, View(Html))
LUMIQ_ASYNC(SetElementInnerTextById(BSTR Id, BSTR Text), SetElementInnerTextById, View(Id), {}, View(Text))
LUMIQ_ASYNC(SetElementInnerTextByName(BSTR Name, BSTR Text), SetElementInnerTextByName, View(Name), {}, View(Text))
LUMIQ_SYNC(SetElementInnerTextByIdSync(BSTR Id, BSTR Text, LONG* Error), SetElementInnerTextById, SyncOutputs{}, View(Id), {}, View(Text))
LUMIQ_SYNC(SetElementInnerTextByNameSync(BSTR Name, BSTR Text, LONG* Error), SetElementInnerTextByName, SyncOutputs{}, View(Name), {}, View(Text))
LUMIQ_ASYNC(SetElementOuterHtmlById(BSTR Id, BSTR Html), SetElementOuterHtmlById, View(Id), {}, View(Html))
LUMIQ_ASYNC(SetElementOuterHtmlByName(BSTR Name, BSTR Html), SetElementOuterHtmlByName, View(Name), {}, View(Html))
LUMIQ_SYNC(SetElementOuterHtmlByIdSync(BSTR Id, BSTR Html, LONG* Error), SetElementOuterHtmlById, SyncOutputs{}, View(Id), {}, View(Html))
LUMIQ_SYNC(SetElementOuterHtmlByNameSync(BSTR Name, BSTR Html, LONG* Error), SetElementOuterHtmlByName, SyncOutputs{}, View(Name), {}, View(Html))

LUMIQ_ASYNC(RequestElementAttributeById(BSTR Id, BSTR AttrName), RequestElementAttributeById, View(Id), View(AttrName))
LUMIQ_ASYNC(RequestElementAttributeByName(BSTR Name, BSTR AttrName), RequestElementAttributeByName, View(Name), View(AttrName))
LUMIQ_SYNC(RequestElementAttributeByIdSync(BSTR Id, BSTR AttrName, BSTR* Value, LONG* Error), RequestElementAttributeById, (SyncOutputs{Value, nullptr}), View(Id), View(AttrName))
LUMIQ_SYNC(RequestElementAttributeByNameSync(BSTR Name, BSTR AttrName, BSTR* Value, LONG* Error), RequestElementAttributeByName, (SyncOutputs{Value, nullptr}), View(Name), View(AttrName))
LUMIQ_ASYNC(ElementHasAttributeById(BSTR Id, BSTR AttrName), ElementHasAttributeById, View(Id), View(AttrName))
LUMIQ_ASYNC(ElementHasAttributeByName(BSTR Name, BSTR AttrName), ElementHasAttributeByName, View(Name), View(AttrName))
LUMIQ_SYNC(ElementHasAttributeByIdSync(BSTR Id, BSTR AttrName, VARIANT_BOOL* Exists, LONG* Error), ElementHasAttributeById, (SyncOutputs{nullptr, Exists}), View(Id), View(AttrName))
LUMIQ_SYNC(ElementHasAttributeByNameSync(BSTR Name, BSTR AttrName, VARIANT_BOOL* Exists, LONG* Error), ElementHasAttributeByName, (SyncOutputs{nullptr, Exists}), View(Name), View(AttrName))
LUMIQ_ASYNC(ElementRemoveAttributeById(BSTR Id, BSTR AttrName), ElementRemoveAttributeById, View(Id), View(AttrName))
LUMIQ_ASYNC(ElementRemoveAttributeByName(BSTR Name, BSTR AttrName), ElementRemoveAttributeByName, View(Name), View(AttrName))
LUMIQ_SYNC(ElementRemoveAttributeByIdSync(BSTR Id, BSTR AttrName, LONG* Error), ElementRemoveAttributeById, SyncOutputs{}, View(Id), View(AttrName))
LUMIQ_SYNC(ElementRemoveAttributeByNameSync(BSTR Name, BSTR AttrName, LONG* Error), ElementRemoveAttributeByName, SyncOutputs{}, View(Name), View(AttrName))
LUMIQ_ASYNC(ElementToggleAttributeById(BSTR Id, BSTR AttrName), ElementToggleAttributeById, View(Id), View(AttrName))
LUMIQ_ASYNC(ElementToggleAttributeByName(BSTR Name, BSTR AttrName), ElementToggleAttributeByName, View(Name), View(AttrName))
LUMIQ_SYNC(ElementToggleAttributeByIdSync(BSTR Id, BSTR AttrName, LONG* Error), ElementToggleAttributeById, SyncOutputs{}, View(Id), View(AttrName))
LUMIQ_SYNC(ElementToggleAttributeByNameSync(BSTR Name, BSTR AttrName, LONG* Error), ElementToggleAttributeByName, SyncOutputs{}, View(Name), View(AttrName))

LUMIQ_ASYNC(SetInputCheckboxById(BSTR Id, VARIANT_BOOL Checked), SetInputCheckboxById, View(Id), {}, {}, Checked != 0)
LUMIQ_ASYNC(SetInputCheckboxByName(BSTR Name, VARIANT_BOOL Checked), SetInputCheckboxByName, View(Name), {}, {}, Checked != 0)
LUMIQ_SYNC(SetInputCheckboxByIdSync(BSTR Id, VARIANT_BOOL Checked, LONG* Error), SetInputCheckboxById, SyncOutputs{}, View(Id), {}, {}, Checked != 0)
LUMIQ_SYNC(SetInputCheckboxByNameSync(BSTR Name, VARIANT_BOOL Checked, LONG* Error), SetInputCheckboxByName, SyncOutputs{}, View(Name), {}, {}, Checked != 0)
LUMIQ_ASYNC(RequestInputCheckboxById(BSTR Id), RequestInputCheckboxById, View(Id))
LUMIQ_ASYNC(RequestInputCheckboxByName(BSTR Name), RequestInputCheckboxByName, View(Name))
LUMIQ_SYNC(RequestInputCheckboxByIdSync(BSTR Id, VARIANT_BOOL* Checked, LONG* Error), RequestInputCheckboxById, (SyncOutputs{nullptr, Checked}), View(Id))
LUMIQ_SYNC(RequestInputCheckboxByNameSync(BSTR Name, VARIANT_BOOL* Checked, LONG* Error), RequestInputCheckboxByName, (SyncOutputs{nullptr, Checked}), View(Name))
LUMIQ_ASYNC(RequestElementExistsById(BSTR Id), RequestElementExistsById, View(Id))
LUMIQ_ASYNC(RequestElementExistsByName(BSTR Name), RequestElementExistsByName, View(Name))
LUMIQ_SYNC(RequestElementExistsByIdSync(BSTR Id, VARIANT_BOOL* Exists, LONG* Error), RequestElementExistsById, (SyncOutputs{nullptr, Exists}), View(Id))
LUMIQ_SYNC(RequestElementExistsByNameSync(BSTR Name, VARIANT_BOOL* Exists, LONG* Error), RequestElementExistsByName, (SyncOutputs{nullptr, Exists}), View(Name))

LUMIQ_ASYNC(ElementClickById(BSTR Id), ElementClickById, View(Id))
LUMIQ_ASYNC(ElementClickByName(BSTR Name), ElementClickByName, View(Name))
LUMIQ_SYNC(ElementClickByIdSync(BSTR Id, LONG* Error), ElementClickById, SyncOutputs{}, View(Id))
LUMIQ_SYNC(ElementClickByNameSync(BSTR Name, LONG* Error), ElementClickByName, SyncOutputs{}, View(Name))
LUMIQ_ASYNC(ElementClickByQuerySelector(BSTR Selectors), ElementClickByQuerySelector, View(Selectors))
LUMIQ_SYNC(ElementClickByQuerySelectorSync(BSTR Selectors, LONG* Error), ElementClickByQuerySelector, SyncOutputs{}, View(Selectors))

#undef LUMIQ_ASYNC
#undef LUMIQ_SYNC

}  // namespace lumiq::scripting
