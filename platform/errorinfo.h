// Setting the calling thread's error information in one call, for the exception guards and the
// dispatch layer.
#pragma once

#include <string_view>

#include "platform/oleauto.h"

namespace lumiq {

// Replaces the calling thread's error object with one carrying source, description and the
// interface that raised the error; returns hr so that a member can end with
// `return SetErrorInfoText(E_FAIL, u"Lumiq", u"…");`.
HRESULT SetErrorInfoText(HRESULT hr, std::u16string_view source, std::u16string_view description,
                         REFGUID iid = GUID_NULL);

}  // namespace lumiq
