/*
 * Carries out shell commands against COM automation objects and prints the results to a stream.
 * RunLine parses a line into a ShellCommand and Run hands it to the handler for its kind; the
 * handlers convert values with ToVariant, call the object by name and report through Show or Fail.
 * Objects live in objects_ under their script names, while order_ keeps the same names in creation
 * order. Connect attaches an EventSink whose calls come back to OnEvent, which prints the event
 * and records it in arrived_ for a later Wait to take. The sink refers to the host without owning
 * it, so an entry is disconnected before it is dropped.
 */
#include "tools/lumiq-shell/ShellHost.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

#include "platform/combase.h"
#include "platform/connection.h"
#include "platform/dispatch.h"
#include "platform/ole.h"
#include "platform/queue.h"
#include "platform/registry.h"
#include "support/SupportLog.h"

namespace lumiq::shell {

namespace {

// The Win32 code is wrapped as an HRESULT so that Wait can pass it to Fail like the result of a
// COM call.
constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

std::string Quote(std::u16string_view text) {
  std::string r = "\"";
  for (char16_t c : text) {
    switch (c) {
      case u'"': r += "\\\""; break;
      case u'\\': r += "\\\\"; break;
      case u'\n': r += "\\n"; break;
      case u'\t': r += "\\t"; break;
      case u'\r': r += "\\r"; break;
      default:
        if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
          // Room for the longest result: a backslash, the u, four digits and the terminator make 7
          // bytes.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          r += buf;
        } else {
          r += Utf16ToUtf8(std::u16string_view(&c, 1));
        }
    }
  }
  return r + "\"";
}

// to_chars without a format gives the shortest text that reads back as the same double,
// independent of the locale.
std::string Number(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : "nan";
}

// The VT_BYREF slot for a parameter of the declared type: byref points into storage.
Variant ByRefTo(VARIANT& storage, VARTYPE vt) {
  // A VARIANT or DECIMAL fills the structure from its start, so byref takes the address of the
  // whole; the other types sit in the union, whose members share the address of llVal. The result
  // does not own what it points to, so storage has to outlive the call it is passed to.
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(vt | VT_BYREF);
  v.byref = vt == VT_VARIANT || vt == VT_DECIMAL ? static_cast<void*>(&storage) : static_cast<void*>(&storage.llVal);
  return Variant::Adopt(v);
}

// The event sink that `connect` attaches: accepts every member of the object's event interface.
class EventSink : public ComObject<EventSink, IDispatch> {
 public:
  EventSink(ShellHost& host, std::string object, const TypeInfo* events, IID eventIid)
      : host_(host), object_(std::move(object)), events_(events), eventIid_(eventIid) {}

  // Lets an event source that asks for its own event interface, not just IDispatch, get this
  // object; its events then arrive through Invoke.
  bool QueryOther(REFIID riid, void** ppv) {
    if (riid != eventIid_) return false;
    *ppv = static_cast<IDispatch*>(this);
    return true;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Without type information, or for an id it does not list, member is null and OnEvent names the
  // event by number. Exceptions stop here because the caller is on the other side of a COM
  // interface, and the source gets S_OK either way.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    const MemberInfo* member = events_ ? FindMemberByDispid(*events_, id, DISPATCH_METHOD) : nullptr;
    try {
      host_.OnEvent(object_, member, id, params);
    } catch (...) {
    }
    return S_OK;
  }

 private:
  ShellHost& host_;
  std::string object_;
  const TypeInfo* events_;
  IID eventIid_;
};

}  // namespace

