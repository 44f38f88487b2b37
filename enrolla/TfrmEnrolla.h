// Enrolla's main window: one row per build of the control with its file, registration status,
// version and folder, a button to register or unregister it, and a button for the list of all
// registered controls. The logic lives in EnrollaLogic; the window shows its rows.
#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>
#include <functional>
#include <string>
#include <vector>

#include "enrolla/anchors.h"
#include "enrolla/enrolla_logic.h"

class QLabel;
class QPushButton;

namespace enrolla {

class TfrmEnrolla : public QWidget {
 public:
  // args: the program's arguments without its own name, handled when the window is first shown.
  // services: as EnrollaLogic takes them; the auto-close timer is always the window's own.
  explicit TfrmEnrolla(std::vector<std::u16string> args, EnrollaServices services = {}, QWidget* parent = nullptr);

  EnrollaLogic& Logic() { return logic_; }

  QLabel* ControlLabel;
  QLabel* ControlStatusLabel;
  QLabel* Control1Label;
  QLabel* Control1StatusLabel;
  QLabel* Control1VersionLabel;
  QLabel* Control1PathLabel;
  QPushButton* RegisterV1Btn;
  QLabel* Control2Label;
  QLabel* Control2StatusLabel;
  QLabel* Control2VersionLabel;
  QLabel* Control2PathLabel;
  QPushButton* RegisterV2Btn;
  QPushButton* ListControlsBtn;
  QTimer* AutoCloseTimer;

  // The window's own hint, shown by the controls that show hints and have none of their own.
  static const QString kHint;

  void FormCreate();
  void FormShow();
  void RegisterV1BtnClick();
  void RegisterV2BtnClick();
  void ListControlsBtnClick();
  void AutoCloseTimerTrigger();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Runs a step of the logic; an error it raises is shown in a message box, and the rows are
  // shown as far as they got either way.
  void Guarded(const std::function<void()>& step);
  void ShowRows();

  std::vector<std::u16string> args_;
  EnrollaLogic logic_;
  Anchors anchors_;
  bool shown_ = false;
};

}  // namespace enrolla
