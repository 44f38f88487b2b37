"""Late-bound automation objects: Dispatch() and the CDispatch wrapper.

Reading an attribute is a property get (or gives a callable for a method), assigning one is a
property put, and calling a method invokes it; names are looked up without regard to case, through
the object's GetIDsOfNames. The type library adds what names alone cannot tell: by-reference
parameters, results, and the interfaces of the objects that members return.
"""

import ctypes
import os
from ctypes import POINTER, c_int32, c_uint32, c_void_p

from . import typelib as t
from ._native import (CLSCTX_INPROC_SERVER, DISPPARAMS, EXCEPINFO, GUID, HRESULT, IID_IDispatch, IID_IUnknown,
                      IID_NULL, LOCALE_EN_US, VARIANT, api, bstr_text, query_interface, release, vcall, wide_z)
from .errors import (ComError, DISP_E_BADPARAMCOUNT, DISP_E_EXCEPTION, DISP_E_MEMBERNOTFOUND,
                     DISP_E_PARAMNOTFOUND, DISP_E_PARAMNOTOPTIONAL, DISP_E_TYPEMISMATCH,
                     DISP_E_UNKNOWNNAME)
from .variants import clear, coerce, from_variant, to_variant, zero_of

DISPID_PROPERTYPUT = -3
_PUTS = t.DISPATCH_PROPERTYPUT | t.DISPATCH_PROPERTYPUTREF
_MISSING = object()
_release = release  # kept for finalizers that run while the interpreter shuts down


def _error_info():
    """The description of the calling thread's error information, taking it over."""
    info = c_void_p()
    if api.GetErrorInfo(0, ctypes.byref(info)) != 0 or not info.value:
        return ""
    text = c_void_p()
    try:
        if vcall(info.value, 5, HRESULT, (POINTER(c_void_p), ctypes.byref(text))) >= 0:
            return bstr_text(text.value)
        return ""
    finally:
        api.SysFreeString(text.value)
        release(info.value)


def invoke(pointer, dispid, flags, args=(), result_interface=None, what=""):
    """IDispatch::Invoke with args (VARIANTs, first parameter first); returns the Python result.

    A put passes its value as the named DISPID_PROPERTYPUT argument, as dispatch wants.
    """
    count = len(args)
    array = (VARIANT * max(count, 1))()
    for i, arg in enumerate(args):
        array[count - 1 - i] = arg  # dispatch takes the last argument first
    named = c_int32(DISPID_PROPERTYPUT)
    is_put = bool(flags & _PUTS)
    params = DISPPARAMS(ctypes.cast(array, POINTER(VARIANT)) if count else None,
                        ctypes.pointer(named) if is_put else None, count, 1 if is_put else 0)
    result = VARIANT()
    excep = EXCEPINFO()
    arg_err = c_uint32(0)
    hr = vcall(pointer, 6, HRESULT, (c_int32, dispid), (POINTER(GUID), ctypes.byref(IID_NULL)),
               (c_uint32, LOCALE_EN_US), (ctypes.c_uint16, flags), (POINTER(DISPPARAMS), ctypes.byref(params)),
               (POINTER(VARIANT), ctypes.byref(result)), (POINTER(EXCEPINFO), ctypes.byref(excep)),
               (POINTER(c_uint32), ctypes.byref(arg_err)))
    if hr < 0:
        clear(result)
        if hr == DISP_E_EXCEPTION:
            if excep.pfnDeferredFillIn:
                ctypes.CFUNCTYPE(HRESULT, POINTER(EXCEPINFO))(excep.pfnDeferredFillIn)(ctypes.byref(excep))
            source, description = bstr_text(excep.bstrSource), bstr_text(excep.bstrDescription)
            for b in (excep.bstrSource, excep.bstrDescription, excep.bstrHelpFile):
                api.SysFreeString(b)
            raise ComError(excep.scode or hr, description or what, source)
        description = _error_info()
        index = count - 1 - arg_err.value if hr in (DISP_E_PARAMNOTFOUND, DISP_E_TYPEMISMATCH) and count else None
        raise ComError(hr, description or what, argerr=index)
    try:
        return from_variant(result, result_interface)
    finally:
        clear(result)


def _get_ids(pointer, name):
    names = (c_void_p * 1)()
    buffer = wide_z(name)
    names[0] = ctypes.addressof(buffer)
    dispid = c_int32(-1)
    hr = vcall(pointer, 5, HRESULT, (POINTER(GUID), ctypes.byref(IID_NULL)), (POINTER(c_void_p), names),
               (c_uint32, 1), (c_uint32, LOCALE_EN_US), (POINTER(c_int32), ctypes.byref(dispid)))
    return hr, dispid.value