std::string FormatValue(const VARIANT& value) {
  const VARIANT* v = &value;
  // A pointer to a VARIANT is followed first, because the VARIANT behind it may itself hold a
  // by-reference value, which the next step resolves.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt & VT_BYREF) {
    Variant direct;
    // Copies the value behind the pointer, so that the recursive call sees it as a direct value.
    if (FAILED(VariantCopyInd(direct.Ptr(), v))) return "<by-reference value>";
    return FormatValue(direct.Get());
  }
  switch (v->vt) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_BOOL: return v->boolVal ? "true" : "false";
    case VT_I1: return std::to_string(static_cast<int>(v->cVal));
    case VT_UI1: return std::to_string(v->bVal);
    case VT_I2: return std::to_string(v->iVal);
    case VT_UI2: return std::to_string(v->uiVal);
    case VT_I4: return std::to_string(v->lVal);
    case VT_UI4: return std::to_string(v->ulVal);
    case VT_INT: return std::to_string(v->intVal);
    case VT_UINT: return std::to_string(v->uintVal);
    case VT_I8: return std::to_string(v->llVal);
    case VT_UI8: return std::to_string(v->ullVal);
    // The float is widened first, so its digits are those of the double: 0.1f prints as
    // 0.10000000149011612.
    case VT_R4: return Number(v->fltVal);
    case VT_R8: return Number(v->dblVal);
    // The length comes from the BSTR, not from a terminator, so embedded zero characters are kept.
    // It is 0 for a null BSTR, which therefore prints as "".
    case VT_BSTR: return Quote(std::u16string_view(v->bstrVal ? v->bstrVal : u"", SysStringLen(v->bstrVal)));
    case VT_ERROR: return "error " + HResultText(v->scode);
    case VT_DISPATCH: return v->pdispVal ? "<object>" : "nothing";
    case VT_UNKNOWN: return v->punkVal ? "<object>" : "nothing";
    default: break;
  }
  // Only one-dimensional arrays of VARIANT are listed item by item. Both bounds are inclusive, so
  // an empty array with bounds 0 and -1 skips the loop and prints [].
  if (v->vt == (VT_ARRAY | VT_VARIANT) && v->parray) {
    SAFEARRAY* a = v->parray;
    LONG lower = 0, upper = -1;
    if (SafeArrayGetDim(a) != 1 || FAILED(SafeArrayGetLBound(a, 1, &lower)) || FAILED(SafeArrayGetUBound(a, 1, &upper)))
      return "<array>";
    std::string r = "[";
    for (LONG i = lower; i <= upper; ++i) {
      Variant item;
      LONG index = i;
      SafeArrayGetElement(a, &index, item.ReleaseAndGetAddressOf());
      r += (i > lower ? ", " : "") + FormatValue(item.Get());
    }
    return r + "]";
  }
  // Types without a case above, such as VT_DATE or VT_CY, take automation's own string conversion
  // and print without quotes; what does not convert is shown by its type number.
  Variant text;
  if (SUCCEEDED(VariantChangeType(text.Ptr(), v, 0, VT_BSTR))) return Utf16ToUtf8(Bstr(text.Get().bstrVal).View());
  return "<value of type " + std::to_string(v->vt) + ">";
}

// What the host keeps for one script name. A set point means that a sink is attached, and cookie
// has a meaning only then. Without a type, Call passes arguments as given and cannot tell which
// ones are outputs.
struct ShellHost::Entry {
  ComPtr<IDispatch> object;
  const TypeInfo* type = nullptr;         // the object's default interface, when known
  const CoClassInfo* coclass = nullptr;   // when created here
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
};

// Both references are kept, so the stream and the type information must outlive the host.
// CoInitialize applies to the calling thread, so the host has to be destroyed on the thread that
// made it.
ShellHost::ShellHost(std::ostream& out, const TypeLibInfo& types) : out_(out), types_(types) {
  CoInitialize(nullptr);
}

ShellHost::~ShellHost() {
  // Goes from the newest object to the oldest, detaching each sink before its entry is erased.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    auto found = objects_.find(*it);
    if (found == objects_.end()) continue;
    Disconnect(*found->second);
    objects_.erase(found);
  }
  objects_.clear();
  // Messages posted while the objects were going away are dispatched now, while COM is still
  // initialized on this thread.
  DispatchPendingMessages();
  CoUninitialize();
}

// Blank lines and comments count as successes. Without keepGoing the result is 0 or 1, since the
// first failure ends the loop.
int ShellHost::RunScript(std::istream& in, bool keepGoing) {
  int failures = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!RunLine(line)) {
      ++failures;
      if (!keepGoing) break;
    }
  }
  return failures;
}

bool ShellHost::RunLine(const std::string& line) {
  // Counts blank and comment lines too, so that the number in a parse error matches the line's
  // place in the script.
  ++line_;
  ShellCommand cmd;
  std::string error;
  if (!ParseCommand(line, cmd, error)) return Fail(E_INVALIDARG, "line " + std::to_string(line_) + ": " + error);
  // An exception from a handler turns into one failed line, so a script run with keepGoing can go
  // on.
  try {
    return Run(cmd);
  } catch (const std::exception& e) {
    return Fail(E_UNEXPECTED, e.what());
  }
}

