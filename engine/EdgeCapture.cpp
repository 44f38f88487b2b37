// Capturing the page as an image into a file or into a stream of the host.
#include "engine/EdgeInternal.h"
#include "engine/LumiqWebView2.h"
#include "platform/stream.h"

namespace lumiq {
namespace {

// The file created (or emptied) for reading and writing, as a stream.
HRESULT CreateFileStream(const std::u16string& path, ComPtr<IStream>& stream) {
  // Existing content is gone as soon as the stream opens, before any image has been captured.
  return SHCreateStreamOnFileEx(AsWide(path.c_str()), STGM_CREATE | STGM_READWRITE, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr,
                                stream.put());
}

// Any value other than JPEG gives PNG.
COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT EngineFormat(TCapturePreviewFormat format) {
  return format == TCapturePreviewFormat::JPEG ? COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG
                                               : COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG;
}

}  // namespace

void TCustomLumiqEdgeBrowser::CapturePreview(const std::u16string& AFilename, TCapturePreviewFormat PreviewFormat) {
  // Tested before the file is opened, so that a call without a web view does not empty an existing
  // file.
  if (!FWebView) return;
  ComPtr<IStream> stream;
  if (!RecordResult(CreateFileStream(AFilename, stream))) return;
  CapturePreviewInto(stream.Get(), PreviewFormat);
}

void TCustomLumiqEdgeBrowser::CapturePreview(IStream* Stream, TCapturePreviewFormat PreviewFormat) {
  if (!FWebView || !Stream) return;
  // Rewinds the host's stream, so that the image is written from its beginning wherever the host
  // left the position.
  LARGE_INTEGER start{};
  Stream->Seek(start, STREAM_SEEK_SET, nullptr);
  CapturePreviewInto(Stream, PreviewFormat);
}

// Callers must have checked FWebView. RecordResult here sees only whether the capture could be
// started; its outcome arrives later through OnCapturePreviewCompleted.
void TCustomLumiqEdgeBrowser::CapturePreviewInto(IStream* stream, TCapturePreviewFormat format) {
  RecordResult(FWebView->CapturePreview(
      EngineFormat(format), stream,
      edge::GuardedCallback<ICoreWebView2CapturePreviewCompletedHandler>(FAlive, [this](HRESULT errorCode) {
        if (OnCapturePreviewCompleted) OnCapturePreviewCompleted(this, errorCode);
      }).Get()));
}

}  // namespace lumiq
