// The control embedded by a strict container of our own: siting with ambient properties, the verbs
// and in-place activation in the container's (virtual) window, the engine's start in user mode
// only, persistence through streams and property bags, quick activation, and Close releasing
// everything the container gave.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "LumiqAx2_TLB.h"
#include "platform/dispatch.h"
#include "platform/keyboard.h"
#include "platform/oleembed.h"
#include "platform/queue.h"
#include "platform/stream.h"
#include "platform/window.h"
#include "tests/control/test_engine_control.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

// Site, in-place site, frame, ambient-property dispatch and advise sink in one object, so that one
// reference count tells whether the control still holds anything of the container.
class TestContainer
    : public ComObject<TestContainer, IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame, IDispatch, IAdviseSink> {
 public:
  // The window is made at 800 by 600 and destroyed with this object. The ambient map starts in
  // user mode, so a test that wants design mode must overwrite that entry before it sites the
  // control.
  TestContainer() {
    window = CreateVirtualWindow(
        nullptr, RECT{0, 0, 800, 600}, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr, true);
    ambient[DISPID_AMBIENT_USERMODE] = Variant::FromBool(true);
    ambient[DISPID_AMBIENT_DISPLAYNAME] = Variant::FromString(u"Browser1");
  }
  ~TestContainer() override { DestroyWindow(window); }
  // The fixture's own pointer accounts for one reference, so a result of 1 means that the control
  // holds nothing of the container any more.
  ULONG Refs() const { return RefCountForTest(); }

  HWND window = nullptr;
  // Left 10, top 20, right 410 and bottom 320 make an area of 400 by 300, the client size the
  // activation test expects.
  RECT position{10, 20, 410, 320};
  std::map<DISPID, Variant> ambient;
  // Callbacks in the order they arrive. Tests clear the list before a step and then compare the
  // whole of it, so an extra, missing or reordered call fails.
  std::vector<std::string> calls;
  // A counted reference on the control's active object, held from SetActiveObject until the
  // control passes null there.
  ComPtr<IOleInPlaceActiveObject> active;
  int viewChanges = 0;
  int closes = 0;

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return Note("SaveObject"); }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** m) override {
    *m = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** c) override {
    *c = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return Note("ShowObject"); }
  STDMETHODIMP OnShowWindow(BOOL show) override { return Note(show ? "OnShowWindow(1)" : "OnShowWindow(0)"); }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleWindow
  STDMETHODIMP GetWindow(HWND* w) override {
    *w = window;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return Note("CanInPlaceActivate"); }
  STDMETHODIMP OnInPlaceActivate() override { return Note("OnInPlaceActivate"); }
  STDMETHODIMP OnUIActivate() override { return Note("OnUIActivate"); }
  // Answers with this object as the frame and no separate document window. Position and clip are
  // the same rectangle, so nothing of the control is cut off.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* pos, RECT* clip,
                                OLEINPLACEFRAMEINFO* info) override {
    *frame = this;
    // An interface pointer returned through an out parameter carries its own reference, which the
    // control has to release. Without this call that release would take away a reference belonging
    // to someone else.
    AddRef();
    *doc = nullptr;
    *pos = *clip = position;
    info->fMDIApp = FALSE;
    info->hwndFrame = window;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return Note("OnUIDeactivate"); }
  STDMETHODIMP OnInPlaceDeactivate() override { return Note("OnInPlaceDeactivate"); }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
  // IOleInPlaceUIWindow, IOleInPlaceFrame
  STDMETHODIMP GetBorder(RECT*) override { return INPLACE_E_NOTOOLSPACE(); }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE(); }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override {
    active = object;
    return Note(object ? "SetActiveObject" : "SetActiveObject(null)");
  }
  STDMETHODIMP InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE says that the frame did not use the key.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }
  // IDispatch: the ambient properties
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Serves property reads only. An id that is not in the map gets DISP_E_MEMBERNOTFOUND, the usual
  // way for a container to say that it does not supply an ambient property. The value is copied,
  // so the caller owns what it receives and clears it.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    auto it = ambient.find(id);
    if (!(flags & DISPATCH_PROPERTYGET) || it == ambient.end() || !result) return DISP_E_MEMBERNOTFOUND;
    return VariantCopy(result, &it->second.Get());
  }
  // IAdviseSink
  STDMETHODIMP_(void) OnDataChange(FORMATETC*, STGMEDIUM*) override {}
  STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override { ++viewChanges; }
  STDMETHODIMP_(void) OnRename(IMoniker*) override {}
  STDMETHODIMP_(void) OnSave() override {}
  STDMETHODIMP_(void) OnClose() override { ++closes; }

 private:
  static HRESULT INPLACE_E_NOTOOLSPACE() { return HR(0x800401A1); }
  // Logs the call and agrees to it. S_OK matters for CanInPlaceActivate, where any other answer
  // would stop the activation.
  HRESULT Note(const char* call) {
    calls.push_back(call);
    return S_OK;
  }
};

