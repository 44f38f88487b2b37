// The platform rules of the loader library's file: candidate paths and the PE machine.
#include "engine/LoaderFile.h"

#include <array>

namespace lumiq::edge {
namespace {

std::u16string WithTrailingDelimiter(const LoaderLayout& layout, std::u16string folder) {
  const bool windows = layout.delimiter == u'\\';
  const bool ends = !folder.empty() && (folder.back() == layout.delimiter || (windows && folder.back() == u'/'));
  if (!ends) folder += layout.delimiter;
  return folder;
}

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Sizes read at once: the DOS header, and the signature with the file and optional headers of a
// 32-bit image (the machine is in the first bytes; the rest must be there for a well-formed file).
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kNtHeadersSize = 248;
constexpr std::size_t kNewHeaderOffsetField = 60;

bool ReadExactly(std::istream& file, unsigned char* into, std::size_t size) {
  file.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(file.gcount()) == size;
}

}  // namespace

std::u16string CustomLoaderCandidate(const LoaderLayout& layout, std::u16string folder) {
  return WithTrailingDelimiter(layout, std::move(folder)) + std::u16string(layout.fileName);
}

std::u16string InstallPathLoaderCandidate(const LoaderLayout& layout, std::u16string installPath) {
  return WithTrailingDelimiter(layout, std::move(installPath)) + std::u16string(layout.platformFolder) +
         layout.delimiter + std::u16string(layout.fileName);
}

PeMachineResult ReadPeMachine(std::istream& file) {
  std::array<unsigned char, kDosHeaderSize> dos{};
  if (!ReadExactly(file, dos.data(), dos.size())) return {PeMachineStatus::ReadFailed, 0};
  if (Le16(dos.data()) != 0x5A4D) return {PeMachineStatus::NotPe, 0};
  const std::uint32_t offset = Le32(dos.data() + kNewHeaderOffsetField);
  if (offset == 0) return {PeMachineStatus::NotPe, 0};
  file.clear();
  if (!file.seekg(static_cast<std::streamoff>(offset))) return {PeMachineStatus::ReadFailed, 0};
  std::array<unsigned char, kNtHeadersSize> nt{};
  if (!ReadExactly(file, nt.data(), nt.size())) return {PeMachineStatus::ReadFailed, 0};
  if (Le32(nt.data()) != 0x00004550) return {PeMachineStatus::NotPe, 0};
  return {PeMachineStatus::Found, Le16(nt.data() + 4)};
}

}  // namespace lumiq::edge
