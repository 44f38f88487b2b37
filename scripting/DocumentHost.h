// What a document object needs from the control or frame it is bound to. Both answer
// QueryInterface for this internal interface; objects of other systems do not, which is how a
// binding to a foreign object is refused.
#pragma once

#include <memory>
#include <string_view>

#include "platform/unknown.h"

namespace lumiq::scripting {

class TLumiqDocument;

// A reference that does not keep its target alive and reads as null once the target is gone.
template <class T>
class WeakAnchor {
 public:
  explicit WeakAnchor(T* self) : self_(std::make_shared<T*>(self)) {}
  WeakAnchor(const WeakAnchor&) = delete;
  WeakAnchor& operator=(const WeakAnchor&) = delete;
  ~WeakAnchor() { *self_ = nullptr; }
  std::weak_ptr<T*> Weak() const { return self_; }

 private:
  std::shared_ptr<T*> self_;
};

template <class T>
T* Resolve(const std::weak_ptr<T*>& weak) {
  std::shared_ptr<T*> p = weak.lock();
  return p ? *p : nullptr;
}

struct ILumiqDocumentHost : IUnknown {
  LUMIQ_IID("5B7C1E0A-3F64-4D8B-9A21-6C0E4F2D7B93");
  // Runs a generated script in the host's document; the completion comes back through the host's
  // result dispatcher.
  virtual HRESULT RunDocumentScript(std::u16string_view script) = 0;
  // Makes document the one that typed results are handed to (a plain, non-owning reference).
  virtual void assignDocumentCallBack(TLumiqDocument* document) = 0;
  // The number of the event being raised to the host right now, 0 when none.
  virtual LONG IsProcessingEvent() = 0;
  // True for a frame object, false for a control.
  virtual bool IsFrameHost() = 0;
  // Reads as expired once the host is gone; documents keep it next to their plain reference.
  virtual std::weak_ptr<ILumiqDocumentHost*> WeakHost() = 0;
};

}  // namespace lumiq::scripting
