"""Python values and VARIANTs, both ways.

str <-> BSTR, bool <-> VARIANT_BOOL, int <-> 32- or 64-bit integers, float <-> double,
None <-> empty (null reads as None too), datetime <-> DATE, list/tuple -> one-dimensional SAFEARRAY
of VARIANT (read back as a tuple), objects <-> IDispatch. A VARIANT made here is owned by whoever
made it and is cleared with clear().
"""

import ctypes
import datetime
import decimal
import math
from ctypes import c_int32, c_uint16, c_void_p

from . import typelib as t
from ._native import VARIANT, api, bstr_from, bstr_text, query_interface, add_ref, IID_IDispatch
from .errors import ComError, DISP_E_BADVARTYPE, DISP_E_TYPEMISMATCH

_OLE_EPOCH = datetime.datetime(1899, 12, 30)
_INT_FIELDS = {t.VT_I1: "cVal", t.VT_UI1: "bVal", t.VT_I2: "iVal", t.VT_UI2: "uiVal", t.VT_I4: "lVal",
               t.VT_UI4: "ulVal", t.VT_INT: "lVal", t.VT_UINT: "ulVal", t.VT_I8: "llVal", t.VT_UI8: "ullVal"}


def date_from_datetime(value):
    """The OLE date of a datetime (its wall-clock fields): days since 1899-12-30, and for days
    before that, the time of day still counts forward from midnight."""
    if not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    days = (value.replace(tzinfo=None) - _OLE_EPOCH) / datetime.timedelta(days=1)
    if days >= 0:
        return days
    whole = math.floor(days)
    fraction = days - whole
    return whole - fraction if fraction else float(whole)


def datetime_from_date(days):
    """The datetime of an OLE date, to the millisecond; the number itself when it is out of range."""
    try:
        whole = math.trunc(days)
        fraction = abs(days - whole)
        ms = round(fraction * 86400000)
        return _OLE_EPOCH + datetime.timedelta(days=whole, milliseconds=ms)
    except (OverflowError, ValueError):
        return days


def clear(variant):
    api.VariantClear(ctypes.byref(variant))


def to_variant(value, out=None):
    """Writes value into a VARIANT (a new one unless out is given) and returns it; the caller owns
    what it holds."""
    from .client import CDispatch  # the object wrapper needs this module too
    v = out if out is not None else VARIANT()
    api.VariantInit(ctypes.byref(v))
    if value is None:
        return v
    if isinstance(value, bool):
        v.vt, v.v.boolVal = t.VT_BOOL, -1 if value else 0
    elif isinstance(value, int):
        if -(1 << 31) <= value < (1 << 31):
            v.vt, v.v.lVal = t.VT_I4, value
        elif -(1 << 63) <= value < (1 << 63):
            v.vt, v.v.llVal = t.VT_I8, value
        elif 0 <= value < (1 << 64):
            v.vt, v.v.ullVal = t.VT_UI8, value
        else:
            raise OverflowError(f"{value} does not fit in 64 bits")
    elif isinstance(value, float):
        v.vt, v.v.dblVal = t.VT_R8, value
    elif isinstance(value, decimal.Decimal):
        v.vt, v.v.dblVal = t.VT_R8, float(value)
    elif isinstance(value, str):
        v.v.ptr = bstr_from(value)
        v.vt = t.VT_BSTR
    elif isinstance(value, (datetime.datetime, datetime.date)):
        v.vt, v.v.date = t.VT_DATE, date_from_datetime(value)
    elif isinstance(value, CDispatch):
        add_ref(value._lq_ptr)
        v.vt, v.v.ptr = t.VT_DISPATCH, value._lq_ptr
    elif isinstance(value, (list, tuple)):
        _array_to_variant(value, v)
    else:
        raise TypeError(f"a {type(value).__name__} cannot be passed to an automation object")
    return v


def _array_to_variant(items, v):
    array = api.SafeArrayCreateVector(t.VT_VARIANT, 0, len(items))
    if not array:
        raise MemoryError("cannot create an array")
    try:
        item = VARIANT()
        for i, value in enumerate(items):
            to_variant(value, item)
            try:
                hr = api.SafeArrayPutElement(array, ctypes.byref(c_int32(i)), ctypes.byref(item))
            finally:
                clear(item)
            if hr < 0:
                raise ComError(hr, f"cannot store item {i} of the array")
    except BaseException:
        api.SafeArrayDestroy(array)
        raise
    v.vt, v.v.ptr = t.VT_ARRAY | t.VT_VARIANT, array


