#include "automation/ClassRegistry.h"

namespace lumiq {

namespace {

// Function-local so that registrations from static initializers of any module find it constructed.
std::vector<AutomationClass>& Table() {
  static std::vector<AutomationClass> table;
  return table;
}

}  // namespace

bool RegisterAutomationClass(REFCLSID clsid, std::string_view name, ObjectCreator create) {
  for (AutomationClass& c : Table()) {
    if (c.clsid == clsid) {
      c = {clsid, name, create};
      return true;
    }
  }
  Table().push_back({clsid, name, create});
  return true;
}

const AutomationClass* FindAutomationClass(REFCLSID clsid) {
  for (const AutomationClass& c : Table()) {
    if (c.clsid == clsid) return &c;
  }
  return nullptr;
}

std::vector<AutomationClass> RegisteredAutomationClasses() { return Table(); }

}  // namespace lumiq
