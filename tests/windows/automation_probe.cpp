// Checks what Windows hosts read from every class of the registered control besides late binding
// itself: IDispatch's type information is the class's default interface from the registered type
// library and names every member with the dispatch id that GetIDsOfNames gives; ISupportErrorInfo
// answers for that interface; IProvideClassInfo2 names the class and its default event interface,
// and is offered exactly by the classes that have one. Built with the system headers alone.
//   usage: automation_probe.exe <ProgID>...   prints "ok:" or "FAIL:" per check, then "done <n>"
#include <ocidl.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void Check(bool passed, const std::string& what) {
  std::printf("%s: %s\n", passed ? "ok" : "FAIL", what.c_str());
  if (!passed) ++failures;
}

std::wstring Widen(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  return w;
}

std::string Narrow(const wchar_t* s) {
  if (!s) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string r(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, r.data(), n, nullptr, nullptr);
  return r;
}

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

GUID GuidOf(ITypeInfo* info) {
  GUID guid = GUID_NULL;
  TYPEATTR* attr = nullptr;
  if (info && SUCCEEDED(info->GetTypeAttr(&attr))) {
    guid = attr->guid;
    info->ReleaseTypeAttr(attr);
  }
  return guid;
}

// The interface of a class's type information that carries exactly these implementation flags
// among default and source.
GUID ImplementedWith(ITypeInfo* coClass, int flags) {
  TYPEATTR* attr = nullptr;
  if (FAILED(coClass->GetTypeAttr(&attr))) return GUID_NULL;
  const WORD count = attr->cImplTypes;
  coClass->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    int implFlags = 0;
    HREFTYPE ref = 0;
    ITypeInfo* implemented = nullptr;
    if (FAILED(coClass->GetImplTypeFlags(i, &implFlags)) || FAILED(coClass->GetRefTypeOfImplType(i, &ref)) ||
        (implFlags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) != flags ||
        FAILED(coClass->GetRefTypeInfo(ref, &implemented)))
      continue;
    const GUID guid = GuidOf(implemented);
    Release(implemented);
    return guid;
  }
  return GUID_NULL;
}

// Every member the type information declares for scripts resolves by name to the id it declares.
void CheckMemberIds(IDispatch* object, ITypeInfo* info, const std::string& progId) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return Check(false, progId + ": type attributes");
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  int mismatched = 0, checked = 0;
  std::string first;
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    if (func->wFuncFlags & FUNCFLAG_FRESTRICTED) {  // IUnknown and IDispatch themselves: not for scripts
      info->ReleaseFuncDesc(func);
      continue;
    }
    BSTR name = nullptr;
    info->GetDocumentation(func->memid, &name, nullptr, nullptr, nullptr);
    ++checked;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {name};
    if (!name || FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) || id != func->memid) {
      if (mismatched++ == 0) first = Narrow(name);
    }
    SysFreeString(name);
    info->ReleaseFuncDesc(func);
  }
  Check(mismatched == 0, progId + ": " + std::to_string(checked) + " members resolve to their declared ids" +
                             (mismatched ? " (first wrong: " + first + ")" : ""));
}

void Probe(const char* progIdText) {
  const std::string progId = progIdText;
  CLSID clsid{};
  IDispatch* object = nullptr;
  if (FAILED(CLSIDFromProgID(Widen(progIdText).c_str(), &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object))))
    return Check(false, progId + ": created");

  // The class as the registered type library describes it.
  ITypeInfo* coClass = nullptr;
  {
    ITypeLib* library = nullptr;
    ITypeInfo* dispatchInfo = nullptr;
    UINT index = 0;
    if (SUCCEEDED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &dispatchInfo)) &&
        SUCCEEDED(dispatchInfo->GetContainingTypeLib(&library, &index)))
      library->GetTypeInfoOfGuid(clsid, &coClass);
    Release(dispatchInfo);
    Release(library);
  }
  if (!coClass) {
    Check(false, progId + ": IDispatch gives type information of a library that describes the class");
    return Release(object);
  }
  const GUID defaultIid = ImplementedWith(coClass, IMPLTYPEFLAG_FDEFAULT);
  const GUID eventIid = ImplementedWith(coClass, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);

  UINT count = 0;
  Check(SUCCEEDED(object->GetTypeInfoCount(&count)) && count == 1, progId + ": one type information");
  ITypeInfo* info = nullptr;
  Check(SUCCEEDED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) && GuidOf(info) == defaultIid &&
            defaultIid != GUID_NULL,
        progId + ": type information is the class's default interface");
  if (info) CheckMemberIds(object, info, progId);
  Release(info);

  ISupportErrorInfo* support = nullptr;
  Check(SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
            support->InterfaceSupportsErrorInfo(defaultIid) == S_OK,
        progId + ": error information for its interface");
  Release(support);

  IProvideClassInfo2* classInfo = nullptr;
  const HRESULT hr = object->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&classInfo));
  if (eventIid == GUID_NULL) {
    Check(hr == E_NOINTERFACE, progId + ": no events, no class information");
  } else if (SUCCEEDED(hr)) {
    ITypeInfo* provided = nullptr;
    Check(SUCCEEDED(classInfo->GetClassInfo(&provided)) && GuidOf(provided) == clsid,
          progId + ": class information is the class");
    Release(provided);
    GUID events = GUID_NULL;
    Check(SUCCEEDED(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)) && events == eventIid,
          progId + ": default event interface");
    IProvideClassInfo* plain = nullptr;
    Check(SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&plain))),
          progId + ": IProvideClassInfo as well");
    Release(plain);
  } else {
    Check(false, progId + ": class with events offers IProvideClassInfo2");
  }
  Release(classInfo);
  Release(coClass);
  Release(object);
}

}  // namespace

int main(int argc, char** argv) {
  if (FAILED(CoInitialize(nullptr))) return 2;
  for (int i = 1; i < argc; ++i) Probe(argv[i]);
  CoUninitialize();
  std::printf("done %d\n", failures);
  return failures == 0 ? 0 : 1;
}