def from_variant(v, interface=None):
    """The Python value of a VARIANT (by-reference ones are followed). interface: the library
    interface an object is declared with, if known."""
    from .client import wrap  # the object wrapper needs this module too
    vt = v.vt
    if vt & t.VT_BYREF:
        direct = VARIANT()
        hr = api.VariantCopyInd(ctypes.byref(direct), ctypes.byref(v))
        if hr < 0:
            raise ComError(hr, f"cannot read a by-reference value of type {vt & ~t.VT_BYREF}")
        try:
            return from_variant(direct, interface)
        finally:
            clear(direct)
    if vt in (t.VT_EMPTY, t.VT_NULL):
        return None
    if vt == t.VT_BOOL:
        return v.v.boolVal != 0
    if vt in _INT_FIELDS:
        return getattr(v.v, _INT_FIELDS[vt])
    if vt == t.VT_R4:
        return v.v.fltVal
    if vt == t.VT_R8:
        return v.v.dblVal
    if vt == t.VT_CY:
        return decimal.Decimal(v.v.llVal) / 10000
    if vt == t.VT_DATE:
        return datetime_from_date(v.v.date)
    if vt == t.VT_BSTR:
        return bstr_text(v.v.ptr)
    if vt == t.VT_ERROR:
        return v.v.scode
    if vt == t.VT_DISPATCH:
        if not v.v.ptr:
            return None
        add_ref(v.v.ptr)
        return wrap(v.v.ptr, interface)
    if vt == t.VT_UNKNOWN:
        if not v.v.ptr:
            return None
        pointer = query_interface(v.v.ptr, IID_IDispatch)
        if pointer is None:
            raise ComError(DISP_E_TYPEMISMATCH, "the object answers no IDispatch")
        return wrap(pointer, interface)
    if vt & t.VT_ARRAY:
        return _array_from(v.v.ptr, vt & 0x0FFF)
    raise ComError(DISP_E_BADVARTYPE, f"values of variant type {vt} cannot be read")


def _array_from(array, element_vt):
    if not array:
        return ()
    if api.SafeArrayGetDim(array) != 1:
        raise ComError(DISP_E_BADVARTYPE, "arrays of more than one dimension cannot be read")
    lower, upper = c_int32(), c_int32()
    api.SafeArrayGetLBound(array, 1, ctypes.byref(lower))
    api.SafeArrayGetUBound(array, 1, ctypes.byref(upper))
    stored = c_uint16()
    if api.SafeArrayGetVartype(array, ctypes.byref(stored)) >= 0 and stored.value:
        element_vt = stored.value
    items = []
    item = VARIANT()
    for i in range(lower.value, upper.value + 1):
        api.VariantInit(ctypes.byref(item))
        if element_vt == t.VT_VARIANT:
            target = ctypes.byref(item)
        else:
            item.vt = element_vt  # the element is copied into the value part
            target = ctypes.cast(ctypes.addressof(item) + VARIANT.v.offset, c_void_p)
        hr = api.SafeArrayGetElement(array, ctypes.byref(c_int32(i)), target)
        if hr < 0:
            api.VariantInit(ctypes.byref(item))
            raise ComError(hr, f"cannot read item {i} of the array")
        try:
            items.append(from_variant(item))
        finally:
            clear(item)
    return tuple(items)


def zero_of(vt):
    """A VARIANT holding the zero value of a declared type, for a by-reference parameter left out."""
    v = VARIANT()
    api.VariantInit(ctypes.byref(v))
    if vt == t.VT_BSTR:
        v.v.ptr = bstr_from("")
    if vt != t.VT_VARIANT:
        v.vt = vt
    return v


def coerce(value, vt):
    """A new VARIANT holding value as the declared type vt (VT_VARIANT keeps it as it is)."""
    v = to_variant(value)
    if vt in (t.VT_VARIANT, v.vt):
        return v
    if value is None:
        clear(v)
        return zero_of(vt)
    hr = api.VariantChangeType(ctypes.byref(v), ctypes.byref(v), 0, vt)
    if hr < 0:
        clear(v)
        raise ComError(hr, f"a {type(value).__name__} does not convert to variant type {vt}")
    return v