// A host's event sink that counts what arrives.
class CountingSink : public ComObject<CountingSink, IDispatch> {
 public:
  // Reading a missing id through operator[] inserts a zero, so tests can ask for the count of an
  // event that was never raised.
  std::map<DISPID, int> events;
  // A connection point asks its sink for the event interface by that interface's own id. A
  // dispinterface has the same layout as IDispatch, so the one pointer serves for both.
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != DIID_ILumiqEvents) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    ++events[id];
    return S_OK;
  }
};

// A property bag as text forms keep one: values as they were written, no conversion on reading.
class TestPropertyBag : public ComObject<TestPropertyBag, IPropertyBag, IErrorLog> {
 public:
  std::map<std::u16string, Variant> values;
  std::vector<std::u16string> errors;
  // A missing name gives E_INVALIDARG. Whatever type the caller asked for in the value is cleared
  // and the stored type comes back, so converting text such as "2500" to a number is left to the
  // control.
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    VariantClear(value);
    return VariantCopy(value, &it->second.Get());
  }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
    values[name] = Variant(*value);
    return S_OK;
  }
  // The bag is its own error log, so a test can pass one object for both arguments of Load and
  // then see which property names were reported.
  STDMETHODIMP AddError(LPCOLESTR name, EXCEPINFO*) override {
    errors.emplace_back(name);
    return S_OK;
  }
};

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

class OleEmbedding : public test::TestEngineControlTest {
 protected:
  // The control is left unsited here, because tests set ambient properties or freeze events before
  // or between the steps of siting.
  void SetUp() override {
    TestEngineControlTest::SetUp();
    container_ = TestContainer::Make();
    ASSERT_EQ(control_->QueryInterface(IID_IOleObject, object_.put_void()), S_OK);
  }
  // A container closes and unsites what it embedded before it lets go.
  void TearDown() override {
    // A test that has dropped the object itself leaves null here and skips this block. Close comes
    // before unsiting, so that the site can still be called while the control closes.
    if (object_) {
      object_->Close(OLECLOSE_NOSAVE);
      object_->SetClientSite(nullptr);
    }
    // The order counts: the object's pointer goes first, then the base class tears down its part,
    // and the sink and container go last. The container's destructor destroys the window that the
    // control's form may be a child of.
    object_ = nullptr;
    TestEngineControlTest::TearDown();
    sink_ = nullptr;
    container_ = nullptr;
  }

  template <class I>
  ComPtr<I> As(IUnknown* unknown, REFIID iid) {
    ComPtr<I> result;
    // A failure is recorded but does not stop the test, and the result is then null. Callers that
    // use the returned pointer directly rely on the interface being there.
    EXPECT_EQ(unknown->QueryInterface(iid, result.put_void()), S_OK);
    return result;
  }
  // The property hands the handle out as a 64-bit number, so it is narrowed to pointer size before
  // it becomes a handle again.
  HWND Form() {
    ULONGLONG handle = 0;
    control_->get_WindowHandle(&handle);
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
  }
  // Counts how often the scripted engine was asked for an environment: 0 means that the engine was
  // never started, and 2 would mean that a second one was begun.
  int EngineRequests() { return testengine::Script().creation.environmentRequests; }
  // Sites the control as a form designer or a running form does: site first, then new
  // properties, then the event sink.
  void Site() {
    // The site has to be set before InitNew, as new properties may take their values from the
    // container's ambient ones. The sink is connected last, and OnCreate is still expected to
    // reach it.
    ASSERT_EQ(object_->SetClientSite(container_.Get()), S_OK);
    ASSERT_EQ(As<IPersistStreamInit>(object_.Get(), IID_IPersistStreamInit)->InitNew(), S_OK);
    sink_ = CountingSink::Make();
    Advise(sink_.Get());
  }
  // An extra control beside the fixture's own, neither sited nor initialized, so a test can use
  // its one chance to load it.
  ComPtr<ILumiq> NewControl() {
    ComPtr<ILumiq> control = CreateObject<ILumiq>(CLSID_Lumiq);
    EXPECT_TRUE(control);
    return control;
  }

