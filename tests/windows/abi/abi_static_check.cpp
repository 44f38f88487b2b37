// Compiled, never run, by each Windows build (x86 and x64): the records the control exchanges with
// its hosts and with the engine are laid out the way the platform lays them out, and interface
// methods use the system's calling convention. A difference stops the build, which matters most
// for the x86 DLL, which cannot be run on the build machines.
//
// On x86, a member function without STDMETHODCALLTYPE is __thiscall: its type differs from the
// __stdcall one, and a caller through the interface would leave the stack unbalanced. On x64 there
// is one calling convention and the checks of the method types hold trivially.
#include <cstddef>
#include <type_traits>

#include "LumiqAx2_TLB.h"
#include "control/Lumiqfrm.h"
#include "engine/WebView2.h"
#include "platform/types.h"

namespace {

#if defined(__i386__)
constexpr bool kX86 = true;
#elif defined(__x86_64__)
constexpr bool kX86 = false;
#else
#error "the Windows build is for x86 or x64"
#endif

template <std::size_t X86, std::size_t X64>
constexpr std::size_t kSize = kX86 ? X86 : X64;

// Automation records.
static_assert(sizeof(void*) == kSize<4, 8> && sizeof(BSTR) == sizeof(void*));
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(wchar_t) == 2 && sizeof(VARIANT_BOOL) == 2);
static_assert(sizeof(VARIANT) == kSize<16, 24> && offsetof(VARIANT, lVal) == 8);
static_assert(sizeof(DISPPARAMS) == kSize<16, 24> && offsetof(DISPPARAMS, cArgs) == kSize<8, 16>);
static_assert(sizeof(EXCEPINFO) == kSize<32, 64> && offsetof(EXCEPINFO, scode) == kSize<28, 56>);
static_assert(sizeof(SAFEARRAY) == kSize<24, 32> && offsetof(SAFEARRAY, pvData) == kSize<12, 16>);
static_assert(sizeof(SAFEARRAYBOUND) == 8);
static_assert(sizeof(DECIMAL) == 16 && sizeof(CY) == 8 && sizeof(DATE) == 8 && sizeof(GUID) == 16);

// Engine records, passed by value or through pointers across the engine's interfaces.
static_assert(sizeof(EventRegistrationToken) == 8 && alignof(EventRegistrationToken) == 8);
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8);
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24);
static_assert(sizeof(COREWEBVIEW2_WEB_ERROR_STATUS) == 4);

// Interface methods in the system's calling convention: system, engine and control interfaces, and
// the control's own implementation of its interface.
#define LUMIQ_EXPECT_STDCALL(Class, Method, Result, Params)                                          \
  static_assert(std::is_same_v<decltype(&Class::Method), Result(STDMETHODCALLTYPE Class::*) Params>, \
                #Class "::" #Method " is not in the system's calling convention")

LUMIQ_EXPECT_STDCALL(IUnknown, AddRef, ULONG, ());
LUMIQ_EXPECT_STDCALL(IDispatch, Invoke, HRESULT,
                     (DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*));
LUMIQ_EXPECT_STDCALL(ICoreWebView2, get_Settings, HRESULT, (ICoreWebView2Settings**));
LUMIQ_EXPECT_STDCALL(ICoreWebView2, add_NavigationCompleted, HRESULT,
                     (ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*));
LUMIQ_EXPECT_STDCALL(ICoreWebView2Controller, put_Bounds, HRESULT, (RECT));
LUMIQ_EXPECT_STDCALL(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, HRESULT,
                     (COREWEBVIEW2_PHYSICAL_KEY_STATUS*));
LUMIQ_EXPECT_STDCALL(ICoreWebView2NavigationCompletedEventHandler, Invoke, HRESULT,
                     (ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*));
LUMIQ_EXPECT_STDCALL(::ILumiq, get_Visible, HRESULT, (VARIANT_BOOL*));
LUMIQ_EXPECT_STDCALL(::ILumiq, ExecuteScript, HRESULT, (BSTR));
LUMIQ_EXPECT_STDCALL(::ILumiqDocument, DecodeJsonObjectString, HRESULT, (BSTR, BSTR*));
LUMIQ_EXPECT_STDCALL(lumiq::TLumiq, get_Visible, HRESULT, (VARIANT_BOOL*));

// The check can fail: on x86 a plain member function is not in the system's convention.
struct PlainMethod {
  HRESULT Method();
};
static_assert(!kX86 || !std::is_same_v<decltype(&PlainMethod::Method), HRESULT (STDMETHODCALLTYPE PlainMethod::*)()>);

}  // namespace
