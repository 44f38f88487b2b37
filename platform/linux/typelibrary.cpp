// This platform keeps no type libraries: late binding runs from the generated tables alone.
#include "platform/typeinfo.h"

namespace lumiq {

HRESULT LoadModuleTypeInfo(REFGUID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

}  // namespace lumiq
