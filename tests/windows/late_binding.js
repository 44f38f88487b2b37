// Late binding from JScript: every class by its ProgID (the class names come as arguments),
// property clamps, errors with their number and description, and unknown members. JScript has
// no by-reference variables: a typed by-reference parameter refuses its by-value argument as a
// type mismatch, cleanly. Prints "ok:" or "FAIL:" per check and "done" at the end.
var failures = 0;
function check(passed, what) {
  WScript.Echo((passed ? "ok: " : "FAIL: ") + what);
  if (!passed) failures++;
}
function hex(n) { return (n >>> 0).toString(16).toUpperCase(); }
// The error a call raises, or null when it succeeds.
function errorOf(call) {
  try {
    call();
    return null;
  } catch (e) {
    return e;
  }
}

var args = WScript.Arguments;
for (var i = 0; i < args.length; i++) {
  var name = "LumiqAx2." + args(i);
  var created = null;
  var e = errorOf(function () { created = new ActiveXObject(name); });
  check(!e && created !== null, "creates " + name + (e ? " (error " + hex(e.number) + ")" : ""));
  created = null;
}

var doc = new ActiveXObject("LumiqAx2.LumiqDocument");
var ctl = new ActiveXObject("LumiqAx2.Lumiq");
var targets = [doc, ctl];
for (var t = 0; t < targets.length; t++) {
  var target = targets[t];
  target.SynchronousTimeOut = 10;
  check(target.SynchronousTimeOut == 60, "SynchronousTimeOut 10 reads back 60: " + target.SynchronousTimeOut);
  target.SynchronousTimeOut = 1000000;
  check(target.SynchronousTimeOut == 900000, "SynchronousTimeOut 1000000 reads back 900000: " + target.SynchronousTimeOut);
  target.SynchronousTimeOut = 1234;
  check(target.SynchronousTimeOut == 1234, "SynchronousTimeOut in range kept: " + target.SynchronousTimeOut);
}

// By-value arguments for [in,out] parameters: refused before the member runs.
var mismatch = errorOf(function () { doc.RequestElementValueByIdSync("field", "preset"); });
// The script host reports the dispatch code or its own "Type mismatch" for it.
check(mismatch && (hex(mismatch.number) == "80020005" || hex(mismatch.number) == "800A000D"),
      "by-value argument for a by-reference parameter: " +
      (mismatch ? hex(mismatch.number) : "no error"));

var failed = errorOf(function () { doc.BrowserDispatch(new ActiveXObject("LumiqAx2.LumiqGlobal")); });
check(failed && hex(failed.number) == "80070057", "binding to a non-control fails with E_INVALIDARG: " +
      (failed ? hex(failed.number) : "no error"));
check(failed && failed.description.length > 0, "with a description: " + (failed ? failed.description : ""));

var unknown = errorOf(function () { doc.NoSuchMember(); });
check(unknown && hex(unknown.number) == "800A01B6", "unknown method: " + (unknown ? hex(unknown.number) : "no error"));

doc = null;
ctl = null;
WScript.Echo("done " + failures);
