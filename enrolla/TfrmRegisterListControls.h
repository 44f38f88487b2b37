// The list of every ActiveX control registered on the machine, by name, sorted; read-only.
#pragma once

#include <QtWidgets/QDialog>

#include "enrolla/anchors.h"

class QListWidget;

namespace enrolla {

class TfrmRegisterListControls : public QDialog {
 public:
  explicit TfrmRegisterListControls(QWidget* parent = nullptr);

  QListWidget* ListBox1;

  void FormCreate();
  void ShowList();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Anchors anchors_;
};

}  // namespace enrolla