class CDispatch:
    """A late-bound automation object. It holds one reference to the object and lets it go when
    it is collected."""

    def __init__(self, pointer, interface=None):
        object.__setattr__(self, "_lq_ptr", pointer)  # takes over one reference
        object.__setattr__(self, "_lq_iface", interface)
        object.__setattr__(self, "_lq_ids", {})
        object.__setattr__(self, "_lq_coclass", None)

    def __del__(self):
        pointer = self.__dict__.get("_lq_ptr")
        if pointer:
            self.__dict__["_lq_ptr"] = None
            try:
                _release(pointer)
            except Exception:
                pass

    # ---- names ----------------------------------------------------------------------------------
    def _lq_dispid(self, name):
        key = name.lower()
        ids = self.__dict__["_lq_ids"]
        if key not in ids:
            hr, dispid = _get_ids(self._lq_ptr, name)
            if hr == DISP_E_UNKNOWNNAME:
                raise AttributeError(f"{self._lq_name()} has no member {name}")
            if hr < 0:
                raise ComError(hr, f"cannot look up {name}")
            ids[key] = dispid
        return ids[key]

    def _lq_name(self):
        iface = self.__dict__.get("_lq_iface")
        return iface.name if iface is not None else "the object"

    def _lq_allows_python_attributes(self):
        return False

    # ---- attributes -----------------------------------------------------------------------------
    def __getattr__(self, name):
        if name.startswith("__") or name.startswith("_lq_") or "_lq_ptr" not in self.__dict__:
            raise AttributeError(name)
        iface = self._lq_iface
        if iface is not None:
            getter = iface.find(name, t.DISPATCH_PROPERTYGET)
            if getter is not None and not getter.inputs:
                retval = getter.retval
                return invoke(self._lq_ptr, self._lq_dispid(name), t.DISPATCH_PROPERTYGET,
                              result_interface=retval.type.interface if retval else None)
            method = iface.find(name, t.DISPATCH_METHOD) or getter
            if method is not None:
                return BoundMember(self, method)
            if iface.find(name, _PUTS) is not None:
                raise AttributeError(f"{iface.name}.{name} can only be written")
        dispid = self._lq_dispid(name)
        try:
            return invoke(self._lq_ptr, dispid, t.DISPATCH_PROPERTYGET)
        except ComError as e:
            if e.hresult not in (DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL):
                raise
        return BoundMember(self, None, name)

    def __setattr__(self, name, value):
        if name.startswith("_") or name in self.__dict__ or hasattr(type(self), name):
            object.__setattr__(self, name, value)
            return
        iface = self._lq_iface
        member = iface.find(name, _PUTS) if iface is not None else None
        if member is None and iface is not None and iface.find(name) is not None:
            raise AttributeError(f"{iface.name}.{name} is read-only")
        try:
            dispid = self._lq_dispid(name)
        except AttributeError:
            if self._lq_allows_python_attributes():
                object.__setattr__(self, name, value)
                return
            raise
        flags = t.DISPATCH_PROPERTYPUT
        if member is not None and isinstance(value, CDispatch) and iface.find(name, t.DISPATCH_PROPERTYPUT) is None:
            flags = t.DISPATCH_PROPERTYPUTREF
        arg = _argument(value, member.params[-1].type if member is not None and member.params else None)
        try:
            invoke(self._lq_ptr, dispid, flags, [arg], what=f"cannot set {name}")
        except ComError as e:
            if not (e.hresult == DISP_E_MEMBERNOTFOUND and isinstance(value, CDispatch)):
                raise
            invoke(self._lq_ptr, dispid, t.DISPATCH_PROPERTYPUTREF, [arg], what=f"cannot set {name}")
        finally:
            clear(arg)

    def __dir__(self):
        names = set(super().__dir__())
        if self._lq_iface is not None:
            names.update(m.name for m in self._lq_iface.members)
        return sorted(names)

    # ---- identity -------------------------------------------------------------------------------
    def _lq_identity(self):
        pointer = query_interface(self._lq_ptr, IID_IUnknown)
        if pointer:
            release(pointer)  # the object still holds it; only the address is compared
        return pointer

    def __eq__(self, other):
        if not isinstance(other, CDispatch):
            return NotImplemented
        return self._lq_identity() == other._lq_identity()

    def __hash__(self):
        return hash(self._lq_identity())

    def __bool__(self):
        return True

    def __repr__(self):
        return f"<lumiq object {self._lq_name()} at {self.__dict__.get('_lq_ptr') or 0:#x}>"


class BoundMember:
    """A method (or a property with parameters) of an object, ready to be called."""

    def __init__(self, target, member, name=None):
        self._target, self._member, self._name = target, member, name or member.name

    def __repr__(self):
        return f"<lumiq method {self._target._lq_name()}.{self._name}>"

    def __call__(self, *args, **kwargs):
        target, member = self._target, self._member
        dispid = target._lq_dispid(self._name)
        if member is None:
            variants = [to_variant(a) for a in args]
            try:
                return invoke(target._lq_ptr, dispid, t.DISPATCH_METHOD, variants, what=f"{self._name} failed")
            finally:
                for v in variants:
                    clear(v)
        return call_member(target._lq_ptr, dispid, member, args, kwargs)


