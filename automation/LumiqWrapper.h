// The common shape of every automation object that hands an engine object to hosts: one strong
// reference to the engine object (FArgsInterface), each member turned into at most one engine call,
// and one failure convention. A host never sees an engine failure code from a member: the member
// succeeds with a neutral result (empty string, 0, false, null), and objects that log write their
// level-0 message. Only an error raised inside a member (a missing interface, a failed conversion)
// fails the call: with the error's own code for a ComError, else E_UNEXPECTED, and its message as
// the error information.
//
// EngineWrapper is the shape without events; EngineWrapperWithEvents adds the single-sink
// connection point for the object's event interface and raises OnDestroy on a connected sink once,
// before the engine object is released.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/WebView2.h"
#include "platform/connection.h"
#include "platform/dispatch.h"
#include "platform/ole.h"

namespace lumiq {

// The dispatch id of OnDestroy in the event interface of a wrapper, unless the class names another.
inline constexpr DISPID kOnDestroyDispId = 201;

// The level-0 texts of a member; an empty text means the member is silent in that case.
struct FailureTexts {
  std::string_view notInitialized;
  std::string_view apiFailed;
};

// Writes text at level 0 unless it is empty.
void WriteFailureText(std::string_view text);
// Ends a member on the exception being handled (call inside a catch block): the ComError's code or
// E_UNEXPECTED, with the message as error information from progId.
HRESULT ReportWrapperError(std::string_view progId, REFIID iid) noexcept;

// Conversions from engine results to automation results; the engine string is freed.
inline void ConvertEngineValue(LPWSTR in, BSTR* out) {
  CoTaskMemString owned = CoTaskMemString::Adopt(in);
  *out = Bstr(owned.View()).Detach();
}
inline void ConvertEngineValue(BOOL in, VARIANT_BOOL* out) { *out = in ? VARIANT_TRUE : VARIANT_FALSE; }
template <class In, class Out>
requires(std::is_arithmetic_v<In> && std::is_arithmetic_v<Out> && !std::is_same_v<Out, VARIANT_BOOL>)
void ConvertEngineValue(In in, Out* out) {
  *out = static_cast<Out>(in);
}

// A BSTR argument as the engine's string (a null BSTR is the empty string).
inline LPCWSTR EngineText(BSTR value) { return value ? value : AsWide(u""); }
inline BOOL EngineBool(VARIANT_BOOL value) { return value ? -1 : 0; }

template <class Derived, class Interface, class Engine, class... Others>
class EngineWrapper : public AutomationObject<Derived, Interface, Others...> {
 public:
  // True when the object wraps an engine object; a host-created object never does.
  bool Initialized() const { return static_cast<bool>(FArgsInterface); }
  Engine* ArgsInterface() const { return FArgsInterface.Get(); }

 protected:
  explicit EngineWrapper(Engine* args) : FArgsInterface(args) {}

  // Runs member code, turning an escaping error into the failure result described above.
  template <class Body>
  HRESULT WrapperCall(Body&& body) noexcept {
    try {
      return std::forward<Body>(body)();
    } catch (...) {
      return ReportWrapperError(TypeInfoOf<Interface>().progId, IID_OF(Interface));
    }
  }

  // The shared member steps: not initialized or a failing call give success with the neutral
  // result the caller already stored, and the matching text. call(engine) returns the engine's result.
  template <class Call>
  HRESULT EngineCall(const FailureTexts& texts, Call&& call) noexcept {
    return WrapperCall([&]() -> HRESULT {
      if (!FArgsInterface) {
        WriteFailureText(texts.notInitialized);
        return S_OK;
      }
      if (FAILED(call(FArgsInterface.Get()))) WriteFailureText(texts.apiFailed);
      return S_OK;
    });
  }

