// Owners for automation and engine resources: Bstr, Variant, CoTaskMemString, SafeArrayVector.
// Nothing above the platform layer calls SysFreeString, VariantClear or CoTaskMemFree by hand.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/oleauto.h"
#include "platform/strings.h"

namespace lumiq {

// The characters of a BSTR someone else owns; empty for nullptr.
inline std::u16string_view BstrView(BSTR s) { return {s ? AsU16(s) : u"", SysStringLen(s)}; }

// Owns one BSTR, or none while s_ is nullptr. Lengths come from the stored prefix, so embedded
// NULs survive copying, View and Str. Empty is true both for nullptr and for an allocated string
// of length zero.
class Bstr {
 public:
  Bstr() = default;
  // Copies text by its counted length, and an empty view still asks for a zero-length BSTR. The
  // constructor from a pointer stops at the first NUL and turns nullptr into nullptr.
  Bstr(std::u16string_view text) : s_(SysAllocStringLen(AsWide(text.data()), static_cast<UINT>(text.size()))) {}
  Bstr(const char16_t* text) : s_(SysAllocString(AsWide(text))) {}
  static Bstr FromUtf8(std::string_view text) { return Bstr(Utf8ToUtf16(text)); }
  // Takes over a string the caller owns.
  static Bstr Adopt(BSTR s) { Bstr b; b.s_ = s; return b; }
  Bstr(const Bstr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
  Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  // The copy or move into o is finished before the swap, so self-assignment works; the old string
  // is freed with o.
  Bstr& operator=(Bstr o) noexcept { std::swap(s_, o.s_); return *this; }
  ~Bstr() { SysFreeString(s_); }

  BSTR Get() const { return s_; }
  UINT Length() const { return SysStringLen(s_); }
  bool Empty() const { return Length() == 0; }
  std::u16string_view View() const { return {s_ ? AsU16(s_) : u"", Length()}; }
  std::u16string Str() const { return std::u16string(View()); }
  std::string Utf8() const { return Utf16ToUtf8(View()); }
  BSTR Detach() { return std::exchange(s_, nullptr); }
  // For [out] parameters: a callee overwrites the pointer without freeing what it held, so the
  // current string has to go first.
  BSTR* ReleaseAndGetAddressOf() { SysFreeString(std::exchange(s_, nullptr)); return &s_; }
  // A new caller-owned copy for an [out] parameter.
  BSTR Copy() const { return s_ ? SysAllocStringLen(s_, Length()) : nullptr; }

 private:
  BSTR s_ = nullptr;
};

// A string allocated with CoTaskMemAlloc, as the engine hands out and takes in.
class CoTaskMemString {
 public:
  CoTaskMemString() = default;
  static CoTaskMemString Adopt(LPWSTR p) { CoTaskMemString s; s.p_ = p; return s; }
  static CoTaskMemString From(std::u16string_view text);
  CoTaskMemString(CoTaskMemString&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // The former string moves into o and is freed when o is destroyed, not at the assignment.
  CoTaskMemString& operator=(CoTaskMemString&& o) noexcept { std::swap(p_, o.p_); return *this; }
  CoTaskMemString(const CoTaskMemString&) = delete;
  CoTaskMemString& operator=(const CoTaskMemString&) = delete;
  ~CoTaskMemString() { CoTaskMemFree(p_); }

  LPWSTR Get() const { return p_; }
  LPWSTR* put() { CoTaskMemFree(std::exchange(p_, nullptr)); return &p_; }
  LPWSTR Detach() { return std::exchange(p_, nullptr); }
  std::u16string_view View() const { return p_ ? std::u16string_view(AsU16(p_)) : std::u16string_view(); }
  std::u16string Str() const { return std::u16string(View()); }

 private:
  LPWSTR p_ = nullptr;
};

// Owns the contents of a VARIANT; VariantClear releases a string, interface reference or array
// held in v_. It decides by vt, so vt and the value must match whenever v_ is set by hand.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  // VariantCopy clears its destination before writing, so v_ must be initialized first or it would
  // release garbage.
  Variant(const VARIANT& v) { VariantInit(&v_); VariantCopy(&v_, &v); }
  Variant(const Variant& o) : Variant(o.v_) {}
  // Takes the bits as they are, then marks the source empty with VariantInit. VariantClear would
  // be wrong here, as it would release what v_ now holds.
  Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
  Variant& operator=(Variant o) noexcept { std::swap(v_, o.v_); return *this; }
  ~Variant() { VariantClear(&v_); }

