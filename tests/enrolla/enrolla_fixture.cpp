/*
 * Builds the private surroundings of each test and takes them down again. The constructor
 * redirects the registry and the system folder through environment variables and then starts COM;
 * the destructor closes COM, restores the variables and lets the temp_ member delete its folder
 * last. Programs that a test starts inherit the variables, so regsvr32 works on the same private
 * registry.
 */
#include "tests/enrolla/enrolla_fixture.h"

#include <QtWidgets/QApplication>
#include <cstdlib>
#include <stdexcept>

#include "platform/combase.h"
#include "platform/ole.h"
#include "platform/registry.h"
#include "platform/strings.h"

namespace enrolla::test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "enrolla-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the folder's real name is in pattern only after
  // this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload reports a failure instead of throwing, which would end the program
  // from a destructor.
  std::filesystem::remove_all(path_, ignored);
}

EnrollaTest::EnrollaTest() {
  // The value is copied because a later setenv may invalidate getenv's pointer. The flag tells an
  // unset variable from an empty one.
  if (const char* v = std::getenv("LUMIQ_REGISTRY")) hadRegistry_ = true, oldRegistry_ = v;
  if (const char* v = std::getenv("LUMIQ_SYSTEM_DIR")) hadSystemDir_ = true, oldSystemDir_ = v;
  setenv("LUMIQ_REGISTRY", (temp_.Path() / "registry.reg").c_str(), 1);
  setenv("LUMIQ_SYSTEM_DIR", std::filesystem::path(ENROLLA_REGSVR32).parent_path().c_str(), 1);
  CoInitialize(nullptr);
}

EnrollaTest::~EnrollaTest() {
  // Unloads servers that are no longer in use while COM is still running and their files still
  // exist.
  CoFreeUnusedLibraries();
  CoUninitialize();
  if (hadRegistry_) setenv("LUMIQ_REGISTRY", oldRegistry_.c_str(), 1); else unsetenv("LUMIQ_REGISTRY");
  if (hadSystemDir_) setenv("LUMIQ_SYSTEM_DIR", oldSystemDir_.c_str(), 1); else unsetenv("LUMIQ_SYSTEM_DIR");
}

void EnrollaTest::RegisterClass(REFCLSID clsid, const std::u16string& userTypeName,
                                const std::filesystem::path& server) {
  lumiq::ServerRegistration r;
  r.clsid = clsid;
  r.userTypeName = userTypeName;
  r.modulePath = Wide(server);
  r.categories = {CATID_Control};
  r.isControl = true;
  // ASSERT_EQ leaves only this function, so the calling test carries on after a failure.
  ASSERT_EQ(lumiq::RegisterServer(r), S_OK);
}

void EnrollaTest::SetInstallPath(const std::u16string& key, const std::filesystem::path& folder) {
  lumiq::RegKey::Create(HKEY_LOCAL_MACHINE, key).WriteString(u"InstallPath", Wide(folder));
}

bool EnrollaTest::IsClassRegistered(REFCLSID clsid) const {
  lumiq::CoTaskMemString name;
  return SUCCEEDED(OleRegGetUserType(clsid, USERCLASSTYPE_FULL, name.put()));
}

std::filesystem::path EnrollaTest::CopyFakeControl(const std::filesystem::path& folder, const std::string& name) const {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(FakeControl(), folder / name, std::filesystem::copy_options::overwrite_existing);
  return folder / name;
}

EnrollaServices EnrollaTest::Services() const {
  EnrollaServices s;
  // The lambda owns its copy of the folder, so it stays valid apart from the fixture.
  s.programFolder = [folder = Wide(ProgramFolder())] { return folder; };
  return s;
}

std::filesystem::path FakeControl() { return ENROLLA_FAKE_CONTROL; }

std::u16string Wide(const std::filesystem::path& path) { return lumiq::Utf8ToUtf16(path.string()); }

void EnsureQtApplication() {
  if (QApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so both must live as long as it does; hence
  // the statics.
  static int argc = 1;
  static char name[] = "enrolla-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace enrolla::test
