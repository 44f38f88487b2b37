"""ComError: a failed automation call, with its HRESULT, symbolic name and description."""

_NAMES = {
    0x80004001: "E_NOTIMPL", 0x80004002: "E_NOINTERFACE", 0x80004003: "E_POINTER",
    0x80004004: "E_ABORT", 0x80004005: "E_FAIL", 0x8000FFFF: "E_UNEXPECTED",
    0x80070005: "E_ACCESSDENIED", 0x80070006: "E_HANDLE", 0x8007000E: "E_OUTOFMEMORY",
    0x80070057: "E_INVALIDARG", 0x8000000E: "E_ILLEGAL_METHOD_CALL", 0x8000000B: "E_BOUNDS",
    0x80040110: "CLASS_E_NOAGGREGATION", 0x80040111: "CLASS_E_CLASSNOTAVAILABLE",
    0x80040154: "REGDB_E_CLASSNOTREG", 0x800401F3: "CO_E_CLASSSTRING", 0x8004E021: "CO_E_DLLNOTFOUND",
    0x800401F9: "CO_E_ERRORINDLL", 0x80040200: "CONNECT_E_NOCONNECTION",
    0x80040201: "CONNECT_E_ADVISELIMIT", 0x80040202: "CONNECT_E_CANNOTCONNECT",
    0x80020001: "DISP_E_UNKNOWNINTERFACE", 0x80020003: "DISP_E_MEMBERNOTFOUND",
    0x80020004: "DISP_E_PARAMNOTFOUND", 0x80020005: "DISP_E_TYPEMISMATCH",
    0x80020006: "DISP_E_UNKNOWNNAME", 0x80020007: "DISP_E_NONAMEDARGS",
    0x80020008: "DISP_E_BADVARTYPE", 0x80020009: "DISP_E_EXCEPTION", 0x8002000A: "DISP_E_OVERFLOW",
    0x8002000B: "DISP_E_BADINDEX", 0x8002000E: "DISP_E_BADPARAMCOUNT",
    0x8002000F: "DISP_E_PARAMNOTOPTIONAL", 0x8002802B: "TYPE_E_ELEMENTNOTFOUND",
    0x80070002: "ERROR_FILE_NOT_FOUND", 0x80070003: "ERROR_PATH_NOT_FOUND",
    0x800705B4: "ERROR_TIMEOUT", 0x8007139F: "ERROR_INVALID_STATE", 0x800704C7: "ERROR_CANCELLED",
}
globals().update({name: code - (1 << 32) for code, name in _NAMES.items()})


def hresult_name(hr):
    """The symbolic name of an HRESULT, or None when it has none here."""
    return _NAMES.get(hr & 0xFFFFFFFF)


def signed(hr):
    hr &= 0xFFFFFFFF
    return hr - (1 << 32) if hr & 0x80000000 else hr


class ComError(Exception):
    """An automation call that failed.

    hresult is the signed 32-bit result (for a member that failed inside, the code it reported, not
    DISP_E_EXCEPTION); name its symbolic name or None; description and source come from the error
    information; argerr is the index of the offending argument when the call names one.
    """

    def __init__(self, hresult, description="", source="", argerr=None):
        self.hresult = signed(hresult)
        self.name = hresult_name(hresult)
        self.description = description or ""
        self.source = source or ""
        self.argerr = argerr
        super().__init__(self.hresult, self.name, self.description)

    def __str__(self):
        text = f"0x{self.hresult & 0xFFFFFFFF:08X}"
        if self.name:
            text += f" ({self.name})"
        return f"{text} {self.description}" if self.description else text
