/*
 * Checks the helpers that start programs and inspect files: joining a command line, quoting a
 * path, running a program for its exit code, and reading the machine field of a DLL. The quoting
 * test sends its result through the platform's SplitCommandLine, so both sides have to agree on
 * the escaping rules. The last test writes small files of its own, byte by byte.
 */
#include "enrolla/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace enrolla {
namespace {

TEST(EnrollaShell, CommandLineQuotesTheCommandAndArgumentsWithSpaces) {
  struct Case {
    std::vector<std::u16string> args;
    std::u16string line;
  } cases[] = {
      {{u"/i", u"/s", u"\"/opt/My Lumiq/Lumiq-2.0-x64.so\""},
       u"\"/sys/regsvr32\" /i /s \"/opt/My Lumiq/Lumiq-2.0-x64.so\""},
      {{u"a b"}, u"\"/sys/regsvr32\" \"a b\""},
      {{u"'a b'"}, u"\"/sys/regsvr32\" 'a b'"},
      {{u"plain"}, u"\"/sys/regsvr32\" plain"},
      {{}, u"\"/sys/regsvr32\""},
  };
  // The command is quoted even without a space. An argument gets quotes only if it has a space and
  // is not already in double or single quotes.
  for (const Case& c : cases) EXPECT_EQ(BuildCommandLine(u"/sys/regsvr32", c.args), c.line);
}

TEST(EnrollaShell, QuotedPathSplitsBackIntoThePath) {
  // The paths ending in a backslash matter most: left as it is, that backslash would escape the
  // closing quote.
  for (std::u16string path : {u"/opt/lumiq/Lumiq-2.0-x64.so", u"/opt/my lumiq/x.so", u"/opt/a\"b/x.so", u"/opt/odd\\",
                              u"/opt/odd dir\\", u"/opt/--u x\\\"y"}) {
    std::u16string quoted = QuotedPath(path);
    EXPECT_EQ(quoted.front(), u'"');
    // "tool" takes the first place, so the path must come back whole as args[1].
    auto args = lumiq::SplitCommandLine(u"tool " + quoted);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], path);
  }
}

TEST(EnrollaShell, RunAndWaitGivesTheExitCodeOrNothingWhenTheProgramCannotStart) {
  // The inner quotes keep "exit 7" together as the one argument that sh expects after -c.
  EXPECT_EQ(RunAndWait(u"/bin/sh", {u"-c", u"\"exit 7\""}), 7u);
  EXPECT_EQ(RunAndWait(u"/bin/true", {}), 0u);
  EXPECT_EQ(RunAndWait(u"/nonexistent/regsvr32", {u"/i"}), std::nullopt);
}

TEST(EnrollaShell, PeMachineTellsTheBuildOfADllAndNothingForOtherFiles) {
  // A DOS header whose offset at 60 points to "PE\0\0" and the machine field.
  auto pe = [](WORD machine, unsigned offset) {
    // Six bytes after the offset hold the signature (4) and the machine (2), so the file ends
    // right after the field; offset 128 gives 134 bytes.
    std::string bytes(offset + 6, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Only the lowest byte of the offset is written and the rest stay zero, so offsets must be
    // below 256.
    bytes[60] = static_cast<char>(offset);
    // The explicit length keeps the two zero bytes, which would otherwise end the string.
    bytes.replace(offset, 4, std::string("PE\0\0", 4));
    // Low byte first: 0x8664 is stored as 64 86.
    bytes[offset + 4] = static_cast<char>(machine & 0xFF);
    bytes[offset + 5] = static_cast<char>(machine >> 8);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    WORD machine;
  } cases[] = {
      {"x86", pe(kPeMachineX86, 128), kPeMachineX86},
      {"x64", pe(0x8664, 64), 0x8664},
      {"a shared object",
       "\x7f"
       "ELF" +
           std::string(60, '\0'),
       0},
      {"cut before its PE header", pe(0x8664, 200).substr(0, 120), 0},
      {"empty", "", 0},
  };
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "enrolla-pe-machine.dll";
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // PeMachine reads them. Opening it also empties the file of the row before.
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(PeMachine(file.u16string()), c.machine) << c.what;
  }
  std::filesystem::remove(file);
  EXPECT_EQ(PeMachine(u"/nonexistent/Lumiq-2.0-x86.dll"), 0);
}

}  // namespace
}  // namespace enrolla
