/*
 * Guards object creation for the class factories and keeps the lock counts. Exceptions become
 * HRESULTs so that none crosses the COM boundary, and each server lock also holds one module lock.
 */
#include "platform/classfactory.h"

#include <atomic>
#include <exception>
#include <string>

#include "platform/errorinfo.h"
#include "platform/strings.h"

namespace lumiq {

namespace {
std::atomic<ULONG> g_moduleLocks{0};
// Counted apart from g_moduleLocks so that a surplus LockServer(FALSE) cannot take away a module
// lock held for another reason.
std::atomic<ULONG> g_serverLocks{0};
}  // namespace

ULONG ModuleLockCount() { return g_moduleLocks.load(); }
void ModuleLockIncrement() { ++g_moduleLocks; }
void ModuleLockDecrement() { --g_moduleLocks; }

HRESULT CreateInstanceGuarded(IUnknown* outer, REFIID riid, void** ppv,
                              const std::function<HRESULT(REFIID, void**)>& create) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!create) return E_UNEXPECTED;
  try {
    const HRESULT hr = create(riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
  } catch (const std::bad_alloc&) {
    *ppv = nullptr;
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    *ppv = nullptr;
    return SetErrorInfoText(E_FAIL, u"ClassFactory", Utf8ToUtf16(e.what()), riid);
  } catch (...) {
    *ppv = nullptr;
    return SetErrorInfoText(E_FAIL, u"ClassFactory", u"The object could not be created.", riid);
  }
}

HRESULT LockServerCount(BOOL lock) {
  if (lock) {
    ++g_serverLocks;
    ModuleLockIncrement();
    return S_OK;
  }
  ULONG held = g_serverLocks.load();
  // A failed exchange reloads held, so the zero test is repeated on the current count; at 0
  // neither counter changes.
  while (held > 0 && !g_serverLocks.compare_exchange_weak(held, held - 1)) {
  }
  if (held > 0) ModuleLockDecrement();
  return S_OK;
}

}  // namespace lumiq
