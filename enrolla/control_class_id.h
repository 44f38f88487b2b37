// The class id of the version-2 control: the coclass of the generated type library when the build
// has one, else the same value written out.
#pragma once

#include "platform/types.h"

#if defined(LUMIQ_ENROLLA_HAVE_TYPELIB)
#include "LumiqAx2_TLB.h"
namespace enrolla {
inline constexpr CLSID kControlClassId = CLSID_Lumiq;
}
#else
namespace enrolla {
inline constexpr CLSID kControlClassId = MakeGuid("65D567D2-11F0-4DC8-A1E7-CF03B8CDB9B5");
}
#endif
