// The settings of a print to PDF, with the engine's defaults (US Letter, 0.4 inch margins).
#pragma once

#include <string>

#include "runtime/common.h"

namespace lumiq::runtime {

// Setters check a new value before storing it. A refused one leaves the earlier value in place, so
// the orientation and the lengths stay within the accepted ranges from construction on.
class PrintSettings : public ComObject<PrintSettings, ICoreWebView2PrintSettings> {
 public:
  STDMETHODIMP get_Orientation(COREWEBVIEW2_PRINT_ORIENTATION* v) override { return OutValue(orientation_, v); }
  STDMETHODIMP put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION v) override {
    // The enum arrives as a plain integer, so a caller can pass a number that names neither
    // orientation; it is refused before the field changes.
    if (v != COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT && v != COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE) return E_INVALIDARG;
    orientation_ = v;
    return S_OK;
  }
  STDMETHODIMP get_ScaleFactor(double* v) override { return OutValue(scale_, v); }
  STDMETHODIMP put_ScaleFactor(double v) override;
  STDMETHODIMP get_PageWidth(double* v) override { return OutValue(width_, v); }
  // A page must have some extent, so zero is refused for width and height, while the margins below
  // accept it.
  STDMETHODIMP put_PageWidth(double v) override { return PutLength(v, &width_, true); }
  STDMETHODIMP get_PageHeight(double* v) override { return OutValue(height_, v); }
  STDMETHODIMP put_PageHeight(double v) override { return PutLength(v, &height_, true); }
  STDMETHODIMP get_MarginTop(double* v) override { return OutValue(top_, v); }
  STDMETHODIMP put_MarginTop(double v) override { return PutLength(v, &top_, false); }
  STDMETHODIMP get_MarginBottom(double* v) override { return OutValue(bottom_, v); }
  STDMETHODIMP put_MarginBottom(double v) override { return PutLength(v, &bottom_, false); }
  STDMETHODIMP get_MarginLeft(double* v) override { return OutValue(left_, v); }
  STDMETHODIMP put_MarginLeft(double v) override { return PutLength(v, &left_, false); }
  STDMETHODIMP get_MarginRight(double* v) override { return OutValue(right_, v); }
  STDMETHODIMP put_MarginRight(double v) override { return PutLength(v, &right_, false); }
  STDMETHODIMP get_ShouldPrintBackgrounds(BOOL* v) override { return OutValue<BOOL>(backgrounds_, v); }
  // BOOL is an integer and any nonzero value counts as true: after putting 5, the getter returns
  // 1.
  STDMETHODIMP put_ShouldPrintBackgrounds(BOOL v) override { backgrounds_ = v != 0; return S_OK; }
  STDMETHODIMP get_ShouldPrintSelectionOnly(BOOL* v) override { return OutValue<BOOL>(selectionOnly_, v); }
  STDMETHODIMP put_ShouldPrintSelectionOnly(BOOL v) override { selectionOnly_ = v != 0; return S_OK; }
  STDMETHODIMP get_ShouldPrintHeaderAndFooter(BOOL* v) override { return OutValue<BOOL>(headerFooter_, v); }
  STDMETHODIMP put_ShouldPrintHeaderAndFooter(BOOL v) override { headerFooter_ = v != 0; return S_OK; }
  STDMETHODIMP get_HeaderTitle(LPWSTR* v) override { return OutString(headerTitle_, v); }
  STDMETHODIMP put_HeaderTitle(LPCWSTR v) override { headerTitle_ = Utf8(v); return S_OK; }
  STDMETHODIMP get_FooterUri(LPWSTR* v) override { return OutString(footerUri_, v); }
  STDMETHODIMP put_FooterUri(LPCWSTR v) override { footerUri_ = Utf8(v); return S_OK; }

 private:
  // The range test is written as a negated "in range" so that NaN, for which every comparison is
  // false, is refused too. For a page side 0 fails and 0.1 passes; for a margin 0 passes and -0.1
  // fails. 1000 is still accepted, 1000.5 and infinity are not. On refusal the field is untouched.
  static HRESULT PutLength(double v, double* field, bool positive) {
    if (!(positive ? v > 0 : v >= 0) || v > 1000) return E_INVALIDARG;
    *field = v;
    return S_OK;
  }
  COREWEBVIEW2_PRINT_ORIENTATION orientation_ = COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT;
  // In inches, apart from the scale. In portrait these leave 8.5 - 0.4 - 0.4 = 7.7 by 11 - 0.4 -
  // 0.4 = 10.2 for the content.
  double scale_ = 1.0, width_ = 8.5, height_ = 11, top_ = 0.4, bottom_ = 0.4, left_ = 0.4, right_ = 0.4;
  bool backgrounds_ = false, selectionOnly_ = false, headerFooter_ = false;
  std::string headerTitle_, footerUri_;
};

}  // namespace lumiq::runtime
