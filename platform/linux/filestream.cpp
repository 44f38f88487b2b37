// A stream on a file of its own: the file stays open as long as the stream does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stream.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace {

using lumiq::ComObject;

// Owns the descriptor and closes it with the last reference. Read, Write and Seek share the file
// position that the system keeps for it, so the stream stores none.
class FileStream : public ComObject<FileStream, IStream> {
 public:
  FileStream(int fd, DWORD mode) : fd_(fd), mode_(mode) {}
  ~FileStream() override { close(fd_); }

  // ComObject is given only IStream, so its base interface has to be answered here.
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != IID_ISequentialStream) return false;
    *ppv = static_cast<ISequentialStream*>(this);
    return true;
  }

  STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer) return STG_E_INVALIDPOINTER;
    ssize_t n;
    // A signal can interrupt the call before any data arrives; that is no error, and the read is
    // repeated.
    do n = ::read(fd_, buffer, size);
    while (n < 0 && errno == EINTR);
    if (read) *read = n > 0 ? static_cast<ULONG>(n) : 0;
    // A short read is a success with S_FALSE: asking for 100 bytes with 40 left gives 40 and
    // S_FALSE, and the next call gives 0 and S_FALSE.
    return n < 0 ? E_FAIL : (static_cast<ULONG>(n) < size ? S_FALSE : S_OK);
  }
  STDMETHODIMP Write(const void* data, ULONG size, ULONG* written) override {
    if (!data) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    // The system may accept only part of the data, so the rest is offered again until all is
    // written or a call makes no progress. written then tells how much arrived, on failure too.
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
    // Must come before the mapping below, which would take any unknown origin for the end of the
    // file.
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    const int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR : SEEK_END;
    const off_t at = lseek(fd_, static_cast<off_t>(move.QuadPart), whence);
    if (at < 0) return STG_E_SEEKERROR;
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(at);
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    // Growing the file fills it with zeros. The position does not move, even if it now lies past
    // the end.
    return ftruncate(fd_, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return fsync(fd_) == 0 ? S_OK : E_FAIL; }
  // Writes go directly to the file, so there are no pending changes to discard.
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
    stat->grfMode = mode_;
    return S_OK;
  }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  int fd_;
  DWORD mode_;
};

}  // namespace

HRESULT SHCreateStreamOnFileEx(LPCWSTR file, DWORD mode, DWORD, BOOL create, IStream*, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!file) return E_INVALIDARG;
  // The lowest two bits hold the access mode. Only they are kept in the stream, so Stat reports no
  // creation or sharing flags.
  const DWORD access = mode & 0x3;
  int flags = access == STGM_READWRITE ? O_RDWR : access == STGM_WRITE ? O_WRONLY : O_RDONLY;
  flags |= O_CLOEXEC;
  // STGM_CREATE empties an existing file, while the create argument alone keeps its content and
  // only adds a missing file.
  if (mode & STGM_CREATE)
    flags |= O_CREAT | O_TRUNC;
  else if (create)
    flags |= O_CREAT;
  const int fd = open(lumiq::Utf16ToUtf8(file).c_str(), flags, 0644);
  if (fd < 0) {
    // When the file may be created, its own absence is no error, so ENOENT must come from a
    // missing directory and is reported as a bad path.
    return errno == ENOENT ? HRESULT_FROM_WIN32((mode & STGM_CREATE) || create ? ERROR_PATH_NOT_FOUND
                                                                               : ERROR_FILE_NOT_FOUND)
           : errno == EACCES ? E_ACCESSDENIED
                              : E_FAIL;
  }
  *out = FileStream::Make(fd, access).Detach();
  return S_OK;
}
