// OLE automation: BSTR, VARIANT, SAFEARRAY, DATE, IDispatch, error information and task memory,
// with the layouts, names and semantics of the system API.
#pragma once

#include "platform/types.h"
#include "platform/unknown.h"

#ifdef _WIN32
// The system declares all of this (oleauto.h, oaidl.h). mingw-w64 declares the sources of the
// copies and conversions non-const; the system never changes them, so const sources are accepted.
inline HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) { return ::VariantCopy(dest, const_cast<VARIANT*>(src)); }
inline HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  return ::VariantCopyInd(dest, const_cast<VARIANT*>(src));
}
inline HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  return ::VariantChangeType(dest, const_cast<VARIANT*>(src), flags, vt);
}
inline HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt) {
  return ::VariantChangeTypeEx(dest, const_cast<VARIANT*>(src), lcid, flags, vt);
}
#else
// ---- task memory -------------------------------------------------------------------------------
void* CoTaskMemAlloc(std::size_t size);
void* CoTaskMemRealloc(void* p, std::size_t size);
void CoTaskMemFree(void* p);

// ---- BSTR: UTF-16, a 32-bit byte-length prefix before the first character, NUL-terminated ------
using BSTR = OLECHAR*;
BSTR SysAllocString(LPCOLESTR text);                  // nullptr gives nullptr
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be nullptr: zero-filled
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);      // 0 for nullptr
UINT SysStringByteLen(BSTR s);  // 0 for nullptr
BOOL SysReAllocString(BSTR* s, LPCOLESTR text);

// ---- scalar automation types --------------------------------------------------------------------
using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
using DATE = double;  // days since 1899-12-30, the fraction is the time of day
using OLE_COLOR = std::uint32_t;
using OLE_HANDLE = std::uint32_t;
using DISPID = LONG;
using MEMBERID = DISPID;
using VARTYPE = std::uint16_t;

union CY {
  struct {
    std::uint32_t Lo;
    std::int32_t Hi;
  } s;
  LONGLONG int64;  // value * 10000
};

struct DECIMAL {
  USHORT wReserved;
  BYTE scale;  // power of ten to divide by, 0..28
  BYTE sign;   // 0 or DECIMAL_NEG
  ULONG Hi32;
  ULONGLONG Lo64;
};
constexpr BYTE DECIMAL_NEG = 0x80;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
constexpr USHORT FADF_VARIANT = 0x0800;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

struct IDispatch;
struct IRecordInfo;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    DECIMAL* pdecVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
  };
  // Shares the storage of the whole variant, as on the system: a decimal overlays vt and the rest.
  DECIMAL& decVal() { return *reinterpret_cast<DECIMAL*>(this); }
  const DECIMAL& decVal() const { return *reinterpret_cast<const DECIMAL*>(this); }
};
static_assert(sizeof(VARIANT) == 16 && sizeof(DECIMAL) == 16);
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Copies and follows a by-reference source to its value.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;  // booleans convert to and from "True"/"False"
constexpr USHORT VARIANT_LOCALBOOL = 0x10;
// Converts with the system's rules: strings to numbers, dates and booleans (invariant locale,
// "True"/"False" and numbers for booleans), numbers with range checks (DISP_E_OVERFLOW) and
// banker's rounding to integers, DISP_E_TYPEMISMATCH for what cannot convert. dest may be src.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

// ---- SAFEARRAY (one dimension of VARIANT is what the interfaces use; others may be created) ----
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* a);
HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt);
UINT SafeArrayGetDim(SAFEARRAY* a);
HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* out);
HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* out);
HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* out);  // copies (VARIANT: VariantCopy)
HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value);
HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** out);
HRESULT SafeArrayLock(SAFEARRAY* a);
HRESULT SafeArrayUnlock(SAFEARRAY* a);
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* a);

// ---- dates ---------------------------------------------------------------------------------------
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
// FALSE for dates outside 100-01-01 .. 9999-12-31.
INT SystemTimeToVariantTime(const SYSTEMTIME* st, DOUBLE* out);
INT VariantTimeToSystemTime(DOUBLE date, SYSTEMTIME* out);
void GetLocalTime(SYSTEMTIME* out);
void GetSystemTime(SYSTEMTIME* out);

// ---- IDispatch -------------------------------------------------------------------------------------
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_CAPTION = -518;
constexpr DISPID DISPID_BACKCOLOR = -501;
constexpr DISPID DISPID_FONT = -512;
constexpr DISPID DISPID_ENABLED = -514;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // arguments in reverse order: the last argument comes first
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
  LUMIQ_IID("00020400-0000-0000-C000-000000000046");
  STDMETHOD(GetTypeInfoCount)(UINT* count) = 0;
  STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) = 0;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr) = 0;
};
inline constexpr IID IID_IDispatch = IDispatch::kIid;

// ---- error information ---------------------------------------------------------------------------
struct IErrorInfo : IUnknown {
  LUMIQ_IID("1CF2B120-547D-101B-8E65-08002B2BD119");
  STDMETHOD(GetGUID)(GUID* guid) = 0;
  STDMETHOD(GetSource)(BSTR* source) = 0;
  STDMETHOD(GetDescription)(BSTR* description) = 0;
  STDMETHOD(GetHelpFile)(BSTR* helpFile) = 0;
  STDMETHOD(GetHelpContext)(DWORD* context) = 0;
};

struct ICreateErrorInfo : IUnknown {
  LUMIQ_IID("22F03340-547D-101B-8E65-08002B2BD119");
  STDMETHOD(SetGUID)(REFGUID guid) = 0;
  STDMETHOD(SetSource)(LPOLESTR source) = 0;
  STDMETHOD(SetDescription)(LPOLESTR description) = 0;
  STDMETHOD(SetHelpFile)(LPOLESTR helpFile) = 0;
  STDMETHOD(SetHelpContext)(DWORD context) = 0;
};

struct ISupportErrorInfo : IUnknown {
  LUMIQ_IID("DF0B3D60-548F-101B-8E65-08002B2BD119");
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) = 0;
};

// The error object of the calling thread, as the system keeps it: SetErrorInfo replaces it,
// GetErrorInfo hands it over and clears it (S_FALSE and nullptr when there is none).
HRESULT CreateErrorInfo(ICreateErrorInfo** out);
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out);
#endif  // _WIN32