  ComPtr<TestContainer> container_;
  ComPtr<IOleObject> object_;
  ComPtr<CountingSink> sink_;
};

TEST_F(OleEmbedding, VerbsActivateInTheContainersWindowAndStartTheEngineOnFirstActivation) {
  control_->put_CreateWebViewOnCreate(VARIANT_TRUE);
  Site();
  // Runs whatever siting has queued, so that the zero checked next is not merely an engine start
  // still waiting in the queue.
  Pump();
  EXPECT_EQ(EngineRequests(), 0) << "a sited control waits for its activation";

  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, container_.Get(), -1, container_->window,
                            &container_->position),
            S_OK);
  // The container is asked for permission before it is told of the activation, and ShowObject
  // follows once the control is in place.
  EXPECT_EQ(container_->calls, (std::vector<std::string>{"CanInPlaceActivate", "OnInPlaceActivate", "ShowObject"}));
  EXPECT_EQ(GetParent(Form()), container_->window);
  EXPECT_TRUE(IsWindowVisible(Form()));
  RECT bounds{};
  GetClientRect(Form(), &bounds);
  EXPECT_EQ(Width(bounds), 400);
  EXPECT_EQ(Height(bounds), 300);
  ASSERT_TRUE(PumpUntil([&] { return EngineRequests() == 1; }, std::chrono::seconds(10)));

  container_->calls.clear();
  // The control is already active in place, so only the steps of taking the user interface are
  // logged: no second permission request and no second OnInPlaceActivate.
  ASSERT_EQ(object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, container_.Get(), -1, container_->window, nullptr), S_OK);
  EXPECT_EQ(container_->calls, (std::vector<std::string>{"OnUIActivate", "SetActiveObject"}));
  EXPECT_EQ(GetFocus(), Form());

  // Keys a dialog would take for itself go to the page; others stay with the container.
  struct KeyCase {
    UINT message;
    WPARAM key;
    HRESULT expected;
  };
  // The first three codes are Tab, Enter and the down arrow. S_OK claims the key, so the container
  // must not handle it as well; S_FALSE hands F1 and the mouse message back.
  for (const KeyCase& c :
       {KeyCase{WM_KEYDOWN, 0x09, S_OK}, KeyCase{WM_KEYDOWN, 0x0D, S_OK}, KeyCase{WM_KEYDOWN, 0x28, S_OK},
        KeyCase{WM_KEYDOWN, 0x70 /*F1*/, S_FALSE}, KeyCase{WM_LBUTTONDOWN, 0, S_FALSE}}) {
    MSG msg{Form(), c.message, c.key, 0, 0, {0, 0}};
    EXPECT_EQ(container_->active->TranslateAccelerator(&msg), c.expected) << c.message << " " << c.key;
  }

  auto inPlace = As<IOleInPlaceObject>(object_.Get(), IID_IOleInPlaceObject);
  const RECT larger{0, 0, 640, 480};
  // The new rectangle has to reach two levels: the form takes the size from the container, and its
  // child component has to follow the form.
  ASSERT_EQ(inPlace->SetObjectRects(&larger, &larger), S_OK);
  GetClientRect(Form(), &bounds);
  EXPECT_EQ(Width(bounds), 640);
  const HWND component = GetWindow(Form(), GW_CHILD);
  ASSERT_NE(component, nullptr);
  GetClientRect(component, &bounds);
  EXPECT_EQ(Width(bounds), 640);
  EXPECT_EQ(Height(bounds), 480);
  SIZEL extent{};
  ASSERT_EQ(object_->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  // Extents are in hundredths of a millimetre, 2540 to the inch, here at 96 pixels per inch. The
  // width is 640 * 2540 / 96 = 16933 after integer division, and the height is exactly 12700.
  EXPECT_EQ(extent.cx, 640 * 2540 / 96);
  EXPECT_EQ(extent.cy, 480 * 2540 / 96);

  container_->calls.clear();
  // The control still has the user interface at this point. It has to give that up first, which is
  // why the active object is withdrawn and OnUIDeactivate comes before OnInPlaceDeactivate.
  ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
  EXPECT_EQ(container_->calls, (std::vector<std::string>{"SetActiveObject(null)", "OnUIDeactivate", "OnShowWindow(0)",
                                                         "OnInPlaceDeactivate"}));
  // Deactivation hides the form and detaches it from the container's window instead of destroying
  // it, so the same handle can still be asked about.
  EXPECT_EQ(GetParent(Form()), nullptr);
  EXPECT_FALSE(IsWindowVisible(Form()));
  // The same Tab key that was claimed while the control was active has to be left to the container
  // now.
  MSG tab{Form(), WM_KEYDOWN, 0x09, 0, 0, {0, 0}};
  EXPECT_EQ(As<IOleInPlaceActiveObject>(object_.Get(), IID_IOleInPlaceActiveObject)->TranslateAccelerator(&tab),
            S_FALSE);
  EXPECT_EQ(EngineRequests(), 1) << "activating again does not create a second engine";
}

