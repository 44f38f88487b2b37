// Late binding through generated type information, with the argument rules of the system's
// type-information Invoke: every refusal happens before member code runs.
#include "platform/dispatch.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/errorinfo.h"
#include "platform/variant_internal.h"
#include "platform/strings.h"

namespace lumiq {
namespace {

// Turns late-bound calls into calls of generated member thunks. InvokeMember finds the member,
// maps the caller's reversed argument array onto its parameters, coerces each argument into a
// VARIANT that Args owns, runs the thunk, and after success stores by-reference results and the
// return value. Failures of the member, thrown or returned, end up in the thread's error
// information and in EXCEPINFO. InvokeByName is the client side: it builds the reversed array,
// calls Invoke and unpacks the outcome.
bool IsMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// Gives a zero of the wanted type; clearing the 8-byte llVal also makes a string, interface or
// array pointer null. For VT_VARIANT the result stays VT_EMPTY, since a VARIANT cannot carry
// VT_VARIANT as its own plain type.
VARIANT EmptyOf(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  if (vt != VT_VARIANT) {
    v.vt = vt;
    v.llVal = 0;
  }
  return v;
}

// The value a missing optional parameter takes: its [defaultvalue] when that is a literal, else
// "missing" for VARIANT parameters and zero for others.
HRESULT DefaultFor(const ParamInfo& p, VARIANT* out) {
  VARTYPE vt = p.type.vt;
  VariantInit(out);
  if (p.defaultValue) {
    std::string_view text(p.defaultValue);
    VARIANT lit;
    VariantInit(&lit);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      lit.vt = VT_BSTR;
      lit.bstrVal = Bstr(Utf8ToUtf16(text.substr(1, text.size() - 2))).Detach();
    } else if (EqualsIgnoreCase(text, "true") || text == "VARIANT_TRUE") {
      lit.vt = VT_BOOL;
      lit.boolVal = VARIANT_TRUE;
    } else if (EqualsIgnoreCase(text, "false") || text == "VARIANT_FALSE") {
      lit.vt = VT_BOOL;
      lit.boolVal = VARIANT_FALSE;
    } else {
      std::string s(text);
      char* end = nullptr;
      // Base 0 also accepts hexadecimal, so 0x1F gives 31. The whole text must be consumed: 1.5
      // stops at the point and goes on to strtod.
      long long n = std::strtoll(s.c_str(), &end, 0);
      if (end && *end == '\0' && !s.empty()) {
        lit.vt = VT_I8;
        lit.llVal = n;
      } else {
        double d = std::strtod(s.c_str(), &end);
        if (end && *end == '\0' && !s.empty()) {
          lit.vt = VT_R8;
          lit.dblVal = d;
        }
      }
    }
    // Text that is no literal, such as a symbolic constant, leaves lit empty. It then gets the
    // same fallback as a parameter without a default, and so does a literal that fails to convert.
    if (lit.vt != VT_EMPTY) {
      HRESULT hr = vt == VT_VARIANT ? VariantCopy(out, &lit) : VariantChangeType(out, &lit, 0, vt);
      VariantClear(&lit);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (vt == VT_VARIANT) {
    out->vt = VT_ERROR;
    out->scode = DISP_E_PARAMNOTFOUND;
  } else {
    *out = EmptyOf(vt);
  }
  return S_OK;
}

// Replaces an interface value with the declared interface of the parameter.
HRESULT QueryDeclared(const TypeDesc& type, VARIANT* v) {
  // A null interface pointer is accepted for any declared interface.
  if (!type.iid || !v->punkVal) return S_OK;
  void* p = nullptr;
  // On failure v still owns its old reference, which the caller's cleanup releases. On success the
  // new reference is held before the old one is dropped.
  if (FAILED(v->punkVal->QueryInterface(*type.iid, &p)) || !p) return DISP_E_TYPEMISMATCH;
  v->punkVal->Release();
  v->punkVal = static_cast<IUnknown*>(p);
  return S_OK;
}

// Reads an argument into the declared type of a by-value parameter.
HRESULT CoerceIn(const TypeDesc& type, const VARIANT& src, VARIANT* out) {
  if ((src.vt & VT_BYREF) && !src.byref) return DISP_E_TYPEMISMATCH;  // a reference to nothing
  VARIANT value;
  VariantInit(&value);
  // Follows a reference and copies what it points at, so the member works on its own copy and the
  // caller's argument stays unchanged.
  HRESULT hr = VariantCopyInd(&value, &src);
  if (FAILED(hr)) return hr;
  // Assigning a VARIANT copies its bits and hands over ownership, so value must not be cleared on
  // this path.
  if (type.vt == VT_VARIANT) {
    *out = value;
    return S_OK;
  }
  if (value.vt == type.vt) {
    *out = value;
  } else {
    hr = VariantChangeType(out, &value, 0, type.vt);
    VariantClear(&value);
    // Overflow and lack of memory keep their own codes, for example 70000 for a VT_I2 parameter;
    // other conversion failures are reported as a type mismatch.
    if (FAILED(hr)) return hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
  }
  return QueryDeclared(type, out);
}

// Where a by-reference parameter's final value goes: the caller's typed pointer, or the VARIANT
// that a VT_BYREF|VT_VARIANT argument points at (which then takes the declared type).
struct WriteBack {
  // The by-reference argument whose byref points at a variable of the declared type. At most one
  // of the two pointers is set; when both are null, as for an omitted optional argument, nothing
  // is written back.
  VARIANT* callerArg = nullptr;
  VARIANT* innerVariant = nullptr;
};

// Moves value to the caller and resets it, so that Args does not free it a second time. Without a
// target, value is left alone and Args clears it.
void Store(const TypeDesc& type, VARIANT& value, const WriteBack& target) {
  if (target.innerVariant) {
    // The assignment below copies bits only, so the old content has to be released first.
    VariantClear(target.innerVariant);
    *target.innerVariant = value;
    VariantInit(&value);
    return;
  }
  if (!target.callerArg) return;
  void* p = target.callerArg->byref;
  switch (type.vt) {
    case VT_BSTR:
      // The old string is freed even for a pure out parameter, so the caller's variable must hold
      // null or a valid BSTR. The interface and array cases follow the same rule.
      SysFreeString(*static_cast<BSTR*>(p));
      *static_cast<BSTR*>(p) = value.bstrVal;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (IUnknown* old = *static_cast<IUnknown**>(p)) old->Release();
      *static_cast<IUnknown**>(p) = value.punkVal;
      break;
    case VT_ARRAY | VT_VARIANT:
      if (SAFEARRAY* old = *static_cast<SAFEARRAY**>(p)) SafeArrayDestroy(old);
      *static_cast<SAFEARRAY**>(p) = value.parray;
      break;
    default:
      // Copies only the size of the declared type, because the caller's variable may be smaller
      // than the 8-byte union.
      std::memcpy(p, &value.llVal, lumiq::detail::VarTypeSize(type.vt));
      break;
  }
  VariantInit(&value);
}

// Prepares a by-reference argument: the caller passes VT_BYREF with the declared type, or a
// reference to a VARIANT. Anything else is refused, as the system refuses it.
HRESULT CoerceRef(const ParamInfo& p, VARIANT& src, VARIANT* out, WriteBack* target) {
  const TypeDesc& type = p.type;
  if (!(src.vt & VT_BYREF) || !src.byref) return DISP_E_TYPEMISMATCH;
  VARTYPE callerVt = static_cast<VARTYPE>(src.vt & ~VT_BYREF);
  if (callerVt == VT_VARIANT) {
    target->innerVariant = src.pvarVal;
    // For a pure out parameter the caller's content is ignored and the member starts from zero.
    if (!p.In()) {
      *out = EmptyOf(type.vt);
      return S_OK;
    }
    return CoerceIn(type, *src.pvarVal, out);
  }
  // A typed pointer is not converted: a reference to a VT_I2 is refused for a VT_I4 parameter,
  // although the same value passed inside a referenced VARIANT would be coerced.
  if (callerVt != type.vt || type.vt == VT_VARIANT) return DISP_E_TYPEMISMATCH;
  target->callerArg = &src;
  *out = EmptyOf(type.vt);
  if (!p.In()) return S_OK;
  VARIANT value;
  VariantInit(&value);
  // The member gets a copy; the caller's variable keeps its value until Store runs after a
  // successful call.
  HRESULT hr = VariantCopyInd(&value, &src);
  if (FAILED(hr)) return hr;
  *out = value;
  return QueryDeclared(type, out);
}

// Takes the length from the BSTR, so embedded null characters survive; a null BSTR reads as empty.
std::u16string FromExcep(BSTR s) { return s ? std::u16string(AsU16(s), SysStringLen(s)) : std::u16string(); }

void FillExcep(EXCEPINFO* excep, std::u16string_view source, std::u16string_view description, SCODE scode) {
  if (!excep) return;
  *excep = EXCEPINFO{};
  // Detach passes the strings to whoever owns excep, who must free them, as InvokeByName does.
  excep->bstrSource = Bstr(source).Detach();
  excep->bstrDescription = Bstr(description).Detach();
  excep->scode = scode;
}

// Owns the coerced arguments and clears them on every way out of InvokeMember, early returns and
// exceptions included. Both vectors are indexed by parameter, and values is the array the thunk
// receives, with a return value in the last slot.
class Args {
 public:
  ~Args() {
    for (auto& v : values) VariantClear(&v);
  }
  std::vector<VARIANT> values;
  std::vector<WriteBack> targets;
};

}  // namespace

HRESULT ReportCurrentException(std::string_view source, REFIID iid, EXCEPINFO* excep) noexcept {
  HRESULT hr = E_FAIL;
  std::string message;
  try {
    // Rethrows the exception in flight to sort it by type. Outside a catch block there is none,
    // and the program would terminate.
    throw;
  } catch (const ComError& e) {
    // A ComError carrying a success code still has to report a failure, so it becomes E_FAIL.
    hr = FAILED(e.hr) ? e.hr : E_FAIL;
    message = e.what();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unexpected error";
  }
  try {
    std::u16string s = Utf8ToUtf16(source), d = Utf8ToUtf16(message);
    SetErrorInfoText(hr, s, d, iid);
    FillExcep(excep, s, d, hr);
  } catch (...) {  // out of memory while reporting: the code still tells the failure
  }
  return hr;
}

HRESULT DispatchGetIDsOfNames(const TypeInfo& type, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  // Every id starts as unknown, so names that do not resolve are marked even when the call fails.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const MemberInfo* member = names[0] ? FindMember(type, std::u16string_view(AsU16(names[0]))) : nullptr;
  if (!member) return DISP_E_UNKNOWNNAME;
  ids[0] = member->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    std::u16string_view name = names[i] ? std::u16string_view(AsU16(names[i])) : std::u16string_view();
    // The accessors of a property share the name; any of them may declare the parameter.
    for (const MemberInfo& m : type.members) {
      if (m.dispid != member->dispid) continue;
      // A parameter's id is its position: asking for a member and its second parameter gives the
      // member's dispid and 1. The first accessor that declares the name wins.
      for (std::size_t k = 0; k < m.params.size() && ids[i] == DISPID_UNKNOWN; ++k)
        if (!m.params[k].Retval() && EqualsIgnoreCaseAscii(Utf8ToUtf16(m.params[k].name), name))
          ids[i] = static_cast<DISPID>(k);
    }
    // The loop goes on after a failure, so the remaining names still get their ids.
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

namespace {

// Works in stages: check the call's shape, map arguments to parameters through source, coerce, run
// the thunk, write back. Nothing of the caller's by-reference variables changes before the last
// stage.
HRESULT InvokeMember(const TypeInfo& type, IDispatch* self, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
  UINT ignoredArgErr = 0;
  if (!argErr) argErr = &ignoredArgErr;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  // These checks come before any indexing; they also keep the subtraction that yields the
  // positional count from wrapping below zero.
  if ((params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  // Only initialised, not cleared: whatever result held before is not released here.
  if (result) VariantInit(result);

  const MemberInfo* member = FindMemberByDispid(type, id, flags);
  if (!member || !member->thunk) return DISP_E_MEMBERNOTFOUND;
  const bool isPut = member->kind == InvokeKind::PropertyPut || member->kind == InvokeKind::PropertyPutRef;
  const std::size_t total = member->params.size();
  const std::size_t inputs = total - (member->HasRetval() ? 1 : 0);

  // Which element of rgvarg feeds each parameter; -1 when none does.
  std::vector<long> source(inputs, -1);
  const UINT named = params->cNamedArgs, positional = params->cArgs - named;
  bool valueNamed = false;
  for (UINT k = 0; k < named; ++k) {
    DISPID pid = params->rgdispidNamedArgs[k];
    long target = -1;
    // The value of a put goes by this reserved negative id instead of its position, and it belongs
    // to the last input.
    if (pid == DISPID_PROPERTYPUT && isPut) {
      target = static_cast<long>(inputs) - 1;
      valueNamed = true;
    } else if (pid >= 0 && static_cast<std::size_t>(pid) < inputs) {
      target = pid;
    }
    // Refuses a name that fits no input as well as one that names the same parameter twice.
    if (target < 0 || source[static_cast<std::size_t>(target)] >= 0) {
      *argErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    source[static_cast<std::size_t>(target)] = static_cast<long>(k);
  }
  // Positional arguments come last in rgvarg, in reverse order. The value of a put is the last
  // argument when it is not named.
  UINT first = 0;
  if (isPut && !valueNamed && positional > 0 && inputs > 0) {
    // Named arguments fill the front of rgvarg, so the element right after them is the last
    // positional one, here the put's value.
    source[inputs - 1] = static_cast<long>(named);
    first = 1;
  }
  std::size_t slotsForPositional = isPut ? inputs - 1 : inputs;
  if (positional - first > slotsForPositional) return DISP_E_BADPARAMCOUNT;
  for (UINT j = 0; j < positional - first; ++j) {
    // Counts from the back: with three arguments of which one is named, the first parameter reads
    // element 2 and the second reads element 1.
    long index = static_cast<long>(params->cArgs) - 1 - static_cast<long>(j);
    // The parameter was already filled by name, so a positional argument for it is a duplicate.
    if (source[j] >= 0) {
      *argErr = static_cast<UINT>(source[j]);
      return DISP_E_PARAMNOTFOUND;
    }
    source[j] = index;
  }

  Args args;
  // With room for every slot, push_back cannot reallocate and throw while a fresh value is not yet
  // owned by Args.
  args.values.reserve(total);
  args.targets.resize(total);
  for (std::size_t i = 0; i < inputs; ++i) {
    const ParamInfo& p = member->params[i];
    VARIANT* src = source[i] >= 0 ? &params->rgvarg[source[i]] : nullptr;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = S_OK;
    // An argument passed explicitly as "missing" counts as one left out. An omitted by-reference
    // parameter gets its default and no write-back target.
    if (!src || IsMissing(*src)) {
      if (!p.Optional()) {
        if (src) *argErr = static_cast<UINT>(source[i]);
        return DISP_E_PARAMNOTOPTIONAL;
      }
      hr = DefaultFor(p, &value);
    } else if (p.type.byRef) {
      hr = CoerceRef(p, *src, &value, &args.targets[i]);
    } else {
      hr = CoerceIn(p.type, *src, &value);
    }
    // Stored before hr is checked, so that Args also frees what a failed coercion left behind.
    args.values.push_back(value);
    if (FAILED(hr)) {
      *argErr = static_cast<UINT>(source[i]);
      return hr;
    }
  }
  // An empty slot of the declared type for the thunk to put its return value in.
  if (member->HasRetval()) args.values.push_back(EmptyOf(member->params.back().type.vt));

  // Error information left on the thread by earlier calls must not be taken for this member's.
  SetErrorInfo(0, nullptr);
  HRESULT hr;
  try {
    hr = member->thunk(self, args.values.data());
  } catch (...) {
    // The returned code is dropped because callers of Invoke see DISP_E_EXCEPTION; the real code
    // travels in the scode of excep.
    ReportCurrentException(type.progId, type.iid, excep);
    return DISP_E_EXCEPTION;
  }
  if (FAILED(hr)) {
    ComPtr<IErrorInfo> info;
    std::u16string source16 = Utf8ToUtf16(type.progId), description;
    // GetErrorInfo takes the error object off the thread, which is why it is set again below.
    // Without one, the source stays the progId and the description is empty.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
      Bstr s, d;
      if (SUCCEEDED(info->GetSource(s.ReleaseAndGetAddressOf())) && s.Get()) source16 = s.Str();
      if (SUCCEEDED(info->GetDescription(d.ReleaseAndGetAddressOf()))) description = d.Str();
      SetErrorInfo(0, info.Get());  // still there for a caller that asks the thread
    }
    FillExcep(excep, source16, description, hr);
    return DISP_E_EXCEPTION;
  }
  // Reached only on success, so a failing member leaves the caller's variables as they were.
  for (std::size_t i = 0; i < inputs; ++i)
    if (member->params[i].type.byRef) Store(member->params[i].type, args.values[i], args.targets[i]);
  // Ownership moves to result. If the caller passed none, Args clears the return value instead.
  if (member->HasRetval() && result) {
    *result = args.values.back();
    VariantInit(&args.values.back());
  }
  return hr;
}

}  // namespace

HRESULT DispatchInvoke(const TypeInfo& type, IDispatch* self, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  try {
    return InvokeMember(type, self, id, riid, flags, params, result, excep, argErr);
  } catch (...) {  // only allocation can throw outside the member's own guard
    return E_OUTOFMEMORY;
  }
}

InvokeOutcome InvokeByName(IDispatch* target, std::u16string_view name, WORD flags, std::vector<Variant> args) {
  InvokeOutcome out;
  if (!target) {
    out.hr = E_POINTER;
    return out;
  }
  DISPID id = GetDispId(target, name);
  if (id == DISPID_UNKNOWN) {
    out.hr = DISP_E_UNKNOWNNAME;
    return out;
  }
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  // Invoke expects the last argument first, so a, b, c becomes c, b, a. These plain structs are
  // not cleared here: args keeps ownership and must live through the call.
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->Get());
  DISPID putId = DISPID_PROPERTYPUT;
  // The reversal puts a put's value at element 0, just where the single named argument is
  // expected.
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !args.empty();
  DISPPARAMS dp{reversed.empty() ? nullptr : reversed.data(), put ? &putId : nullptr,
                static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  EXCEPINFO excep{};
  out.hr = target->Invoke(id, GUID_NULL, 1033, flags, &dp, out.result.ReleaseAndGetAddressOf(), &excep, &out.argErr);
  if (out.hr == DISP_E_EXCEPTION) {
    out.scode = excep.scode;
    out.source = FromExcep(excep.bstrSource);
    out.description = FromExcep(excep.bstrDescription);
  }
  // Freed whatever hr says; excep started zeroed, and SysFreeString accepts null.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return out;
}

DISPID GetDispId(IDispatch* target, std::u16string_view name) {
  if (!target) return DISPID_UNKNOWN;
  // A string_view need not end in a null character, which GetIDsOfNames relies on, so the name is
  // copied first.
  std::u16string text(name);
  LPOLESTR names[] = {AsWide(text.data())};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(target->GetIDsOfNames(GUID_NULL, names, 1, 1033, &id))) return DISPID_UNKNOWN;
  return id;
}

}  // namespace lumiq
