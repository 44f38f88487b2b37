' Late binding from VBScript, as Windows hosts script the control: every class by its ProgID (the
' class names come as arguments), property clamps, synchronous document members that answer
' through by-reference variables, failing members with their error number and description, and
' unknown members. Prints "ok:" or "FAIL:" per check and "done" at the end; errors are trapped
' only where a check expects them, so that any other error ends the script before "done".
Option Explicit

Dim failures
failures = 0
Sub Check(passed, what)
  If passed Then
    WScript.Echo "ok: " & what
  Else
    WScript.Echo "FAIL: " & what
    failures = failures + 1
  End If
End Sub

' Every class by ProgID; the type name comes from the type information the object hands out.
Dim i, name, obj
On Error Resume Next
For i = 0 To WScript.Arguments.Count - 1
  name = "LumiqAx2." & WScript.Arguments(i)
  Err.Clear
  Set obj = Nothing
  Set obj = CreateObject(name)
  Check Err.Number = 0 And IsObject(obj), "creates " & name & " (error " & Hex(Err.Number) & ")"
  Check TypeName(obj) = "I" & WScript.Arguments(i), "type name of " & name & ": " & TypeName(obj)
  Set obj = Nothing
Next
On Error GoTo 0

' Clamps: a value below the range reads back as the lowest, above it as the highest.
Dim doc, ctl, value
Set doc = CreateObject("LumiqAx2.LumiqDocument")
Set ctl = CreateObject("LumiqAx2.Lumiq")
Dim clampTargets, target
clampTargets = Array(doc, ctl)
For Each target In clampTargets
  target.SynchronousTimeOut = 10
  Check target.SynchronousTimeOut = 60, "SynchronousTimeOut 10 reads back 60: " & target.SynchronousTimeOut
  target.SynchronousTimeOut = 1000000
  Check target.SynchronousTimeOut = 900000, "SynchronousTimeOut 1000000 reads back 900000: " & target.SynchronousTimeOut
  target.SynchronousTimeOut = 1234
  Check target.SynchronousTimeOut = 1234, "SynchronousTimeOut in range kept: " & target.SynchronousTimeOut
Next

' Synchronous document members on an unbound document answer 23 and clear their outputs; script
' variables are passed by reference and come back with the parameter's type.
Dim code, text, flag, number
text = "preset"
code = doc.RequestElementValueByIdSync("field", text)
Check code = 23, "RequestElementValueByIdSync answers 23: " & code
Check VarType(text) = vbString And text = "", "text output cleared through the variable: " & VarType(text) & " '" & text & "'"
flag = True
code = doc.ElementHasAttributeByIdSync("field", "name", flag)
Check code = 23 And VarType(flag) = vbBoolean And flag = False, "boolean output written back as Boolean: " & VarType(flag)
number = 5
code = doc.RequestCurrentHtmlSync(number)
Check code = 23 And VarType(number) = vbString And number = "", "a number variable takes the text output: " & VarType(number)
Dim unassigned
code = doc.RequestCurrentTextSync(unassigned)
Check code = 23 And VarType(unassigned) = vbString, "an unassigned variable takes the text output: " & VarType(unassigned)

' A failing member reaches the script with its own error number and the description it set.
On Error Resume Next
doc.BrowserDispatch CreateObject("LumiqAx2.LumiqGlobal")
Check Err.Number = &H80070057, "binding to a non-control fails with E_INVALIDARG: " & Hex(Err.Number)
Check Len(Err.Description) > 0, "with a description: " & Err.Description
Check Err.Source = "LumiqAx2.LumiqDocument", "with the class as its source: " & Err.Source
' An argument that does not convert is refused before the member runs (VBScript's type mismatch).
Err.Clear
doc.SynchronousTimeOut = "not a number"
Check Err.Number = 13, "a text that is no number is a type mismatch: " & Err.Number
Err.Clear
Check doc.SynchronousTimeOut = 1234 And Err.Number = 0, "and leaves the property as it was"

' Unknown members fail with "Object doesn't support this property or method".
Err.Clear
doc.NoSuchMember = 1
Check Err.Number = 438, "unknown property: " & Err.Number
Err.Clear
value = ctl.NoSuchMethod(1, 2)
Check Err.Number = 438, "unknown method: " & Err.Number
On Error GoTo 0

Set doc = Nothing
Set ctl = Nothing
WScript.Echo "done " & failures