void ShellHost::Show(const std::string& label, const VARIANT& value, bool plain) {
  const VARIANT* v = &value;
  // Only a direct string takes this path; a string inside an array still prints quoted through
  // FormatValue.
  if (plain && v->vt == VT_BSTR) {
    // The text on the lines after its label, as it is: a page's text stays readable.
    out_ << label << " =" << std::endl
         << Utf16ToUtf8(std::u16string_view(v->bstrVal ? v->bstrVal : u"", SysStringLen(v->bstrVal))) << std::endl;
    return;
  }
  out_ << label << " = " << FormatValue(value) << std::endl;
}

// Returns false in all cases, so that a handler can print the error and end with one return
// statement.
bool ShellHost::Fail(HRESULT hr, const std::string& description) {
  out_ << "error: " << HResultText(hr) << (description.empty() ? "" : " ") << description << std::endl;
  return false;
}

bool ShellHost::Run(const ShellCommand& cmd) {
  using Kind = ShellCommand::Kind;
  switch (cmd.kind) {
    case Kind::Nothing: return true;
    case Kind::Echo: out_ << cmd.text << std::endl; return true;
    case Kind::Create: return Create(cmd);
    case Kind::Set: return Set(cmd);
    case Kind::Get: return Get(cmd);
    case Kind::Call: return Call(cmd);
    case Kind::Connect: return Connect(cmd);
    case Kind::Pump: return Pump(cmd);
    case Kind::Wait: return Wait(cmd);
    case Kind::Release: return Release(cmd);
  }
  return Fail(E_UNEXPECTED, "unknown command");
}

// Prints the error itself when the name is unknown, so callers just return false. The pointer
// stays good until the entry is erased or replaced; adding other names does not move it.
ShellHost::Entry* ShellHost::Find(const std::string& name) {
  auto it = objects_.find(name);
  if (it == objects_.end()) {
    Fail(E_INVALIDARG, "no object named '" + name + "'");
    return nullptr;
  }
  return it->second.get();
}

const TypeInfo* ShellHost::TypeOf(IDispatch* object) const {
  // The most derived interface of the library that the object answers: the one with most members.
  const TypeInfo* best = nullptr;
  for (const TypeInfo* type : types_.interfaces) {
    if (type->kind == TypeKind::DispInterface) continue;
    ComPtr<IUnknown> probe;
    if (FAILED(object->QueryInterface(type->iid, probe.put_void()))) continue;
    // On equal member counts the earlier interface in the library's list stays.
    if (!best || type->members.size() > best->members.size()) best = type;
  }
  return best;
}

// On success the caller owns what out holds and has to adopt or clear it. On failure out is left
// empty, so there is nothing to free.
bool ShellHost::ToVariant(const ShellValue& value, VARIANT& out, std::string& error) {
  using Kind = ShellValue::Kind;
  VariantInit(&out);
  switch (value.kind) {
    case Kind::Empty: return true;
    case Kind::Null: out.vt = VT_NULL; return true;
    case Kind::Bool: out = Variant::FromBool(value.boolean).Detach(); return true;
    case Kind::Int:
      // Integers go out as VT_I4 when they fit and as VT_I8 otherwise: 2147483647 is a VT_I4,
      // 2147483648 a VT_I8.
      if (value.integer >= std::numeric_limits<LONG>::min() && value.integer <= std::numeric_limits<LONG>::max())
        out = Variant::FromI4(static_cast<LONG>(value.integer)).Detach();
      else
        out = Variant::FromI8(value.integer).Detach();
      return true;
    case Kind::Double: out = Variant::FromDouble(value.number).Detach(); return true;
    case Kind::String: out = Variant::FromString(value.text).Detach(); return true;
    case Kind::Object: {
      auto it = objects_.find(value.name);
      if (it == objects_.end()) {
        error = "no object named '" + value.name + "'";
        return false;
      }
      out = Variant::FromDispatch(it->second->object.Get()).Detach();
      return true;
    }
    case Kind::Array: {
      SafeArrayVector array(0, static_cast<ULONG>(value.items.size()));
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        VARIANT item;
        if (!ToVariant(value.items[i], item, error)) return false;
        // The raw item gets an owner at once, so it is released however this iteration ends.
        Variant owned = Variant::Adopt(item);
        array.Put(static_cast<LONG>(i), owned);
      }
      out.vt = VT_ARRAY | VT_VARIANT;
      out.parray = array.Detach();
      return true;
    }
  }
  return false;
}

