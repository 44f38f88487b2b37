/*
 * Tests how the new-window arguments pass engine values to a host and how a host's control becomes
 * the engine's new window. A control can be assigned through the typed put_NewWindow or through
 * NewWindowDispatch; in both cases its DefaultInterface property supplies the web view that the
 * engine receives. Refused assignments still return S_OK, so the tests look at the engine's side
 * and at the log to see what happened. The fakes for control and web view implement just enough of
 * COM for that path.
 */
#include <gtest/gtest.h>

#include <string>

#include "automation/ClassRegistry.h"
#include "automation/LumiqNewWindowRequestedEventArgs.h"
#include "tests/support/log_fixture.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

class NewWindowTest : public test::LogFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first, before its temp_ is used as the log folder.
    LogFixture::SetUp();
    EnableLog(2, temp_);
  }
  std::string Log() const { return ReadAll(LogFile()); }
};

// Stands for an engine web view. The new-window arguments only keep and hand back the pointer, so
// nothing beyond reference counting is ever called on it.
class FakeWebView : public ComObject<FakeWebView, IUnknown> {
 public:
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != IID_OF(ICoreWebView2)) return false;
    *ppv = static_cast<IUnknown*>(this);
    return true;
  }
  // Gives the same address as QueryOther, so a test can compare it with what the engine received.
  // The cast is sound only for passing the pointer on: the object has no web view methods behind
  // it.
  ICoreWebView2* AsWebView() { return reinterpret_cast<ICoreWebView2*>(static_cast<IUnknown*>(this)); }
};

// A control as the new-window arguments see it: it answers for ILumiq and exposes its web view (or
// nothing yet) as the DefaultInterface property. Only its IDispatch members are ever called.
class FakeControl : public ComObject<FakeControl, IDispatch> {
 public:
  // A null web view stands for a control that has not finished initializing; answersAsControl set
  // to false makes an object that has IDispatch but is no control.
  FakeControl(IUnknown* webView, bool answersAsControl) : webView_(webView), answersAsControl_(answersAsControl) {}
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != IID_ILumiq || !answersAsControl_) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  // Valid only while callers stay within the IDispatch part; a call to one of ILumiq's own members
  // would run past this object's method table.
  ILumiq* AsControl() { return reinterpret_cast<ILumiq*>(static_cast<IDispatch*>(this)); }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
    // Only the first name is looked at, and 0x101 is an id of this fake's own, so a caller has to
    // look the name up before it can use Invoke.
    if (std::u16string_view(AsU16(names[0])) != u"DefaultInterface") return DISP_E_UNKNOWNNAME;
    *id = 0x101;
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 0x101 || !result) return DISP_E_MEMBERNOTFOUND;
    // Succeeds even without a web view and then returns a null VT_UNKNOWN, so the code under test
    // must check the pointer and not just the result code.
    result->vt = VT_UNKNOWN;
    result->punkVal = webView_.Get();
    // The caller owns the returned value and releases it when clearing the variant, so it needs a
    // reference of its own.
    if (webView_) webView_->AddRef();
    return S_OK;
  }

 private:
  ComPtr<IUnknown> webView_;
  bool answersAsControl_;
};

// Asks the engine object itself, past the wrapper, for the window it now holds; null means that no
// assignment reached it.
ComPtr<ICoreWebView2> NewWindowOf(ICoreWebView2NewWindowRequestedEventArgs2* engine) {
  ComPtr<ICoreWebView2> window;
  EXPECT_EQ(engine->get_NewWindow(window.put()), S_OK);
  return window;
}

