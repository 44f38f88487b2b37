/*
 * Shows the names of the registered controls in a modal dialog with a single list box. The
 * constructor creates the list box and then calls FormCreate, which sets the title and has
 * ShowList read, sort and add the names, so the list is complete before the dialog appears.
 */
#include "enrolla/TfrmRegisterListControls.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QListWidget>
#include <string>
#include <vector>

#include "enrolla/control_list.h"
#include "enrolla/messages.h"
#include "enrolla/window_style.h"
#include "platform/strings.h"

namespace enrolla {
namespace {

constexpr QSize kClientSize(642, 297);
constexpr int kItemHeight = 21;

}  // namespace

TfrmRegisterListControls::TfrmRegisterListControls(QWidget* parent) : QDialog(parent), anchors_(kClientSize) {
  setObjectName(QStringLiteral("frmRegisterListControls"));
  setWindowTitle(QStringLiteral("List Registered ActiveX Controls"));
  setFont(WindowFont());
  resize(kClientSize);
  setModal(true);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBox1->setUniformItemSizes(true);
  // Anchored to all four edges, so the box takes up any change in size and its margins stay: 642 -
  // 595 = 47 on the right and 297 - 285 = 12 at the bottom.
  anchors_.Place(ListBox1, {12, 12, 583, 273}, kLeft | kTop | kRight | kBottom);
  FormCreate();
}

void TfrmRegisterListControls::FormCreate() {
  setWindowTitle(QStringLiteral("List Registered ActiveX Controls (%1)").arg(QString::fromUtf8(kBitness)));
  ShowList();
}

void TfrmRegisterListControls::ShowList() {
  // Stops repainting while the rows are added; each way out of this method has to switch it on
  // again, or the box would stay frozen.
  ListBox1->setUpdatesEnabled(false);
  ListBox1->clear();
  std::vector<std::u16string> names;
  try {
    // The names are gathered in full before the first item is created, so an error halfway through
    // shows none of them rather than a part.
    ListRegisteredControls(names);
  } catch (const std::exception& e) {
    // The list stays empty; the user learns why.
    ListBox1->setUpdatesEnabled(true);
    ShowError(lumiq::Utf8ToUtf16(e.what()));
    return;
  }
  if (!names.empty()) {
    SortNames(names);
    for (const std::u16string& name : names) {
      // Passing the list box as parent appends the item and hands its ownership to the box, which
      // also lets clear() delete it.
      auto* item = new QListWidgetItem(QString::fromStdU16String(name), ListBox1);
      item->setSizeHint(QSize(0, kItemHeight));
    }
  }
  ListBox1->setUpdatesEnabled(true);
}

void TfrmRegisterListControls::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  anchors_.Apply(event->size());
}

}  // namespace enrolla
