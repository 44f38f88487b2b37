"""Events: a sink object made of ctypes callbacks, connected to an object's event interface.

A handler class names its methods like the events (any case); each is called with the event's
parameters in the order the type library declares them. Events without a method are ignored.

By-reference parameters arrive as ByRef objects. A handler changes them either by assigning
`param.value`, or by returning the new values: a single value when the event has one by-reference
parameter, otherwise a tuple with one entry per by-reference parameter in declared order (None
leaves that one unchanged) or a dict by parameter name. A returned value wins over an assigned one.
Only changed values are written back, after the handler has returned; a handler that raises writes
nothing back. Its exception is reported (see set_handler_error_hook) and never reaches the control,
which sees the event as delivered.
"""

import ctypes
import sys
import traceback
import weakref
from ctypes import POINTER, c_int32, c_uint16, c_uint32, c_void_p

from . import typelib as t
from ._native import (DISPPARAMS, EXCEPINFO, GUID, HRESULT, IID_IConnectionPointContainer, IID_IDispatch,
                      IID_IUnknown, VARIANT, api, query_interface, release, vcall)
from .client import CDispatch, Dispatch
from .errors import ComError, CONNECT_E_NOCONNECTION, E_NOINTERFACE, E_NOTIMPL, E_POINTER, DISP_E_UNKNOWNNAME
from .variants import clear, coerce, from_variant, to_variant

S_OK = 0


class ByRef:
    """A by-reference event parameter: read and assign `value`."""

    __slots__ = ("name", "_value", "changed")

    def __init__(self, name, value):
        self.name, self._value, self.changed = name, value, False

    @property
    def value(self):
        return self._value

    @value.setter
    def value(self, new):
        self._value, self.changed = new, True

    def __bool__(self):
        return bool(self._value)

    def __eq__(self, other):
        return self._value == (other._value if isinstance(other, ByRef) else other)

    __hash__ = None

    def __repr__(self):
        return f"ByRef({self.name}={self._value!r})"


def _default_hook(event, error):
    sys.stderr.write(f"lumiq: the handler of {event} raised; the event counts as delivered\n")
    traceback.print_exception(type(error), error, error.__traceback__, file=sys.stderr)


_hook = _default_hook


def set_handler_error_hook(hook):
    """Sets the function hook(event_name, exception) that reports an exception a handler raised
    (None restores the default, which prints it to stderr); returns the previous one."""
    global _hook
    previous, _hook = _hook, hook or _default_hook
    return previous


def _report(event, error):
    try:
        _hook(event, error)
    except BaseException:  # a failing hook must not take the event's caller down either
        traceback.print_exc()


# ---- the sink object --------------------------------------------------------------------------------

class _SinkLayout(ctypes.Structure):
    _fields_ = [("vtbl", c_void_p)]


_QueryInterface = ctypes.CFUNCTYPE(HRESULT, c_void_p, POINTER(GUID), POINTER(c_void_p))
_AddRef = ctypes.CFUNCTYPE(c_uint32, c_void_p)
_Release = ctypes.CFUNCTYPE(c_uint32, c_void_p)
_GetTypeInfoCount = ctypes.CFUNCTYPE(HRESULT, c_void_p, POINTER(c_uint32))
_GetTypeInfo = ctypes.CFUNCTYPE(HRESULT, c_void_p, c_uint32, c_uint32, POINTER(c_void_p))
_GetIDsOfNames = ctypes.CFUNCTYPE(HRESULT, c_void_p, POINTER(GUID), c_void_p, c_uint32, c_uint32, c_void_p)
_Invoke = ctypes.CFUNCTYPE(HRESULT, c_void_p, c_int32, POINTER(GUID), c_uint32, c_uint16, POINTER(DISPPARAMS),
                           POINTER(VARIANT), POINTER(EXCEPINFO), POINTER(c_uint32))

_sinks = {}  # address of a live sink -> _Sink


class _Sink:
    def __init__(self, iid, interface, handler):
        self.iid = iid
        self.interface = interface
        self.handler = weakref.ref(handler)
        self.refs = 1
        self.layout = _SinkLayout(ctypes.addressof(_VTABLE))
        self.address = ctypes.addressof(self.layout)
        self.methods = {}
        _sinks[self.address] = self

    def handler_method(self, handler, name):
        key = name.lower()
        if key not in self.methods:
            self.methods[key] = next((n for n in dir(type(handler)) if n.lower() == key
                                      and callable(getattr(type(handler), n, None))), None)
        found = self.methods[key]
        return getattr(handler, found) if found else None

    def deliver(self, dispid, params):
        handler = self.handler()
        member = self.interface.by_dispid(dispid) if self.interface is not None else None
        if handler is None or member is None:
            return
        method = self.handler_method(handler, member.name)
        if method is None:
            return
        count = params.cArgs if params else 0
        args, refs = [], []
        try:
            for i in range(count):
                raw = params.rgvarg[count - 1 - i]
                param = member.params[i] if i < len(member.params) else None
                value = from_variant(raw, param.type.interface if param else None)
                if raw.vt & t.VT_BYREF:
                    ref = ByRef(param.name if param else f"arg{i + 1}", value)
                    refs.append((ref, raw))
                    value = ref
                args.append(value)
            result = method(*args)
            _apply_result(member.name, result, [r for r, _ in refs])
        except BaseException as error:  # noqa: BLE001 - nothing may cross into the control
            _report(member.name, error)
            return
        for ref, raw in refs:
            if ref.changed:
                try:
                    _write_back(raw, ref.value)
                except Exception as error:
                    _report(f"{member.name} (writing {ref.name} back)", error)


