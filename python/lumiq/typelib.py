"""The control's type information, read from its IDL.

On this platform a dispatch object answers no ``ITypeInfo``; the build carries the library's IDL next
to the control instead (the build's own tables are generated from the same file). Late binding needs
from it what names alone cannot tell: which parameters are by reference and of which type, which
member returns a value, the events with their parameter names, and which interface an object
returned by a member has.
"""

import re
import uuid

# Variant types (the values of the automation VARENUM).
VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR = 0, 1, 2, 3, 4, 5, 6, 7, 8
VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN, VT_DECIMAL = 9, 10, 11, 12, 13, 14
VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT = 16, 17, 18, 19, 20, 21, 22, 23
VT_VOID, VT_HRESULT = 24, 25
VT_ARRAY, VT_BYREF = 0x2000, 0x4000

# IDL type names and the variant type their values travel as; the same table the build's generator
# uses, so that both sides agree on every parameter.
_BUILTINS = {
    "long": VT_I4, "LONG": VT_I4, "int": VT_INT, "INT": VT_INT,
    "unsigned long": VT_UI4, "ULONG": VT_UI4, "DWORD": VT_UI4,
    "unsigned int": VT_UINT, "UINT": VT_UINT,
    "short": VT_I2, "SHORT": VT_I2, "unsigned short": VT_UI2, "USHORT": VT_UI2, "WORD": VT_UI2,
    "char": VT_I1, "small": VT_I1, "unsigned char": VT_UI1, "unsigned small": VT_UI1,
    "byte": VT_UI1, "BYTE": VT_UI1,
    "__int64": VT_I8, "hyper": VT_I8, "int64": VT_I8, "INT64": VT_I8, "LONGLONG": VT_I8,
    "unsigned __int64": VT_UI8, "unsigned hyper": VT_UI8, "uint64": VT_UI8, "UINT64": VT_UI8,
    "ULONGLONG": VT_UI8,
    "float": VT_R4, "single": VT_R4, "FLOAT": VT_R4, "double": VT_R8, "DOUBLE": VT_R8,
    "VARIANT_BOOL": VT_BOOL, "BSTR": VT_BSTR, "DATE": VT_DATE, "CURRENCY": VT_CY, "CY": VT_CY,
    "SCODE": VT_ERROR, "VARIANT": VT_VARIANT, "OLE_COLOR": VT_UI4, "OLE_HANDLE": VT_I4,
    "HRESULT": VT_HRESULT, "void": VT_VOID, "SAFEARRAY(VARIANT)": VT_ARRAY | VT_VARIANT,
    "IDispatch": VT_DISPATCH, "IUnknown": VT_UNKNOWN, "IFontDisp": VT_DISPATCH,
}

DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF = 1, 2, 4, 8
_KINDS = {"propget": DISPATCH_PROPERTYGET, "propput": DISPATCH_PROPERTYPUT,
          "propputref": DISPATCH_PROPERTYPUTREF}


class TypeDesc:
    """A declared type: vt is what its value travels as; interface names a library interface."""

    __slots__ = ("name", "vt", "by_ref", "interface")

    def __init__(self, name, vt, by_ref, interface=None):
        self.name, self.vt, self.by_ref, self.interface = name, vt, by_ref, interface

    def __repr__(self):
        return f"TypeDesc({self.name}{'*' if self.by_ref else ''})"


class Param:
    __slots__ = ("name", "type", "flags")

    def __init__(self, name, type_, flags):
        self.name, self.type, self.flags = name, type_, flags

    @property
    def retval(self):
        return "retval" in self.flags

    @property
    def by_ref(self):
        return self.type.by_ref and not self.retval


class Member:
    __slots__ = ("name", "dispid", "kind", "params", "result")

    def __init__(self, name, dispid, kind, params, result):
        self.name, self.dispid, self.kind, self.params, self.result = name, dispid, kind, params, result

    @property
    def retval(self):
        """The [retval] parameter, or None."""
        return self.params[-1] if self.params and self.params[-1].retval else None

    @property
    def inputs(self):
        """The parameters a caller passes, in order (everything but the retval)."""
        return [p for p in self.params if not p.retval]

    def __repr__(self):
        return f"Member({self.name}, {self.dispid:#x}, kind={self.kind})"


class Interface:
    def __init__(self, name, iid, base, dispinterface):
        self.name, self.iid, self.base, self.dispinterface = name, iid, base, dispinterface
        self.members = []
        self._by_name = {}

    def add(self, member):
        self.members.append(member)
        self._by_name.setdefault(member.name.lower(), []).append(member)

    def find(self, name, kinds=None):
        """The member of that name (any case) with one of the access kinds, or None."""
        for m in self._by_name.get(name.lower(), ()):
            if kinds is None or m.kind & kinds:
                return m
        return None

    def by_dispid(self, dispid):
        for m in self.members:
            if m.dispid == dispid:
                return m
        return None

    def __repr__(self):
        return f"Interface({self.name})"


class CoClass:
    def __init__(self, name, clsid, default, source):
        self.name, self.clsid, self.default, self.source = name, clsid, default, source


