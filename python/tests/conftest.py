"""Fixtures of the package's tests: the control registered in a registry of the session's own, a
local HTTP server for the pages, and one browser control shared by the tests that need Chromium."""

import http.server
import os
import sys
import tempfile
import threading
from pathlib import Path

import pytest

# Sanitized builds are loaded with their runtime preloaded into the interpreter; the browser that
# the control starts must not inherit that.
os.environ.pop("LD_PRELOAD", None)

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import lumiq  # noqa: E402

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body><form id="form" onsubmit="return false">
<input id="name" name="name" value="Ada Lovelace">
<a id="file" href="/files/report.txt">report</a>
</form></body></html>"""


class _Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if not self.path.endswith(".html") and not self.path.startswith("/files/"):
            self.send_error(404)  # the browser's own requests (the icon) set no cookie
            return
        if self.path.startswith("/files/"):
            body = b"a file to download\n"
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="report.txt"')
        else:
            title = self.path.strip("/").split(".")[0] or "index"
            body = PAGE.format(title=title).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Set-Cookie", f"visited={title}; Path=/")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture(scope="session")
def workdir():
    # The browser may still be writing its profile while the session ends.
    with tempfile.TemporaryDirectory(prefix="lumiq-python-", ignore_cleanup_errors=True) as folder:
        yield Path(folder)


@pytest.fixture(scope="session")
def registered(workdir):
    os.environ["LUMIQ_REGISTRY"] = str(workdir / "registry.reg")
    try:
        lumiq.register()
    except lumiq.BuildNotFound as e:
        pytest.fail(str(e))
    yield
    lumiq.unregister()


@pytest.fixture(scope="session")
def server():
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Pages)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{httpd.server_address[1]}"
    httpd.shutdown()
    httpd.server_close()


class Recorder:
    """Records the events of the control in order; a test puts extra behaviour into `hooks`."""

    EVENTS = ("OnNavigationStarting", "OnContentLoading", "OnSourceChanged", "OnDOMContentLoaded",
              "OnNavigationCompleted", "OnDownloadStarting")

    def __init__(self):
        self.events = []
        self.hooks = {}


def _recording(name):
    def handler(self, *args):
        self.events.append((name, args))
        hook = self.hooks.get(name)
        return hook(*args) if hook else None
    return handler


for _name in Recorder.EVENTS:
    setattr(Recorder, _name, _recording(_name))


@pytest.fixture(scope="session")
def browser(registered, workdir):
    defaults = lumiq.Dispatch("LumiqAx2.LumiqGlobal")  # applied when the control connects its sink
    defaults.UserDataFolder = str(workdir / "profile")
    defaults.WebView2LoaderPath = str(lumiq.bin_folder())
    control = lumiq.DispatchWithEvents("LumiqAx2.Lumiq", Recorder)
    control.SynchronousTimeOut = 30000
    error, hresult = control.CreateWebViewSync()
    assert (error, hresult) == (0, 0)
    yield control
    lumiq.disconnect(control)
    del defaults


@pytest.fixture
def events(browser):
    """The browser with a fresh record and no hooks."""
    browser.events.clear()
    browser.hooks.clear()
    yield browser
    browser.hooks.clear()


@pytest.fixture
def document(browser):
    doc = lumiq.Dispatch("LumiqAx2.LumiqDocument")
    doc.SynchronousTimeOut = 10000
    doc.BrowserDispatch(browser)
    return doc


@pytest.fixture
def handler_errors():
    """The exceptions that handlers raise during the test, instead of printing them."""
    caught = []
    previous = lumiq.set_handler_error_hook(lambda event, error: caught.append((event, error)))
    yield caught
    lumiq.set_handler_error_hook(previous)
