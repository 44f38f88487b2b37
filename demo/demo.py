#!/usr/bin/env python3
"""Lumiq demo in Python: what demo.lsh does, and what takes a real language: keeping the objects
that members return (the cookie manager, its cookies, a download), code inside event handlers (a
download renamed on the way, a synchronous call refused with 25), loops and branches.

    bash scripts/demo.sh                          # builds build-demo/ (once)
    PYTHONPATH=python python3 demo/demo.py

LUMIQ_BUILD names another build; LUMIQ_DEMO_OUT the folder for the profile, PDF, PNG and download.
"""

import http.server
import os
import sys
import tempfile
import threading
from functools import partial
from pathlib import Path

import lumiq
from lumiq import constants

DEMO = Path(__file__).resolve().parent
OUT = Path(os.environ.get("LUMIQ_DEMO_OUT") or tempfile.mkdtemp(prefix="lumiq-demo-"))


class DemoPages(http.server.SimpleHTTPRequestHandler):
    """The demo folder, a cookie on every page, and a file to download."""

    def end_headers(self):
        self.send_header("Set-Cookie", "demo=python; Path=/")
        super().end_headers()

    def do_GET(self):
        if self.path != "/files/notes.txt":
            return super().do_GET()
        body = b"Notes downloaded by the Lumiq demo.\n"
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", 'attachment; filename="notes.txt"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class BrowserEvents:
    """Handlers of the control's events, named like the events."""

    def __init__(self):
        self.document = None       # set once the document object exists
        self.check_inside = False  # makes the next OnNavigationCompleted try a synchronous call
        self.downloads = []
        self.printed = self.captured = None

    def OnNavigationCompleted(self, IsSuccess, WebErrorStatus, NavigationId):
        print(f"  event OnNavigationCompleted(IsSuccess={IsSuccess}, WebErrorStatus={WebErrorStatus})")
        if self.check_inside and self.document is not None:
            self.check_inside = False
            error, value = self.document.RequestElementValueByIdSync("name")
            print(f"  inside the event, RequestElementValueByIdSync gives {error}"
                  + (" (refused: an event is being delivered)" if error == 25 else ""))

    def OnDownloadStarting(self, Cancel, Handled, DownloadOperation, ResultPath, ResultFileName):
        # Keeping the operation keeps its progress coming; the by-reference parameters are assigned.
        self.downloads.append(DownloadOperation)
        print(f"  event OnDownloadStarting: {DownloadOperation.URI} as {ResultFileName.value}")
        ResultPath.value = f"{OUT}/"
        ResultFileName.value = "renamed-" + ResultFileName.value

    def OnPrintToPdfCompleted(self, HResult, IsSuccessful):
        self.printed = (HResult, IsSuccessful)

    def OnCapturePreviewCompleted(self, errorCode):
        self.captured = errorCode


class CookieEvents:
    def __init__(self):
        self.cookies = None

    def OnGetCookieList(self, HResult, Args):
        self.cookies = [Args.ValueAtIndex(i) for i in range(Args.Count)]


def main():
    os.environ.setdefault("LUMIQ_REGISTRY", str(OUT / "registry.reg"))
    print(f"demo: control {lumiq.register()} registered in {os.environ['LUMIQ_REGISTRY']}")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(DemoPages, directory=str(DEMO)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    site = f"http://127.0.0.1:{server.server_address[1]}"

    print("Process-wide defaults")
    defaults = lumiq.Dispatch("LumiqAx2.LumiqGlobal")
    defaults.UserDataFolder = str(OUT / "profile")
    defaults.WebView2LoaderPath = str(lumiq.bin_folder())  # the engine runtime of the build
    print(f"  UserDataFolder = {defaults.UserDataFolder}")

    print("The control: create the engine, open the page")
    browser = lumiq.DispatchWithEvents("LumiqAx2.Lumiq", BrowserEvents)
    browser.SynchronousTimeOut = 30000
    error, hresult = browser.CreateWebViewSync()
    if error:
        sys.exit(f"demo: the engine was not created (error {error}, HRESULT {hresult:#010x})")
    error, ok, status = browser.NavigateSync(f"{site}/page.html")
    print(f"  NavigateSync gives {error}, success {ok}; the title is {browser.DocumentTitle!r}")

    print("Read and change the page through a document object")
    document = lumiq.Dispatch("LumiqAx2.LumiqDocument")
    document.SynchronousTimeOut = 10000
    document.BrowserDispatch(browser)
    browser.document = document
    print(f"  name = {document.RequestElementValueByIdSync('name')[1]!r}")
    document.SetElementValueByIdSync("name", 'Changed by "Lumiq"')
    print(f"  name = {document.RequestElementValueByIdSync('name')[1]!r}")
    document.SetInputCheckboxByIdSync("agree", True)
    print(f"  agree = {document.RequestInputCheckboxByIdSync('agree')[1]}")

    print("A synchronous call inside an event handler")
    browser.check_inside = True
    browser.NavigateSync(f"{site}/page.html")

    print("Cookies, through the cookie manager")
    manager = browser.CookieManager
    manager.AddOrUpdateCookie(manager.CreateCookie("flavour", "oatmeal", "127.0.0.1", "/"))
    cookies = lumiq.WithEvents(manager, CookieEvents)
    manager.GetCookies(site)
    if not lumiq.pump_until(lambda: cookies.cookies is not None, 10000):
        sys.exit("demo: the cookie list did not arrive")
    for cookie in sorted(cookies.cookies, key=lambda c: c.Name):
        print(f"  {cookie.Name} = {cookie.Value} (domain {cookie.domain}, session {cookie.IsSession})")
    cookies.close()

    print("A download, renamed by the handler")
    browser.Navigate(f"{site}/files/notes.txt")
    done = lumiq.pump_until(lambda: browser.downloads and browser.downloads[0].State != constants.dsInProgress, 30000)
    if not done or browser.downloads[0].State != constants.dsCompleted:
        sys.exit("demo: the download did not complete")
    print(f"  saved as {browser.downloads[0].ResultFilePath}")

    print("Print to PDF and capture a PNG")
    browser.NavigateSync(f"{site}/page.html")
    browser.PrintToPdf(str(OUT / "page.pdf"), "")
    lumiq.pump_until(lambda: browser.printed is not None, 30000)
    browser.CapturePreview(str(OUT / "page.png"), constants.cpifPng)
    lumiq.pump_until(lambda: browser.captured is not None, 30000)
    print(f"  PrintToPdf {browser.printed}, CapturePreview {browser.captured}")

    print("The about page")
    browser.NavigateSync("lumiq://about")
    print(f"  Source = {browser.Source}")
    error, text = document.RequestCurrentTextSync()
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    print(f"  RequestCurrentTextSync gives {error}: {' | '.join(lines[:4])}")

    lumiq.disconnect(browser)
    server.shutdown()
    for f in ("page.pdf", "page.png"):
        if (OUT / f).exists():
            print(f"demo: {OUT / f} ({(OUT / f).stat().st_size} bytes)")
    print("demo: done")


if __name__ == "__main__":
    main()