// The new object is complete before the old holder of the name is touched, so a failed create
// leaves that one in place and connected.
bool ShellHost::Create(const ShellCommand& cmd) {
  CLSID clsid{};
  const std::u16string progId = Utf8ToUtf16(cmd.text);
  HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
  if (FAILED(hr))
    return Fail(hr, "unknown ProgID " + cmd.text + ": not registered in " + RegistryFilePath().string() +
                        " (register the control there with: regsvr32 /s <build>/bin/Lumiq-2.0-x64.so, or set "
                        "LUMIQ_REGISTRY to the registry file it was registered in)");
  ComPtr<IDispatch> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.put_void());
  if (FAILED(hr)) return Fail(hr, "cannot create " + cmd.text);
  auto entry = std::make_unique<Entry>();
  entry->object = object;
  entry->coclass = FindCoClass(types_, clsid);
  // The class's declared default interface is preferred; probing the object with TypeOf is the
  // fallback for a class the library does not describe.
  entry->type = entry->coclass && entry->coclass->defaultInterface ? entry->coclass->defaultInterface : TypeOf(object.Get());
  if (auto old = objects_.find(cmd.object); old != objects_.end()) Disconnect(*old->second);
  objects_[cmd.object] = std::move(entry);
  // A reused name moves to the end of order_ and stays in it once, so the final release sees it as
  // the newest.
  std::erase(order_, cmd.object);
  order_.push_back(cmd.object);
  return true;
}

bool ShellHost::Set(const ShellCommand& cmd) {
  Entry* entry = Find(cmd.object);
  if (!entry) return false;
  VARIANT raw;
  std::string error;
  if (!ToVariant(cmd.args.at(0), raw, error)) return Fail(E_INVALIDARG, error);
  Variant value = Variant::Adopt(raw);
  const std::u16string member = Utf8ToUtf16(cmd.member);
  InvokeOutcome r = InvokeByName(entry->object.Get(), member, DISPATCH_PROPERTYPUT, std::vector<Variant>{value});
  // A property that takes an object may have only a by-reference setter, so an object value gets a
  // second try with PROPERTYPUTREF. The first call received a copy, so value is still intact here.
  if (r.hr == DISP_E_MEMBERNOTFOUND && value.Type() == VT_DISPATCH)
    r = InvokeByName(entry->object.Get(), member, DISPATCH_PROPERTYPUTREF, std::vector<Variant>{value});
  // DISP_E_EXCEPTION only says that the member raised an error; the code worth printing is then in
  // scode.
  if (!r.Succeeded()) return Fail(r.hr == DISP_E_EXCEPTION ? r.scode : r.hr, Utf16ToUtf8(r.description));
  return true;
}

bool ShellHost::Get(const ShellCommand& cmd) {
  Entry* entry = Find(cmd.object);
  if (!entry) return false;
  InvokeOutcome r = InvokeByName(entry->object.Get(), Utf8ToUtf16(cmd.member), DISPATCH_PROPERTYGET);
  if (!r.Succeeded()) return Fail(r.hr == DISP_E_EXCEPTION ? r.scode : r.hr, Utf16ToUtf8(r.description));
  Show(cmd.object + "." + cmd.member, r.result.Get(), cmd.plain);
  return true;
}

