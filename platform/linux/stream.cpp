/*
 * Implements IStream over a growable byte vector in memory and offers ways to create such a stream
 * and to collect a stream's bytes. The vector is held through a shared pointer: clones see each
 * other's writes and size changes, while each keeps its own position. Reads and writes start at
 * that position and advance it, and a position beyond the end is legal. Nothing here takes a lock,
 * so streams sharing one vector need outside coordination when used from several threads.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace lumiq {

namespace {

// A stream larger than this is refused rather than attempted; captures and pages stay far below.
constexpr ULONGLONG kMaxSize = ULONGLONG{1} << 32;

class MemoryStream final : public ComObject<MemoryStream, IStream> {
 public:
  explicit MemoryStream(std::shared_ptr<std::vector<BYTE>> bytes, ULONGLONG position = 0)
      : bytes_(std::move(bytes)), position_(position) {}

  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != IID_ISequentialStream) return false;
    *ppv = static_cast<ISequentialStream*>(this);
    return true;
  }

  // Reaching the end is reported by the count, not the result: with 10 bytes and position 8, a
  // request for 4 returns S_OK and 2 bytes, and the next one S_OK and 0.
  STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    const auto& b = *bytes_;
    // position_ may lie past the end after Seek or after a clone shrinks the data, so the
    // comparison must come before the unsigned subtraction.
    const ULONGLONG available = position_ < b.size() ? b.size() - position_ : 0;
    const auto n = static_cast<ULONG>(std::min<ULONGLONG>(size, available));
    if (n) std::memcpy(buffer, b.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return S_OK;
  }

  STDMETHODIMP Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    // Returning here keeps an empty write beyond the end from growing the stream.
    if (size == 0) return S_OK;
    const ULONGLONG end = position_ + size;
    if (end > kMaxSize) return STG_E_MEDIUMFULL;
    auto& b = *bytes_;
    try {
      // Growth zero-fills any gap: with size 4 and position 6, writing 2 bytes makes the size 8
      // and leaves bytes 4 and 5 zero. A failed resize changes neither data nor position.
      if (end > b.size()) b.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    std::memcpy(b.data() + position_, data, size);
    position_ = end;
    if (written) *written = size;
    return S_OK;
  }

  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    long long base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<long long>(position_); break;
      case STREAM_SEEK_END: base = static_cast<long long>(bytes_->size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    long long target = 0;
    // An overflowing or negative target is refused before position_ is touched.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    // Seeking past the end is allowed; a later write fills the gap with zeros.
    position_ = static_cast<ULONGLONG>(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }

  // Leaves position_ where it is, even when the data now ends before it. Clones see the new size
  // at once.
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    try {
      bytes_->resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (read) read->QuadPart = 0;
    if (written) written->QuadPart = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    const auto& b = *bytes_;
    const ULONGLONG available = position_ < b.size() ? b.size() - position_ : 0;
    ULONGLONG left = std::min(size.QuadPart, available);
    // Copied out first: the target may be a clone sharing these bytes.
    std::vector<BYTE> chunk(b.begin() + static_cast<std::ptrdiff_t>(position_),
                            b.begin() + static_cast<std::ptrdiff_t>(position_ + left));
    // The source moves on before the target is written, so it stays advanced even if that write
    // fails; read and written can then differ.
    position_ += left;
    if (read) read->QuadPart = left;
    ULONG done = 0;
    const HRESULT hr = target->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &done);
    if (written) written->QuadPart = done;
    return hr;
  }

  // Writes take effect immediately, so there is nothing to commit, and Revert undoes nothing.
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    // Zeroing also leaves the name pointer null, so the caller has no string to free.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_->size();
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  STDMETHODIMP Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = MemoryStream::Make(bytes_, position_).Detach();
    return S_OK;
  }

  const std::vector<BYTE>& Bytes() const { return *bytes_; }

 private:
  std::shared_ptr<std::vector<BYTE>> bytes_;
  ULONGLONG position_;
};

// Recognises this module's memory streams without a private interface.
MemoryStream* AsMemoryStream(IStream* stream) { return dynamic_cast<MemoryStream*>(stream); }

}  // namespace

ComPtr<IStream> CreateMemoryStream() { return MemoryStream::Make(std::make_shared<std::vector<BYTE>>()); }

// One of this module's streams yields its whole content whatever its position, which does not
// move. Any other stream is read from its current position, and a failed read ends the loop with
// the bytes gathered so far.
std::vector<BYTE> MemoryStreamBytes(IStream* stream) {
  if (!stream) return {};
  if (MemoryStream* memory = AsMemoryStream(stream)) return memory->Bytes();
  std::vector<BYTE> out;
  BYTE buffer[16384];
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
    out.insert(out.end(), buffer, buffer + read);
  }
  return out;
}

}  // namespace lumiq

// Copies the input, so the caller may free data afterwards; null data or size 0 gives an empty
// stream. The caller owns the returned reference, and lack of memory becomes null instead of an
// exception.
IStream* SHCreateMemStream(const BYTE* data, UINT size) {
  try {
    auto bytes = std::make_shared<std::vector<BYTE>>();
    if (data && size) bytes->assign(data, data + size);
    return lumiq::MemoryStream::Make(std::move(bytes)).Detach();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
