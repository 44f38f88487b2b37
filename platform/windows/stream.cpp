// Memory streams on Windows are the system's streams on a global memory handle.
#include "platform/stream.h"

namespace lumiq {

// Creates a growable in-memory stream and copies out the contents of a stream. TRUE ties the
// memory block to the stream, so the last Release frees it.
ComPtr<IStream> CreateMemoryStream() {
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return {};
  return stream;
}

std::vector<BYTE> MemoryStreamBytes(IStream* stream) {
  if (!stream) return {};
  HGLOBAL global = nullptr;
  STATSTG stat{};
  if (SUCCEEDED(GetHGlobalFromStream(stream, &global)) && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
    // The memory block can be larger than what was written, so the length comes from Stat.
    const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
    const auto* data = static_cast<const BYTE*>(GlobalLock(global));
    if (!data) return {};
    std::vector<BYTE> out(data, data + size);
    GlobalUnlock(global);
    return out;
  }
  // Streams without a global handle are read in chunks until nothing more comes.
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
