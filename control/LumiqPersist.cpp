// The control's design-time properties as containers persist them: in a stream (a form file's
// binary part) and in a property bag (text forms, HTML object tags). Both go through the control's
// own automation properties, so a loaded value passes the same setters and clamps as a host's.
//
// Stream layout, little-endian: "LQPS", a 16-bit format version, a 16-bit record count, then per
// record the property name (16-bit length in UTF-16 units, the units), a 16-bit VARTYPE and the
// value (32-bit byte length, the bytes). Records are self-describing, so any build reads what any
// other wrote: names it does not know are skipped, names missing keep their defaults. A stream that
// is cut short or malformed is refused before any property changes.
#include <cstring>
#include <string>

#include "control/LumiqOleObject.h"
#include "control/Lumiqfrm.h"
#include "platform/dispatch.h"
#include "support/SupportLog.h"

namespace lumiq {

namespace {

constexpr char kMagic[4] = {'L', 'Q', 'P', 'S'};
constexpr WORD kFormatVersion = 1;
// Bounds that no property of the control comes near; beyond them the stream is not ours.
constexpr WORD kMaxRecords = 1024;
constexpr WORD kMaxNameUnits = 256;
constexpr ULONG kMaxValueBytes = 1u << 20;

void PutBytes(std::vector<BYTE>& out, const void* data, size_t size) {
  const auto* p = static_cast<const BYTE*>(data);
  out.insert(out.end(), p, p + size);
}
void PutU16(std::vector<BYTE>& out, WORD v) {
  const BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
  PutBytes(out, b, 2);
}
void PutU32(std::vector<BYTE>& out, ULONG v) {
  const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                     static_cast<BYTE>(v >> 24)};
  PutBytes(out, b, 4);
}
void PutUnits(std::vector<BYTE>& out, std::u16string_view text) {
  for (char16_t c : text) PutU16(out, static_cast<WORD>(c));
}

// The value bytes of a persisted variant of one of the stored types.
std::vector<BYTE> ValueBytes(const VARIANT& v) {
  std::vector<BYTE> out;
  switch (v.vt) {
    case VT_BOOL:
      PutU16(out, static_cast<WORD>(v.boolVal));
      break;
    case VT_I4:
      PutU32(out, static_cast<ULONG>(v.lVal));
      break;
    case VT_UI4:
      PutU32(out, v.ulVal);
      break;
    case VT_BSTR:
      PutUnits(out, BstrView(v.bstrVal));
      break;
    default:
      break;
  }
  return out;
}

WORD GetU16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
ULONG GetU32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
         (static_cast<ULONG>(p[3]) << 24);
}

// Reads exactly size bytes; a stream that ends sooner is cut short.
HRESULT ReadExactly(IStream* stream, void* buffer, ULONG size) {
  if (size == 0) return S_OK;
  ULONG read = 0;
  const HRESULT hr = stream->Read(buffer, size, &read);
  if (FAILED(hr)) return hr;
  return read == size ? S_OK : STG_E_READFAULT;
}

// A stored value turned back into a variant: VT_EMPTY when its type or length is not one this
// build stores.
Variant DecodeValue(VARTYPE vt, const std::vector<BYTE>& bytes) {
  switch (vt) {
    case VT_BOOL:
      if (bytes.size() == 2) return Variant::FromBool(static_cast<SHORT>(GetU16(bytes.data())) != 0);
      break;
    case VT_I4:
      if (bytes.size() == 4) return Variant::FromI4(static_cast<LONG>(GetU32(bytes.data())));
      break;
    case VT_UI4:
      if (bytes.size() == 4) return Variant::FromUI4(GetU32(bytes.data()));
      break;
    case VT_BSTR:
      if (bytes.size() % 2 == 0) {
        std::u16string text(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(GetU16(bytes.data() + 2 * i));
        return Variant::FromString(text);
      }
      break;
    default:
      break;
  }
  return Variant();
}

bool SameValue(const Variant& a, const Variant& b) {
  if (a.Type() != b.Type()) return false;
  const std::vector<BYTE> x = ValueBytes(a.Get());
  return x == ValueBytes(b.Get());
}

void ReportToErrorLog(IErrorLog* log, const char16_t* name, HRESULT hr, std::u16string_view description) {
  if (!log) return;
  Bstr source(u"LumiqAx2.Lumiq");
  Bstr text(description);
  EXCEPINFO info{};
  info.bstrSource = source.Get();
  info.bstrDescription = text.Get();
  info.scode = hr;
  log->AddError(AsWide(name), &info);
}

}  // namespace

