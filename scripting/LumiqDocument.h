// The document object: reads and changes the DOM of the page of a control, or of an iframe, by
// running generated scripts. Every operation has an asynchronous form (the outcome arrives as an
// event) and a synchronous form that pumps the thread's messages until the result is back.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "LumiqAx2_TLB.h"
#include "platform/connection.h"
#include "platform/dispatch.h"
#include "scripting/DocumentHost.h"
#include "scripting/DomScripts.h"
#include "scripting/ScriptCodec.h"

namespace lumiq::scripting {

class TLumiqDocument : public AutomationObject<TLumiqDocument, ILumiqDocument, IConnectionPointContainer> {
 public:
  static ComPtr<TLumiqDocument> Create();

  // Unbinds from the control or frame (a frame does this when it goes away).
  void disconnect();
  // True while host is the control or frame this document is bound to.
  bool BoundTo(const ILumiqDocumentHost* host);
  // The result handler of a DOM operation, called by the result dispatcher of the bound host. The
  // handlers take the result's data text over.
  void ProcessDomResult(DomOp op, DecodedResult& result);
  // The result handler of an anonymous function call.
  void processAnonymousFunction(DecodedResult& result);
  std::weak_ptr<TLumiqDocument*> Weak() const { return FAnchor.Weak(); }

