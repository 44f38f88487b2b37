// A browser component in a parent window of a test, with a temporary folder for the log, the
// registry and the user data, and the test engine reachable as the component's loader library.
#pragma once

#include "tests/engine/component_host.h"
#include "tests/support/testengine/script.h"

namespace lumiq::test {

class ComponentFixture : public ComponentHostFixture {
 protected:
  void SetUp() override {
    ComponentHostFixture::SetUp();
    loaderFolder_ = LinkLoader("loader", LUMIQ_TEST_ENGINE_FILE);
    testengine::Script().Reset();
  }

  void TearDown() override {
    Pump();
    testengine::Script().Reset();
    ComponentHostFixture::TearDown();
  }

  // A component as the control sets it up, with the loader path pointing at the test engine.
  std::unique_ptr<TLumiqEdgeBrowser> MakeBrowser() {
    auto browser = std::make_unique<TLumiqEdgeBrowser>(parent_);
    browser->InitializeDefaults();
    browser->SetWebView2LoaderPath(loaderFolder_.u16string());
    browser->SetUserDataFolder((root_ / "udf").u16string());
    return browser;
  }

  // Creates the engine of the component and waits for the completion; its result.
  HRESULT Create(TCustomLumiqEdgeBrowser& browser) {
    std::optional<HRESULT> result;
    browser.OnCreateWebViewCompleted = [&](EdgeSender, HRESULT hr) { result = hr; };
    browser.CreateWebView();
    Pump();
    browser.OnCreateWebViewCompleted = nullptr;
    return result.value_or(HR(0xDEADBEEF));
  }

  std::filesystem::path loaderFolder_;
};

}  // namespace lumiq::test
