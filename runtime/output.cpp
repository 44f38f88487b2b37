// Outputs of the page: a screenshot into a host stream and a PDF into a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/stream.h"
#include "runtime/environment.h"
#include "runtime/printsettings.h"
#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

std::string_view StringMember(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view();
}

// A printed document comes as a stream of the browser, read chunk by chunk: each chunk is decoded
// and written while the browser reads the next one, and no answer is ever as large as the
// document. The chunks go to a temporary file beside the asked one, which takes the asked name once
// the document is whole, so that a print that fails leaves an earlier file of that name as it was.
// The browser tells the end of a stream only by a read that finds nothing more, so a second read
// goes out beside each full chunk: the read that finds the end is under way while the last chunk
// arrives, and costs no round trip of its own. The browser answers the reads of one stream in the
// order they were sent, each from where the one before ended.
struct PdfTransfer {
  static constexpr std::int64_t kChunkBytes = std::int64_t{1} << 20;

  std::function<void(std::string_view, Json, DevToolsConnection::Completion)> send;
  std::function<void(HRESULT, bool)> finish;  // empty once the print has completed
  std::string path, partPath, handle;
  int fd = -1;
  std::string chunk;  // the decoded bytes of the current chunk, reused
  int readsUnderWay = 0;

  void Open() {
    std::string pattern = path + ".XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return;
    partPath = std::move(pattern);
    // mkostemp makes the file for its owner alone; a printed file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }

  static void ReadNext(const std::shared_ptr<PdfTransfer>& transfer) {
    ++transfer->readsUnderWay;
    transfer->send("IO.read", {{"handle", transfer->handle}, {"size", kChunkBytes}},
                   [transfer](HRESULT hr, const Json& result) { transfer->OnChunk(transfer, hr, result); });
  }

  void OnChunk(const std::shared_ptr<PdfTransfer>& transfer, HRESULT hr, const Json& result) {
    --readsUnderWay;
    // A read sent beside the last one may answer after the end has been handled.
    if (!finish) return;
    if (FAILED(hr)) return Finish(hr, false);
    const bool eof = JsonBool(result, "eof");
    const bool base64 = JsonBool(result, "base64Encoded");
    const std::string_view data = StringMember(result, "data");
    // The browser reads on while this chunk is written. After a short chunk the read already under
    // way is the one that finds the end (or whatever came after all).
    const std::size_t bytes = base64 ? data.size() / 4 * 3 : data.size();
    if (!eof && (readsUnderWay == 0 || bytes >= static_cast<std::size_t>(kChunkBytes))) ReadNext(transfer);
    if (fd >= 0 && !data.empty()) {
      const bool ok = base64 ? Base64Decode(data, &chunk) && WriteAll(chunk) : WriteAll(data);
      if (!ok) Discard();
    }
    if (!eof) return;
    bool written = false;
    if (fd >= 0) {
      written = close(fd) == 0;
      fd = -1;
      written = written && rename(partPath.c_str(), path.c_str()) == 0;
      if (!written) unlink(partPath.c_str());
    }
    Finish(S_OK, written);
  }

  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void Discard() {
    if (fd < 0) return;
    close(fd);
    fd = -1;
    unlink(partPath.c_str());
  }

  void Finish(HRESULT hr, bool written) {
    Discard();
    // The browser keeps a stream until it is closed; nothing waits for that answer.
    if (!handle.empty() && hr != kBrowserGone) send("IO.close", {{"handle", handle}}, nullptr);
    auto done = std::move(finish);
    finish = nullptr;
    send = nullptr;
    done(hr, written);
  }
};

}  // namespace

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
  if (format != COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG &&
      format != COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG)
    return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  CaptureScreenshot(format == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG ? "png" : "jpeg", ComPtr<IStream>(stream),
                    ComPtr<ICoreWebView2CapturePreviewCompletedHandler>(handler), 1);
  return S_OK;
}

void WebView::CaptureScreenshot(const char* format, ComPtr<IStream> target,
                                ComPtr<ICoreWebView2CapturePreviewCompletedHandler> done, int attempt) {
  // Right after a load, a busy machine may not have drawn the page's first frame yet, and the
  // browser then refuses the capture: it is asked again a frame later, for up to half a second,
  // before the failure goes to the host.
  constexpr int kAttempts = 25;
  constexpr UINT kRetryMs = 20;
  ComPtr<WebView> self(this);
  Send("Page.captureScreenshot", {{"format", format}},
       [self, format, target, done, attempt](HRESULT hr, const Json& result) {
         if (hr == kProtocolError && attempt < kAttempts && !self->closed_ &&
             StringMember(result, "message") == "Unable to capture screenshot") {
           // A view closed meanwhile fails the request from Send, as it fails every late call.
           SetTaskTimeout(kRetryMs, [self, format, target, done, attempt] {
             self->CaptureScreenshot(format, target, done, attempt + 1);
           });
           return;
         }
         std::string image;
         if (SUCCEEDED(hr) && !Base64Decode(StringMember(result, "data"), &image))
           hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
         ULONG written = 0;
         if (SUCCEEDED(hr)) hr = target->Write(image.data(), static_cast<ULONG>(image.size()), &written);
         if (done) done->Invoke(hr);
       });
}

STDMETHODIMP WebView::PrintToPdf(LPCWSTR resultFilePath, ICoreWebView2PrintSettings* printSettings,
                                 ICoreWebView2PrintToPdfCompletedHandler* handler) {
  if (!resultFilePath || !*resultFilePath) return E_INVALIDARG;
  if (HRESULT hr = CheckOpen(); FAILED(hr)) return hr;
  Json params = {{"transferMode", "ReturnAsStream"}};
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
    auto transfer = std::make_shared<PdfTransfer>();
    transfer->path = path;
    transfer->send = [self](std::string_view method, Json params, DevToolsConnection::Completion completion) {
      self->Send(method, std::move(params), std::move(completion));
    };
    transfer->finish = [self, done](HRESULT hr, bool written) {
      self->printing_ = false;
      // A file that cannot be written is a failed print, not a failed call.
      if (done) done->Invoke(hr == kBrowserGone ? hr : S_OK, written ? TRUE : FALSE);
      self->StartNextPrint();
    };
    self->Send("Page.printToPDF", std::move(params), [transfer](HRESULT hr, const Json& result) {
      transfer->handle = JsonString(result, "stream");
      if (FAILED(hr) || transfer->handle.empty()) return transfer->Finish(hr, false);
      transfer->Open();
      PdfTransfer::ReadNext(transfer);
      PdfTransfer::ReadNext(transfer);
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
