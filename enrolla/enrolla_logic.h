// What the main window of Enrolla does, without the window: the two build rows it shows, the
// registration through regsvr32, the search for the file to register and the command line. The
// window owns one of these, forwards its events to it and shows its rows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "enrolla/command_line.h"
#include "enrolla/controls.h"
#include "platform/types.h"

namespace enrolla {

// The texts of one build's row, as its labels and button show them.
struct ControlRow {
  std::u16string fileName = u"Lumiq";
  std::u16string status = u"Status";
  std::u16string version = u"Version";
  std::u16string path = u"Path";
  std::u16string pathHint;  // the full path once one was found; empty: the window's hint shows
  std::u16string button = u"Register";
};

// What the logic needs from its surroundings; the defaults are the real ones.
struct EnrollaServices {
  // Runs a program to its end (RunAndWait).
  std::function<std::optional<DWORD>(const std::u16string&, const std::vector<std::u16string>&)> run;
  // Blocks for the given milliseconds.
  std::function<void(int)> pause;
  // Enables the timer that ends the program one second later.
  std::function<void()> startAutoClose;
  // The folder of the program's own executable.
  std::function<std::u16string()> programFolder;
};

class EnrollaLogic {
 public:
  explicit EnrollaLogic(EnrollaServices services = {});

  const ControlRow& Row(Build build) const { return build == Build::V1 ? row1_ : row2_; }

  std::u16string ClassIsRegistered(REFCLSID clsid) const;
  void ShowDLLPathDetails(REFCLSID clsid);
  // Refreshes both rows; an OleError from a control's VersionString ends it early.
  void ShowRegisteredControls();
  std::u16string ControlPath(REFCLSID clsid) const;
  // Run regsvr32 on the build's file, or tell that it was not found. False only when regsvr32
  // could not be started; its own exit code is not examined.
  bool RegisterControl(REFCLSID clsid);
  bool UnRegisterControl(REFCLSID clsid);
  void processCommandLine(const std::vector<std::u16string>& args);
  // A click on the build's button: unregister when it offers that, else register; then refresh.
  void RegisterButtonClick(Build build);

  std::u16string gsControl1Path;
  std::u16string gsControl2Path;

 private:
  ControlRow& RowOf(REFCLSID clsid) { return BuildOf(clsid) == Build::V1 ? row1_ : row2_; }
  std::u16string& PathFieldOf(REFCLSID clsid) { return BuildOf(clsid) == Build::V1 ? gsControl1Path : gsControl2Path; }
  const std::u16string& PathFieldOf(REFCLSID clsid) const {
    return BuildOf(clsid) == Build::V1 ? gsControl1Path : gsControl2Path;
  }
  bool RunRegsvr32(REFCLSID clsid, bool unregister);

  EnrollaServices services_;
  ControlRow row1_;
  ControlRow row2_;
};

}  // namespace enrolla