def _apply_result(event, result, refs):
    if result is None:
        return
    if isinstance(result, dict):
        by_name = {r.name.lower(): r for r in refs}
        for key, value in result.items():
            ref = by_name.get(str(key).lower())
            if ref is None:
                raise TypeError(f"{event} has no by-reference parameter {key}")
            ref.value = value
    elif len(refs) == 1:
        refs[0].value = result
    elif isinstance(result, tuple) and len(result) == len(refs):
        for ref, value in zip(refs, result):
            if value is not None:
                ref.value = value
    else:
        raise TypeError(f"{event} has {len(refs)} by-reference parameters; the handler returned {result!r}")


_SIZES = {t.VT_I1: 1, t.VT_UI1: 1, t.VT_I2: 2, t.VT_UI2: 2, t.VT_BOOL: 2, t.VT_I4: 4, t.VT_UI4: 4,
          t.VT_INT: 4, t.VT_UINT: 4, t.VT_R4: 4, t.VT_ERROR: 4, t.VT_I8: 8, t.VT_UI8: 8, t.VT_R8: 8,
          t.VT_DATE: 8, t.VT_CY: 8, t.VT_BSTR: 8, t.VT_DISPATCH: 8, t.VT_UNKNOWN: 8}


def _write_back(raw, value):
    """Stores value where a by-reference argument points, as its declared type, letting the old
    value go."""
    vt = raw.vt & ~t.VT_BYREF
    target = raw.v.ptr
    if not target:
        raise ValueError("the by-reference argument points nowhere")
    if vt == t.VT_VARIANT:
        new = to_variant(value)
        api.VariantClear(ctypes.cast(target, POINTER(VARIANT)))
        ctypes.memmove(target, ctypes.addressof(new), ctypes.sizeof(VARIANT))
        return
    if vt not in _SIZES:
        raise TypeError(f"by-reference values of variant type {vt} cannot be written")
    new = coerce(value, vt)  # owns the new value until it moves into place
    old = VARIANT()
    old.vt = vt
    ctypes.memmove(ctypes.addressof(old) + VARIANT.v.offset, target, _SIZES[vt])
    ctypes.memmove(target, ctypes.addressof(new) + VARIANT.v.offset, _SIZES[vt])
    clear(old)


def _query_interface(this, riid, ppv):
    try:
        if not ppv:
            return E_POINTER
        sink = _sinks.get(this)
        iid = riid.contents.uuid() if riid else None
        if sink is None or iid not in (IID_IUnknown.uuid(), IID_IDispatch.uuid(), sink.iid):
            ppv[0] = None
            return E_NOINTERFACE
        sink.refs += 1
        ppv[0] = this
        return S_OK
    except BaseException:
        return E_NOINTERFACE


def _add_ref(this):
    sink = _sinks.get(this)
    if sink is None:
        return 0
    sink.refs += 1
    return sink.refs


def _release(this):
    sink = _sinks.get(this)
    if sink is None:
        return 0
    sink.refs -= 1
    if sink.refs == 0:
        del _sinks[this]
    return sink.refs


def _get_type_info_count(this, count):
    if count:
        count[0] = 0
    return S_OK


def _get_type_info(this, index, lcid, info):
    if info:
        info[0] = None
    return E_NOTIMPL


def _get_ids_of_names(this, riid, names, count, lcid, ids):
    return DISP_E_UNKNOWNNAME


def _invoke(this, dispid, riid, lcid, flags, params, result, excep, arg_err):
    sink = _sinks.get(this)
    if sink is not None:
        try:
            sink.deliver(dispid, params.contents if params else None)
        except BaseException as error:
            _report(f"event {dispid}", error)
    return S_OK


_CALLBACKS = (_QueryInterface(_query_interface), _AddRef(_add_ref), _Release(_release),
              _GetTypeInfoCount(_get_type_info_count), _GetTypeInfo(_get_type_info),
              _GetIDsOfNames(_get_ids_of_names), _Invoke(_invoke))
_VTABLE = (c_void_p * len(_CALLBACKS))(*(ctypes.cast(c, c_void_p) for c in _CALLBACKS))


# ---- connecting ---------------------------------------------------------------------------------------

def _event_interface(source):
    lib = api.library()
    coclass = source._lq_coclass
    if coclass is None and source._lq_iface is not None:
        coclass = next((c for c in lib.coclasses.values()
                        if c.default and c.default.lower() == source._lq_iface.name.lower()), None)
    return lib.interface(coclass.source) if coclass is not None and coclass.source else None