TEST_F(NewWindowTest, MembersPassTheEngineValuesThrough) {
  testengine::NewWindowRequestedData data;
  data.uri = u"https://example.test/popup?x=1";
  data.name = u"child";
  // A BOOL of 1 on the engine's side has to come out as VARIANT_TRUE, which is -1.
  data.isUserInitiated = TRUE;
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs2> engine = testengine::MakeNewWindowRequestedArgs(data);
  ComPtr<TLumiqNewWindowRequestedEventArgs> args = TLumiqNewWindowRequestedEventArgs::Create(engine.Get());

  Bstr text;
  EXPECT_EQ(args->get_URI(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(std::u16string_view(AsU16(text.Get())), data.uri);
  EXPECT_EQ(args->get_Name(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(std::u16string_view(AsU16(text.Get())), u"child");
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(args->get_UserInitiated(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(args->put_Handled(VARIANT_TRUE), S_OK);
  BOOL handled = 0;
  ASSERT_EQ(engine->get_Handled(&handled), S_OK);
  // Only nonzero is required, since the two boolean types write true differently.
  EXPECT_NE(handled, 0);
  ComPtr<ILumiqDeferral> deferral;
  EXPECT_EQ(args->get_Deferral(deferral.put()), S_OK);
  EXPECT_NE(deferral.Get(), nullptr);
}

TEST_F(NewWindowTest, TheWindowGoesToTheEngineAsTheControlsWebView) {
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs2> engine =
      testengine::MakeNewWindowRequestedArgs(testengine::NewWindowRequestedData{});
  ComPtr<TLumiqNewWindowRequestedEventArgs> args = TLumiqNewWindowRequestedEventArgs::Create(engine.Get());
  ComPtr<FakeWebView> webView = FakeWebView::Make();
  ComPtr<FakeControl> control = FakeControl::Make(webView.Get(), true);

  EXPECT_EQ(args->put_NewWindow(control->AsControl()), S_OK);
  EXPECT_EQ(NewWindowOf(engine.Get()).Get(), webView->AsWebView());
  // Reading NewWindow never gives a control back, also after one was assigned.
  ComPtr<ILumiq> read;
  EXPECT_EQ(args->get_NewWindow(read.put()), S_OK);
  EXPECT_EQ(read.Get(), nullptr);

  // A fresh engine object, so the second route cannot pass on the window that the first one left
  // behind.
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs2> engine2 =
      testengine::MakeNewWindowRequestedArgs(testengine::NewWindowRequestedData{});
  ComPtr<TLumiqNewWindowRequestedEventArgs> args2 = TLumiqNewWindowRequestedEventArgs::Create(engine2.Get());
  EXPECT_EQ(args2->NewWindowDispatch(control.Get()), S_OK);
  EXPECT_EQ(NewWindowOf(engine2.Get()).Get(), webView->AsWebView());
  const std::string log = Log();
  // Two separate messages: the one with "object" tells whether the target answered as a control,
  // the other how the assignment ended. Neither text contains the other, so both must be present.
  EXPECT_NE(log.find("NewWindowDispatch assigning IDispatch object result True"), std::string::npos);
  EXPECT_NE(log.find("NewWindowDispatch assigning IDispatch result True"), std::string::npos);
}

TEST_F(NewWindowTest, RefusalsLeaveTheEngineUntouchedAndSayWhy) {
  ComPtr<FakeControl> notReady = FakeControl::Make(nullptr, true);
  // The temporary web view stays alive through the reference the control keeps. It has a web view
  // and is refused only because it does not answer for ILumiq.
  ComPtr<FakeControl> stranger = FakeControl::Make(FakeWebView::Make().Get(), false);
  enum Kind { kPut, kDispatch };
  const struct {
    Kind kind;
    IDispatch* target;
    const char* message;
  } cases[] = {
      {kPut, nullptr, "Error NewWindow, trying to set a Lumiq parameter that is NULL"},
      {kPut, notReady.Get(), "Error NewWindow, Lumiq object exists, but it has not finished initializing."},
      {kDispatch, notReady.Get(),
       "Error NewWindowDispatch, Lumiq object exists, but it has not finished initializing."},
      {kDispatch, stranger.Get(), "NewWindowDispatch assigning IDispatch object result False"},
      {kDispatch, nullptr, "NewWindowDispatch assigning IDispatch object result False"},
  };
  for (const auto& c : cases) {
    // Several rows expect the same text, so the log is removed each time and a match must come
    // from the current row.
    std::filesystem::remove(LogFile());
    ComPtr<ICoreWebView2NewWindowRequestedEventArgs2> engine =
        testengine::MakeNewWindowRequestedArgs(testengine::NewWindowRequestedData{});
    ComPtr<TLumiqNewWindowRequestedEventArgs> args = TLumiqNewWindowRequestedEventArgs::Create(engine.Get());
    // The cast back is valid because the non-null targets in the table are FakeControl objects.
    // Null is passed on as it is, since AsControl must not be called on a null pointer.
    if (c.kind == kPut)
      EXPECT_EQ(args->put_NewWindow(c.target ? static_cast<FakeControl*>(c.target)->AsControl() : nullptr), S_OK);
    else
      EXPECT_EQ(args->NewWindowDispatch(c.target), S_OK);
    EXPECT_EQ(NewWindowOf(engine.Get()).Get(), nullptr) << c.message;
    EXPECT_NE(Log().find(c.message), std::string::npos) << c.message;
  }
}

TEST_F(NewWindowTest, HostCreatedArgumentsDoNothing) {
  ComPtr<ILumiqNewWindowRequestedEventArgs> args;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqNewWindowRequestedEventArgs, args), S_OK);
  ComPtr<FakeControl> control = FakeControl::Make(FakeWebView::Make().Get(), true);
  // Starts as true, so reading false shows that the getter wrote its neutral value although no
  // engine object is there.
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(args->get_Handled(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(args->put_NewWindow(control->AsControl()), S_OK);
  // With an engine object behind the arguments, a null control logs an error; here it must stay
  // silent.
  EXPECT_EQ(args->put_NewWindow(nullptr), S_OK);
  EXPECT_EQ(args->NewWindowDispatch(control.Get()), S_OK);
  const std::string log = Log();
  // "Error NewWindow" is also the start of the NewWindowDispatch errors, so one search rules out
  // both kinds.
  EXPECT_EQ(log.find("Error NewWindow"), std::string::npos);
  // The dispatch route reports True even though there is no engine object to receive the window.
  EXPECT_NE(log.find("NewWindowDispatch assigning IDispatch result True"), std::string::npos);
}

}  // namespace
}  // namespace lumiq
