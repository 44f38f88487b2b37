// Outputs of the page: a screenshot into a host stream and a PDF into a file.
#include <fstream>

#include "platform/stream.h"
#include "runtime/environment.h"
#include "runtime/printsettings.h"
#include "runtime/webview.h"

namespace lumiq::runtime {

STDMETHODIMP PrintSettings::put_ScaleFactor(double value) {
  if (!(value >= 0.1 && value <= 2.0)) return E_INVALIDARG;
  scale_ = value;
  return S_OK;
}

STDMETHODIMP Environment::CreatePrintSettings(ICoreWebView2PrintSettings** printSettings) {
  if (!printSettings) return E_POINTER;
  *printSettings = PrintSettings::Make().Detach();
  return S_OK;
}

STDMETHODIMP WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                     ICoreWebView2CapturePreviewCompletedHandler* handler) {
  if (!stream) return E_INVALIDARG;
  if (format != COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG && format != COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG)
    return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  ComPtr<IStream> target(stream);
  ComPtr<ICoreWebView2CapturePreviewCompletedHandler> done(handler);
  Send("Page.captureScreenshot", {{"format", format == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG ? "png" : "jpeg"}},
       [target, done](HRESULT hr, const Json& result) {
         std::string image;
         if (SUCCEEDED(hr) && !Base64Decode(JsonString(result, "data"), &image)) hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
         ULONG written = 0;
         if (SUCCEEDED(hr)) hr = target->Write(image.data(), static_cast<ULONG>(image.size()), &written);
         if (done) done->Invoke(hr);
       });
  return S_OK;
}

STDMETHODIMP WebView::PrintToPdf(LPCWSTR resultFilePath, ICoreWebView2PrintSettings* printSettings,
                                 ICoreWebView2PrintToPdfCompletedHandler* handler) {
  if (!resultFilePath || !*resultFilePath) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  Json params = {{"transferMode", "ReturnAsBase64"}};
  if (printSettings) {
    COREWEBVIEW2_PRINT_ORIENTATION orientation = COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT;
    double scale = 1, width = 8.5, height = 11, top = 0.4, bottom = 0.4, left = 0.4, right = 0.4;
    BOOL backgrounds = FALSE, headerFooter = FALSE;
    printSettings->get_Orientation(&orientation);
    printSettings->get_ScaleFactor(&scale);
    printSettings->get_PageWidth(&width);
    printSettings->get_PageHeight(&height);
    printSettings->get_MarginTop(&top);
    printSettings->get_MarginBottom(&bottom);
    printSettings->get_MarginLeft(&left);
    printSettings->get_MarginRight(&right);
    printSettings->get_ShouldPrintBackgrounds(&backgrounds);
    printSettings->get_ShouldPrintHeaderAndFooter(&headerFooter);
    params.update({{"landscape", orientation == COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE},
                   {"scale", scale},
                   {"paperWidth", width},
                   {"paperHeight", height},
                   {"marginTop", top},
                   {"marginBottom", bottom},
                   {"marginLeft", left},
                   {"marginRight", right},
                   {"printBackground", backgrounds != FALSE},
                   {"displayHeaderFooter", headerFooter != FALSE}});
  }
  std::string path = Utf8(resultFilePath);
  ComPtr<ICoreWebView2PrintToPdfCompletedHandler> done(handler);
  ComPtr<WebView> self(this);
  queuedPrints_.push_back([self, path, done, params = std::move(params)]() mutable {
    self->Send("Page.printToPDF", std::move(params), [self, path, done](HRESULT hr, const Json& result) {
      std::string pdf;
      bool written = false;
      if (SUCCEEDED(hr) && Base64Decode(JsonString(result, "data"), &pdf)) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
        written = static_cast<bool>(out);
      }
      self->printing_ = false;
      // A file that cannot be written is a failed print, not a failed call.
      if (done) done->Invoke(hr == kBrowserGone ? hr : S_OK, written ? TRUE : FALSE);
      self->StartNextPrint();
    });
  });
  StartNextPrint();
  return S_OK;
}

void WebView::StartNextPrint() {
  if (printing_ || queuedPrints_.empty()) return;
  printing_ = true;
  std::function<void()> start = std::move(queuedPrints_.front());
  queuedPrints_.pop_front();
  start();
}

}  // namespace lumiq::runtime
