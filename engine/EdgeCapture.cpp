// Capturing the page as an image into a file or into a stream of the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/EdgeInternal.h"
#include "engine/LumiqWebView2.h"
#include "platform/stream.h"

namespace lumiq {
namespace {

// A stream on a file of its own, opened for reading and writing; the file closes with the stream.
class FileStream : public ComObject<FileStream, IStream> {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { close(fd_); }

  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != IID_ISequentialStream) return false;
    *ppv = static_cast<ISequentialStream*>(this);
    return true;
  }

  STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer) return STG_E_INVALIDPOINTER;
    const ssize_t n = ::read(fd_, buffer, size);
    if (read) *read = n > 0 ? static_cast<ULONG>(n) : 0;
    return n < 0 ? E_FAIL : (static_cast<ULONG>(n) < size ? S_FALSE : S_OK);
  }
  STDMETHODIMP Write(const void* data, ULONG size, ULONG* written) override {
    if (!data) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, static_cast<const BYTE*>(data) + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<ULONG>(n);
    }
    if (written) *written = done;
    return done == size ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    const int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    const off_t at = lseek(fd_, static_cast<off_t>(move.QuadPart), whence);
    if (at < 0) return STG_E_SEEKERROR;
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(at);
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    return ftruncate(fd_, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return fsync(fd_) == 0 ? S_OK : E_FAIL; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return E_FAIL;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  int fd_;
};

// The file created (or emptied) for reading and writing, as a stream.
HRESULT CreateFileStream(const std::u16string& path, ComPtr<IStream>& stream) {
  const int fd = open(edge::U8(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return errno == ENOENT ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
           : errno == EACCES ? E_ACCESSDENIED
                              : E_FAIL;
  }
  stream = FileStream::Make(fd);
  return S_OK;
}

COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT EngineFormat(TCapturePreviewFormat format) {
  return format == TCapturePreviewFormat::JPEG ? COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG
                                               : COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG;
}

}  // namespace

void TCustomLumiqEdgeBrowser::CapturePreview(const std::u16string& AFilename, TCapturePreviewFormat PreviewFormat) {
  if (!FWebView) return;
  ComPtr<IStream> stream;
  if (!RecordResult(CreateFileStream(AFilename, stream))) return;
  CapturePreviewInto(stream.Get(), PreviewFormat);
}

void TCustomLumiqEdgeBrowser::CapturePreview(IStream* Stream, TCapturePreviewFormat PreviewFormat) {
  if (!FWebView || !Stream) return;
  LARGE_INTEGER start{};
  Stream->Seek(start, STREAM_SEEK_SET, nullptr);
  CapturePreviewInto(Stream, PreviewFormat);
}

void TCustomLumiqEdgeBrowser::CapturePreviewInto(IStream* stream, TCapturePreviewFormat format) {
  RecordResult(FWebView->CapturePreview(
      EngineFormat(format), stream,
      edge::GuardedCallback<ICoreWebView2CapturePreviewCompletedHandler>(FAlive, [this](HRESULT errorCode) {
        if (OnCapturePreviewCompleted) OnCapturePreviewCompleted(this, errorCode);
      }).Get()));
}

}  // namespace lumiq