const std::vector<TPersistedProperty>& TLumiqOleObject::PersistedProperties() {
  // Creation options first, so that a loaded form is configured before anything else is applied.
  static const std::vector<TPersistedProperty> properties = {
      {u"CreateWebViewOnCreate", VT_BOOL},
      {u"DefaultUserDataFolderLocation", VT_I4},
      {u"UserDataFolder", VT_BSTR},
      {u"WebView2LoaderPath", VT_BSTR},
      {u"AdditionalBrowserArguments", VT_BSTR},
      {u"Language", VT_BSTR},
      {u"TargetCompatibleBrowserVersion", VT_BSTR},
      {u"AllowSingleSignOnUsingOSPrimaryAccount", VT_BOOL},
      {u"ControllerType", VT_I4},
      {u"ProfileName", VT_BSTR},
      {u"InPrivateMode", VT_BOOL},
      {u"DefaultContextMenusEnabled", VT_BOOL},
      {u"BuiltInErrorPageEnabled", VT_BOOL},
      {u"DefaultScriptDialogsEnabled", VT_BOOL},
      {u"DevToolsEnabled", VT_BOOL},
      {u"ScriptEnabled", VT_BOOL},
      {u"StatusBarEnabled", VT_BOOL},
      {u"WebMessageEnabled", VT_BOOL},
      {u"ZoomControlEnabled", VT_BOOL},
      {u"BrowserAcceleratorKeysEnabled", VT_BOOL},
      {u"GeneralAutofillEnabled", VT_BOOL},
      {u"PasswordAutosaveEnabled", VT_BOOL},
      {u"WindowClosedRequestEnabled", VT_BOOL},
      {u"WebResourceResponseReceivedEnabled", VT_BOOL},
      {u"EventsUseHexadecimal", VT_BOOL},
      {u"LumiqAboutPageEnabled", VT_BOOL},
      {u"SynchronousTimeOut", VT_I4},
      {u"Color", VT_UI4},
  };
  return properties;
}

std::vector<Variant> TLumiqOleObject::CurrentValues(HRESULT& hr) {
  hr = S_OK;
  std::vector<Variant> values;
  ComPtr<IDispatch> self;
  hr = FOuter->QueryInterface(IID_IDispatch, self.put_void());
  if (FAILED(hr)) return values;
  for (const TPersistedProperty& property : PersistedProperties()) {
    InvokeOutcome outcome = InvokeByName(self.Get(), property.Name, DISPATCH_PROPERTYGET, std::vector<Variant>{});
    hr = outcome.hr;
    if (SUCCEEDED(hr)) hr = outcome.result.ChangeType(property.Type);
    if (FAILED(hr)) return {};
    values.push_back(std::move(outcome.result));
  }
  return values;
}

HRESULT TLumiqOleObject::ApplyValues(const std::vector<std::pair<size_t, Variant>>& values) {
  ComPtr<IDispatch> self;
  HRESULT hr = FOuter->QueryInterface(IID_IDispatch, self.put_void());
  if (FAILED(hr)) return hr;
  for (const auto& [index, value] : values) {
    InvokeOutcome outcome =
        InvokeByName(self.Get(), PersistedProperties()[index].Name, DISPATCH_PROPERTYPUT, std::vector<Variant>{value});
    if (FAILED(outcome.hr)) return outcome.hr == DISP_E_EXCEPTION && FAILED(outcome.scode) ? outcome.scode : outcome.hr;
  }
  return S_OK;
}