def _find_point(container, interface):
    point = c_void_p()
    if interface is not None:
        hr = vcall(container, 4, HRESULT, (POINTER(GUID), ctypes.byref(GUID.of(interface.iid))),
                   (POINTER(c_void_p), ctypes.byref(point)))
        if hr < 0:
            raise ComError(hr, f"the object has no connection point for {interface.name}")
        return point.value, interface
    points = c_void_p()
    hr = vcall(container, 3, HRESULT, (POINTER(c_void_p), ctypes.byref(points)))
    if hr < 0:
        raise ComError(hr, "the object lists no connection points")
    fetched = c_uint32(0)
    hr = vcall(points.value, 3, HRESULT, (c_uint32, 1), (POINTER(c_void_p), ctypes.byref(point)),
               (POINTER(c_uint32), ctypes.byref(fetched)))
    release(points.value)
    if hr < 0 or fetched.value != 1:
        raise ComError(hr if hr < 0 else CONNECT_E_NOCONNECTION, "the object raises no events")
    iid = GUID()
    vcall(point.value, 3, HRESULT, (POINTER(GUID), ctypes.byref(iid)))
    return point.value, api.library().interface_by_iid(iid.uuid())


class _Connection:
    def __init__(self, point, cookie, sink):
        self.point, self.cookie, self.sink = point, cookie, sink

    def close(self):
        point, self.point = self.point, None
        if point:
            vcall(point, 6, HRESULT, (c_uint32, self.cookie))
            release(point)
            _release(self.sink.address)  # the reference the connection held


def connect(source, handler):
    """Connects handler to the events of source (a CDispatch); returns the connection."""
    container = query_interface(source._lq_ptr, IID_IConnectionPointContainer)
    if container is None:
        raise ComError(E_NOINTERFACE, f"{source._lq_name()} raises no events")
    try:
        point, interface = _find_point(container, _event_interface(source))
    finally:
        release(container)
    iid = GUID()
    vcall(point, 3, HRESULT, (POINTER(GUID), ctypes.byref(iid)))
    sink = _Sink(iid.uuid(), interface, handler)
    cookie = c_uint32(0)
    hr = vcall(point, 5, HRESULT, (c_void_p, sink.address), (POINTER(c_uint32), ctypes.byref(cookie)))
    if hr < 0:
        release(point)
        _release(sink.address)
        raise ComError(hr, f"cannot connect to the events of {source._lq_name()}")
    return _Connection(point, cookie.value, sink)


def disconnect(obj):
    """Disconnects the handler of an object from DispatchWithEvents, or a handler from WithEvents."""
    connection = obj.__dict__.get("_lq_connection")
    if connection is not None:
        obj.__dict__["_lq_connection"] = None
        connection.close()


def _init_handler(instance, handler_class):
    if handler_class.__init__ is not object.__init__:
        handler_class.__init__(instance)


class _EventObject(CDispatch):
    """The object DispatchWithEvents returns: the late-bound object and the handler in one."""

    def _lq_allows_python_attributes(self):
        return True

    def __del__(self):
        try:
            disconnect(self)
        except Exception:
            pass
        super().__del__()


class EventHandler:
    """The base WithEvents gives a handler class: close() disconnects it."""

    def close(self):
        disconnect(self)

    def __del__(self):
        try:
            disconnect(self)
        except Exception:
            pass


_classes = {}


def _class_of(handler_class, base):
    key = (handler_class, base)
    if key not in _classes:
        _classes[key] = type(handler_class.__name__, (handler_class, base), {})
    return _classes[key]


def DispatchWithEvents(progid, handler_class):
    """Creates the class and connects an instance of handler_class to its events. The result is
    both the late-bound object and the handler; handler_class.__init__ (without arguments) runs
    before the connection is made, so the first events find it ready."""
    obj = Dispatch(progid)
    cls = _class_of(handler_class, _EventObject)
    instance = cls.__new__(cls)
    CDispatch.__init__(instance, obj._lq_ptr, obj._lq_iface)
    object.__setattr__(instance, "_lq_coclass", obj._lq_coclass)
    object.__setattr__(obj, "_lq_ptr", None)  # the reference moved to instance
    object.__setattr__(instance, "_lq_connection", None)
    _init_handler(instance, handler_class)
    object.__setattr__(instance, "_lq_connection", connect(instance, instance))
    return instance


def WithEvents(obj, handler_class):
    """Connects an instance of handler_class to the events of obj (a CDispatch or a ProgID) and
    returns it; the connection lasts while the handler is kept (or until close())."""
    obj = Dispatch(obj)
    cls = _class_of(handler_class, EventHandler)
    handler = cls.__new__(cls)
    handler.__dict__["_lq_connection"] = None
    _init_handler(handler, handler_class)
    handler.__dict__["_lq_connection"] = connect(obj, handler)
    return handler