TEST_F(OleEmbedding, DesignModeKeepsTheEngineAndTheComputedFolderAwayUntilTheContainerRuns) {
  // This has to happen before Site, or the control would find user mode when it first asks the
  // container.
  container_->ambient[DISPID_AMBIENT_USERMODE] = Variant::FromBool(false);
  control_->put_CreateWebViewOnCreate(VARIANT_TRUE);
  Site();
  // Showing the control activates it even in design mode, so the zero below is due to the mode and
  // not to a missing activation.
  ASSERT_EQ(object_->DoVerb(OLEIVERB_SHOW, nullptr, container_.Get(), -1, container_->window, nullptr), S_OK);
  Pump();
  EXPECT_EQ(EngineRequests(), 0);
  EXPECT_EQ(sink_->events[ILumiqEventsDispId::OnCreate], 1);
  Bstr folder;
  control_->get_UserDataFolder(folder.ReleaseAndGetAddressOf());
  EXPECT_TRUE(folder.Empty()) << "a computed folder would be saved into the form";

  container_->ambient[DISPID_AMBIENT_USERMODE] = Variant::FromBool(true);
  // Changing the map tells the control nothing by itself. This notification makes it read the
  // property again and start the engine that design mode held back.
  ASSERT_EQ(As<IOleControl>(object_.Get(), IID_IOleControl)->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return EngineRequests() == 1; }, std::chrono::seconds(10)));
  control_->get_UserDataFolder(folder.ReleaseAndGetAddressOf());
  EXPECT_FALSE(folder.Empty());
}

