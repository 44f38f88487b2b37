// The host side of lumiq-shell: creates objects by ProgID, reads and writes their properties, calls
// their methods and listens to their events, everything late-bound through IDispatch, the way a
// scripting host drives automation objects.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/oleauto.h"
#include "platform/typeinfo.h"
#include "tools/lumiq-shell/ShellParser.h"

namespace lumiq::shell {

// The text form of a value as the shell prints it: numbers, true/false, "quoted strings" with the
// parser's escapes, null, empty, [arrays], <object> for an interface.
std::string FormatValue(const VARIANT& value);

class ShellHost {
 public:
  // types: the type library of the objects, for member parameters and event names.
  ShellHost(std::ostream& out, const TypeLibInfo& types);
  ~ShellHost();
  ShellHost(const ShellHost&) = delete;
  ShellHost& operator=(const ShellHost&) = delete;

  // Runs a script line by line. Errors are printed as "error: <result text> <description>"; the
  // script stops at the first one unless keepGoing. Returns the number of failed lines.
  int RunScript(std::istream& in, bool keepGoing);
  // Runs one line; false when it failed (the error is printed).
  bool RunLine(const std::string& line);

  // What the event sinks report; public for the sink objects.
  void OnEvent(const std::string& object, const MemberInfo* member, DISPID id, const DISPPARAMS* params);

 private:
  struct Entry;
  bool Fail(HRESULT hr, const std::string& description);
  // Prints "<label> = <value>"; with plain, a text goes on the following lines as it is.
  void Show(const std::string& label, const VARIANT& value, bool plain);
  bool Run(const ShellCommand& cmd);
  bool Create(const ShellCommand& cmd);
  bool Set(const ShellCommand& cmd);
  bool Get(const ShellCommand& cmd);
  bool Call(const ShellCommand& cmd);
  bool Connect(const ShellCommand& cmd);
  bool Pump(const ShellCommand& cmd);
  bool Wait(const ShellCommand& cmd);
  bool Release(const ShellCommand& cmd);
  Entry* Find(const std::string& name);
  bool ToVariant(const ShellValue& value, VARIANT& out, std::string& error);
  const TypeInfo* TypeOf(IDispatch* object) const;
  void Disconnect(Entry& entry);

  std::ostream& out_;
  const TypeLibInfo& types_;
  std::map<std::string, std::unique_ptr<Entry>> objects_;
  std::vector<std::string> order_;     // creation order, for the final release
  std::multiset<std::string> arrived_;  // "<object>.<Event>" not yet consumed by a wait
  int line_ = 0;
};

}  // namespace lumiq::shell
