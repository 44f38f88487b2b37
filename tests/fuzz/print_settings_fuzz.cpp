// Print settings from the host's JSON text: a refused text (not an object, or a known member of the
// wrong type) leaves the settings untouched; an accepted one only ever sets values in their ranges.
#include <cmath>
#include <cstdlib>
#include <string>

#include "control/PrintSettings.h"
#include "platform/unknown.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Settings that only count what is written to them and check each value on arrival.
class CheckingSettings : public lumiq::ComObject<CheckingSettings, ICoreWebView2PrintSettings> {
 public:
  // Setter calls that passed their check. The target reads it once BuildPrintSettings is done, so
  // a value that is out of range aborts before it is counted.
  int writes = 0;

  // The getters answer E_NOTIMPL and leave the output alone, so the code under test gets no
  // current value from this object to build on.
  STDMETHODIMP get_Orientation(COREWEBVIEW2_PRINT_ORIENTATION*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION value) override {
    if (value != COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT && value != COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE)
      std::abort();
    return Wrote();
  }
  STDMETHODIMP get_ScaleFactor(double*) override { return E_NOTIMPL; }
  // Both bounds are inclusive: 0.1 and 2.0 pass, 2.01 aborts.
  STDMETHODIMP put_ScaleFactor(double value) override { return Length(value, 0.1, 2.0); }
  STDMETHODIMP get_PageWidth(double*) override { return E_NOTIMPL; }
  STDMETHODIMP put_PageWidth(double value) override { return Positive(value); }
  STDMETHODIMP get_PageHeight(double*) override { return E_NOTIMPL; }
  STDMETHODIMP put_PageHeight(double value) override { return Positive(value); }
  STDMETHODIMP get_MarginTop(double*) override { return E_NOTIMPL; }
  // HUGE_VAL leaves the margin without an upper limit, but an infinite margin still aborts because
  // Length tests for finite values first. Zero is a valid margin, unlike a zero page width or
  // height.
  STDMETHODIMP put_MarginTop(double value) override { return Length(value, 0, HUGE_VAL); }
  STDMETHODIMP get_MarginBottom(double*) override { return E_NOTIMPL; }
  STDMETHODIMP put_MarginBottom(double value) override { return Length(value, 0, HUGE_VAL); }
  STDMETHODIMP get_MarginLeft(double*) override { return E_NOTIMPL; }
  STDMETHODIMP put_MarginLeft(double value) override { return Length(value, 0, HUGE_VAL); }
  STDMETHODIMP get_MarginRight(double*) override { return E_NOTIMPL; }
  STDMETHODIMP put_MarginRight(double value) override { return Length(value, 0, HUGE_VAL); }
  STDMETHODIMP get_ShouldPrintBackgrounds(BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_ShouldPrintBackgrounds(BOOL value) override { return Flag(value); }
  STDMETHODIMP get_ShouldPrintSelectionOnly(BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_ShouldPrintSelectionOnly(BOOL value) override { return Flag(value); }
  STDMETHODIMP get_ShouldPrintHeaderAndFooter(BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_ShouldPrintHeaderAndFooter(BOOL value) override { return Flag(value); }
  STDMETHODIMP get_HeaderTitle(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_HeaderTitle(LPCWSTR value) override { return Text(value); }
  STDMETHODIMP get_FooterUri(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_FooterUri(LPCWSTR value) override { return Text(value); }

 private:
  HRESULT Wrote() {
    ++writes;
    return S_OK;
  }
  HRESULT Length(double value, double low, double high) {
    // The finite test is needed for NaN, which compares false with both bounds and would otherwise
    // pass as in range.
    if (!std::isfinite(value) || value < low || value > high) std::abort();
    return Wrote();
  }
  HRESULT Positive(double value) {
    if (!std::isfinite(value) || value <= 0) std::abort();
    return Wrote();
  }
  HRESULT Flag(BOOL value) {
    // BOOL is an integer type, so a setter could be handed 2 or -1. Exactly 1 and 0 are accepted
    // here.
    if (value != TRUE && value != FALSE) std::abort();
    return Wrote();
  }
  HRESULT Text(LPCWSTR value) {
    // An empty string passes; a null pointer is what must not arrive.
    if (!value) std::abort();
    return Wrote();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = lumiq::fuzz::Utf16Input(data, size);
  // A new object for each input starts writes at 0, so counts do not carry over from one run to
  // the next.
  ComPtr<CheckingSettings> settings = CheckingSettings::Make();
  bool accepted = false;
  try {
    // A refusal may come as false or as EInvalidCast. Both leave accepted false and meet the same
    // check below; another exception type is not caught and ends the run.
    accepted = lumiq::BuildPrintSettings(text, settings.Get());
  } catch (const lumiq::EInvalidCast&) {
  }
  // This catches settings applied while the text is still being read: an orientation written
  // before a margin of the wrong type is refused would leave writes at 1.
  if (!accepted && settings->writes != 0) std::abort();  // refused, yet something was applied
  // Orientation, backgrounds and selection are always written for an accepted object.
  if (accepted && settings->writes < 3) std::abort();
  return 0;
}