TEST_F(OleEmbedding, AmbientBackColorAndFrozenEvents) {
  container_->ambient[DISPID_AMBIENT_BACKCOLOR] = Variant::FromUI4(0x00C0FFEE);
  ASSERT_EQ(object_->SetClientSite(container_.Get()), S_OK);
  // Freezing comes before InitNew, so an OnCreate raised by the initialization falls into the
  // frozen time.
  ASSERT_EQ(As<IOleControl>(object_.Get(), IID_IOleControl)->FreezeEvents(TRUE), S_OK);
  ASSERT_EQ(As<IPersistPropertyBag>(object_.Get(), IID_IPersistPropertyBag)->InitNew(), S_OK);
  OLE_COLOR color = 0;
  control_->get_Color(&color);
  EXPECT_EQ(color, 0x00C0FFEEu);
  // Initialization is shared by the persistence interfaces. InitNew through the property bag has
  // used it up, so the stream interface refuses a second one.
  EXPECT_EQ(As<IPersistStreamInit>(object_.Get(), IID_IPersistStreamInit)->InitNew(), CO_E_ALREADYINITIALIZED);

  sink_ = CountingSink::Make();
  Advise(sink_.Get());
  EXPECT_EQ(sink_->events[ILumiqEventsDispId::OnCreate], 0) << "frozen events are not delivered";
  ASSERT_EQ(As<IOleControl>(object_.Get(), IID_IOleControl)->FreezeEvents(FALSE), S_OK);
  control_->Navigate(Bstr(u"about:blank").Get());
  // One completed navigation shows that thawing restores delivery to the sink that was connected
  // while events were frozen.
  ASSERT_TRUE(PumpUntil([&] { return sink_->events[ILumiqEventsDispId::OnNavigationCompleted] == 1; },
                        std::chrono::seconds(10)));
}

