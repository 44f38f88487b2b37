// typelibgen refuses what it does not understand, naming the line, and writes both sources for a
// library it accepts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the generator as a separate process on a small IDL text and judges it by its exit status,
// the messages it prints and the files it leaves. Each test hands a file name and a text to
// Generate, which writes the text into the fixture's directory, runs the command on it and returns
// status and output together. Library wraps a few member declarations in a complete library, so a
// case spells out little more than what it is about. The directory made in SetUp has to exist
// before Generate can write into it, and TearDown removes it with its contents.
struct GenResult {
  int status;
  std::string output;
};

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep the directories apart when several test processes run
    // at once, as under a parallel test runner.
    dir_ = std::filesystem::temp_directory_path() / ("typelibgen_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so leftovers of a run that never reached TearDown are cleared
    // first. An old out directory could otherwise satisfy the checks for generated files.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  GenResult Generate(const std::string& fileName, const std::string& idl) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // generator opens the file.
    std::ofstream(dir_ / fileName) << idl;
    // The quotes keep a space in a path from splitting an argument. popen reads standard output
    // only, so 2>&1 brings the error messages into the same pipe.
    std::string command =
        std::string(LUMIQ_TYPELIBGEN) + " '" + (dir_ / fileName).string() + "' '" + (dir_ / "out").string() + "' 2>&1";
    GenResult r{};
    FILE* pipe = ::popen(command.c_str(), "r");
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    // Reading to the end before pclose also keeps the child from blocking on a full pipe.
    std::array<char, 512> buffer;
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe)) r.output += buffer.data();
    // pclose waits for the child and gives a wait status, not the exit code, hence the macros
    // below. A child ended by a signal gives -1, which is neither of the two results the tests
    // expect.
    int status = pipe ? ::pclose(pipe) : -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::filesystem::path dir_;
};

// A library with one slot for the text under test, which starts on line 6.
std::string Library(const std::string& body) {
  return "[uuid(11111111-2222-3333-4444-000000000001), version(1.0)]\n"
         "library Lib\n"
         "{\n"
         "  importlib(\"stdole2.tlb\");\n"
         "  [uuid(11111111-2222-3333-4444-000000000002), dual, oleautomation] interface IThing : IDispatch {\n" +
         body +
         "\n  };\n"
         "  [uuid(11111111-2222-3333-4444-000000000003)] coclass Thing { [default] interface IThing; };\n"
         "};\n";
}

