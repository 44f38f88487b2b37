// Connection points for outgoing events: the system's interfaces, the single-sink point that every
// object of this system uses for its one event interface, and the container helper that an
// object embeds to answer FindConnectionPoint and EnumConnectionPoints.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ole.h"
#include "platform/oleauto.h"
#include "platform/unknown.h"

#ifndef _WIN32
struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
  LUMIQ_IID("B196B287-BAB4-101A-B69C-00AA00341D07");
  STDMETHOD(Next)(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnections** out) = 0;
};

struct IConnectionPoint : IUnknown {
  LUMIQ_IID("B196B286-BAB4-101A-B69C-00AA00341D07");
  STDMETHOD(GetConnectionInterface)(IID* iid) = 0;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) = 0;
  STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) = 0;
  STDMETHOD(Unadvise)(DWORD cookie) = 0;
  STDMETHOD(EnumConnections)(IEnumConnections** out) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  LUMIQ_IID("B196B285-BAB4-101A-B69C-00AA00341D07");
  STDMETHOD(Next)(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumConnectionPoints** out) = 0;
};

struct IConnectionPointContainer : IUnknown {
  LUMIQ_IID("B196B284-BAB4-101A-B69C-00AA00341D07");
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** out) = 0;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) = 0;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIid;
inline constexpr IID IID_IEnumConnections = IEnumConnections::kIid;
inline constexpr IID IID_IEnumConnectionPoints = IEnumConnectionPoints::kIid;
#endif

namespace lumiq {

// Event arguments for SingleSinkConnectionPoint::Fire, in the order the event declares them.
// Values are copied (a VARIANT_BOOL is a boolean, not a small integer); pointers become
// by-reference arguments through which the sink can hand a changed value back (VARIANT_BOOL* is
// VT_BOOL, BSTR* is VT_BSTR, VARIANT* and Variant* are VT_VARIANT, and so on).
namespace event_arg {
inline Variant Make(const Variant& v) { return v; }
inline Variant Make(const VARIANT& v) { return Variant(v); }
inline Variant Make(bool b) { return Variant::FromBool(b); }
inline Variant Make(VARIANT_BOOL b) { return Variant::FromBool(b != VARIANT_FALSE); }
inline Variant Make(LONG n) { return Variant::FromI4(n); }
inline Variant Make(ULONG n) { return Variant::FromUI4(n); }
inline Variant Make(LONGLONG n) { return Variant::FromI8(n); }
inline Variant Make(ULONGLONG n) { return Variant::FromUI8(n); }
inline Variant Make(double d) { return Variant::FromDouble(d); }
inline Variant Make(std::u16string_view s) { return Variant::FromString(s); }
inline Variant Make(const char16_t* s) { return Variant::FromString(s ? s : u""); }
inline Variant Make(IDispatch* d) { return Variant::FromDispatch(d); }
inline Variant Make(IUnknown* u) { return Variant::FromUnknown(u); }
Variant MakeByRef(VARTYPE vt, void* target);
inline Variant Make(VARIANT_BOOL* p) { return MakeByRef(VT_BOOL, p); }
inline Variant Make(LONG* p) { return MakeByRef(VT_I4, p); }
inline Variant Make(ULONG* p) { return MakeByRef(VT_UI4, p); }
inline Variant Make(LONGLONG* p) { return MakeByRef(VT_I8, p); }
inline Variant Make(ULONGLONG* p) { return MakeByRef(VT_UI8, p); }
inline Variant Make(DOUBLE* p) { return MakeByRef(VT_R8, p); }
inline Variant Make(BSTR* p) { return MakeByRef(VT_BSTR, p); }
inline Variant Make(IDispatch** p) { return MakeByRef(VT_DISPATCH, p); }
inline Variant Make(IUnknown** p) { return MakeByRef(VT_UNKNOWN, p); }
inline Variant Make(VARIANT* p) { return MakeByRef(VT_VARIANT, p); }
inline Variant Make(Variant* p) { return MakeByRef(VT_VARIANT, p->Ptr()); }
}  // namespace event_arg

// A connection point that accepts one sink for one dispatch event interface. The owner keeps it
// in a ConnectionPointContainerImpl and calls Close when it is destroyed.
class SingleSinkConnectionPoint final : public ComObject<SingleSinkConnectionPoint, IConnectionPoint> {
 public:
  // Told of every change of the connected sink: the new sink, or nullptr after Unadvise.
  using ChangeCallback = std::function<void(IDispatch* sink)>;

  SingleSinkConnectionPoint(IConnectionPointContainer* container, REFIID eventIid, ChangeCallback onChange = {});

  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // CONNECT_E_ADVISELIMIT while a sink is connected; CONNECT_E_CANNOTCONNECT for a sink that does
  // not answer QueryInterface for the event interface.
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  // CONNECT_E_NOCONNECTION unless cookie is the connected sink's.
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** out) override;

  const IID& EventIid() const { return eventIid_; }
  bool IsConnected() const { return static_cast<bool>(sink_); }
  ComPtr<IDispatch> Sink() const { return sink_; }

  // Calls the sink's Invoke with DISPATCH_METHOD; args are in the event's declared order (they are
  // handed over last first, as dispatch expects) and by-reference ones carry the sink's changes
  // back. The sink's own result is ignored: S_OK when a sink was called, S_FALSE without one. The
  // sink may Unadvise, or release the owner, inside its own event.
  HRESULT Fire(DISPID id, std::span<VARIANT> argsInOrder);
  template <class... Args>
  HRESULT Fire(DISPID id, Args&&... args) {
    Variant values[sizeof...(Args) + 1] = {event_arg::Make(std::forward<Args>(args))...};
    VARIANT raw[sizeof...(Args) + 1];
    for (std::size_t i = 0; i < sizeof...(Args); ++i) raw[i] = values[i].Get();
    return Fire(id, std::span<VARIANT>(raw, sizeof...(Args)));
  }

  // Lets the sink go without telling the owner and forgets the owner; for the owner's destructor.
  void Close();

 private:
  IConnectionPointContainer* container_;  // the owner; not counted, as the owner holds this point
  IID eventIid_;
  ChangeCallback onChange_;
  ComPtr<IDispatch> sink_;
  DWORD cookie_ = 0;
  DWORD nextCookie_ = 1;
};

// The connection-point part of an object: holds its points and answers the two container methods,
// to which the object's IConnectionPointContainer implementation forwards. Closes every point when
// it goes, so that a host still holding a point can no longer reach the object through it.
class ConnectionPointContainerImpl {
 public:
  ConnectionPointContainerImpl() = default;
  ConnectionPointContainerImpl(const ConnectionPointContainerImpl&) = delete;
  ConnectionPointContainerImpl& operator=(const ConnectionPointContainerImpl&) = delete;
  ~ConnectionPointContainerImpl();

  // Creates and keeps the point for eventIid; container is the owning object.
  ComPtr<SingleSinkConnectionPoint> CreatePoint(IConnectionPointContainer* container, REFIID eventIid,
                                                SingleSinkConnectionPoint::ChangeCallback onChange = {});
  // The point for eventIid, or nullptr.
  SingleSinkConnectionPoint* Point(REFIID eventIid) const;

  // CONNECT_E_NOCONNECTION for an interface without a point.
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) const;
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) const;

 private:
  std::vector<ComPtr<SingleSinkConnectionPoint>> points_;
};

}  // namespace lumiq