// Looks up the method's declaration first, builds the arguments from it, and prints the result
// followed by the by-reference parameters. When the declaration is not found, the arguments go out
// as given and only the result can be shown.
bool ShellHost::Call(const ShellCommand& cmd) {
  Entry* entry = Find(cmd.object);
  if (!entry) return false;
  const MemberInfo* member = nullptr;
  if (entry->type) {
    for (const MemberInfo& m : entry->type->members) {
      if (m.kind == InvokeKind::Method && EqualsIgnoreCase(m.name, cmd.member)) {
        member = &m;
        break;
      }
    }
  }
  // Arguments in natural order; a by-reference parameter gets storage of its declared type, filled
  // with the given value, so that the member's output can be printed afterwards.
  std::vector<Variant> args;
  // Owns the by-reference slots until the outputs are printed. Each slot is allocated separately,
  // so the pointers in args and outputs stay good while this vector grows.
  std::vector<std::unique_ptr<Variant>> storage;
  std::vector<std::pair<std::string, Variant*>> outputs;
  // The return value is listed as the last parameter but is not passed by the caller: three
  // parameters with a return value leave two declared arguments.
  const std::size_t declared = member ? member->params.size() - (member->HasRetval() ? 1 : 0) : cmd.args.size();
  if (cmd.args.size() > declared) return Fail(DISP_E_BADPARAMCOUNT, "too many arguments for " + cmd.member);
  // Runs over the declared parameters, not the given ones, so that by-reference outputs may be
  // left off the command. For a method with one input and one output, a call with one argument
  // still builds a slot for the second.
  for (std::size_t i = 0; i < declared; ++i) {
    const ParamInfo* param = member ? &member->params[i] : nullptr;
    Variant value;
    if (i < cmd.args.size()) {
      VARIANT raw;
      std::string error;
      if (!ToVariant(cmd.args[i], raw, error)) return Fail(E_INVALIDARG, error);
      value = Variant::Adopt(raw);
    } else if (!param || !param->type.byRef) {
      // Ends the list at the first missing plain parameter; by-reference parameters after it get
      // no slot either.
      break;  // optional parameters left out
    }
    if (param && param->type.byRef) {
      const VARTYPE vt = param->type.vt;
      auto slot = std::make_unique<Variant>();
      if (vt == VT_VARIANT) {
        *slot = value;
      } else if (value.Type() != VT_EMPTY) {
        // The member writes through a pointer of the declared type, so the slot must hold that
        // type: 5 given for a VT_R8 parameter is stored as 5.0.
        HRESULT hr = VariantChangeType(slot->Ptr(), &value.Get(), 0, vt);
        if (FAILED(hr)) return Fail(hr, std::string("argument ") + param->name + " does not convert");
      } else {
        // Reached for an omitted argument and also for a literal empty. All bits zero is 0 for the
        // numeric types and a null pointer for strings and objects.
        VARIANT* zero = slot->Ptr();  // a zero value of the declared type
        std::memset(static_cast<void*>(zero), 0, sizeof(VARIANT));
        zero->vt = vt;
      }
      args.push_back(ByRefTo(*slot->Ptr(), vt));
      outputs.emplace_back(param->name, slot.get());
      storage.push_back(std::move(slot));
    } else {
      args.push_back(std::move(value));
    }
  }
  InvokeOutcome r = InvokeByName(entry->object.Get(), Utf8ToUtf16(cmd.member), DISPATCH_METHOD, std::move(args));
  if (!r.Succeeded()) return Fail(r.hr == DISP_E_EXCEPTION ? r.scode : r.hr, Utf16ToUtf8(r.description));
  // A method that declares a return value prints it even when it is empty; one that declares none
  // prints a result only if something came back.
  if (r.result.Type() != VT_EMPTY || (member && member->HasRetval()))
    Show(cmd.object + "." + cmd.member, r.result.Get(), cmd.plain);
  for (const auto& [name, slot] : outputs) Show(cmd.object + "." + cmd.member + "." + name, slot->Get(), cmd.plain);
  return true;
}

