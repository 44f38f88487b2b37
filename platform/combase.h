// COM activation and registration on top of the registry: in-process servers are shared objects
// named by HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loaded with dlopen (once per path, kept
// loaded until CoFreeUnusedLibraries finds them unused) and asked for their class factory through
// their exported DllGetClassObject. The component-category manager is built in.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/types.h"
#include "platform/unknown.h"

#ifndef _WIN32
struct IClassFactory;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD USERCLASSTYPE_APPNAME = 3;

using CATID = GUID;
using REFCATID = const CATID&;
using LPCLSID = CLSID*;

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = MakeGuid("0002E005-0000-0000-C000-000000000046");
inline constexpr CATID CATID_Control = MakeGuid("40FC6ED4-2438-11CF-A3DB-080036F12502");
inline constexpr CATID CATID_Programmable = MakeGuid("40FC6ED5-2438-11CF-A3DB-080036F12502");
inline constexpr CATID CATID_Insertable = MakeGuid("40FC6ED3-2438-11CF-A3DB-080036F12502");
inline constexpr CATID CATID_SafeForScripting = MakeGuid("7DD95801-9882-11CF-9FA9-00AA006C42C4");
inline constexpr CATID CATID_SafeForInitializing = MakeGuid("7DD95802-9882-11CF-9FA9-00AA006C42C4");

// Counts per thread: S_OK for the first call on a thread, S_FALSE for the following ones.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// Only in-process servers exist: without CLSCTX_INPROC_SERVER in context the class is not
// registered. REGDB_E_CLASSNOTREG when HKCR\CLSID\{clsid}\InprocServer32 has no path,
// CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL when it lacks DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv);
// Asks every server library loaded by CoGetClassObject whether it can go (DllCanUnloadNow) and
// unloads those that answer S_OK.
void CoFreeUnusedLibraries();

// HKCR\<ProgID>\CLSID; a braced class id string is accepted as well. CO_E_CLASSSTRING when unknown.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// HKCR\CLSID\{clsid}\ProgID, CoTaskMemAlloc'ed. REGDB_E_CLASSNOTREG when there is none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// USERCLASSTYPE_FULL: default value of HKCR\CLSID\{clsid}; SHORT and APPNAME: AuxUserType\2 and \3,
// SHORT falling back to the full name. CoTaskMemAlloc'ed. REGDB_E_CLASSNOTREG when the class key is
// missing, REGDB_E_READREGDB when it has no such name.
HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* userType);

struct IEnumGUID : IUnknown {
  LUMIQ_IID("0002E000-0000-0000-C000-000000000046");
  STDMETHOD(Next)(ULONG count, GUID* items, ULONG* fetched) = 0;
  STDMETHOD(Skip)(ULONG count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumGUID** clone) = 0;
};
using IEnumCLSID = IEnumGUID;
using IEnumCATID = IEnumGUID;
struct IEnumCATEGORYINFO;

struct ICatInformation : IUnknown {
  LUMIQ_IID("0002E013-0000-0000-C000-000000000046");
  STDMETHOD(EnumCategories)(LCID lcid, IEnumCATEGORYINFO** categories) = 0;
  STDMETHOD(GetCategoryDesc)(REFCATID catid, LCID lcid, LPWSTR* description) = 0;
  // Classes that implement at least one of the implemented categories (all classes when
  // implementedCount is (ULONG)-1) and whose required categories are all in the required list
  // (required categories are not checked when requiredCount is (ULONG)-1).
  STDMETHOD(EnumClassesOfCategories)(ULONG implementedCount, const CATID implemented[], ULONG requiredCount,
                                     const CATID required[], IEnumGUID** classes) = 0;
  STDMETHOD(IsClassOfCategories)(REFCLSID clsid, ULONG implementedCount, const CATID implemented[],
                                 ULONG requiredCount, const CATID required[]) = 0;
  STDMETHOD(EnumImplCategoriesOfClass)(REFCLSID clsid, IEnumGUID** categories) = 0;
  STDMETHOD(EnumReqCategoriesOfClass)(REFCLSID clsid, IEnumGUID** categories) = 0;
};

// The signatures of an in-process server's exports.
using DllGetClassObjectFunc = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunc = HRESULT (*)();
#endif  // _WIN32

namespace lumiq {

// What a library's DllRegisterServer writes for one class:
//   HKCR\CLSID\{clsid}                  @=userTypeName
//     InprocServer32                    @=modulePath, "ThreadingModel"=threadingModel
//     ProgID                            @=progId                  (when progId is set)
//     TypeLib                           @={typeLibId}             (when typeLibId is set)
//     Version                           @=version                 (when version is set)
//     Control                                                     (when isControl)
//     Implemented Categories\{catid}                              (per category)
//   HKCR\<progId>                       @=userTypeName
//     CLSID                             @={clsid}
struct ServerRegistration {
  CLSID clsid{};
  std::u16string progId;  // "LumiqAx2.<Class>"
  std::u16string userTypeName;
  std::u16string modulePath;
  std::u16string threadingModel = u"Apartment";
  std::vector<CATID> categories;
  GUID typeLibId{};  // GUID_NULL: none
  std::u16string version;  // "2.0"
  bool isControl = false;
};

// Both write (or remove) everything of one class in one atomic registry change (they join a
// RegistryTransaction that is already open on the thread). Unregistration removes exactly what
// registration writes: values and keys of other classes, and values it did not write, stay; a ProgID
// key is left alone when it names another class by now. SELFREG_E_CLASS when the registry cannot be
// written.
HRESULT RegisterServer(const ServerRegistration& registration);
HRESULT UnregisterServer(const ServerRegistration& registration);

// HKCR\TypeLib\{libid}\<major.minor> @=helpString, with 0\win64 (or win32) @=path, FLAGS @="0" and
// HELPDIR @=the path's folder. SELFREG_E_TYPELIB when the registry cannot be written.
HRESULT RegisterTypeLibrary(REFGUID libid, WORD majorVersion, WORD minorVersion, std::u16string_view helpString,
                            std::u16string_view path);
HRESULT UnregisterTypeLibrary(REFGUID libid, WORD majorVersion, WORD minorVersion);

// The number of CoInitialize calls not yet matched by CoUninitialize on the calling thread.
int ComInitializeCount();

}  // namespace lumiq
