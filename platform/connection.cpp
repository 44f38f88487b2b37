/*
 * Delivers an object's events to the single sink that each of its connection points accepts. The
 * container makes and keeps the points, a host obtains one through FindConnectionPoint or
 * EnumConnectionPoints, Advise stores its sink and Fire invokes it. Sinks and callbacks may
 * disconnect or release objects in the middle of a call, so local references are held while
 * calling out. When the container goes, it closes its points, which cuts them off from sink and
 * owner even if a host still holds them.
 */
#include "platform/connection.h"

#include <algorithm>

#include "platform/enumerator.h"

namespace lumiq {

namespace {


// Copying the plain struct does not count its pointer, so pUnk gets its own AddRef and Release; a
// null one is passed over.
struct ConnectionCopy {
  static void AddRef(CONNECTDATA& c) {
    if (c.pUnk) c.pUnk->AddRef();
  }
  static void Release(CONNECTDATA& c) {
    if (c.pUnk) c.pUnk->Release();
  }
};
struct PointCopy {
  static void AddRef(IConnectionPoint* p) { p->AddRef(); }
  static void Release(IConnectionPoint* p) { p->Release(); }
};

using ConnectionEnumerator = ListEnumerator<IEnumConnections, CONNECTDATA, ConnectionCopy>;
using PointEnumerator = ListEnumerator<IEnumConnectionPoints, IConnectionPoint*, PointCopy>;

}  // namespace

Variant event_arg::MakeByRef(VARTYPE vt, void* target) {
  VARIANT v;
  VariantInit(&v);
  // With VT_BYREF the variant holds only the address: target must outlive it, and clearing it
  // frees nothing.
  v.vt = static_cast<VARTYPE>(vt | VT_BYREF);
  v.byref = target;
  return Variant::Adopt(v);
}

SingleSinkConnectionPoint::SingleSinkConnectionPoint(IConnectionPointContainer* container, REFIID eventIid,
                                                     ChangeCallback onChange)
    : container_(container), eventIid_(eventIid), onChange_(std::move(onChange)) {}

STDMETHODIMP SingleSinkConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = eventIid_;
  return S_OK;
}

STDMETHODIMP SingleSinkConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = container_;
  // After Close there is no owner, and the caller gets null with E_UNEXPECTED.
  if (!container_) return E_UNEXPECTED;
  container_->AddRef();
  return S_OK;
}

STDMETHODIMP SingleSinkConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  if (sink_) return CONNECT_E_ADVISELIMIT;
  void* events = nullptr;
  // QueryInterface already counted the reference, so it is adopted below without another AddRef.
  if (FAILED(sink->QueryInterface(eventIid_, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
  // Event interfaces are dispatch interfaces, so the pointer is an IDispatch.
  sink_ = AdoptRef(static_cast<IDispatch*>(events));
  cookie_ = nextCookie_++;
  // Skips 0 when the counter wraps, since Unadvise takes 0 as no connection.
  if (nextCookie_ == 0) nextCookie_ = 1;
  *cookie = cookie_;
  if (onChange_) {
    // Keeps the sink alive through the callback, which may itself disconnect it.
    ComPtr<IDispatch> told = sink_;
    onChange_(told.Get());
  }
  return S_OK;
}

STDMETHODIMP SingleSinkConnectionPoint::Unadvise(DWORD cookie) {
  if (!sink_ || cookie == 0 || cookie != cookie_) return CONNECT_E_NOCONNECTION;
  ComPtr<SingleSinkConnectionPoint> self(this);
  // The sink is released only on return, after the fields are cleared and the owner told. As self
  // was declared earlier, it is destroyed later, so the point outlives whatever that release sets
  // off.
  ComPtr<IDispatch> leaving = std::move(sink_);
  sink_ = nullptr;
  cookie_ = 0;
  if (onChange_) onChange_(nullptr);
  return S_OK;
}

STDMETHODIMP SingleSinkConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  std::vector<CONNECTDATA> items;
  // Without a sink the list is empty and the call still succeeds.
  if (sink_) items.push_back({sink_.Get(), cookie_});
  *out = ConnectionEnumerator::Make(std::move(items)).Detach();
  return S_OK;
}

HRESULT SingleSinkConnectionPoint::Fire(DISPID id, std::span<VARIANT> argsInOrder) {
  // Both stay alive for the whole call even if the sink disconnects or drops the owner.
  ComPtr<SingleSinkConnectionPoint> self(this);
  ComPtr<IDispatch> sink = sink_;
  if (!sink) return S_FALSE;
  // Dispatch reads arguments last first, so (a, b, c) is passed as c, b, a. These are shallow
  // copies; the caller still owns the contents.
  std::vector<VARIANT> reversed(argsInOrder.rbegin(), argsInOrder.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  Variant result;
  EXCEPINFO excep{};
  UINT argErr = 0;
  try {
    sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Ptr(), &excep, &argErr);
  } catch (...) {
    // A sink's failure is the host's affair; an exception must not unwind through the object.
  }
  // Strings a sink puts into EXCEPINFO are the caller's to free; SysFreeString accepts null for
  // those left unset.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return S_OK;
}

void SingleSinkConnectionPoint::Close() {
  // Held until the end, so that releasing the sink finds the point already cleared.
  ComPtr<IDispatch> leaving = std::move(sink_);
  sink_ = nullptr;
  cookie_ = 0;
  container_ = nullptr;
  onChange_ = nullptr;
}

ConnectionPointContainerImpl::~ConnectionPointContainerImpl() {
  for (auto& point : points_) point->Close();
}

ComPtr<SingleSinkConnectionPoint> ConnectionPointContainerImpl::CreatePoint(
    IConnectionPointContainer* container, REFIID eventIid, SingleSinkConnectionPoint::ChangeCallback onChange) {
  auto point = SingleSinkConnectionPoint::Make(container, eventIid, std::move(onChange));
  points_.push_back(point);
  return point;
}

// The returned pointer is not counted; FindConnectionPoint adds the reference its caller must
// release.
SingleSinkConnectionPoint* ConnectionPointContainerImpl::Point(REFIID eventIid) const {
  for (const auto& point : points_)
    if (point->EventIid() == eventIid) return point.Get();
  return nullptr;
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) const {
  if (!point) return E_POINTER;
  *point = nullptr;
  SingleSinkConnectionPoint* found = Point(riid);
  if (!found) return CONNECT_E_NOCONNECTION;
  found->AddRef();
  *point = found;
  return S_OK;
}

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** out) const {
  if (!out) return E_POINTER;
  std::vector<IConnectionPoint*> items;
  for (const auto& point : points_) items.push_back(point.Get());
  *out = PointEnumerator::Make(std::move(items)).Detach();
  return S_OK;
}

}  // namespace lumiq
