#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/connection.h"
#include "platform/strings.h"

using lumiq::Variant;

namespace {

struct ITestEvents : IDispatch {
  LUMIQ_IID("6A0C2F4E-1D5B-4F3A-9C7E-2B8D4E6F1A01");
};

// A host's event sink: records the calls and runs a reaction inside each.
class Sink : public lumiq::ComObject<Sink, ITestEvents> {
 public:
  // With false the sink refuses ITestEvents and QueryOther stops offering IDispatch, which makes
  // it the stranger that Advise must turn down.
  explicit Sink(bool answersEvents = true) : answersEvents_(answersEvents) {}
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid == IID_IDispatch && answersEvents_) {
      *ppv = static_cast<IDispatch*>(this);
      return true;
    }
    return false;
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // ITestEvents is the interface named in the ComObject base, so the refusal has to come before
    // the base call. The out pointer is nulled because COM requires that on failure.
    if (riid == IID_OF(ITestEvents) && !answersEvents_) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, ppv);
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // The id and arguments are recorded before react runs, so a reaction that throws still leaves
  // its call counted. Only the latest call's arguments are kept.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO* excep,
                      UINT*) override {
    EXPECT_EQ(flags, DISPATCH_METHOD);
    calls.push_back(id);
    lastArgs.clear();
    for (UINT i = 0; i < params->cArgs; ++i) lastArgs.push_back(Variant(params->rgvarg[i]));
    if (react) react(*params);
    // A failing sink with error details must not leak them or stop the caller.
    excep->bstrDescription = SysAllocString(lumiq::AsWide(u"sink failed"));
    return DISP_E_EXCEPTION;
  }

  std::vector<DISPID> calls;
  std::vector<Variant> lastArgs;  // as received: last argument first
  // Gets the live arguments, so it can write through the by-reference ones. Empty means no
  // reaction.
  std::function<void(DISPPARAMS&)> react;

 private:
  bool answersEvents_;
};

// An object with one event interface, as automation objects embed it.
class Source : public lumiq::ComObject<Source, IConnectionPointContainer> {
 public:
  Source() {
    // The callback receives the sink on connect and null on disconnect, so one advise and unadvise
    // pair leaves true, false in changes.
    point = points_.CreatePoint(this, IID_OF(ITestEvents), [this](IDispatch* sink) { changes.push_back(sink != nullptr); });
  }
  ~Source() override { ++*destroyed; }
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.EnumConnectionPoints(out); }
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    return points_.FindConnectionPoint(riid, out);
  }

  ComPtr<lumiq::SingleSinkConnectionPoint> point;
  std::vector<bool> changes;
  // A test that outlives the object points this at its own counter, because the default target is
  // a member and dies with the object.
  int* destroyed = &destroyedStorage;

 private:
  int destroyedStorage = 0;
  lumiq::ConnectionPointContainerImpl points_;
};

// Looks the point up through the container interface, as a host does, and returns it with a
// reference of its own.
ComPtr<IConnectionPoint> Find(IConnectionPointContainer* c) {
  ComPtr<IConnectionPoint> p;
  EXPECT_EQ(c->FindConnectionPoint(IID_OF(ITestEvents), p.put()), S_OK);
  return p;
}

}  // namespace