  // ILumiqDocument
  STDMETHODIMP RequestCurrentHtml() override;
  STDMETHODIMP DecodeJsonObjectString(BSTR JsonValue, BSTR* Content) override;
  STDMETHODIMP put_CurrentBrowser(ILumiq* Value) override;
  STDMETHODIMP put_ElementValueById(BSTR Id, BSTR Value) override;
  STDMETHODIMP put_ElementValueByName(BSTR Name, BSTR Value) override;
  STDMETHODIMP RequestElementValueById(BSTR Id) override;
  STDMETHODIMP RequestElementValueByName(BSTR Name) override;
  STDMETHODIMP RequestFormSubmitById(BSTR FormId) override;
  STDMETHODIMP RequestFormSubmitByName(BSTR Name) override;
  STDMETHODIMP RunAnonymousFunction(LONG Id, VARIANT Params, BSTR script, LONG* Error) override;
  STDMETHODIMP get_AnonymousFunctionReturnParams(VARIANT_BOOL* Value) override;
  STDMETHODIMP put_AnonymousFunctionReturnParams(VARIANT_BOOL Value) override;
  STDMETHODIMP BrowserDispatch(IDispatch* Browser) override;
  STDMETHODIMP RequestElementValueByIdSync(BSTR Id, BSTR* Value, LONG* Error) override;
  STDMETHODIMP RequestElementValueByNameSync(BSTR Name, BSTR* Value, LONG* Error) override;
  STDMETHODIMP RequestCurrentHtmlSync(BSTR* Html, LONG* Error) override;
  STDMETHODIMP SetElementValueByIdSync(BSTR Id, BSTR Value, LONG* Error) override;
  STDMETHODIMP SetElementValueByNameSync(BSTR Name, BSTR Value, LONG* Error) override;
  STDMETHODIMP RequestFormSubmitByIdSync(BSTR FormId, LONG* Error) override;
  STDMETHODIMP RequestFormSubmitByNameSync(BSTR Name, LONG* Error) override;
  STDMETHODIMP RunAnonymousFunctionSync(LONG Id, VARIANT* Params, BSTR script, BSTR* Data, LONG* Error) override;
  STDMETHODIMP get_SynchronousTimeOut(LONG* Value) override;
  STDMETHODIMP put_SynchronousTimeOut(LONG Value) override;
  STDMETHODIMP FrameDispatch(IDispatch* Frame) override;
  STDMETHODIMP RequestPrint() override;
  STDMETHODIMP RequestPrintSync(LONG* Error) override;
  STDMETHODIMP RequestCurrentText() override;
  STDMETHODIMP RequestCurrentTextSync(BSTR* Text, LONG* Error) override;
  STDMETHODIMP SetElementAttributeById(BSTR Id, BSTR AttrName, BSTR Value) override;
  STDMETHODIMP SetElementAttributeByName(BSTR Name, BSTR AttrName, BSTR Value) override;
  STDMETHODIMP SetElementAttributeByIdSync(BSTR Id, BSTR AttrName, BSTR Value, LONG* Error) override;
  STDMETHODIMP SetElementAttributeByNameSync(BSTR Name, BSTR AttrName, BSTR Value, LONG* Error) override;
  STDMETHODIMP RequestElementInnerHTMLById(BSTR Id) override;
  STDMETHODIMP RequestElementInnerHTMLByName(BSTR Name) override;
  STDMETHODIMP RequestElementInnerHTMLByIdSync(BSTR Id, BSTR* Html, LONG* Error) override;
  STDMETHODIMP RequestElementInnerHTMLByNameSync(BSTR Name, BSTR* Html, LONG* Error) override;
  STDMETHODIMP RequestElementInnerTextById(BSTR Id) override;
  STDMETHODIMP RequestElementInnerTextByName(BSTR Name) override;
  STDMETHODIMP RequestElementInnerTextByIdSync(BSTR Id, BSTR* Text, LONG* Error) override;
  STDMETHODIMP RequestElementInnerTextByNameSync(BSTR Name, BSTR* Text, LONG* Error) override;
  STDMETHODIMP SetElementInnerHTMLById(BSTR Id, BSTR Html) override;
  STDMETHODIMP SetElementInnerHTMLByName(BSTR Name, BSTR Html) override;
  STDMETHODIMP SetElementInnerHTMLByIdSync(BSTR Id, BSTR Html, LONG* Error) override;
  STDMETHODIMP SetElementInnerHTMLByNameSync(BSTR Name, BSTR Html, LONG* Error) override;
  STDMETHODIMP SetElementInnerTextById(BSTR Id, BSTR Text) override;
  STDMETHODIMP SetElementInnerTextByName(BSTR Name, BSTR Text) override;
  STDMETHODIMP SetElementInnerTextByIdSync(BSTR Id, BSTR Text, LONG* Error) override;
  STDMETHODIMP SetElementInnerTextByNameSync(BSTR Name, BSTR Text, LONG* Error) override;
  STDMETHODIMP RequestElementAttributeById(BSTR Id, BSTR AttrName) override;
  STDMETHODIMP RequestElementAttributeByName(BSTR Name, BSTR AttrName) override;
  STDMETHODIMP RequestElementAttributeByIdSync(BSTR Id, BSTR AttrName, BSTR* Value, LONG* Error) override;
  STDMETHODIMP RequestElementAttributeByNameSync(BSTR Name, BSTR AttrName, BSTR* Value, LONG* Error) override;
  STDMETHODIMP ElementHasAttributeById(BSTR Id, BSTR AttrName) override;
  STDMETHODIMP ElementHasAttributeByName(BSTR Name, BSTR AttrName) override;
  STDMETHODIMP ElementHasAttributeByIdSync(BSTR Id, BSTR AttrName, VARIANT_BOOL* Exists, LONG* Error) override;
  STDMETHODIMP ElementHasAttributeByNameSync(BSTR Name, BSTR AttrName, VARIANT_BOOL* Exists, LONG* Error) override;
  STDMETHODIMP ElementRemoveAttributeById(BSTR Id, BSTR AttrName) override;
  STDMETHODIMP ElementRemoveAttributeByName(BSTR Name, BSTR AttrName) override;
  STDMETHODIMP ElementRemoveAttributeByIdSync(BSTR Id, BSTR AttrName, LONG* Error) override;
  STDMETHODIMP ElementRemoveAttributeByNameSync(BSTR Name, BSTR AttrName, LONG* Error) override;
  STDMETHODIMP ElementToggleAttributeById(BSTR Id, BSTR AttrName) override;
  STDMETHODIMP ElementToggleAttributeByName(BSTR Name, BSTR AttrName) override;
  STDMETHODIMP ElementToggleAttributeByIdSync(BSTR Id, BSTR AttrName, LONG* Error) override;
  STDMETHODIMP ElementToggleAttributeByNameSync(BSTR Name, BSTR AttrName, LONG* Error) override;
  STDMETHODIMP SetInputCheckboxById(BSTR Id, VARIANT_BOOL Checked) override;
  STDMETHODIMP SetInputCheckboxByName(BSTR Name, VARIANT_BOOL Checked) override;
  STDMETHODIMP SetInputCheckboxByIdSync(BSTR Id, VARIANT_BOOL Checked, LONG* Error) override;
  STDMETHODIMP SetInputCheckboxByNameSync(BSTR Name, VARIANT_BOOL Checked, LONG* Error) override;
  STDMETHODIMP RequestInputCheckboxById(BSTR Id) override;
  STDMETHODIMP RequestInputCheckboxByName(BSTR Name) override;
  STDMETHODIMP RequestInputCheckboxByIdSync(BSTR Id, VARIANT_BOOL* Checked, LONG* Error) override;
  STDMETHODIMP RequestInputCheckboxByNameSync(BSTR Name, VARIANT_BOOL* Checked, LONG* Error) override;
  STDMETHODIMP RequestElementExistsById(BSTR Id) override;
  STDMETHODIMP RequestElementExistsByName(BSTR Name) override;
  STDMETHODIMP RequestElementExistsByIdSync(BSTR Id, VARIANT_BOOL* Exists, LONG* Error) override;
  STDMETHODIMP RequestElementExistsByNameSync(BSTR Name, VARIANT_BOOL* Exists, LONG* Error) override;
  STDMETHODIMP ElementClickById(BSTR Id) override;
  STDMETHODIMP ElementClickByName(BSTR Name) override;
  STDMETHODIMP ElementClickByIdSync(BSTR Id, LONG* Error) override;
  STDMETHODIMP ElementClickByNameSync(BSTR Name, LONG* Error) override;
  STDMETHODIMP ElementClickByQuerySelector(BSTR Selectors) override;
  STDMETHODIMP ElementClickByQuerySelectorSync(BSTR Selectors, LONG* Error) override;
  STDMETHODIMP RequestElementOuterHtmlById(BSTR Id) override;
  STDMETHODIMP RequestElementOuterHtmlByName(BSTR Name) override;
  STDMETHODIMP RequestElementOuterHtmlByIdSync(BSTR Id, BSTR* Html, LONG* Error) override;
  STDMETHODIMP RequestElementOuterHtmlByNameSync(BSTR Name, BSTR* Html, LONG* Error) override;
  STDMETHODIMP SetElementOuterHtmlById(BSTR Id, BSTR Html) override;
  STDMETHODIMP SetElementOuterHtmlByName(BSTR Name, BSTR Html) override;
  STDMETHODIMP SetElementOuterHtmlByIdSync(BSTR Id, BSTR Html, LONG* Error) override;
  STDMETHODIMP SetElementOuterHtmlByNameSync(BSTR Name, BSTR Html, LONG* Error) override;

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  static constexpr LONG kDefaultSyncCallTimeOut = 1000;
  static constexpr LONG kSyncSleep = 20;

