// Engine declarations: the settings of a print to PDF, created by the environment (version 6).
#pragma once

#include "engine/webview2/base.h"

// Lengths are in inches; ScaleFactor accepts 0.1 to 2.0.
struct ICoreWebView2PrintSettings : IUnknown {
  // Calls reach these methods by position in the vtable, after the three IUnknown slots, so
  // get_Orientation is slot 3 counting from 0. A method moved, added or dropped here would send
  // every later call to the wrong function.
  LUMIQ_IID("377F3721-C74E-48CA-8DB1-DF68E51D60E2");
  STDMETHOD(get_Orientation)(COREWEBVIEW2_PRINT_ORIENTATION* orientation) = 0;
  STDMETHOD(put_Orientation)(COREWEBVIEW2_PRINT_ORIENTATION orientation) = 0;
  STDMETHOD(get_ScaleFactor)(double* scaleFactor) = 0;
  STDMETHOD(put_ScaleFactor)(double scaleFactor) = 0;
  // Margins lie inside the page size: a width of 8.5 with left and right margins of 0.4 each
  // leaves 7.7 inches for content.
  STDMETHOD(get_PageWidth)(double* pageWidth) = 0;
  STDMETHOD(put_PageWidth)(double pageWidth) = 0;
  STDMETHOD(get_PageHeight)(double* pageHeight) = 0;
  STDMETHOD(put_PageHeight)(double pageHeight) = 0;
  STDMETHOD(get_MarginTop)(double* marginTop) = 0;
  STDMETHOD(put_MarginTop)(double marginTop) = 0;
  STDMETHOD(get_MarginBottom)(double* marginBottom) = 0;
  STDMETHOD(put_MarginBottom)(double marginBottom) = 0;
  STDMETHOD(get_MarginLeft)(double* marginLeft) = 0;
  STDMETHOD(put_MarginLeft)(double marginLeft) = 0;
  STDMETHOD(get_MarginRight)(double* marginRight) = 0;
  STDMETHOD(put_MarginRight)(double marginRight) = 0;
  // BOOL is a four-byte integer, so pass the address of a BOOL and not of a C++ bool.
  STDMETHOD(get_ShouldPrintBackgrounds)(BOOL* shouldPrintBackgrounds) = 0;
  STDMETHOD(put_ShouldPrintBackgrounds)(BOOL shouldPrintBackgrounds) = 0;
  STDMETHOD(get_ShouldPrintSelectionOnly)(BOOL* shouldPrintSelectionOnly) = 0;
  STDMETHOD(put_ShouldPrintSelectionOnly)(BOOL shouldPrintSelectionOnly) = 0;
  STDMETHOD(get_ShouldPrintHeaderAndFooter)(BOOL* shouldPrintHeaderAndFooter) = 0;
  STDMETHOD(put_ShouldPrintHeaderAndFooter)(BOOL shouldPrintHeaderAndFooter) = 0;
  // The title and the footer URI show up on paper when ShouldPrintHeaderAndFooter is on. Strings
  // from the getters belong to the caller, who frees them with CoTaskMemFree.
  STDMETHOD(get_HeaderTitle)(LPWSTR* headerTitle) = 0;
  STDMETHOD(put_HeaderTitle)(LPCWSTR headerTitle) = 0;
  STDMETHOD(get_FooterUri)(LPWSTR* footerUri) = 0;
  STDMETHOD(put_FooterUri)(LPCWSTR footerUri) = 0;
};