TEST(ConnectionPoint, AdviseRulesAndOwnerNotification) {
  auto source = Source::Make();
  auto cp = Find(source.Get());
  ComPtr<IConnectionPoint> none;
  EXPECT_EQ(source->FindConnectionPoint(IID_IDispatch, none.put()), CONNECT_E_NOCONNECTION);

  // Starts at a nonzero value so that the check below proves a refused Advise writes zero.
  DWORD cookie = 99;
  auto stranger = Sink::Make(false);
  EXPECT_EQ(cp->Advise(stranger.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);

  auto first = Sink::Make();
  ASSERT_EQ(cp->Advise(first.Get(), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  DWORD second = 0;
  // The point takes one sink at a time, so even a valid second sink is refused while the first is
  // connected.
  EXPECT_EQ(cp->Advise(Sink::Make().Get(), &second), CONNECT_E_ADVISELIMIT);

  EXPECT_EQ(cp->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
  EXPECT_EQ(cp->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  // Only the successful connect and disconnect notify the owner; the refused advises and the
  // unadvises with a wrong or used cookie add no entry.
  EXPECT_EQ(source->changes, (std::vector<bool>{true, false}));

  // A new connection gets a new cookie, so a stale one cannot disconnect it.
  DWORD again = 0;
  ASSERT_EQ(cp->Advise(first.Get(), &again), S_OK);
  EXPECT_NE(again, cookie);
  EXPECT_EQ(cp->Unadvise(cookie), CONNECT_E_NOCONNECTION);

  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(cp->EnumConnections(connections.put()), S_OK);
  CONNECTDATA data[2]{};
  ULONG fetched = 0;
  // Asking for two when one exists gives S_FALSE with the single entry still delivered.
  EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(data[0].dwCookie, again);
  // Next hands over a reference in pUnk, which the caller has to release.
  data[0].pUnk->Release();

  IID iid{};
  cp->GetConnectionInterface(&iid);
  EXPECT_EQ(iid, IID_OF(ITestEvents));
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(cp->GetConnectionPointContainer(container.put()), S_OK);
  EXPECT_EQ(container.Get(), static_cast<IConnectionPointContainer*>(source.Get()));
}

TEST(ConnectionPoint, FiresWithArgumentsReversedAndByReferenceWriteBack) {
  auto source = Source::Make();
  auto sink = Sink::Make();
  DWORD cookie = 0;
  ASSERT_EQ(Find(source.Get())->Advise(sink.Get(), &cookie), S_OK);

  sink->react = [](DISPPARAMS& p) {
    ASSERT_EQ(p.cArgs, 4u);
    // Declared order (name, count, cancel, text) arrives last first.
    *p.rgvarg[1].pboolVal = VARIANT_TRUE;
    // The callee replaces the caller's string, so it frees the old one first; otherwise "original"
    // would leak.
    SysFreeString(*p.rgvarg[0].pbstrVal);
    *p.rgvarg[0].pbstrVal = SysAllocString(lumiq::AsWide(u"changed by host"));
  };
  VARIANT_BOOL cancel = VARIANT_FALSE;
  BSTR text = SysAllocString(lumiq::AsWide(u"original"));
  EXPECT_EQ(source->point->Fire(7, u"name", 42, &cancel, &text), S_OK);
  ASSERT_EQ(sink->lastArgs.size(), 4u);
  // Arguments are stored last first, so with four of them the first declared, the name, sits at
  // index 3.
  EXPECT_EQ(std::u16string_view(lumiq::AsU16(sink->lastArgs[3].Get().bstrVal)), u"name");
  EXPECT_EQ(sink->lastArgs[2].Get().lVal, 42);
  EXPECT_EQ(sink->lastArgs[1].Type(), VT_BYREF | VT_BOOL);
  EXPECT_EQ(cancel, VARIANT_TRUE);
  EXPECT_EQ(std::u16string_view(lumiq::AsU16(text)), u"changed by host");
  SysFreeString(text);

  Variant inOut = Variant::FromI4(1);
  // Replaces the whole value behind a by-reference VARIANT, so its type may change too: the
  // caller's I4 comes back as a BSTR. Detach passes ownership of the new string to the caller.
  sink->react = [](DISPPARAMS& p) { VariantClear(p.rgvarg[0].pvarVal), *p.rgvarg[0].pvarVal = Variant::FromString(u"x").Detach(); };
  source->point->Fire(8, &inOut);
  EXPECT_EQ(inOut.Type(), VT_BSTR);

  sink->react = nullptr;
  // Each C++ argument type selects its own VARIANT type; the shifted value needs more than 32
  // bits, so it has to travel as VT_I8.
  source->point->Fire(11, VARIANT_TRUE, LONGLONG{1} << 40, ULONG{7}, 2.5);
  ASSERT_EQ(sink->lastArgs.size(), 4u);
  EXPECT_EQ(sink->lastArgs[3].Type(), VT_BOOL);
  EXPECT_EQ(sink->lastArgs[2].Type(), VT_I8);
  EXPECT_EQ(sink->lastArgs[1].Type(), VT_UI4);
  EXPECT_EQ(sink->lastArgs[0].Type(), VT_R8);

  VARIANT list[2] = {Variant::FromI4(1).Detach(), Variant::FromI4(2).Detach()};
  EXPECT_EQ(source->point->Fire(9, std::span<VARIANT>(list)), S_OK);
  // A span is given in declared order and reversed like separate arguments: from {1, 2}, the 2
  // arrives at index 0.
  EXPECT_EQ(sink->lastArgs[0].Get().lVal, 2);
  EXPECT_EQ(source->point->Fire(10), S_OK);
  EXPECT_EQ(sink->calls, (std::vector<DISPID>{7, 8, 11, 9, 10}));
}

TEST(ConnectionPoint, FiringWithoutSinkDoesNothing) {
  auto source = Source::Make();
  // S_FALSE tells the caller that nobody was listening, as opposed to S_OK for a delivered event.
  EXPECT_EQ(source->point->Fire(1, 5), S_FALSE);
}

TEST(ConnectionPoint, SinkMayDisconnectOrDropTheOwnerInsideItsEvent) {
  int destroyed = 0;
  ComPtr<Source> source = Source::Make();
  source->destroyed = &destroyed;
  auto sink = Sink::Make();
  DWORD cookie = 0;
  ComPtr<IConnectionPoint> cp = Find(source.Get());
  ASSERT_EQ(cp->Advise(sink.Get(), &cookie), S_OK);
  cp = nullptr;

  sink->react = [&](DISPPARAMS&) { EXPECT_EQ(source->point->Unadvise(cookie), S_OK); };
  sink->AddRef();
  // An AddRef and Release pair reads the count without changing it. If it is 2 here, losing the
  // point's reference leaves 1, and the AddRef after the event returns 2 again.
  const ULONG before = sink->Release();
  EXPECT_EQ(source->point->Fire(1), S_OK);
  EXPECT_FALSE(source->point->IsConnected());
  EXPECT_EQ(sink->AddRef(), before);  // the point's reference is gone, no more
  sink->Release();

  ASSERT_EQ(Find(source.Get())->Advise(sink.Get(), &cookie), S_OK);
  // The reaction below clears source, so the test needs its own reference to the point to call
  // Fire and inspect it afterwards.
  ComPtr<lumiq::SingleSinkConnectionPoint> point = source->point;
  ComPtr<IConnectionPoint> heldByHost = Find(source.Get());
  sink->react = [&](DISPPARAMS&) { source = nullptr; };  // the host lets the object go mid-event
  EXPECT_EQ(point->Fire(2), S_OK);
  EXPECT_EQ(destroyed, 1);
  ComPtr<IConnectionPointContainer> gone;
  // A point may outlive its container. It must then report E_UNEXPECTED instead of handing out a
  // pointer to the destroyed owner.
  EXPECT_EQ(heldByHost->GetConnectionPointContainer(gone.put()), E_UNEXPECTED);
  EXPECT_FALSE(point->IsConnected());
}

TEST(ConnectionPoint, ContainerEnumeratesItsPoints) {
  auto source = Source::Make();
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(source->EnumConnectionPoints(points.put()), S_OK);
  ComPtr<IEnumConnectionPoints> clone;
  // The clone keeps its own position, and the steps below run on it.
  ASSERT_EQ(points->Clone(clone.put()), S_OK);
  IConnectionPoint* got = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(clone->Next(1, &got, &fetched), S_OK);
  EXPECT_EQ(got, static_cast<IConnectionPoint*>(source->point.Get()));
  got->Release();
  // The fetched count may be null when a single element is requested.
  EXPECT_EQ(clone->Next(1, &got, nullptr), S_FALSE);
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Skip(1), S_OK);
}

TEST(ConnectionPoint, ASinkThatThrowsDoesNotUnwindThroughTheSource) {
  auto source = Source::Make();
  auto sink = Sink::Make();
  DWORD cookie = 0;
  ASSERT_EQ(Find(source.Get())->Advise(sink.Get(), &cookie), S_OK);
  // Sinks are called across a COM boundary, where a C++ exception must not escape, so Fire absorbs
  // it and still returns S_OK.
  sink->react = [](DISPPARAMS&) { throw std::runtime_error("host bug"); };
  EXPECT_EQ(source->point->Fire(3, 1), S_OK);
  EXPECT_EQ(sink->calls.size(), 1u);
}