bool ShellHost::Connect(const ShellCommand& cmd) {
  Entry* entry = Find(cmd.object);
  if (!entry) return false;
  if (entry->point) return true;  // already listening
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = entry->object.As(&container);
  if (FAILED(hr)) return Fail(hr, cmd.object + " raises no events");
  ComPtr<IConnectionPoint> point;
  if (entry->coclass && entry->coclass->eventInterface) {
    hr = container->FindConnectionPoint(entry->coclass->eventInterface->iid, point.put());
  } else {
    ComPtr<IEnumConnectionPoints> points;
    hr = container->EnumConnectionPoints(points.put());
    ULONG fetched = 0;
    if (SUCCEEDED(hr)) hr = points->Next(1, point.put(), &fetched);
    // Next reports a shortfall with S_FALSE, which passes SUCCEEDED, so the count decides whether
    // there is a point.
    if (SUCCEEDED(hr) && fetched != 1) hr = CONNECT_E_NOCONNECTION;
  }
  if (FAILED(hr) || !point) return Fail(FAILED(hr) ? hr : CONNECT_E_NOCONNECTION, cmd.object + " has no event interface");
  IID eventIid{};
  // The interface is read from the point itself because the fallback above takes the first point
  // without knowing what it serves.
  hr = point->GetConnectionInterface(&eventIid);
  if (FAILED(hr)) return Fail(hr, "the connection point does not name its interface");
  auto sink = EventSink::Make(*this, cmd.object, FindInterface(types_, eventIid), eventIid);
  DWORD cookie = 0;
  hr = point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie);
  if (FAILED(hr)) return Fail(hr, "cannot connect to the events of " + cmd.object);
  // Stored only after Advise succeeded, so a failed connect can be tried again.
  entry->point = point;
  entry->cookie = cookie;
  return true;
}

void ShellHost::Disconnect(Entry& entry) {
  if (!entry.point) return;
  // The point leaves the entry before Unadvise runs, so a repeated Disconnect finds nothing to do.
  ComPtr<IConnectionPoint> point = std::move(entry.point);
  point->Unadvise(entry.cookie);
  entry.cookie = 0;
}

void ShellHost::OnEvent(const std::string& object, const MemberInfo* member, DISPID id, const DISPPARAMS* params) {
  // An event without a declaration is called by its id, such as #5. A wait cannot name it, since
  // the parser wants a letter or underscore first.
  const std::string name = member ? member->name : "#" + std::to_string(id);
  std::string line = "event " + object + "." + name + "(";
  const UINT count = params ? params->cArgs : 0;
  for (UINT i = 0; i < count; ++i) {
    // Arguments arrive last first.
    const VARIANT& arg = params->rgvarg[count - 1 - i];
    // Arguments beyond the declared ones, or of an unknown event, are numbered from 1: arg1, arg2.
    std::string label = member && i < member->params.size() ? member->params[i].name : "arg" + std::to_string(i + 1);
    line += (i ? ", " : "") + label + "=" + FormatValue(arg);
  }
  line += ")";
  out_ << line << std::endl;
  // One record per event, duplicates included, so two equal events satisfy two waits.
  arrived_.insert(object + "." + name);
}

bool ShellHost::Pump(const ShellCommand& cmd) {
  // The condition is never met, so this pumps for the whole time given.
  PumpUntil([] { return false; }, std::chrono::milliseconds(cmd.milliseconds));
  DispatchPendingMessages();
  return true;
}

bool ShellHost::Wait(const ShellCommand& cmd) {
  // A mistyped object name fails at once instead of after the timeout.
  if (!Find(cmd.object)) return false;
  // Event names compare as dispatch names do, without regard to case.
  auto take = [&] {
    for (auto it = arrived_.begin(); it != arrived_.end(); ++it) {
      const std::string& key = *it;
      // The length test makes the part after the dot exactly as long as the member name: doc.Ready
      // has 9 characters, 3 + 1 + 5. The object name must match in case, the event name need not.
      if (key.size() == cmd.object.size() + 1 + cmd.member.size() && key.starts_with(cmd.object + ".") &&
          EqualsIgnoreCase(std::string_view(key).substr(cmd.object.size() + 1), cmd.member)) {
        // Erasing by iterator removes one record; erasing by key would drop all equal ones.
        arrived_.erase(it);
        return true;
      }
    }
    return false;
  };
  // An event that came in before the wait, for instance during an earlier call, satisfies it
  // without pumping.
  if (take()) return true;
  if (PumpUntil(take, std::chrono::milliseconds(cmd.milliseconds))) return true;
  return Fail(kTimedOut, "no " + cmd.member + " event from " + cmd.object + " within " +
                             std::to_string(cmd.milliseconds) + " ms");
}

bool ShellHost::Release(const ShellCommand& cmd) {
  Entry* entry = Find(cmd.object);
  if (!entry) return false;
  // The sink is detached while the entry still exists; erasing the entry then drops the shell's
  // reference to the object.
  Disconnect(*entry);
  objects_.erase(cmd.object);
  std::erase(order_, cmd.object);
  return true;
}

}  // namespace lumiq::shell
