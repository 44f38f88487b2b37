/*
 * Exercises two IStream implementations through the COM interface: one that keeps its bytes in
 * memory and one on top of a file. The memory tests compare what Read, Seek, CopyTo and Clone
 * report with the raw contents that MemoryStreamBytes returns. The file test writes real files
 * into a temporary folder named after the process and reads them back through the same stream.
 * Position is the state that matters here: Read, Write and CopyTo start where the previous call
 * left off, so the order of calls inside a test is part of what it checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/stream.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"

namespace {

// Seek takes a signed 64-bit union by value, so a plain integer has to be wrapped before it can
// stand in an argument list.
LARGE_INTEGER Offset(LONGLONG n) {
  LARGE_INTEGER li;
  li.QuadPart = n;
  return li;
}
ULARGE_INTEGER Size(ULONGLONG n) {
  ULARGE_INTEGER li;
  li.QuadPart = n;
  return li;
}
std::string Text(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST(MemoryStream, WriteSeekReadAndSize) {
  ComPtr<IStream> s = lumiq::CreateMemoryStream();
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);

  ULARGE_INTEGER pos{};
  // Five bytes back from the end of 11 puts the position at 6, the 'w' of "world".
  ASSERT_EQ(s->Seek(Offset(-5), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  char buf[16] = {};
  // A short read from memory still answers S_OK; n alone tells that 5 of the 16 requested bytes
  // arrived.
  ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);  // at the end: nothing more
  EXPECT_EQ(n, 0u);

  // Past the end: the gap fills with zeros.
  ASSERT_EQ(s->Seek(Offset(2), STREAM_SEEK_CUR, &pos), S_OK);
  // 11 + 2 = 13, so the one-byte write below leaves 14 bytes, with zeros at 11 and 12.
  EXPECT_EQ(pos.QuadPart, 13u);
  ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
  EXPECT_EQ(lumiq::MemoryStreamBytes(s.Get()), (std::vector<BYTE>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0, 0, '!'}));

  // Three refused seeks: a target before the start, an origin that does not exist, and an
  // end-relative target where 14 plus the largest signed 64-bit value would overflow.
  EXPECT_EQ(s->Seek(Offset(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Offset(0), 7, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Offset(0x7FFFFFFFFFFFFFFF), STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);

  ASSERT_EQ(s->SetSize(Size(5)), S_OK);
  STATSTG stat{};
  ASSERT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize.QuadPart, 5u);
  // STATFLAG_NONAME leaves the name null, so the caller has no string to free.
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(Text(lumiq::MemoryStreamBytes(s.Get())), "hello");
  EXPECT_EQ(s->SetSize(Size(ULONGLONG{1} << 40)), STG_E_MEDIUMFULL);
}

TEST(MemoryStream, CreatedOverDataAndCopiedOrCloned) {
  const BYTE data[] = {'a', 'b', 'c', 'd'};
  IStream* raw = SHCreateMemStream(data, 4);
  ASSERT_NE(raw, nullptr);
  // The raw pointer already carries a reference owned by the caller; AdoptRef hands that reference
  // to the smart pointer.
  ComPtr<IStream> s = AdoptRef(raw);
  ComPtr<ISequentialStream> sequential;
  EXPECT_EQ(s.As(&sequential), S_OK);

  ComPtr<IStream> target = lumiq::CreateMemoryStream();
  s->Seek(Offset(1), STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER read{}, written{};
  // From position 1 of 4 bytes only three remain, so the limit of 100 is an upper bound and both
  // counts come back as 3.
  ASSERT_EQ(s->CopyTo(target.Get(), Size(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(written.QuadPart, 3u);
  EXPECT_EQ(Text(lumiq::MemoryStreamBytes(target.Get())), "bcd");

  // A clone shares the bytes and has its own position.
  ComPtr<IStream> clone;
  ASSERT_EQ(s->Clone(clone.put()), S_OK);
  clone->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  // The clone was rewound separately, so this overwrites 'a' at offset 0, and the change shows
  // through s as well.
  clone->Write("X", 1, nullptr);
  EXPECT_EQ(Text(lumiq::MemoryStreamBytes(s.Get())), "Xbcd");
  // Copying a stream into its own clone reads everything before writing.
  s->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
  // The source reads "Xbcd" from 0 while the clone writes from 1, which gives "X" + "Xbcd".
  // Copying byte by byte would read back its own output and spread the first X over the rest.
  ASSERT_EQ(s->CopyTo(clone.Get(), Size(4), &read, &written), S_OK);
  EXPECT_EQ(Text(lumiq::MemoryStreamBytes(s.Get())), "XXbcd");

  ComPtr<IStream> empty = AdoptRef(SHCreateMemStream(nullptr, 0));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(lumiq::MemoryStreamBytes(empty.Get()).empty());
  EXPECT_TRUE(lumiq::MemoryStreamBytes(nullptr).empty());
  ULONG n = 0;
  // The null buffer is refused even though an empty stream would have nothing to put into it.
  EXPECT_EQ(empty->Read(nullptr, 4, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(empty->CopyTo(nullptr, Size(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST(FileStream, CreatesEmptiesAndReadsBackAFileAndNamesWhatIsMissing) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("lumiq-filestream-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::u16string file = lumiq::Utf8ToUtf16((folder / "out.bin").string());

  // The second text is shorter on purpose, 6 bytes after 22: without truncation the old tail would
  // still be read and the size would stay at 22.
  for (const char* text : {"first contents, longer", "second"}) {  // STGM_CREATE empties an existing file
    ComPtr<IStream> s;
    ASSERT_EQ(SHCreateStreamOnFileEx(file.c_str(), STGM_CREATE | STGM_READWRITE, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr,
                                     s.put()),
              S_OK);
    const ULONG size = static_cast<ULONG>(std::string(text).size());
    ASSERT_EQ(s->Write(text, size, nullptr), S_OK);
    ASSERT_EQ(s->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    char buffer[64] = {};
    ULONG read = 0;
    EXPECT_EQ(s->Read(buffer, sizeof buffer, &read), S_FALSE);  // fewer bytes than asked: the end
    EXPECT_EQ(std::string(buffer, read), text);
    STATSTG stat{};
    ASSERT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, size);
  }

  ComPtr<IStream> s;
  const std::u16string missing = lumiq::Utf8ToUtf16((folder / "none.bin").string());
  // A missing file in an existing folder and a missing folder give different errors. The second
  // call asks for creation and still fails, because creating a file does not create its parent
  // folder.
  EXPECT_EQ(SHCreateStreamOnFileEx(missing.c_str(), STGM_READ, 0, FALSE, nullptr, s.put()),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  const std::u16string noFolder = lumiq::Utf8ToUtf16((folder / "no" / "out.bin").string());
  EXPECT_EQ(SHCreateStreamOnFileEx(noFolder.c_str(), STGM_CREATE | STGM_READWRITE, 0, TRUE, nullptr, s.put()),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  // Both failures must leave the output pointer empty.
  EXPECT_FALSE(s);
  fs::remove_all(folder);
}
