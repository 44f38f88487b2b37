// Helpers shared by the component's source files: texts for log lines, the newer-version view, and
// the guards that every engine callback goes through.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/EdgeEventArgs.h"
#include "engine/EventCallback.h"
#include "platform/strings.h"

namespace lumiq::edge {

inline std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }
inline const char* BoolText(bool b) { return b ? "True" : "False"; }

// The object viewed as a newer interface version; EIntfCastError ("Interface not supported") when
// the engine does not offer it.
template <class I, class Holder>
ComPtr<I> View(const ComPtr<Holder>& holder) {
  ComPtr<I> v = holder.template try_query<I>();
  if (!v) throw EIntfCastError();
  return v;
}

// A handler object for the engine that calls fn while `alive` still says so, and answers S_OK to
// the engine whatever fn does: the engine never sees an exception or a failure of ours.
template <class Handler, class Fn>
ComPtr<Handler> GuardedCallback(const std::shared_ptr<bool>& alive, Fn fn) {
  std::weak_ptr<bool> weak = alive;
  return Callback<Handler>([weak, fn = std::move(fn)](auto... args) -> HRESULT {
    const std::shared_ptr<bool> live = weak.lock();
    if (!live || !*live) return S_OK;
    try {
      fn(args...);
    } catch (...) {
    }
    return S_OK;
  });
}

// Keeps one reference on an environment for the rest of the process: an environment, once created,
// is never given back.
void KeepEnvironmentAlive(ICoreWebView2Environment* environment);

// Runs on scope exit, also while an exception passes.
template <class Fn>
class Finally {
 public:
  explicit Finally(Fn fn) : fn_(std::move(fn)) {}
  ~Finally() { fn_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  Fn fn_;
};

}  // namespace lumiq::edge
