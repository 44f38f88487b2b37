"""Lumiq from Python: create the control and its objects, read and write their properties, call
their methods and handle their events, late-bound, with the conventions of win32com.client.

    import lumiq
    lumiq.register()                       # once per registry (LUMIQ_REGISTRY)
    browser = lumiq.DispatchWithEvents("LumiqAx2.Lumiq", Handlers)
    browser.WebView2LoaderPath = str(lumiq.bin_folder())   # the build's engine runtime
    browser.CreateWebViewSync()
    browser.NavigateSync("https://example.org/")
    print(browser.DocumentTitle)

The package drives the build that LUMIQ_BUILD names (default: build-demo/ of this repository).
"""

from ._native import BuildNotFound, bin_folder, build_folder
from .client import CDispatch, Dispatch, constants
from .errors import ComError, hresult_name
from .events import ByRef, DispatchWithEvents, EventHandler, WithEvents, disconnect, set_handler_error_hook
from .pump import pump, pump_until
from .registration import register, unregister

__all__ = ["BuildNotFound", "ByRef", "CDispatch", "ComError", "Dispatch", "DispatchWithEvents", "EventHandler",
           "WithEvents", "bin_folder", "build_folder", "constants", "disconnect", "hresult_name", "pump", "pump_until", "register",
           "set_handler_error_hook", "unregister"]
