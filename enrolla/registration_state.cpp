#include "enrolla/registration_state.h"

#include <cstdio>

#include "enrolla/controls.h"
#include "platform/combase.h"
#include "platform/ole.h"
#include "platform/sysinfo.h"

namespace enrolla {
namespace {

std::string HResultHex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

// Reads a property by name with late binding, as a script host would; failures throw.
lumiq::Variant ReadPropertyByName(IDispatch* object, const char16_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  if (FAILED(hr))
    throw OleError(hr, "Method '" + lumiq::Utf16ToUtf8(name) + "' not supported by automation object");
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  lumiq::Variant result;
  EXCEPINFO excep{};
  UINT argErr = 0;
  hr = object->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, result.ReleaseAndGetAddressOf(),
                      &excep, &argErr);
  lumiq::Bstr source = lumiq::Bstr::Adopt(excep.bstrSource);
  lumiq::Bstr description = lumiq::Bstr::Adopt(excep.bstrDescription);
  lumiq::Bstr helpFile = lumiq::Bstr::Adopt(excep.bstrHelpFile);
  if (FAILED(hr)) {
    if (hr == DISP_E_EXCEPTION && !description.Empty()) throw OleError(excep.scode ? excep.scode : hr, description.Utf8());
    throw OleError(hr, "OLE error " + HResultHex(hr));
  }
  return result;
}

}  // namespace

std::u16string ClassIsRegistered(REFCLSID clsid) {
  lumiq::CoTaskMemString userType;
  if (FAILED(OleRegGetUserType(clsid, USERCLASSTYPE_FULL, userType.put()))) return {};
  if (userType.View().find(u"Lumiq") == std::u16string_view::npos) return {};

  ComPtr<IDispatch> control;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              control.put_void())))
    return {};
  lumiq::Variant version = ReadPropertyByName(control.Get(), u"VersionString");
  control.Reset();
  HRESULT hr = version.ChangeType(VT_BSTR);
  if (FAILED(hr)) throw OleError(hr, "Could not convert variant to a string (OLE error " + HResultHex(hr) + ")");
  BSTR text = version.Get().bstrVal;
  return std::u16string(text ? text : u"", SysStringLen(text));
}

std::u16string LoadedControlPath(REFCLSID clsid) {
  constexpr DWORD kBufferChars = 262;
  HMODULE module = GetModuleHandleW(ControlFileName(clsid).c_str());
  if (!module) return {};
  WCHAR buffer[kBufferChars];
  DWORD length = GetModuleFileNameW(module, buffer, kBufferChars);
  // A path that filled the buffer was cut short: a folder that does not exist is worse than none.
  if (length == 0 || length >= kBufferChars) return {};
  return std::u16string(buffer, length);
}

}  // namespace enrolla
