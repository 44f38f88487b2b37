// Type information from the type library embedded in this module, read through the system.
#include <string>

#include "platform/sysinfo.h"
#include "platform/typeinfo.h"

namespace lumiq {

HRESULT LoadModuleTypeInfo(REFGUID guid, ITypeInfo** info) {
  if (info) *info = nullptr;
  // The module this code is linked into: the control's DLL, whose TYPELIB resource is the library
  // its registration announced. The system keeps loaded libraries cached, so asking again is cheap.
  const std::wstring path = ModuleOfAddress(reinterpret_cast<const void*>(&LoadModuleTypeInfo)).wstring();
  if (path.empty()) return E_UNEXPECTED;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  ITypeInfo* found = nullptr;
  hr = library->GetTypeInfoOfGuid(guid, &found);
  library->Release();
  if (FAILED(hr)) return hr;
  if (info)
    *info = found;
  else
    found->Release();
  return S_OK;
}

}  // namespace lumiq
