"""The package against the real control and Chromium, on pages from the tests' own server."""

import datetime
import os

import pytest

import lumiq


def test_properties_convert_and_clamp(registered):
    doc = lumiq.Dispatch("LumiqAx2.LumiqDocument")
    for written, read in [(5, 60), (1000, 1000), (10**7, 900000), ("2500", 2500), (99.6, 100)]:
        doc.SynchronousTimeOut = written
        assert doc.synchronoustimeout == read  # names are looked up without regard to case
    doc.AnonymousFunctionReturnParams = True
    assert doc.AnonymousFunctionReturnParams is True
    with pytest.raises(AttributeError):
        doc.NoSuchProperty
    with pytest.raises(AttributeError):
        doc.NoSuchProperty = 1
    with pytest.raises(lumiq.ComError) as failure:
        doc.SynchronousTimeOut = "soon"
    assert failure.value.name == "DISP_E_TYPEMISMATCH"


def test_a_method_returns_its_result_then_its_by_reference_outputs(browser, document, server):
    assert browser.NavigateSync(f"{server}/form.html") == (0, True, 0)
    assert document.RequestElementValueByIdSync("name") == (0, "Ada Lovelace")
    # A value given for a by-reference parameter goes in and is replaced; keywords name parameters.
    assert document.RequestElementValueByIdSync("name", "old") == (0, "Ada Lovelace")
    assert document.SetElementValueByIdSync(Id="name", Value="Grace Hopper") == 0
    assert document.RequestElementValueByIdSync(id="name") == (0, "Grace Hopper")


class CookieEvents:
    def __init__(self):
        self.lists = []

    def OnGetCookieList(self, hresult, cookies):
        self.lists.append((hresult, [cookies.ValueAtIndex(i) for i in range(cookies.Count)]))


def test_objects_returned_by_members_and_events_are_late_bound_too(browser, server):
    browser.NavigateSync(f"{server}/cookies.html")
    manager = browser.CookieManager
    assert isinstance(manager, lumiq.CDispatch)
    # A member declared as plain IDispatch: the object is recognised by the interfaces it answers.
    same = browser.IDispatchPointer
    assert same == browser and same.DocumentTitle == "cookies"
    cookie = manager.CreateCookie("flavour", "oat", "127.0.0.1", "/")
    cookie.Value = "rye"
    when = datetime.datetime(2031, 5, 6, 7, 8, 9)
    cookie.Expires = when
    assert (cookie.Name, cookie.Value, cookie.Expires) == ("flavour", "rye", when)
    manager.AddOrUpdateCookie(cookie)

    handler = lumiq.WithEvents(manager, CookieEvents)
    manager.GetCookies(server)
    assert lumiq.pump_until(lambda: handler.lists, 10000)
    hresult, cookies = handler.lists[0]
    assert hresult == 0
    assert {(c.Name, c.Value) for c in cookies} >= {("visited", "cookies"), ("flavour", "rye")}
    handler.close()


class DocumentEvents:
    def __init__(self):
        self.results = []

    def OnRunAnonymousFunction(self, id_, params, data, error):
        self.results.append((id_, params, data, error))


def test_arrays_and_dates_travel_both_ways(browser, server):
    browser.NavigateSync(f"{server}/functions.html")
    doc = lumiq.DispatchWithEvents("LumiqAx2.LumiqDocument", DocumentEvents)
    doc.SynchronousTimeOut = 10000
    doc.BrowserDispatch(browser)
    when = datetime.datetime(2024, 2, 29, 13, 45, 7, 250000)
    params = [5, 'a"b', True, when, None]

    error, sent, data = doc.RunAnonymousFunctionSync(
        1, params, "function (n, s, b, d, x) { return [n, s, b, new Date(d).getMilliseconds(), x].join('|'); }")
    assert (error, sent, data) == (0, tuple(params), '5|a"b|true|250|')

    doc.AnonymousFunctionReturnParams = True
    assert doc.RunAnonymousFunction(9, params, "function () { this.params[0].paramValue = 6; return 'done'; }") == 0
    assert lumiq.pump_until(lambda: doc.results, 10000)
    assert doc.results == [(9, (6, 'a"b', True, when, None), "done", 0)]