def _argument(value, declared):
    """The VARIANT of an [in] argument; a None for an object parameter is a null object."""
    if value is None and declared is not None and declared.vt in (t.VT_DISPATCH, t.VT_UNKNOWN):
        v = VARIANT()
        v.vt = declared.vt
        return v
    return to_variant(value)


def _arrange(member, args, kwargs):
    """The arguments by position, keywords placed by parameter name (any case)."""
    inputs = member.inputs
    if len(args) > len(inputs):
        raise ComError(DISP_E_BADPARAMCOUNT, f"{member.name} takes {len(inputs)} arguments, not {len(args)}")
    values = list(args) + [_MISSING] * (len(inputs) - len(args))
    positions = {p.name.lower(): i for i, p in enumerate(inputs)}
    for key, value in kwargs.items():
        i = positions.get(key.lower())
        if i is None:
            raise ComError(DISP_E_PARAMNOTFOUND, f"{member.name} has no parameter {key}")
        if values[i] is not _MISSING:
            raise ComError(DISP_E_PARAMNOTFOUND, f"{member.name} got {inputs[i].name} twice")
        values[i] = value
    return values


def call_member(pointer, dispid, member, args, kwargs):
    """Calls a described member. By-reference parameters get storage of their declared type (a
    zero value when left out); the result is the return value, if the member has one, followed by
    the by-reference values: one value alone, several as a tuple, none as None."""
    values = _arrange(member, args, kwargs)
    owned, passed, outputs = [], [], []
    try:
        for i, (param, value) in enumerate(zip(member.inputs, values)):
            if value is _MISSING and not param.by_ref:
                if any(v is not _MISSING for v in values[i + 1:]):
                    raise ComError(DISP_E_PARAMNOTOPTIONAL, f"{member.name} needs {param.name}")
                break
            if not param.by_ref:
                owned.append(_argument(value, param.type))
                passed.append(owned[-1])
                continue
            vt = param.type.vt
            storage = zero_of(vt) if value is _MISSING else coerce(value, vt)
            owned.append(storage)
            reference = VARIANT()
            reference.vt = t.VT_BYREF | vt
            reference.v.ptr = ctypes.addressof(storage) + (0 if vt == t.VT_VARIANT else VARIANT.v.offset)
            passed.append(reference)
            outputs.append((storage, param))
        retval = member.retval
        result = invoke(pointer, dispid, member.kind, passed, retval.type.interface if retval else None,
                        what=f"{member.name} failed")
        values = [result] if retval is not None else []
        values += [from_variant(storage, param.type.interface) for storage, param in outputs]
    finally:
        for v in owned:
            clear(v)
    if not values:
        return None
    return values[0] if len(values) == 1 else tuple(values)


def _library_interface(name):
    return api.library().interface(name) if isinstance(name, str) else name


def wrap(pointer, interface=None):
    """A CDispatch for an IDispatch pointer whose reference the caller hands over. Without a
    declared interface, the library interface the object answers with the most members is used."""
    iface = _library_interface(interface)
    if iface is None:
        best = None
        for candidate in api.library().interfaces.values():
            if candidate.dispinterface or candidate.iid is None:
                continue
            probe = query_interface(pointer, GUID.of(candidate.iid))
            if probe:
                release(probe)
                if best is None or len(candidate.members) > len(best.members):
                    best = candidate
        iface = best
    return CDispatch(pointer, iface)


def registry_path():
    return os.environ.get("LUMIQ_REGISTRY", "/var/lib/lumiq/registry.reg")


def Dispatch(progid, interface=None):
    """Creates a registered class by ProgID ("LumiqAx2.Lumiq") or braced class id and returns it as
    a late-bound object. A CDispatch passed in is returned as it is."""
    if isinstance(progid, CDispatch):
        return progid
    api.ensure_thread()
    clsid = GUID()
    hr = api.CLSIDFromProgID(wide_z(progid), ctypes.byref(clsid))
    if hr < 0:
        raise ComError(hr, f"{progid} is not registered in {registry_path()} (see lumiq.register())")
    out = c_void_p()
    hr = api.CoCreateInstance(ctypes.byref(clsid), None, CLSCTX_INPROC_SERVER, ctypes.byref(IID_IDispatch),
                              ctypes.byref(out))
    if hr < 0:
        raise ComError(hr, _error_info() or f"cannot create {progid}")
    lib = api.library()
    coclass = next((c for c in lib.coclasses.values() if c.clsid == clsid.uuid()), None)
    obj = wrap(out.value, interface or (coclass.default if coclass else None))
    object.__setattr__(obj, "_lq_coclass", coclass)
    return obj


class _Constants:
    """The type library's enumeration values by name: lumiq.constants.dsCompleted."""

    def __getattr__(self, name):
        try:
            return api.library().enums[name]
        except KeyError:
            raise AttributeError(f"the type library has no constant {name}") from None

    def __dir__(self):
        return sorted(api.library().enums)


constants = _Constants()