// The design-time properties a round trip must keep, each away from its default.
void SetDesignProperties(ILumiq* control) {
  control->put_CreateWebViewOnCreate(VARIANT_TRUE);
  control->put_UserDataFolder(Bstr(u"/data/forms/cache/").Get());
  control->put_SynchronousTimeOut(1234);
  control->put_ScriptEnabled(VARIANT_FALSE);
  control->put_Language(Bstr(u"de-DE").Get());
  control->put_Color(0x00123456);
  control->put_EventsUseHexadecimal(VARIANT_TRUE);
}
// The counterpart of SetDesignProperties. A property added there is only covered once its check is
// added here too.
void ExpectDesignProperties(ILumiq* control) {
  VARIANT_BOOL flag = 0;
  control->get_CreateWebViewOnCreate(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  Bstr text;
  control->get_UserDataFolder(text.ReleaseAndGetAddressOf());
  EXPECT_EQ(text.View(), u"/data/forms/cache/");
  LONG timeout = 0;
  control->get_SynchronousTimeOut(&timeout);
  EXPECT_EQ(timeout, 1234);
  control->get_ScriptEnabled(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);
  control->get_Language(text.ReleaseAndGetAddressOf());
  EXPECT_EQ(text.View(), u"de-DE");
  OLE_COLOR color = 0;
  control->get_Color(&color);
  EXPECT_EQ(color, 0x00123456u);
  control->get_EventsUseHexadecimal(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST_F(OleEmbedding, StreamAndPropertyBagRoundTripsKeepTheDesignProperties) {
  SetDesignProperties(control_.Get());
  for (const bool viaStream : {true, false}) {
    SCOPED_TRACE(viaStream ? "stream" : "property bag");
    ComPtr<ILumiq> loaded = NewControl();
    if (viaStream) {
      ComPtr<IStream> stream = CreateMemoryStream();
      auto saver = As<IPersistStreamInit>(control_.Get(), IID_IPersistStreamInit);
      ULARGE_INTEGER size{};
      ASSERT_EQ(saver->GetSizeMax(&size), S_OK);
      ASSERT_EQ(saver->Save(stream.Get(), TRUE), S_OK);
      // The size announced has to be exact, not just an upper limit, since the stream holds
      // nothing but the control's own bytes at this point.
      EXPECT_EQ(MemoryStreamBytes(stream.Get()).size(), size.QuadPart);
      // The container's own data follows the control's in the same stream.
      const char trailer[] = "next";
      // Four bytes leave out the terminating zero. The buffer that reads them back has five zeroed
      // bytes, so the text is still terminated there.
      stream->Write(trailer, 4, nullptr);
      // Saving and writing left the position at the end, and Load reads from the current position.
      stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      auto reader = As<IPersistStreamInit>(loaded.Get(), IID_IPersistStreamInit);
      ASSERT_EQ(reader->Load(stream.Get()), S_OK);
      char rest[5] = {};
      ULONG read = 0;
      stream->Read(rest, 4, &read);
      EXPECT_STREQ(rest, "next") << "the control reads exactly its own bytes";
      EXPECT_EQ(reader->IsDirty(), S_FALSE);
    } else {
      ComPtr<TestPropertyBag> bag = TestPropertyBag::Make();
      // The two flags ask the control to clear its dirty state and to write every property,
      // including those at their defaults.
      ASSERT_EQ(As<IPersistPropertyBag>(control_.Get(), IID_IPersistPropertyBag)->Save(bag.Get(), TRUE, TRUE), S_OK);
      EXPECT_EQ(bag->values.at(u"SynchronousTimeOut").Get().lVal, 1234);
      ASSERT_EQ(As<IPersistPropertyBag>(loaded.Get(), IID_IPersistPropertyBag)->Load(bag.Get(), bag.Get()), S_OK);
    }
    ExpectDesignProperties(loaded.Get());
    // A freshly loaded control is clean, so this one change has to be what makes IsDirty answer
    // S_OK.
    loaded->put_ZoomControlEnabled(VARIANT_FALSE);
    EXPECT_EQ(As<IPersistStreamInit>(loaded.Get(), IID_IPersistStreamInit)->IsDirty(), S_OK);
  }
}

// A stream in the control's layout, from records given as name, type and value bytes.
struct Record {
  // The value is kept as raw bytes and is not checked against the type, so tests can build records
  // whose type and length disagree.
  std::u16string name;
  VARTYPE type;
  std::vector<BYTE> value;
};
// Writes four magic bytes, a 16-bit version and a 16-bit record count. Each record is a 16-bit
// name length in characters, the name in UTF-16, a 16-bit type, a 32-bit value length and the
// value, all lowest byte first. One SynchronousTimeOut record with a four-byte value takes 8 + 2 +
// 36 + 2 + 4 + 4 = 56 bytes.
std::vector<BYTE> StreamBytes(const std::vector<Record>& records, WORD version = 1, const char* magic = "LQPS") {
  std::vector<BYTE> out(magic, magic + 4);
  auto u16 = [&](WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
  };
  u16(version);
  u16(static_cast<WORD>(records.size()));
  for (const Record& r : records) {
    u16(static_cast<WORD>(r.name.size()));
    for (char16_t c : r.name) u16(c);
    u16(r.type);
    const ULONG n = static_cast<ULONG>(r.value.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(n >> shift));
    out.insert(out.end(), r.value.begin(), r.value.end());
  }
  return out;
}
std::vector<BYTE> Le32(ULONG v) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}

TEST_F(OleEmbedding, OlderAndNewerStreamsLoadAndMalformedOnesAreRefusedWithoutChanges) {
  const Record timeout{u"SynchronousTimeOut", VT_I4, Le32(777)};
  const std::vector<BYTE> valid = StreamBytes({timeout});
  std::vector<BYTE> hugeValue = StreamBytes({{u"Language", VT_BSTR, {}}});
  // The value is empty, so the last four bytes are its length field. They are replaced by
  // 0x7FFFFFFF with no data behind it, and the expected error shows that the length itself is
  // refused before a read is tried.
  hugeValue.resize(hugeValue.size() - 4);
  for (BYTE b : Le32(0x7FFFFFFF)) hugeValue.push_back(b);
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT expected;
    // 777 is the value the stream carries. 5000 is what an untouched control reports, so it stands
    // in each case that has to fail.
    LONG timeoutAfter;
  };
  // An unknown record is passed over and a higher version number is accepted, so version 3 still
  // delivers 777. Missing bytes give a read fault: the valid stream of 56 bytes is cut to 55.
  // Impossible header fields give an invalid header, and a record whose type or length does not
  // suit its property has an error of its own. In the last case a good timeout follows the bad
  // boolean and must not take effect.
  const std::vector<Case> cases = {
      {"an older stream with one property", valid, S_OK, 777},
      {"a newer build's stream with a property unknown here",
       StreamBytes({{u"FutureProperty", VT_I4, Le32(1)}, timeout}, 3), S_OK, 777},
      {"empty", {}, STG_E_READFAULT, 5000},
      {"another control's stream", StreamBytes({timeout}, 1, "XXXX"), STG_E_INVALIDHEADER, 5000},
      {"format version zero", StreamBytes({timeout}, 0), STG_E_INVALIDHEADER, 5000},
      {"cut inside the value", std::vector<BYTE>(valid.begin(), valid.end() - 1), STG_E_READFAULT, 5000},
      {"a name longer than any property", StreamBytes({{std::u16string(300, u'x'), VT_I4, Le32(1)}}),
       STG_E_INVALIDHEADER, 5000},
      {"a value length beyond any property", hugeValue, STG_E_INVALIDHEADER, 5000},
      {"a value that is not a number", StreamBytes({{u"SynchronousTimeOut", VT_BSTR, {'a', 0, 'b', 0}}}),
       DISP_E_TYPEMISMATCH, 5000},
      {"a type this control never stores", StreamBytes({{u"SynchronousTimeOut", VT_DATE, Le32(0)}}), DISP_E_BADVARTYPE,
       5000},
      {"a boolean of the wrong length", StreamBytes({{u"ScriptEnabled", VT_BOOL, Le32(0)}, timeout}), DISP_E_BADVARTYPE,
       5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh control, because one that has loaded successfully is initialized and
    // cannot serve again.
    ComPtr<ILumiq> control = NewControl();
    // SHCreateMemStream copies the bytes and returns a reference that the caller owns, hence
    // AdoptRef instead of taking another one.
    ComPtr<IStream> stream = AdoptRef(SHCreateMemStream(c.bytes.data(), static_cast<UINT>(c.bytes.size())));
    auto persist = As<IPersistStreamInit>(control.Get(), IID_IPersistStreamInit);
    EXPECT_EQ(persist->Load(stream.Get()), c.expected);
    LONG value = 0;
    control->get_SynchronousTimeOut(&value);
    EXPECT_EQ(value, c.timeoutAfter);
    if (FAILED(c.expected)) {
      // A refused stream leaves the control uninitialized: a good one still loads.
      ComPtr<IStream> good = AdoptRef(SHCreateMemStream(valid.data(), static_cast<UINT>(valid.size())));
      EXPECT_EQ(persist->Load(good.Get()), S_OK);
    }
  }
}

TEST_F(OleEmbedding, APropertyBagWithAWrongTypeIsRefusedAndReported) {
  ComPtr<TestPropertyBag> bag = TestPropertyBag::Make();
  // This entry is valid and differs from the default of true, so it would show if the control
  // applied values before it had checked them all.
  bag->values[u"ScriptEnabled"] = Variant::FromBool(false);
  bag->values[u"SynchronousTimeOut"] = Variant::FromString(u"soon");
  auto persist = As<IPersistPropertyBag>(control_.Get(), IID_IPersistPropertyBag);
  EXPECT_EQ(persist->Load(bag.Get(), bag.Get()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bag->errors, std::vector<std::u16string>{u"SynchronousTimeOut"});
  VARIANT_BOOL script = 0;
  control_->get_ScriptEnabled(&script);
  EXPECT_EQ(script, VARIANT_TRUE) << "nothing of a refused bag is applied";

  bag->values[u"SynchronousTimeOut"] = Variant::FromString(u"2500");  // text forms keep numbers as text
  // The same control loads the corrected bag, so the refused attempt must not have counted as its
  // initialization. The text "2500" has to arrive as the number 2500.
  EXPECT_EQ(persist->Load(bag.Get(), bag.Get()), S_OK);
  LONG timeout = 0;
  control_->get_SynchronousTimeOut(&timeout);
  EXPECT_EQ(timeout, 2500);
}

TEST_F(OleEmbedding, QuickActivateSitesConnectsAndAnswersTheControlsStatus) {
  sink_ = CountingSink::Make();
  control_->put_CreateWebViewOnCreate(VARIANT_TRUE);
  QACONTAINER qa{};
  qa.cbSize = sizeof(qa);
  // Quick activation takes the site and the event sink in a single call, so this test uses neither
  // SetClientSite nor Advise.
  qa.pClientSite = container_.Get();
  qa.pUnkEventSink = static_cast<IDispatch*>(sink_.Get());
  qa.dwAmbientFlags = 0;  // design mode
  qa.colorBack = 0x00FF0000;
  QACONTROL result{};
  result.cbSize = sizeof(result);
  auto quick = As<IQuickActivate>(control_.Get(), IID_IQuickActivate);
  ASSERT_EQ(quick->QuickActivate(&qa, &result), S_OK);
  // A cookie other than zero shows that the sink was connected during the call.
  EXPECT_NE(result.dwEventCookie, 0u);
  EXPECT_EQ(result.dwMiscStatus, OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_RECOMPOSEONRESIZE |
                                     OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE);
  EXPECT_EQ(sink_->events[ILumiqEventsDispId::OnCreate], 1);
  Pump();
  EXPECT_EQ(EngineRequests(), 0);
  DWORD misc = 0;
  // The status from quick activation and the one from GetMiscStatus describe the same control and
  // have to agree.
  ASSERT_EQ(object_->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
  EXPECT_EQ(misc, result.dwMiscStatus);

  QACONTAINER tooSmall = qa;
  // Eight bytes cannot hold the structure, so the call has to be refused on the size alone.
  tooSmall.cbSize = 8;
  EXPECT_EQ(quick->QuickActivate(&tooSmall, &result), E_INVALIDARG);

  GUID events{};
  auto info = As<IProvideClassInfo2>(control_.Get(), IID_IProvideClassInfo2);
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_EQ(events, DIID_ILumiqEvents);
  // 7 is no kind of GUID this interface defines, so it has to be refused.
  EXPECT_EQ(info->GetGUID(7, &events), E_INVALIDARG);

  // Design surfaces draw the placeholder; a bad aspect or rectangle is refused.
  auto view = As<IViewObject2>(control_.Get(), IID_IViewObject2);
  const RECTL bounds{0, 0, 100, 50};
  int surface = 0;  // any device context: there are no pixels here
  HDC dc = &surface;
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), DV_E_DVASPECT);
  const RECTL empty{0, 0, 0, 0};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &empty, nullptr, nullptr, 0), E_INVALIDARG);
}