@pytest.mark.parametrize("call, name", [
    (lambda b: b.PrintToPdf("/nonexistent/out.pdf", '{"landscape": "yes"}'), None),
    (lambda b: b.NavigateSync("x", True, 0, "one too many"), "DISP_E_BADPARAMCOUNT"),
    (lambda b: lumiq.Dispatch("LumiqAx2.NoSuchClass"), "CO_E_CLASSSTRING"),
], ids=["member failure", "too many arguments", "unknown class"])
def test_failures_raise_com_error_with_their_description(browser, call, name):
    with pytest.raises(lumiq.ComError) as failure:
        call(browser)
    error = failure.value
    assert error.hresult < 0 and error.description
    assert str(error).startswith(f"0x{error.hresult & 0xFFFFFFFF:08X}")
    if name:
        assert error.name == name


def test_events_arrive_in_order_during_a_synchronous_navigation(events, server):
    url = f"{server}/ordered.html"
    assert events.NavigateSync(url) == (0, True, 0)
    names = [name for name, _ in events.events]
    order = ["OnNavigationStarting", "OnContentLoading", "OnDOMContentLoaded", "OnNavigationCompleted"]
    assert [n for n in names if n in order] == order
    starting = events.events[names.index("OnNavigationStarting")][1][0]
    completed = events.events[names.index("OnNavigationCompleted")][1]
    assert starting.URI == url and starting.NavigationId == completed[2]
    assert completed[:2] == (True, 0)


def test_a_synchronous_call_inside_a_handler_is_refused_with_25(events, document, server):
    answers = []
    events.hooks["OnNavigationCompleted"] = lambda *args: answers.append(document.RequestElementValueByIdSync("name"))
    events.NavigateSync(f"{server}/inside.html")
    assert answers == [(25, "")]
    assert document.RequestElementValueByIdSync("name") == (0, "Ada Lovelace")


def test_a_handler_that_raises_is_reported_and_the_navigation_goes_on(events, handler_errors, server):
    def fail(args):
        raise RuntimeError("handler failed")

    events.hooks["OnNavigationStarting"] = fail
    assert events.NavigateSync(f"{server}/raising.html") == (0, True, 0)
    assert [(event, str(error)) for event, error in handler_errors] == [("OnNavigationStarting", "handler failed")]
    assert "OnNavigationCompleted" in [name for name, _ in events.events]


def _assign_path_return_name_by_key(folder):
    def handler(cancel, handled, operation, path, name):
        path.value = f"{folder}/"
        return {"ResultFileName": "renamed.txt"}
    return handler


def _return_all_in_order(folder):
    # Cancel, Handled, ResultPath, ResultFileName; None leaves one as it is.
    return lambda cancel, handled, operation, path, name: (None, None, f"{folder}/", "renamed.txt")


@pytest.mark.parametrize("writer", [_assign_path_return_name_by_key, _return_all_in_order],
                         ids=["assigned and by name", "tuple"])
def test_by_reference_event_parameters_are_written_back(events, workdir, server, writer):
    folder = workdir / writer.__name__
    folder.mkdir()
    write = writer(folder)
    started = []

    def on_download(cancel, handled, operation, path, name):
        started.append((operation, name.value))  # the operation reports progress while it is held
        return write(cancel, handled, operation, path, name)

    events.hooks["OnDownloadStarting"] = on_download
    events.Navigate(f"{server}/files/report.txt")
    assert lumiq.pump_until(lambda: started and started[0][0].State == 2, 30000)  # dsCompleted
    assert started[0][1] == "report.txt"
    assert (folder / "renamed.txt").read_bytes() == b"a file to download\n"
    assert started[0][0].ResultFilePath == os.fspath(folder / "renamed.txt")


@pytest.mark.parametrize("when", [
    datetime.datetime(2024, 2, 29, 13, 45, 7),
    datetime.datetime(1899, 12, 31, 23, 59, 59),
    datetime.datetime(1899, 12, 29, 6, 0, 0),  # before the epoch the time of day still counts forward
    datetime.datetime(1800, 1, 1, 18, 30, 0),
], ids=str)
def test_dates_mean_what_the_platform_means(registered, when):
    from lumiq import variants
    text = variants.coerce(when, 8)  # as the platform writes the date (times of day other than midnight)
    try:
        assert variants.from_variant(text) == when.strftime("%Y-%m-%d %H:%M:%S")
    finally:
        variants.clear(text)
    value = variants.to_variant(when)
    assert variants.from_variant(value) == when
