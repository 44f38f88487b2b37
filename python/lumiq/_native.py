"""The platform library of a Lumiq build, loaded with ctypes: its automation functions, the message
queue, the layouts of the automation structures and calls through interface function tables.

The platform's functions are C++ functions; they are bound by their exported (mangled) symbol
names, which depend only on their names and parameter types.
"""

import ctypes
import os
import threading
import uuid
from ctypes import (POINTER, Structure, Union, c_double, c_float, c_int8, c_int16, c_int32, c_int64,
                    c_uint8, c_uint16, c_uint32, c_uint64, c_void_p)
from pathlib import Path

from . import typelib

CONTROL_FILE = "Lumiq-2.0-x64.so"
PLATFORM_FILE = "liblumiq_platform.so"
IDL_FILE = "LumiqAx2.idl"
_REPOSITORY = Path(__file__).resolve().parents[2]


class BuildNotFound(RuntimeError):
    """The package cannot find the Lumiq build it drives."""


class GUID(Structure):
    _fields_ = [("Data1", c_uint32), ("Data2", c_uint16), ("Data3", c_uint16), ("Data4", c_uint8 * 8)]

    @classmethod
    def of(cls, value):
        return cls.from_buffer_copy(uuid.UUID(str(value)).bytes_le)

    def uuid(self):
        return uuid.UUID(bytes_le=bytes(self))


class _VariantValue(Union):
    _fields_ = [("llVal", c_int64), ("ullVal", c_uint64), ("lVal", c_int32), ("ulVal", c_uint32),
                ("iVal", c_int16), ("uiVal", c_uint16), ("cVal", c_int8), ("bVal", c_uint8),
                ("fltVal", c_float), ("dblVal", c_double), ("boolVal", c_int16), ("scode", c_int32),
                ("date", c_double), ("ptr", c_void_p)]


class VARIANT(Structure):
    _fields_ = [("vt", c_uint16), ("wReserved1", c_uint16), ("wReserved2", c_uint16),
                ("wReserved3", c_uint16), ("v", _VariantValue)]


assert ctypes.sizeof(VARIANT) == 16


class DISPPARAMS(Structure):
    _fields_ = [("rgvarg", POINTER(VARIANT)), ("rgdispidNamedArgs", POINTER(c_int32)),
                ("cArgs", c_uint32), ("cNamedArgs", c_uint32)]


class EXCEPINFO(Structure):
    _fields_ = [("wCode", c_uint16), ("wReserved", c_uint16), ("bstrSource", c_void_p),
                ("bstrDescription", c_void_p), ("bstrHelpFile", c_void_p), ("dwHelpContext", c_uint32),
                ("pvReserved", c_void_p), ("pfnDeferredFillIn", c_void_p), ("scode", c_int32)]


class SAFEARRAYBOUND(Structure):
    _fields_ = [("cElements", c_uint32), ("lLbound", c_int32)]


HRESULT = c_int32
IID_IUnknown = GUID.of("00000000-0000-0000-C000-000000000046")
IID_IDispatch = GUID.of("00020400-0000-0000-C000-000000000046")
IID_IConnectionPointContainer = GUID.of("B196B284-BAB4-101A-B69C-00AA00341D07")
IID_NULL = GUID()
CLSCTX_INPROC_SERVER = 1
LOCALE_EN_US = 1033

# Symbol, result type, parameter types.
_FUNCTIONS = {
    "CoInitialize": ("_Z12CoInitializePv", HRESULT, [c_void_p]),
    "CoCreateInstance": ("_Z16CoCreateInstanceRK4GUIDP8IUnknownjS1_PPv", HRESULT,
                         [POINTER(GUID), c_void_p, c_uint32, POINTER(GUID), POINTER(c_void_p)]),
    "CLSIDFromProgID": ("_Z15CLSIDFromProgIDPKDsP4GUID", HRESULT, [c_void_p, POINTER(GUID)]),
    "SysAllocStringLen": ("_Z17SysAllocStringLenPKDsj", c_void_p, [c_void_p, c_uint32]),
    "SysFreeString": ("_Z13SysFreeStringPDs", None, [c_void_p]),
    "SysStringLen": ("_Z12SysStringLenPDs", c_uint32, [c_void_p]),
    "VariantInit": ("_Z11VariantInitP7VARIANT", None, [POINTER(VARIANT)]),
    "VariantClear": ("_Z12VariantClearP7VARIANT", HRESULT, [POINTER(VARIANT)]),
    "VariantCopy": ("_Z11VariantCopyP7VARIANTPKS_", HRESULT, [POINTER(VARIANT), POINTER(VARIANT)]),
    "VariantCopyInd": ("_Z14VariantCopyIndP7VARIANTPKS_", HRESULT, [POINTER(VARIANT), POINTER(VARIANT)]),
    "VariantChangeType": ("_Z17VariantChangeTypeP7VARIANTPKS_tt", HRESULT,
                          [POINTER(VARIANT), POINTER(VARIANT), c_uint16, c_uint16]),
    "SafeArrayCreateVector": ("_Z21SafeArrayCreateVectortij", c_void_p, [c_uint16, c_int32, c_uint32]),
    "SafeArrayDestroy": ("_Z16SafeArrayDestroyP9SAFEARRAY", HRESULT, [c_void_p]),
    "SafeArrayGetDim": ("_Z15SafeArrayGetDimP9SAFEARRAY", c_uint32, [c_void_p]),
    "SafeArrayGetLBound": ("_Z18SafeArrayGetLBoundP9SAFEARRAYjPi", HRESULT, [c_void_p, c_uint32, POINTER(c_int32)]),
    "SafeArrayGetUBound": ("_Z18SafeArrayGetUBoundP9SAFEARRAYjPi", HRESULT, [c_void_p, c_uint32, POINTER(c_int32)]),
    "SafeArrayGetElement": ("_Z19SafeArrayGetElementP9SAFEARRAYPiPv", HRESULT, [c_void_p, POINTER(c_int32), c_void_p]),
    "SafeArrayPutElement": ("_Z19SafeArrayPutElementP9SAFEARRAYPiPv", HRESULT, [c_void_p, POINTER(c_int32), c_void_p]),
    "SafeArrayGetVartype": ("_Z19SafeArrayGetVartypeP9SAFEARRAYPt", HRESULT, [c_void_p, POINTER(c_uint16)]),
    "GetErrorInfo": ("_Z12GetErrorInfojPP10IErrorInfo", HRESULT, [c_uint32, POINTER(c_void_p)]),
    # A std::chrono::milliseconds travels as its 64-bit count.
    "WaitForMessage": ("_ZN5lumiq14WaitForMessageENSt6chrono8durationIlSt5ratioILl1ELl1000EEEE", ctypes.c_bool,
                       [c_int64]),
    "DispatchPendingMessages": ("_ZN5lumiq23DispatchPendingMessagesEv", ctypes.c_int, []),
}