 protected:
  TLumiqDocument();
  ~TLumiqDocument() override;
  friend ComBase;

 private:
  // The outcome slots of one synchronous operation.
  struct SyncSlot {
    bool pending = false;
    Bstr text;  // handed to the host as it is
    bool flag = false;
    LONG error = 0;
  };
  // The outputs a synchronous member hands back; either may be absent.
  struct SyncOutputs {
    BSTR* text = nullptr;
    VARIANT_BOOL* flag = nullptr;
  };

  void Initialize();
  HRESULT Bind(IUnknown* target, bool frame, const char* logPrefix);
  ILumiqDocumentHost* BoundHost();
  HRESULT StartDomOperation(DomOp op, const DomArguments& args);
  HRESULT RunDomOperationSync(DomOp op, const DomArguments& args, SyncOutputs outputs, LONG* Error);
  // Starts an anonymous function call; error is 0 started, 1 not bound, 2 script empty.
  HRESULT StartAnonymousFunction(LONG id, const VARIANT& params, std::u16string_view script, LONG& error);

  WeakAnchor<TLumiqDocument> FAnchor{this};
  ConnectionPointContainerImpl FConnectionPoints;
  ComPtr<SingleSinkConnectionPoint> FConnectionPoint;
  ComPtr<IDispatch> FEvents;
  // The bound control: a plain reference, checked through its liveness before every use.
  ILumiqDocumentHost* FBrowser = nullptr;
  std::weak_ptr<ILumiqDocumentHost*> FBrowserAlive;
  ComPtr<ILumiqDocumentHost> FFrame;
  bool FAnonymousFunctionReturnParams = false;
  LONG FSyncCallTimeOut = kDefaultSyncCallTimeOut;
  const LONG FSyncSleep = kSyncSleep;
  std::array<SyncSlot, kDomOperations.size() + 1> FSync{};  // indexed by operation number
  SyncSlot FRunAnonymousFunction;  // pending flag, returned text and error of RunAnonymousFunctionSync
};

// The result dispatcher shared by the control and the frame: hands a typed result to the
// document's handler for its tag. False when the tag is not one of the document's.
bool DispatchDocumentResult(TLumiqDocument& document, DecodedResult result);

}  // namespace lumiq::scripting
