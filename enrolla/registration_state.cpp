#include "enrolla/registration_state.h"

#include <cstdio>

#include "enrolla/controls.h"
#include "platform/combase.h"
#include "platform/dispatch.h"
#include "platform/ole.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace enrolla {
namespace {

std::string HResultHex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

// Reads a property by name with late binding, as a script host would; a failure throws with the
// control's own description when it gave one.
lumiq::Variant ReadPropertyByName(IDispatch* object, std::u16string_view name) {
  lumiq::InvokeOutcome outcome = lumiq::InvokeByName(object, name, DISPATCH_PROPERTYGET);
  if (outcome.Succeeded()) return std::move(outcome.result);
  if (!outcome.description.empty())
    throw OleError(outcome.scode ? outcome.scode : outcome.hr, lumiq::Utf16ToUtf8(outcome.description));
  if (outcome.hr == DISP_E_UNKNOWNNAME)
    throw OleError(outcome.hr, "Method '" + lumiq::Utf16ToUtf8(name) + "' not supported by automation object");
  throw OleError(outcome.hr, "OLE error " + HResultHex(outcome.hr));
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
  return std::u16string(text ? lumiq::AsU16(text) : u"", SysStringLen(text));
}

std::u16string LoadedControlPath(REFCLSID clsid) {
  constexpr DWORD kBufferChars = 262;
  HMODULE module = GetModuleHandleW(lumiq::AsWide(ControlFileName(clsid).c_str()));
  if (!module) return {};
  WCHAR buffer[kBufferChars];
  DWORD length = GetModuleFileNameW(module, buffer, kBufferChars);
  // A path that filled the buffer was cut short: a folder that does not exist is worse than none.
  if (length == 0 || length >= kBufferChars) return {};
  return std::u16string(lumiq::AsU16(buffer), length);
}

}  // namespace enrolla
