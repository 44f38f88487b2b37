"""Registering the build's control in the registry that LUMIQ_REGISTRY names."""

import ctypes
import os

from ._native import CONTROL_FILE, HRESULT, api, bin_folder
from .errors import ComError


def _call(path, export):
    api.ensure_thread()  # loads the platform library first, so the control shares it
    path = os.fspath(path) if path is not None else str(bin_folder((CONTROL_FILE,)) / CONTROL_FILE)
    if not os.path.exists(path):
        raise FileNotFoundError(f"lumiq: no control library at {path}")
    entry = getattr(ctypes.CDLL(path), export)
    entry.restype, entry.argtypes = HRESULT, []
    hr = entry()
    if hr < 0:
        where = os.environ.get("LUMIQ_REGISTRY") or "the default registry (set LUMIQ_REGISTRY)"
        raise ComError(hr, f"{export} of {path} failed for {where}")
    return path


def register(path=None):
    """Registers the control library (default: the build's) and returns its path."""
    return _call(path, "DllRegisterServer")


def unregister(path=None):
    """Removes the registration of the control library (default: the build's)."""
    return _call(path, "DllUnregisterServer")