  static Variant Null() { Variant r; r.v_.vt = VT_NULL; return r; }
  static Variant FromBool(bool b) { Variant r; r.v_.vt = VT_BOOL; r.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; return r; }
  static Variant FromI4(LONG n) { Variant r; r.v_.vt = VT_I4; r.v_.lVal = n; return r; }
  static Variant FromI8(LONGLONG n) { Variant r; r.v_.vt = VT_I8; r.v_.llVal = n; return r; }
  static Variant FromUI4(ULONG n) { Variant r; r.v_.vt = VT_UI4; r.v_.ulVal = n; return r; }
  static Variant FromUI8(ULONGLONG n) { Variant r; r.v_.vt = VT_UI8; r.v_.ullVal = n; return r; }
  static Variant FromDouble(double d) { Variant r; r.v_.vt = VT_R8; r.v_.dblVal = d; return r; }
  static Variant FromSingle(float f) { Variant r; r.v_.vt = VT_R4; r.v_.fltVal = f; return r; }
  static Variant FromDate(DATE d) { Variant r; r.v_.vt = VT_DATE; r.v_.date = d; return r; }
  // Detach hands the string to the variant; without it the temporary Bstr would free what bstrVal
  // points to.
  static Variant FromString(std::u16string_view s) { Variant r; r.v_.vt = VT_BSTR; r.v_.bstrVal = Bstr(s).Detach(); return r; }
  static Variant FromUtf8(std::string_view s) { return FromString(Utf8ToUtf16(s)); }
  // The variant needs a reference of its own, since VariantClear releases one. A null pointer
  // stays VT_DISPATCH and does not become VT_EMPTY.
  static Variant FromDispatch(IDispatch* d) { Variant r; r.v_.vt = VT_DISPATCH; r.v_.pdispVal = d; if (d) d->AddRef(); return r; }
  static Variant FromUnknown(IUnknown* u) { Variant r; r.v_.vt = VT_UNKNOWN; r.v_.punkVal = u; if (u) u->AddRef(); return r; }
  static Variant FromError(SCODE code) { Variant r; r.v_.vt = VT_ERROR; r.v_.scode = code; return r; }
  // Takes over the contents of a VARIANT the caller owns and leaves it empty.
  static Variant Adopt(VARIANT& v) { Variant r; r.v_ = v; VariantInit(&v); return r; }

  VARTYPE Type() const { return v_.vt; }
  const VARIANT& Get() const { return v_; }
  VARIANT* Ptr() { return &v_; }
  // Clears first so that a callee filling in a result does not leak the old contents. Ptr leaves
  // them in place, for calls that read or modify them.
  VARIANT* ReleaseAndGetAddressOf() { VariantClear(&v_); return &v_; }
  // Resets v_ without releasing anything, so the caller now has to call VariantClear on the
  // result.
  VARIANT Detach() { VARIANT r = v_; VariantInit(&v_); return r; }
  // Converts to the given type with VariantChangeType; the HRESULT tells whether it could.
  HRESULT ChangeType(VARTYPE vt, USHORT flags = 0) { return VariantChangeType(&v_, &v_, flags, vt); }

 private:
  VARIANT v_;
};

// A one-dimensional SAFEARRAY of VARIANT with any lower bound.
class SafeArrayVector {
 public:
  SafeArrayVector() = default;
  // Valid indices run from lowerBound to lowerBound + count - 1: a bound of 1 and a count of 3
  // give 1, 2 and 3.
  SafeArrayVector(LONG lowerBound, ULONG count) : a_(SafeArrayCreateVector(VT_VARIANT, lowerBound, count)) {}
  static SafeArrayVector Adopt(SAFEARRAY* a) { SafeArrayVector r; r.a_ = a; return r; }
  SafeArrayVector(SafeArrayVector&& o) noexcept : a_(std::exchange(o.a_, nullptr)) {}
  SafeArrayVector& operator=(SafeArrayVector&& o) noexcept { std::swap(a_, o.a_); return *this; }
  SafeArrayVector(const SafeArrayVector&) = delete;
  SafeArrayVector& operator=(const SafeArrayVector&) = delete;
  ~SafeArrayVector() { if (a_) SafeArrayDestroy(a_); }

  SAFEARRAY* Get() const { return a_; }
  SAFEARRAY* Detach() { return std::exchange(a_, nullptr); }
  LONG LowerBound() const { LONG l = 0; if (a_) SafeArrayGetLBound(a_, 1, &l); return l; }
  ULONG Count() const { return a_ ? a_->rgsabound[0].cElements : 0; }
  // The index counts in the array's own bounds, not from zero. SafeArrayPutElement stores a copy,
  // so value stays the caller's.
  HRESULT Put(LONG index, const Variant& value) const {
    return SafeArrayPutElement(a_, &index, const_cast<VARIANT*>(&value.Get()));
  }
  Variant At(LONG index) const {
    Variant r;
    SafeArrayGetElement(a_, &index, r.ReleaseAndGetAddressOf());
    return r;
  }

 private:
  SAFEARRAY* a_ = nullptr;
};

}  // namespace lumiq