  // A property read: clears *out, calls the engine getter once and converts its value on success.
  template <class Out, class Target, class EngineValue>
  HRESULT GetProperty(Out* out, HRESULT (STDMETHODCALLTYPE Target::*get)(EngineValue*), const FailureTexts& texts = {}) noexcept {
    if (!out) return E_POINTER;
    *out = Out{};
    return EngineCall(texts, [&](Engine* engine) {
      EngineValue value{};
      HRESULT hr = (static_cast<Target*>(engine)->*get)(&value);
      if (SUCCEEDED(hr)) ConvertEngineValue(value, out);
      return hr;
    });
  }

  // A property write: passes value to the engine setter once.
  template <class Target, class EngineValue, class Value>
  HRESULT PutProperty(HRESULT (STDMETHODCALLTYPE Target::*put)(EngineValue), Value value, const FailureTexts& texts = {}) noexcept {
    return EngineCall(texts, [&](Engine* engine) { return (static_cast<Target*>(engine)->*put)(value); });
  }

  // A member that returns an engine object as a new wrapper over it (a new one on every call).
  template <class WrapperClass, class Out, class EngineObject>
  HRESULT GetWrapped(Out** out, HRESULT (STDMETHODCALLTYPE Engine::*get)(EngineObject**), const FailureTexts& texts = {}) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return EngineCall(texts, [&](Engine* engine) {
      ComPtr<EngineObject> object;
      HRESULT hr = (engine->*get)(object.put());
      if (SUCCEEDED(hr) && object) *out = WrapperClass::Create(object.Get()).Detach()->DefaultInterface();
      return hr;
    });
  }

  // The QueryOther of a class that answers for the engine interface: a caller asking for the
  // engine's own interface gets the wrapped engine object.
  bool QueryOtherWithEngine(REFIID riid, void** ppv) {
    if (AutomationObject<Derived, Interface, Others...>::QueryOther(riid, ppv)) return true;
    if (riid != IID_OF(Engine) || !FArgsInterface) return false;
    *ppv = FArgsInterface.Get();
    return true;
  }

  ComPtr<Engine> FArgsInterface;
};

template <class Derived, class Interface, class Engine>
class EngineWrapperWithEvents : public EngineWrapper<Derived, Interface, Engine, IConnectionPointContainer> {
 public:
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
    return FConnectionPoints.EnumConnectionPoints(points);
  }
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    return FConnectionPoints.FindConnectionPoint(riid, point);
  }

 protected:
  // onDestroyId: the dispatch id of OnDestroy in this class's event interface.
  EngineWrapperWithEvents(Engine* args, REFIID eventsIid, DISPID onDestroyId = kOnDestroyDispId)
      : EngineWrapper<Derived, Interface, Engine, IConnectionPointContainer>(args),
        eventsIid_(eventsIid),
        onDestroyId_(onDestroyId) {}

  ~EngineWrapperWithEvents() override {
    RaiseOnDestroy();
    this->FArgsInterface = nullptr;
    FEvents = nullptr;
  }

  // Raises OnDestroy on a connected sink, once. A class that must end more than the engine
  // reference while the object is still whole (its engine subscriptions) calls this first in its
  // own destructor; the common destruction then raises nothing more.
  void RaiseOnDestroy() {
    if (onDestroyRaised_) return;
    onDestroyRaised_ = true;
    if (FConnectionPoint && FConnectionPoint->IsConnected()) FConnectionPoint->Fire(onDestroyId_);
  }

  // Run once right after construction, by the creating code and the class factory alike.
  virtual void Initialize() {
    FConnectionPoint =
        FConnectionPoints.CreatePoint(this, eventsIid_, [this](IDispatch* sink) { EventSinkChanged(sink); });
  }

  // A host sink connected (sink) or went (nullptr); the point has already checked that the sink
  // answers for the event interface.
  virtual void EventSinkChanged(IDispatch* sink) {
    FEvents = nullptr;
    if (sink) sink->QueryInterface(eventsIid_, FEvents.put_void());
  }

  ConnectionPointContainerImpl FConnectionPoints;
  ComPtr<SingleSinkConnectionPoint> FConnectionPoint;
  ComPtr<IDispatch> FEvents;

 private:
  IID eventsIid_;
  DISPID onDestroyId_;
  bool onDestroyRaised_ = false;
};

}  // namespace lumiq
