// COM itself is the system's on Windows; what is left here is what the system does not say.
#include "platform/combase.h"

namespace lumiq {

// The system keeps no count that can be read back: 1 while the thread is in an apartment it
// joined itself (not the implicit multi-threaded one), else 0.
int ComInitializeCount() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return 0;
  return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? 0 : 1;
}

}  // namespace lumiq
