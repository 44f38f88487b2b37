// What the machine says about a build: whether its class is registered (and then the version the
// control reports), and which file of it is loaded in this process.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/types.h"

namespace enrolla {

// An automation call that failed where the caller does not handle it: the window reports it in a
// message box and goes on.
class OleError : public std::runtime_error {
 public:
  OleError(HRESULT code, const std::string& message) : std::runtime_error(message), code_(code) {}
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// The control's VersionString when the class is registered under a user type name that contains
// "Lumiq" and can be created; empty otherwise. Throws OleError when the control is created but
// reading VersionString fails.
std::u16string ClassIsRegistered(REFCLSID clsid);

// Full path of the build's file when a module of exactly that name is loaded in this process;
// empty otherwise, also when the path does not fit the 262-character buffer.
std::u16string LoadedControlPath(REFCLSID clsid);

}  // namespace enrolla
