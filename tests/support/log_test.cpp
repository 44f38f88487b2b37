#include <gtest/gtest.h>

#include <regex>

#include "platform/strings.h"
#include "support/LogPath.h"
#include "support/LumiqEventLogConst.h"
#include "tests/support/log_fixture.h"

namespace lumiq::test {
namespace {

namespace fs = std::filesystem;

const char* const kTimestamp = R"( \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";

class SupportLog : public LogFixture {};

TEST_F(SupportLog, LevelDecidesWhetherALineIsWritten) {
  struct Case {
    int logLevel;
    int lineLevel;
    bool written;
  };
  const Case cases[] = {
      {1, 0, true},   {1, 1, false}, {1, 2, false}, {2, 0, true},  {2, 1, true},   {2, 2, false},
      {3, 1, true},   {3, 2, true},  {-1, 0, true}, {-1, 1, false}, {-5, 2, false}, {9, 3, false},
      {9, -1, false},
  };
  for (const Case& c : cases) {
    const fs::path folder = temp_ / ("level" + std::to_string(c.logLevel) + "_" + std::to_string(c.lineLevel));
    EnableLog(c.logLevel, folder);
    WriteLogLine(c.lineLevel, "marker text");
    const bool found = ReadAll(LogFile()).find("marker text") != std::string::npos;
    EXPECT_EQ(found, c.written) << "LogLevel " << c.logLevel << ", line level " << c.lineLevel;
  }
}

TEST_F(SupportLog, DisabledLogCreatesNothing) {
  LogEnabled = false;
  LogFolder = (temp_ / "Lumiq").string() + "/";
  WriteLogLine(0, "never");
  WriteEventLogLine(0, true, "OnX", "never");
  WriteSyncTaskError(21, "NavigateSync");
  EXPECT_FALSE(fs::exists(temp_ / "Lumiq"));
}

TEST_F(SupportLog, NewFileStartsWithMarkerAndLinesCarryTimestamp) {
  EnableLog(1, temp_ / "Lumiq");
  WriteLogLine(0, "first line");
  WriteLogLine(0, "");
  WriteLogLine(0, u"zweite Zeile \u00e4\u20ac");
  const std::string text = ReadAll(LogFile());
  const std::regex expected(std::string("Creating new log\\.\\.\\.\r\n") + kTimestamp + "first line\r\n" + kTimestamp +
                            "\r\n" + kTimestamp + "zweite Zeile \xC3\xA4\xE2\x82\xAC\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// The folder is UTF-8 text (a user name in the temporary folder may be anything): the file goes into
// the folder that text names, and rotation finds it there, whatever the system's code page.
TEST_F(SupportLog, AFolderNamedOutsideAsciiGetsItsLinesAndRotates) {
  const std::string name = "J\xC3\xB6rg \xE6\x97\xA5\xE6\x9C\xAC";
  const fs::path folder = temp_ / PathOfUtf8(name);
  LogEnabled = true;
  LogLevel = 1;
  LogFolder = Utf8OfPath(temp_) + "/" + name + "/";
  WriteLogLine(0, "first");
  EXPECT_NE(ReadAll(folder / "Lumiq2.log").find("first"), std::string::npos);
  WriteAll(folder / "Lumiq2.log", std::string(kLogRolloverSize + 1, 'x'));
  WriteLogLine(0, "after rotation");
  EXPECT_EQ(fs::file_size(folder / "Lumiq2.log.1"), kLogRolloverSize + 1);
  EXPECT_NE(ReadAll(folder / "Lumiq2.log").find("after rotation"), std::string::npos);
}

TEST_F(SupportLog, MissingFolderIsCreatedWithParents) {
  EnableLog(1, temp_ / "a" / "b" / "c");
  WriteLogLine(0, "deep");
  EXPECT_NE(ReadAll(LogFile()).find("deep\r\n"), std::string::npos);
}

TEST_F(SupportLog, TimestampHasFixedShape) {
  EXPECT_TRUE(std::regex_match(LogTimestamp(), std::regex(kTimestamp))) << LogTimestamp();
}

TEST_F(SupportLog, EventLinesShowWhetherAHostListens) {
  EnableLog(2, temp_ / "Lumiq");
  WriteEventLogLine(0, true, "OnNavigationCompleted", "IsSuccess = True");
  WriteEventLogLine(1, false, u"OnDeactivate", u"Deactivating $1A2");
  WriteEventLogLine(0, true, "OnWebMessageReceived", u"Source \u00fcber");
  const std::string text = ReadAll(LogFile());
  EXPECT_NE(text.find(" Event OnNavigationCompleted IsSuccess = True\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Event OnDeactivate [not wired] Deactivating $1A2\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Event OnWebMessageReceived Source \xC3\xBC" "ber\r\n"), std::string::npos) << text;
}

TEST(SupportLogText, SyncTaskErrorLines) {
  struct Case {
    int kind;
    int number;
    const char* line;
  };
  const Case cases[] = {
      {21, 0, "Error trying to run Synchronous task NavigateSync - already running."},
      {23, 0, "Error trying to run Synchronous task NavigateSync - not connected."},
      {24, 0, "Error trying to run Synchronous task NavigateSync - no data passed."},
      {25, 37, "Error trying to run Synchronous task NavigateSync from event 37"},
      {22, 0, "Error trying to run Synchronous task NavigateSync - error22"},
      {-3, 0, "Error trying to run Synchronous task NavigateSync - error-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(SyncTaskErrorText(c.kind, "NavigateSync", c.number), c.line);
}

TEST_F(SupportLog, SyncTaskErrorIsALevelZeroLine) {
  EnableLog(1, temp_ / "Lumiq");
  WriteSyncTaskError(kSyncInEvent, u"ExecuteScriptSync", 12);
  EXPECT_NE(ReadAll(LogFile()).find(" Error trying to run Synchronous task ExecuteScriptSync from event 12\r\n"),
            std::string::npos);
}

TEST_F(SupportLog, FileOfExactlyOneMebibyteIsNotRotated) {
  EnableLog(1, temp_ / "Lumiq");
  fs::create_directories(LogFolder);
  WriteAll(LogFile(), std::string(kLogRolloverSize, 'x'));
  WriteLogLine(0, "appended");
  EXPECT_FALSE(fs::exists(LogFile().string() + ".1"));
  const std::string text = ReadAll(LogFile());
  EXPECT_EQ(text.size(), kLogRolloverSize + LogTimestamp().size() + std::string("appended\r\n").size());
  EXPECT_TRUE(text.ends_with(" appended\r\n"));
}

TEST_F(SupportLog, OneByteMoreRotatesBeforeTheLine) {
  EnableLog(1, temp_ / "Lumiq");
  fs::create_directories(LogFolder);
  const std::string old(kLogRolloverSize + 1, 'x');
  WriteAll(LogFile(), old);
  WriteLogLine(0, "after rotation");
  EXPECT_EQ(ReadAll(LogFile().string() + ".1"), old);
  const std::regex expected(std::string("Rollover new log\\.\\.\\.\r\n") + kTimestamp + "after rotation\r\n");
  const std::string text = ReadAll(LogFile());
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(SupportLog, RotationWithNineOldFilesDropsTheOldestAndShiftsTheRest) {
  EnableLog(1, temp_ / "Lumiq");
  fs::create_directories(LogFolder);
  const std::string base = LogFile().string();
  for (int n = 1; n <= 9; ++n) WriteAll(base + "." + std::to_string(n), "rotated " + std::to_string(n));
  const std::string current(kLogRolloverSize + 10, 'c');
  WriteAll(base, current);
  WriteLogLine(0, "fresh");
  EXPECT_EQ(ReadAll(base + ".1"), current);
  for (int n = 2; n <= 9; ++n) EXPECT_EQ(ReadAll(base + "." + std::to_string(n)), "rotated " + std::to_string(n - 1));
  EXPECT_FALSE(fs::exists(base + ".10"));
  EXPECT_TRUE(ReadAll(base).starts_with("Rollover new log...\r\n"));
}

TEST_F(SupportLog, RotationFillsGapsWithoutLosingFiles) {
  EnableLog(1, temp_ / "Lumiq");
  fs::create_directories(LogFolder);
  const std::string base = LogFile().string();
  WriteAll(base + ".2", "two");
  WriteAll(base, std::string(kLogRolloverSize + 1, 'c'));
  WriteLogLine(0, "x");
  EXPECT_EQ(ReadAll(base + ".3"), "two");
  EXPECT_TRUE(fs::exists(base + ".1"));
  EXPECT_FALSE(fs::exists(base + ".2"));
}

TEST_F(SupportLog, UnwritableTargetsDropTheLineQuietly) {
  // A folder below a regular file can never be created.
  const fs::path blocker = temp_ / "blocker";
  WriteAll(blocker, "not a folder");
  EnableLog(1, blocker / "Lumiq");
  WriteLogLine(0, "dropped");
  EXPECT_EQ(ReadAll(blocker), "not a folder");

  // The log file's name taken by a folder: nothing can be opened for appending.
  EnableLog(1, temp_ / "Lumiq");
  fs::create_directories(LogFile());
  WriteLogLine(0, "dropped");
  WriteEventLogLine(0, false, "OnX", "dropped");
  EXPECT_TRUE(fs::is_directory(LogFile()));
  EXPECT_TRUE(fs::is_empty(LogFile()));
}

// Another name for someone else's file planted where the log file goes is never written through.
TEST_F(SupportLog, ALogFileNameThatLeadsElsewhereIsNotWrittenThrough) {
  const fs::path victim = root_ / "victim.txt";
  struct Case {
    const char* what;
    void (*plant)(const fs::path& target, const fs::path& name);
  } cases[] = {
      {"a symbolic link", [](const fs::path& target, const fs::path& name) { fs::create_symlink(target, name); }},
      {"a dangling symbolic link",
       [](const fs::path& target, const fs::path& name) { fs::create_symlink(target.string() + ".new", name); }},
      {"a hard link", [](const fs::path& target, const fs::path& name) { fs::create_hard_link(target, name); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(victim, "theirs");
    fs::remove_all(temp_ / "Lumiq");
    fs::create_directories(temp_ / "Lumiq");
    EnableLog(1, temp_ / "Lumiq");
    c.plant(victim, LogFile());
    WriteLogLine(0, "mine");
    EXPECT_EQ(ReadAll(victim), "theirs");
    EXPECT_FALSE(fs::exists(victim.string() + ".new"));
  }
}

TEST_F(SupportLog, PasswordsOfAddressesAreRemovedAndLongMessagesShortened) {
  EnableLog(1, temp_ / "Lumiq");
  WriteLogLine(0, "Navigate https://user:s3cret@example.test:8080/path?q=1");
  WriteLogLine(0, u"NavigateSync ftp://anne:p@ss@host/ and http://bob@host/ and http://carl:@host/");
  WriteLogLine(0, std::string(5000, 'a'));
  WriteLogLine(0, u"data " + std::u16string(1 << 20, u'\u00e9'));
  const std::string text = ReadAll(LogFile());
  EXPECT_NE(text.find(" Navigate https://user:-REMOVED-@example.test:8080/path?q=1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" NavigateSync ftp://anne:-REMOVED-@host/ and http://bob@host/ and http://carl:@host/\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("ss@host"), std::string::npos);
  EXPECT_NE(text.find(" " + std::string(4096, 'a') + "... (shortened; 5000 characters in all)\r\n"), std::string::npos);
  std::string accents;
  for (int i = 0; i < 4091; ++i) accents += "\xC3\xA9";
  EXPECT_NE(text.find(" data " + accents + "... (shortened; 1048581 characters in all)\r\n"), std::string::npos);
  EXPECT_LT(text.size(), 20000u);
}

// An address cut by the limit still loses its password.
TEST(SupportLogText, APasswordAtTheCutIsRemovedToo) {
  const std::string line = std::string(4090, 'x') + " http://user:" + std::string(100, 'p') + "@host/";
  const std::string safe = LogSafeText(line);
  EXPECT_EQ(safe.find("pp"), std::string::npos);
  EXPECT_EQ(LogSafeText(Utf8ToUtf16(line)), safe);
}

TEST_F(SupportLog, EmptyFolderWritesNothing) {
  LogEnabled = true;
  LogFolder.clear();
  WriteLogLine(0, "nowhere");
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST(SupportLogText, HResultTexts) {
  struct Case {
    std::uint32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0x00000000, "0x00000000 (S_OK)"},          {0x00000001, "0x00000001 (S_FALSE)"},
      {0x80004001, "0x80004001 (E_NOTIMPL)"},     {0x80004002, "0x80004002 (E_NOINTERFACE)"},
      {0x80004003, "0x80004003 (E_POINTER)"},     {0x80004004, "0x80004004 (E_ABORT)"},
      {0x80004005, "0x80004005 (E_FAIL)"},        {0x8000FFFF, "0x8000FFFF (E_UNEXPECTED)"},
      {0x80070005, "0x80070005 (E_ACCESSDENIED)"}, {0x80070006, "0x80070006 (E_HANDLE)"},
      {0x8007000E, "0x8007000E (E_OUTOFMEMORY)"}, {0x80070057, "0x80070057 (E_INVALIDARG)"},
      {0x80070002, "0x80070002"},                 {0x00000005, "0x5"},
      {0x8002000A, "0x8002000A"},                 {0xFFFFFFFF, "0xFFFFFFFF"},
      {0x0000ABCD, "0xABCD"},
  };
  for (const Case& c : cases) EXPECT_EQ(HResultText(static_cast<HRESULT>(c.value)), c.text);
}

TEST(SupportLogText, HandleTexts) {
  struct Case {
    std::uintptr_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "$0000"}, {1, "$1"}, {0xA0B2C, "$A0B2C"}, {0xffff, "$FFFF"}, {0x7FFF12345678, "$7FFF12345678"},
  };
  for (const Case& c : cases) EXPECT_EQ(HandleText(c.value), c.text);
  EXPECT_EQ(HandleText(static_cast<const void*>(nullptr)), "$0000");
}

}  // namespace
}  // namespace lumiq::test