class Library:
    def __init__(self, name):
        self.name = name
        self.interfaces = {}  # by lower-case name
        self.coclasses = {}   # by lower-case name
        self.enums = {}       # value name -> value
        self._by_iid = {}

    def interface(self, name):
        return self.interfaces.get(name.lower()) if name else None

    def interface_by_iid(self, iid):
        return self._by_iid.get(iid)

    def coclass_by_progid(self, progid):
        """The class of a ProgID "<Library>.<Class>" or of a class id."""
        if progid.startswith("{"):
            wanted = uuid.UUID(progid)
            return next((c for c in self.coclasses.values() if c.clsid == wanted), None)
        lib, _, cls = progid.partition(".")
        if lib.lower() != self.name.lower():
            return None
        return self.coclasses.get(cls.split(".")[0].lower())


_STRING = re.compile(r'"(?:[^"\\]|\\.)*"')
_BLOCK = re.compile(
    r"\[(?P<attrs>[^\]]*)\]\s*(?P<kind>interface|dispinterface|coclass)\s+(?P<name>\w+)"
    r"(?:\s*:\s*(?P<base>\w+))?\s*\{(?P<body>[^{}]*)\}\s*;")
_ENUM = re.compile(r"typedef\s*\[[^\]]*\]\s*enum\s+(\w+)\s*\{(?P<body>[^{}]*)\}")
_MEMBER = re.compile(r"\[(?P<attrs>[^\]]*)\]\s*(?P<result>\w+)\s+(?P<name>\w+)\s*\((?P<params>[^)]*)\)\s*;")
_PARAM = re.compile(r"\[(?P<flags>[^\]]*)\]\s*(?P<type>[\w ]+?)\s*(?P<stars>\**)\s*(?P<name>\w+)$")
_UUID = re.compile(r"uuid\(\s*([0-9A-Fa-f-]{36})\s*\)")
_ID = re.compile(r"\bid\(\s*(0x[0-9A-Fa-f]+|-?\d+)\s*\)")


def _dispid(text):
    value = int(text, 0)
    return value - (1 << 32) if value >= 1 << 31 else value  # ids are signed 32-bit


def _split_params(text):
    """Parameters are separated by the commas outside their attribute brackets."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += {"[": 1, "]": -1}.get(c, 0)
        if c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p.strip() for p in parts]


def _attrs(text):
    return [a.strip() for a in text.split(",")]


def _type(library_names, name, stars):
    name = " ".join(name.split())
    if name in _BUILTINS:
        vt, interface = _BUILTINS[name], None
        pointer_level = stars
        if vt in (VT_DISPATCH, VT_UNKNOWN):
            pointer_level -= 1  # an interface travels as its pointer
    elif name in library_names["enums"]:
        vt, interface, pointer_level = VT_I4, None, stars
    elif name in library_names["interfaces"]:
        vt, interface, pointer_level = VT_DISPATCH, name, stars - 1
    else:
        raise ValueError(f"unknown type {name} in the type library")
    return TypeDesc(name, vt, pointer_level > 0, interface)


def parse_idl(text):
    """Reads the library's interfaces, classes and enumerations from IDL text."""
    text = re.sub(r"//[^\n]*", "", text)
    text = _STRING.sub('""', text)  # help strings may hold brackets; nothing here needs their text
    name = re.search(r"\blibrary\s+(\w+)", text)
    lib = Library(name.group(1) if name else "")
    names = {"enums": set(), "interfaces": set()}
    for m in _ENUM.finditer(text):
        names["enums"].add(m.group(1))
        for item in m.group("body").split(","):
            key, _, value = item.partition("=")
            if key.strip() and value.strip():
                lib.enums[key.strip()] = int(value.strip(), 0)
    blocks = list(_BLOCK.finditer(text))
    names["interfaces"] = {b.group("name") for b in blocks if b.group("kind") != "coclass"}
    for b in blocks:
        found = _UUID.search(b.group("attrs"))
        guid = uuid.UUID(found.group(1)) if found else None
        if b.group("kind") == "coclass":
            default = source = None
            for line in b.group("body").split(";"):
                item = re.match(r"\s*\[([^\]]*)\]\s*(?:disp)?interface\s+(\w+)", line)
                if not item:
                    continue
                flags = _attrs(item.group(1))
                if "source" in flags:
                    source = item.group(2)
                elif "default" in flags or default is None:
                    default = item.group(2)
            lib.coclasses[b.group("name").lower()] = CoClass(b.group("name"), guid, default, source)
            continue
        iface = Interface(b.group("name"), guid, b.group("base"), b.group("kind") == "dispinterface")
        for m in _MEMBER.finditer(b.group("body")):
            attrs = _attrs(m.group("attrs"))
            dispid = _ID.search(m.group("attrs"))
            kind = next((_KINDS[a] for a in attrs if a in _KINDS), DISPATCH_METHOD)
            params = []
            for p in _split_params(m.group("params")):
                if not p or p == "void":
                    continue
                pm = _PARAM.match(p)
                if not pm:
                    raise ValueError(f"cannot read the parameter '{p}' of {m.group('name')}")
                params.append(Param(pm.group("name"), _type(names, pm.group("type"), len(pm.group("stars"))),
                                    _attrs(pm.group("flags"))))
            iface.add(Member(m.group("name"), _dispid(dispid.group(1)) if dispid else 0, kind, params,
                             m.group("result")))
        lib.interfaces[iface.name.lower()] = iface
        if guid:
            lib._by_iid[guid] = iface
    # Library interfaces that derive from another library interface inherit its members first.
    for iface in lib.interfaces.values():
        base = lib.interface(iface.base)
        if base is not None:
            inherited = base.members
            own = iface.members
            iface.members, iface._by_name = [], {}
            for member in inherited + own:
                iface.add(member)
    return lib
