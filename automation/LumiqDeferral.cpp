/*
 * Wraps the engine's deferral so that a host can finish a postponed event by calling Complete.
 */
#include "automation/LumiqDeferral.h"

#include "automation/ClassRegistry.h"

namespace lumiq {

namespace {

[[maybe_unused]] const bool kRegistered =
    RegisterAutomationClass(CLSID_LumiqDeferral, "LumiqDeferral", &CreateForFactory<TLumiqDeferral>);

}  // namespace

// A null deferral gives an object whose Complete has nothing to finish.
ComPtr<TLumiqDeferral> TLumiqDeferral::Create(ICoreWebView2Deferral* deferral) {
  ComPtr<TLumiqDeferral> object = Make(deferral);
  object->Initialize();
  return object;
}

TLumiqDeferral::TLumiqDeferral(ICoreWebView2Deferral* deferral)
    : EngineWrapperWithEvents(deferral, DIID_ILumiqDeferralEvents) {}

// Only the text for a missing engine object is given, since the lambda returns S_OK whatever the
// engine answers.
STDMETHODIMP TLumiqDeferral::Complete() {
  // The engine's own result is not passed on: completing twice is the host's affair.
  return EngineCall({"Error trying to run deferral complete as deferral object is not initialized.", {}},
                    [](ICoreWebView2Deferral* deferral) {
                      deferral->Complete();
                      return S_OK;
                    });
}

}  // namespace lumiq