TEST_F(GeneratorTest, FaultsAreReportedWithTheirLine) {
  // The field what only labels a failure, and message is a fragment of the expected text, not the
  // whole of it.
  struct Case {
    const char* what;
    std::string idl;
    int line;
    const char* message;
  } cases[] = {
      {"unknown attribute", Library("[id(1), colour] HRESULT A();"), 6, "attribute 'colour' is not supported"},
      {"unknown type", Library("[id(1)] HRESULT A([in] Widget w);"), 6, "unknown type 'Widget'"},
      {"missing semicolon", Library("[id(1)] HRESULT A()\n[id(2)] HRESULT B();"), 7, "expected ';'"},
      {"[out] by value", Library("[id(1)] HRESULT A([out] long v);"), 6, "is not a pointer"},
      {"propget without retval", Library("[id(1), propget] HRESULT A([in] long v);"), 6, "no [out, retval]"},
      {"retval not last", Library("[id(1)] HRESULT A([out, retval] long* r, [in] long v);"), 6, "must be the last"},
      {"propput without a value", Library("[id(1), propput] HRESULT A();"), 6, "must end with one [in] value"},
      {"dispatch id used twice", Library("[id(1)] HRESULT A();\n[id(1)] HRESULT B();"), 7, "already used by A"},
      {"member declared twice", Library("[id(1)] HRESULT A();\n[id(2)] HRESULT A();"), 7, "declared twice"},
      {"not returning HRESULT", Library("[id(1)] long A();"), 6, "must return HRESULT"},
      {"unterminated string", Library("[id(1), helpstring(\"open] HRESULT A();"), 6, "unterminated string"},
      {"unsupported construct", Library("struct S { long a; };"), 6, "struct types are not supported"},
      {"interface used by value", Library("[id(1)] HRESULT A([in] IThing t);"), 6, "only be used by pointer"},
      {"array parameter", Library("[id(1)] HRESULT A([in] long v[4]);"), 6, "array parameters"},
      {"invalid uuid", "[uuid(1234), version(1.0)] library Lib { };", 1, "invalid uuid"},
      {"no library", "interface X;", 1, "no library block"},
      {"coclass without interface",
       "[uuid(11111111-2222-3333-4444-000000000001)] library Lib {\n"
       "[uuid(11111111-2222-3333-4444-000000000003)] coclass Thing { };\n};",
       2, "needs a default interface"},
      {"uuid used twice",
       "[uuid(11111111-2222-3333-4444-000000000001)] library Lib {\n"
       "typedef [uuid(11111111-2222-3333-4444-000000000001)] enum { a } E;\n};",
       2, "used twice"},
      {"enumeration value that is not a number",
       "[uuid(11111111-2222-3333-4444-000000000001)] library Lib {\n"
       "typedef enum {\n a = 1,\n b = a + 1\n} E;\n};",
       4, "unexpected character '+'"},
      {"unknown base interface",
       "[uuid(11111111-2222-3333-4444-000000000001)] library Lib {\n"
       "[uuid(11111111-2222-3333-4444-000000000002)] interface IA : IMissing { };\n};",
       2, "not declared before it"},
  };
  // Every case writes the same Lib.idl; opening the stream truncates the file, so nothing of the
  // previous case remains.
  for (const auto& c : cases) {
    GenResult r = Generate("Lib.idl", c.idl);
    // Exactly 1 is asked for, because a crash gives -1 and a command the shell cannot find gives
    // 127; neither counts as a refusal.
    EXPECT_EQ(r.status, 1) << c.what;
    std::string where = "Lib.idl:" + std::to_string(c.line) + ": error: ";
    EXPECT_NE(r.output.find(where), std::string::npos) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
  }
}

TEST_F(GeneratorTest, ByteOrderMarkIsSkipped) {
  GenResult r = Generate("Lib.idl", "\xEF\xBB\xBF" + Library("[id(1)] HRESULT A();"));
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(GeneratorTest, LibraryMustBeInAFileOfItsName) {
  // The same text is accepted from Lib.idl in the test above, so only the file name can cause the
  // refusal.
  GenResult r = Generate("Other.idl", Library("[id(1)] HRESULT A();"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("must be in a file named Lib.idl"), std::string::npos) << r.output;
}

TEST_F(GeneratorTest, AcceptedLibraryGivesBothSources) {
  GenResult r = Generate("Lib.idl", Library("[id(1), propget] HRESULT A([out, retval] long* v);\n"
                                            "HRESULT Unnumbered([in] BSTR s);\n"
                                            "[propget] HRESULT B([out, retval] double* v);\n"
                                            "[propput] HRESULT B([in] double v);"));
  // Stops here on failure, since the files read below are there only after a successful run.
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream header(dir_ / "out" / "Lib_TLB.h");
  std::string first;
  std::getline(header, first);
  // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
  // the line is free to vary.
  EXPECT_EQ(first.rfind("// Generated by typelibgen", 0), 0u) << first;
  // getline has already taken the first line, so text holds what follows it. The extra parentheses
  // keep this from being read as a function declaration.
  std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
  // Members without [id] are numbered from their position; both accessors share one id.
  EXPECT_NE(text.find("Unnumbered = 0x60020000;"), std::string::npos);
  // A has an id of its own and uses up no number: Unnumbered takes 0x60020000 and the two
  // accessors of B the next one.
  EXPECT_NE(text.find("B = 0x60020001;"), std::string::npos);
  EXPECT_NE(text.find("STDMETHOD(put_B)(DOUBLE v) = 0;"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "Lib_TypeInfo.cpp"));
}

}  // namespace
