// The control as a host creates it, driving the test engine as its loader library: the control
// library built next to the test, loaded once; per test a temporary folder for the log, the
// registry file (logging at level 2) and the loader link; the environment variables it changes
// are restored afterwards.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "LumiqAx2_TLB.h"
#include "platform/classfactory.h"
#include "platform/connection.h"
#include "platform/queue.h"
#include "platform/strings.h"
#include "platform/sysinfo.h"
#include "tests/support/testengine/script.h"

namespace lumiq::test {

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TestEngineControlTest : public ::testing::Test {
 protected:
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

  static void SetUpTestSuite() {
    if (!handle_)
      handle_ = dlopen((ExecutablePath().parent_path() / "Lumiq-2.0-x64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }

  void SetUp() override {
    ASSERT_NE(handle_, nullptr);
    savedTmp_ = GetEnvironmentVariable("TMPDIR");
    savedRegistry_ = GetEnvironmentVariable("LUMIQ_REGISTRY");
    std::string pattern = (std::filesystem::temp_directory_path() / "lumiq-control-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "temp");
    std::filesystem::create_directories(root_ / "loader");
    std::filesystem::create_symlink(LUMIQ_TEST_ENGINE_FILE, root_ / "loader" / "WebView2Loader.so");
    setenv("TMPDIR", (root_ / "temp").c_str(), 1);
    setenv("LUMIQ_REGISTRY", (root_ / "registry.reg").c_str(), 1);
    std::ofstream(root_ / "registry.reg", std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Quenby Solutions\\Lumiq2]\r\n\"LogMode\"=dword:00000002\r\n";
    testengine::Script().Reset();
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
    ASSERT_NE(getClassObject_, nullptr);
    control_ = CreateObject<ILumiq>(CLSID_Lumiq);
    ASSERT_TRUE(control_);
    ASSERT_EQ(control_->put_WebView2LoaderPath(Bstr((root_ / "loader").u16string()).Get()), S_OK);
  }

  // Derived fixtures release their sinks first.
  void TearDown() override {
    control_ = nullptr;
    Pump();
    testengine::Script().Reset();
    RestoreEnv("TMPDIR", savedTmp_);
    RestoreEnv("LUMIQ_REGISTRY", savedRegistry_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  template <class I>
  ComPtr<I> CreateObject(REFCLSID clsid) {
    ComPtr<IClassFactory> factory;
    if (FAILED(getClassObject_(clsid, IID_OF(IClassFactory), factory.put_void()))) return nullptr;
    ComPtr<I> object;
    factory->CreateInstance(nullptr, IID_OF(I), object.put_void());
    return object;
  }

  // Connects a sink to the control's events.
  void Advise(IDispatch* sink) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ILumiqEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  }

  static void Pump() {
    while (DispatchPendingMessages() > 0) {
    }
  }

  std::string Log() const { return ReadAll(root_ / "temp" / "Lumiq" / "Lumiq2.log"); }

  inline static void* handle_ = nullptr;
  std::optional<std::string> savedTmp_, savedRegistry_;
  GetClassObjectFn getClassObject_ = nullptr;
  std::filesystem::path root_;
  ComPtr<ILumiq> control_;

 private:
  static void RestoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
};

}  // namespace lumiq::test