def build_folder():
    """The build that LUMIQ_BUILD names, else the demo build of this repository."""
    return Path(os.environ.get("LUMIQ_BUILD") or _REPOSITORY / "build-demo")


def bin_folder(needs=(PLATFORM_FILE,)):
    """The folder of the build's libraries; says what is missing when it is not there."""
    folder = build_folder()
    bin_dir = folder / "bin"
    if not (bin_dir / PLATFORM_FILE).exists() and (folder / PLATFORM_FILE).exists():
        bin_dir = folder  # LUMIQ_BUILD may name the bin folder itself
    missing = [name for name in needs if not (bin_dir / name).exists()]
    if missing:
        raise BuildNotFound(
            f"lumiq: no Lumiq build at {folder}: {', '.join(missing)} missing in {bin_dir}. "
            "Build it with `bash scripts/demo.sh` (it makes build-demo/) or set LUMIQ_BUILD to a build folder.")
    return bin_dir


class _Api:
    """The platform's functions, bound on first use."""

    def __init__(self):
        self._lib = None
        self._lock = threading.Lock()
        self._initialized = threading.local()
        self._library = None

    def _load(self):
        with self._lock:
            if self._lib is not None:
                return
            path = bin_folder() / PLATFORM_FILE
            lib = ctypes.CDLL(str(path), mode=ctypes.RTLD_GLOBAL)
            for name, (symbol, restype, argtypes) in _FUNCTIONS.items():
                try:
                    fn = getattr(lib, symbol)
                except AttributeError:
                    raise BuildNotFound(f"lumiq: {path} does not export {name} ({symbol}); "
                                        "the build does not match this package") from None
                fn.restype, fn.argtypes = restype, argtypes
                setattr(self, name, fn)
            self._lib = lib

    def __getattr__(self, name):
        if name.startswith("_") or name not in _FUNCTIONS:
            raise AttributeError(name)
        self._load()
        return getattr(self, name)

    def ensure_thread(self):
        """Initializes automation on the calling thread once; the thread's queue carries its events."""
        if not getattr(self._initialized, "done", False):
            self.CoInitialize(None)
            self._initialized.done = True

    def library(self):
        """The control's type library, from the IDL the build carries (or this repository's)."""
        if self._library is None:
            candidates = [bin_folder() / IDL_FILE, _REPOSITORY / "control" / IDL_FILE]
            path = next((p for p in candidates if p.exists()), None)
            if path is None:
                raise BuildNotFound(f"lumiq: the type library description {IDL_FILE} is in neither "
                                    f"{candidates[0].parent} nor {candidates[1].parent}")
            self._library = typelib.parse_idl(path.read_text(encoding="utf-8"))
        return self._library


api = _Api()

# ---- calls through interface function tables ----------------------------------------------------

_prototypes = {}


def vcall(pointer, index, restype, *args):
    """Calls slot `index` of the function table of the interface at `pointer`.

    args are (ctypes type, value) pairs; the object's pointer goes first, as the ABI wants.
    """
    table = ctypes.cast(pointer, POINTER(POINTER(c_void_p)))[0]
    types = tuple(t for t, _ in args)
    proto = _prototypes.get((restype, types))
    if proto is None:
        proto = _prototypes[(restype, types)] = ctypes.CFUNCTYPE(restype, c_void_p, *types)
    return proto(table[index])(pointer, *(v for _, v in args))


def add_ref(pointer):
    return vcall(pointer, 1, c_uint32)


def release(pointer):
    return vcall(pointer, 2, c_uint32)


def query_interface(pointer, iid):
    """The object's pointer for iid with a new reference, or None."""
    out = c_void_p()
    hr = vcall(pointer, 0, HRESULT, (POINTER(GUID), ctypes.byref(iid)), (POINTER(c_void_p), ctypes.byref(out)))
    return out.value if hr >= 0 and out.value else None


# ---- strings ---------------------------------------------------------------------------------------

def bstr_from(text):
    """A new BSTR holding text (the caller frees it)."""
    data = text.encode("utf-16-le", "surrogatepass")
    return api.SysAllocStringLen(data, len(data) // 2)


def bstr_text(pointer):
    if not pointer:
        return ""
    length = api.SysStringLen(pointer)
    return ctypes.string_at(pointer, length * 2).decode("utf-16-le", "surrogatepass")


def wide_z(text):
    """A NUL-terminated UTF-16 buffer for an LPCOLESTR argument (kept alive by the caller)."""
    return ctypes.create_string_buffer(text.encode("utf-16-le", "surrogatepass") + b"\0\0")