TEST_F(OleEmbedding, CloseReleasesEverythingTheContainerGave) {
  control_->put_CreateWebViewOnCreate(VARIANT_TRUE);
  Site();
  DWORD cookie = 0;
  // The cookie is not used to unadvise. Releasing this sink, like the view sink set next, is left
  // to Close.
  ASSERT_EQ(object_->Advise(container_.Get(), &cookie), S_OK);
  auto view = As<IViewObject2>(object_.Get(), IID_IViewObject2);
  ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, container_.Get()), S_OK);
  ASSERT_EQ(object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, container_.Get(), -1, container_->window, nullptr), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return EngineRequests() == 1; }, std::chrono::seconds(10)));
  SIZEL extent{2000, 1000};
  // This is the change the test makes after InitNew. It has to notify the view sink and leaves
  // something for Close to save.
  ASSERT_EQ(object_->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_GT(container_->viewChanges, 0);
  // Shows that the control does hold references now; without this the final count of 1 would prove
  // nothing.
  EXPECT_GT(container_->Refs(), 1u);
  // The handle is read while the control exists, as nobody can be asked for it after the last
  // release.
  const HWND form = Form();

  container_->calls.clear();
  ASSERT_EQ(object_->Close(OLECLOSE_SAVEIFDIRTY), S_OK);
  EXPECT_EQ(container_->closes, 1);
  // Saving has to come first, while the control is still sited and before its deactivation calls.
  EXPECT_EQ(container_->calls.front(), "SaveObject") << "properties changed since InitNew";
  EXPECT_EQ(container_->active, nullptr);
  ASSERT_EQ(object_->SetClientSite(nullptr), S_OK);
  EXPECT_EQ(container_->Refs(), 1u) << "the control keeps no reference of the container";

  // Each pointer to the control has to go, this local one included, or the form would live on.
  // TearDown then finds object_ null and skips its Close.
  view = nullptr;
  object_ = nullptr;
  control_ = nullptr;
  sink_ = nullptr;
  Pump();
  EXPECT_FALSE(IsWindow(form)) << "the control went with its last reference";
}

}  // namespace
}  // namespace lumiq
