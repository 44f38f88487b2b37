// What Enrolla's tests share: a private registry file and system folder per test, the stand-in
// control's file, and a Qt application on the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "enrolla/enrolla_logic.h"
#include "platform/types.h"

namespace enrolla::test {

// A fresh folder under the temporary folder, removed with the fixture.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points LUMIQ_REGISTRY at an empty registry file of its own, and LUMIQ_SYSTEM_DIR at the folder
// that holds the built regsvr32, for the test's lifetime.
class EnrollaTest : public ::testing::Test {
 protected:
  EnrollaTest();
  ~EnrollaTest() override;

  // Registers a class as a registration program would: user type name, server file, the control
  // category.
  void RegisterClass(REFCLSID clsid, const std::u16string& userTypeName, const std::filesystem::path& server);
  void SetInstallPath(const std::u16string& key, const std::filesystem::path& folder);
  bool IsClassRegistered(REFCLSID clsid) const;
  // The real services, except that the program's folder is ProgramFolder() and not the test's.
  EnrollaServices Services() const;
  std::filesystem::path ProgramFolder() const { return temp_.Path() / "program"; }
  // Copies the stand-in control to folder/name and returns the copy's path.
  std::filesystem::path CopyFakeControl(const std::filesystem::path& folder, const std::string& name) const;

  TempFolder temp_;

 private:
  std::string oldRegistry_;
  std::string oldSystemDir_;
  bool hadRegistry_ = false;
  bool hadSystemDir_ = false;
};

std::filesystem::path FakeControl();
std::u16string Wide(const std::filesystem::path& path);
// Creates the QApplication once per process, on the offscreen platform.
void EnsureQtApplication();

}  // namespace enrolla::test
