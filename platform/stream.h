// IStream with the system's declarations, and the in-memory stream that owns its bytes: page
// content handed to and from the engine, captures and PDF bytes before they are saved to a file.
#pragma once

#include <vector>

#include "platform/oleauto.h"
#include "platform/registry.h"  // FILETIME
#include "platform/unknown.h"

#ifndef _WIN32
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr HRESULT STG_E_ACCESSDENIED = HR(0x80030005);
constexpr HRESULT STG_E_INVALIDPOINTER = HR(0x80030009);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = HR(0x80030008);

struct STATSTG {
  LPOLESTR pwcsName;  // CoTaskMemAlloc'ed, or nullptr
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : IUnknown {
  LUMIQ_IID("0C733A30-2A1C-11CE-ADE5-00AA0044773A");
  STDMETHOD(Read)(void* buffer, ULONG size, ULONG* read) = 0;
  STDMETHOD(Write)(const void* data, ULONG size, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
  LUMIQ_IID("0000000C-0000-0000-C000-000000000046");
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  STDMETHOD(SetSize)(ULARGE_INTEGER size) = 0;
  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
  STDMETHOD(Commit)(DWORD flags) = 0;
  STDMETHOD(Revert)() = 0;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) = 0;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) = 0;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) = 0;
  STDMETHOD(Clone)(IStream** out) = 0;
};
inline constexpr IID IID_ISequentialStream = ISequentialStream::kIid;
inline constexpr IID IID_IStream = IStream::kIid;

// A memory stream holding a copy of data, positioned at its start; nullptr when out of memory.
// The caller owns the one reference.
IStream* SHCreateMemStream(const BYTE* data, UINT size);
// A stream on a file. With STGM_CREATE the file is created or emptied; otherwise it must exist.
// STGM_READ, STGM_WRITE or STGM_READWRITE say how it is opened; the attributes and the template
// are ignored. HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND / ERROR_FILE_NOT_FOUND) or E_ACCESSDENIED
// when the file cannot be opened.
HRESULT SHCreateStreamOnFileEx(LPCWSTR file, DWORD mode, DWORD attributes, BOOL create, IStream* streamTemplate,
                               IStream** out);
#endif  // _WIN32

namespace lumiq {

// An empty memory stream that grows as it is written, like a stream on a global memory handle.
// Clones share the bytes and keep their own position.
ComPtr<IStream> CreateMemoryStream();
// All bytes of a memory stream from this module, whatever its position; for any other stream,
// the bytes from its current position to its end (the position moves to the end).
std::vector<BYTE> MemoryStreamBytes(IStream* stream);

}  // namespace lumiq