HRESULT TLumiqOleObject::BeginInitialization(bool isNew) {
  if (!FInitialized) return S_OK;
  return isNew ? CO_E_ALREADYINITIALIZED : E_UNEXPECTED;
}

void TLumiqOleObject::Snapshot() {
  HRESULT hr = S_OK;
  FSavedValues = CurrentValues(hr);
  FInitialized = true;
}

STDMETHODIMP TLumiqOleObject::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = CLSID_Lumiq;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::IsDirty() {
  HRESULT hr = S_OK;
  const std::vector<Variant> now = CurrentValues(hr);
  if (FAILED(hr) || now.size() != FSavedValues.size()) return S_OK;
  for (size_t i = 0; i < now.size(); ++i)
    if (!SameValue(now[i], FSavedValues[i])) return S_OK;
  return S_FALSE;
}

STDMETHODIMP TLumiqOleObject::InitNew() {
  HRESULT hr = BeginInitialization(true);
  if (FAILED(hr)) return hr;
  // A new control on a form takes the form's background and font.
  if (FHasAmbientBackColor) FControl.FFormProperties.Color = FAmbientBackColor;
  Variant font = AmbientProperty(DISPID_AMBIENT_FONT);
  if ((font.Type() == VT_DISPATCH || font.Type() == VT_UNKNOWN) && font.Get().punkVal) {
    ComPtr<IFontDisp> fontDisp;
    if (SUCCEEDED(font.Get().punkVal->QueryInterface(IID_IFontDisp, fontDisp.put_void()))) FControl.FFont = fontDisp;
  }
  Snapshot();
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::Save(IStream* pStm, BOOL fClearDirty) {
  if (!pStm) return E_POINTER;
  HRESULT hr = S_OK;
  std::vector<Variant> values = CurrentValues(hr);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> out;
  PutBytes(out, kMagic, sizeof(kMagic));
  PutU16(out, kFormatVersion);
  PutU16(out, static_cast<WORD>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    const std::u16string_view name = PersistedProperties()[i].Name;
    PutU16(out, static_cast<WORD>(name.size()));
    PutUnits(out, name);
    PutU16(out, values[i].Type());
    const std::vector<BYTE> bytes = ValueBytes(values[i].Get());
    PutU32(out, static_cast<ULONG>(bytes.size()));
    PutBytes(out, bytes.data(), bytes.size());
  }
  ULONG written = 0;
  hr = pStm->Write(out.data(), static_cast<ULONG>(out.size()), &written);
  if (FAILED(hr)) return hr;
  if (written != out.size()) return STG_E_MEDIUMFULL;
  if (fClearDirty) FSavedValues = std::move(values);
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::GetSizeMax(ULARGE_INTEGER* pCbSize) {
  if (!pCbSize) return E_POINTER;
  HRESULT hr = S_OK;
  const std::vector<Variant> values = CurrentValues(hr);
  if (FAILED(hr)) return hr;
  ULONGLONG size = sizeof(kMagic) + 4;
  for (size_t i = 0; i < values.size(); ++i)
    size +=
        2 + 2 * std::u16string_view(PersistedProperties()[i].Name).size() + 2 + 4 + ValueBytes(values[i].Get()).size();
  pCbSize->QuadPart = size;
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::Load(IStream* pStm) {
  if (!pStm) return E_POINTER;
  HRESULT hr = BeginInitialization(false);
  if (FAILED(hr)) return hr;
  BYTE header[8];
  hr = ReadExactly(pStm, header, sizeof(header));
  if (FAILED(hr)) return hr;
  if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0 || GetU16(header + 4) == 0) {
    WriteLogLine(0, "Persisted control properties refused: not a property stream of this control.");
    return STG_E_INVALIDHEADER;
  }
  const WORD count = GetU16(header + 6);
  if (count > kMaxRecords) return STG_E_INVALIDHEADER;
  std::vector<std::pair<size_t, Variant>> values;
  for (WORD record = 0; record < count; ++record) {
    BYTE lengthBytes[2];
    if (FAILED(hr = ReadExactly(pStm, lengthBytes, 2))) return hr;
    const WORD nameUnits = GetU16(lengthBytes);
    if (nameUnits > kMaxNameUnits) return STG_E_INVALIDHEADER;
    std::vector<BYTE> nameBytes(2u * nameUnits);
    if (FAILED(hr = ReadExactly(pStm, nameBytes.data(), static_cast<ULONG>(nameBytes.size())))) return hr;
    std::u16string name(nameUnits, u'\0');
    for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(GetU16(nameBytes.data() + 2 * i));
    BYTE typeAndLength[6];
    if (FAILED(hr = ReadExactly(pStm, typeAndLength, 6))) return hr;
    const VARTYPE vt = GetU16(typeAndLength);
    const ULONG valueBytes = GetU32(typeAndLength + 2);
    if (valueBytes > kMaxValueBytes) return STG_E_INVALIDHEADER;
    std::vector<BYTE> bytes(valueBytes);
    if (FAILED(hr = ReadExactly(pStm, bytes.data(), valueBytes))) return hr;

    const auto& properties = PersistedProperties();
    size_t index = 0;
    while (index < properties.size() && name != properties[index].Name) ++index;
    if (index == properties.size()) continue;  // written by a build that publishes more
    Variant value = DecodeValue(vt, bytes);
    if (value.Type() == VT_EMPTY) return DISP_E_BADVARTYPE;
    if (FAILED(value.ChangeType(properties[index].Type))) return DISP_E_TYPEMISMATCH;
    values.emplace_back(index, std::move(value));
  }
  hr = ApplyValues(values);
  if (FAILED(hr)) return hr;
  Snapshot();
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) {
  if (!pPropBag) return E_POINTER;
  HRESULT hr = BeginInitialization(false);
  if (FAILED(hr)) return hr;
  const auto& properties = PersistedProperties();
  std::vector<std::pair<size_t, Variant>> values;
  for (size_t index = 0; index < properties.size(); ++index) {
    Variant value;
    value.Ptr()->vt = properties[index].Type;  // the type the control asks the bag for
    hr = pPropBag->Read(AsWide(properties[index].Name), value.Ptr(), pErrorLog);
    if (hr == E_INVALIDARG) continue;  // not in the bag: the default stays
    if (SUCCEEDED(hr) && FAILED(value.ChangeType(properties[index].Type))) hr = DISP_E_TYPEMISMATCH;
    if (FAILED(hr)) {
      ReportToErrorLog(pErrorLog, properties[index].Name, hr,
                       std::u16string(u"The value of ") + properties[index].Name + u" cannot be read as its type.");
      return hr;
    }
    values.emplace_back(index, std::move(value));
  }
  hr = ApplyValues(values);
  if (FAILED(hr)) return hr;
  Snapshot();
  return S_OK;
}

STDMETHODIMP TLumiqOleObject::Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL) {
  if (!pPropBag) return E_POINTER;
  HRESULT hr = S_OK;
  std::vector<Variant> values = CurrentValues(hr);
  if (FAILED(hr)) return hr;
  // Every property is written, so a form reads the same whatever later builds take as defaults.
  for (size_t i = 0; i < values.size(); ++i) {
    hr = pPropBag->Write(AsWide(PersistedProperties()[i].Name), values[i].Ptr());
    if (FAILED(hr)) return hr;
  }
  if (fClearDirty) FSavedValues = std::move(values);
  return S_OK;
}

}  // namespace lumiq
