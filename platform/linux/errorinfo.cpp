// The error object travels from a failing member to its caller through a per-thread slot, as
// on the system: the callee sets it, the caller takes it (and the slot is empty afterwards).
#include "platform/errorinfo.h"

#include <string>

#include "platform/ole.h"

namespace {

// One object with two faces: ICreateErrorInfo fills the fields, IErrorInfo hands out copies of
// them. The fields have no lock.
class ErrorInfo final : public lumiq::ComObject<ErrorInfo, IErrorInfo, ICreateErrorInfo> {
 public:
  static constexpr bool kCountsModuleLock = false;  // error objects belong to the system, not a server

  STDMETHODIMP GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  STDMETHODIMP GetSource(BSTR* out) override { return Give(source_, out); }
  STDMETHODIMP GetDescription(BSTR* out) override { return Give(description_, out); }
  STDMETHODIMP GetHelpFile(BSTR* out) override { return Give(helpFile_, out); }
  STDMETHODIMP GetHelpContext(DWORD* context) override {
    if (!context) return E_INVALIDARG;
    *context = helpContext_;
    return S_OK;
  }

  STDMETHODIMP SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  STDMETHODIMP SetSource(LPOLESTR text) override { return Take(text, &source_); }
  STDMETHODIMP SetDescription(LPOLESTR text) override { return Take(text, &description_); }
  STDMETHODIMP SetHelpFile(LPOLESTR text) override { return Take(text, &helpFile_); }
  STDMETHODIMP SetHelpContext(DWORD context) override {
    helpContext_ = context;
    return S_OK;
  }

 private:
  // Allocates a new BSTR that the caller frees with SysFreeString. An empty text gives an empty
  // BSTR, not null, so null can only mean that memory ran out.
  static HRESULT Give(const std::u16string& text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Null clears the field. The text is copied, so the caller's buffer may go away afterwards.
  static HRESULT Take(LPCOLESTR text, std::u16string* field) {
    field->assign(text ? text : u"");
    return S_OK;
  }

  GUID guid_ = GUID_NULL;
  std::u16string source_;
  std::u16string description_;
  std::u16string helpFile_;
  DWORD helpContext_ = 0;
};

// Holds a reference of its own, released when the object is replaced or the thread ends.
thread_local ComPtr<IErrorInfo> t_errorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = ErrorInfo::Make().Detach();
  return S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  // Releases the previous error object. A null info empties the slot.
  t_errorInfo = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** out) {
  // Detach passes the slot's reference to the caller and empties the slot, so a second call gives
  // null and S_FALSE.
  if (!out) return E_INVALIDARG;
  *out = t_errorInfo.Detach();
  return *out ? S_OK : S_FALSE;
}

namespace lumiq {

HRESULT SetErrorInfoText(HRESULT hr, std::u16string_view source, std::u16string_view description, REFGUID iid) {
  ComPtr<ICreateErrorInfo> create;
  // The caller's hr is returned even if no error object can be made: the original failure matters
  // more than its description. The slot then keeps its old content.
  if (FAILED(CreateErrorInfo(create.put()))) return hr;
  // The setters take writable, NUL-terminated text, and a view promises neither, hence the copies.
  std::u16string sourceText(source);
  std::u16string descriptionText(description);
  create->SetGUID(iid);
  create->SetSource(sourceText.data());
  create->SetDescription(descriptionText.data());
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  return hr;
}

}  // namespace lumiq
