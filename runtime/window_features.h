// The features a page names in window.open, as the engine hands them to the host.
#pragma once

#include "runtime/common.h"

namespace lumiq::runtime {

// features: the browser's list of "name=value" and "name" items, as Page.windowOpen reports them.
ComPtr<ICoreWebView2WindowFeatures> MakeWindowFeatures(const Json& features);

}  // namespace lumiq::runtime
