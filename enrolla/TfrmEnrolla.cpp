/*
 * Builds the main window and connects its buttons, timer and show event to EnrollaLogic, then
 * copies the logic's two rows into the widgets. Steps of the logic go through Guarded, which
 * brings the rows up to date whether the step finished or threw. The constructor does a first
 * refresh through FormCreate, while the command line waits for FormShow, so a window that is never
 * shown never acts on its arguments. Positions belong to anchors_: widgets are placed for the
 * design size, placed anew on a resize, and fitted again when ShowRows changes their text.
 */
#include "enrolla/TfrmEnrolla.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "enrolla/TfrmRegisterListControls.h"
#include "enrolla/messages.h"
#include "enrolla/window_style.h"
#include "platform/strings.h"

namespace enrolla {
namespace {

constexpr QSize kClientSize(655, 319);
constexpr int kLabelHeight = 21;

QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

const QString TfrmEnrolla::kHint = QStringLiteral("Show a list of all registered ActiveX controls");

TfrmEnrolla::TfrmEnrolla(std::vector<std::u16string> args, EnrollaServices services, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), logic_([&] {
        // Replaces whatever callback the caller passed before the services move into logic_.
        // AutoCloseTimer does not exist yet at this point; that is fine because the lambda only
        // reads it when called, and the logic calls it from processCommandLine, which runs after
        // construction.
        services.startAutoClose = [this] { AutoCloseTimer->start(); };
        return std::move(services);
      }()),
      anchors_(kClientSize) {
  setObjectName(QStringLiteral("frmEnrolla"));
  // Has to come before the labels are placed: they inherit this font, and PlaceAutoSized takes
  // their size from a size hint that depends on it.
  setFont(WindowFont());
  resize(kClientSize);
  // The system's minimum window size of 667 x 373 includes the frame around this client area.
  setMinimumSize(kClientSize);

  // Both helpers pass the window as parent, so Qt deletes the widgets with it and the raw pointers
  // in the class own nothing.
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), this);
    l->setObjectName(QString::fromUtf8(name));
    return l;
  };
  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  ControlLabel = label("ControlLabel", "Control");
  ControlStatusLabel = label("ControlStatusLabel", "Status");
  Control1Label = label("Control1Label", "Lumiq");
  Control1StatusLabel = label("Control1StatusLabel", "Status");
  Control1VersionLabel = label("Control1VersionLabel", "Version");
  Control1PathLabel = label("Control1PathLabel", "Path");
  RegisterV1Btn = button("RegisterV1Btn", "Register");
  Control2Label = label("Control2Label", "Lumiq");
  Control2StatusLabel = label("Control2StatusLabel", "Status");
  Control2VersionLabel = label("Control2VersionLabel", "Version");
  Control2PathLabel = label("Control2PathLabel", "Path");
  RegisterV2Btn = button("RegisterV2Btn", "Register");
  ListControlsBtn = button("ListControlsBtn", "List ActiveX Controls");

  // Labels size themselves to their text; those that stretch get the width up to the buttons'
  // column (version) or to the buttons' right edge (path).
  constexpr unsigned kTopRight = kTop | kRight;
  constexpr unsigned kStretch = kLeft | kTop | kRight;
  // All coordinates below are for a client area of kClientSize; with another design size in
  // anchors_ the right-anchored widgets would land elsewhere.
  anchors_.PlaceAutoSized(ControlLabel, {24, 12});
  anchors_.PlaceAutoSized(ControlStatusLabel, {296, 12}, kTopRight);
  anchors_.PlaceAutoSized(Control1Label, {24, 50});
  anchors_.PlaceAutoSized(Control1StatusLabel, {296, 56}, kTopRight);
  // 24 + 382 = 406 leaves a gap of 12 before the buttons at 418, and the path label ends at 24 +
  // 576 = 600, the same as 418 + 182. Since the stretching labels and the buttons follow the right
  // edge together, this holds at any width.
  anchors_.Place(Control1VersionLabel, {24, 77, 382, kLabelHeight}, kStretch);
  anchors_.Place(Control1PathLabel, {24, 104, 576, kLabelHeight}, kStretch);
  anchors_.Place(RegisterV1Btn, {418, 48, 182, 38}, kTopRight);
  anchors_.PlaceAutoSized(Control2Label, {24, 160});
  anchors_.PlaceAutoSized(Control2StatusLabel, {296, 160}, kTopRight);
  anchors_.Place(Control2VersionLabel, {24, 187, 382, kLabelHeight}, kStretch);
  anchors_.Place(Control2PathLabel, {24, 214, 576, kLabelHeight}, kStretch);
  anchors_.Place(RegisterV2Btn, {418, 153, 182, 38}, kTopRight);
  anchors_.Place(ListControlsBtn, {418, 252, 182, 38}, kTopRight);

  // Only these show hints; without a hint of their own they show the window's.
  Control1PathLabel->setToolTip(kHint);
  Control2PathLabel->setToolTip(kHint);
  ListControlsBtn->setToolTip(kHint);

  // Created but not started; it runs only once the logic calls startAutoClose.
  AutoCloseTimer = new QTimer(this);
  AutoCloseTimer->setObjectName(QStringLiteral("AutoCloseTimer"));
  AutoCloseTimer->setInterval(1000);

  connect(RegisterV1Btn, &QPushButton::clicked, this, [this] { RegisterV1BtnClick(); });
  connect(RegisterV2Btn, &QPushButton::clicked, this, [this] { RegisterV2BtnClick(); });
  connect(ListControlsBtn, &QPushButton::clicked, this, [this] { ListControlsBtnClick(); });
  connect(AutoCloseTimer, &QTimer::timeout, this, [this] { AutoCloseTimerTrigger(); });

  // rect() starts at 0,0, so its centre is the distance from the top left corner to the middle of
  // the client area; the frame is not counted. Without a screen the window stays where the system
  // puts it.
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  // Must stay last: it ends in ShowRows, which writes to the labels and buttons and fits them
  // through anchors_, so all of them must exist and be placed.
  FormCreate();
}

void TfrmEnrolla::FormCreate() {
  // An error is reported from within the constructor, before the window is visible, and the title
  // is still set afterwards.
  Guarded([this] { logic_.ShowRegisteredControls(); });
  setWindowTitle(QStringLiteral("Enrolla (%1)").arg(QString::fromUtf8(kBitness)));
}

void TfrmEnrolla::FormShow() {
  Guarded([this] { logic_.processCommandLine(args_); });
}

void TfrmEnrolla::RegisterV1BtnClick() {
  Guarded([this] { logic_.RegisterButtonClick(Build::V1); });
}

void TfrmEnrolla::RegisterV2BtnClick() {
  Guarded([this] { logic_.RegisterButtonClick(Build::V2); });
}

void TfrmEnrolla::ListControlsBtnClick() {
  // Built anew for each click, so the list is read again each time; exec() returns when the dialog
  // closes, and only then is it destroyed.
  TfrmRegisterListControls list(this);
  list.exec();
}

void TfrmEnrolla::AutoCloseTimerTrigger() {
  // A QTimer repeats by default, so it is stopped to keep it from firing again while the program
  // winds down.
  AutoCloseTimer->stop();
  QCoreApplication::quit();
}

void TfrmEnrolla::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Restoring a minimized window shows it again; the arguments are handled once.
  if (shown_ || event->spontaneous()) return;
  // Set before FormShow, because handling the arguments can open a message box; a show event
  // arriving meanwhile must not run them a second time.
  shown_ = true;
  FormShow();
}

void TfrmEnrolla::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  anchors_.Apply(event->size());
}

// Keeps exceptions from escaping into Qt's event loop, which does not support them. Only
// std::exception and its descendants are caught. The rows are refreshed before the error appears,
// so the window behind the message already shows how far the step got.
void TfrmEnrolla::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    ShowRows();
    ShowError(lumiq::Utf8ToUtf16(e.what()));
    return;
  }
  ShowRows();
}

void TfrmEnrolla::ShowRows() {
  struct RowWidgets {
    Build build;
    QLabel *file, *status, *version, *path;
    QPushButton* button;
  };
  for (const RowWidgets& w : {RowWidgets{Build::V1, Control1Label, Control1StatusLabel, Control1VersionLabel,
                                         Control1PathLabel, RegisterV1Btn},
                              RowWidgets{Build::V2, Control2Label, Control2StatusLabel, Control2VersionLabel,
                                         Control2PathLabel, RegisterV2Btn}}) {
    const ControlRow& row = logic_.Row(w.build);
    w.file->setText(Text(row.fileName));
    w.status->setText(Text(row.status));
    w.version->setText(Text(row.version));
    w.path->setText(Text(row.path));
    w.path->setToolTip(row.pathHint.empty() ? kHint : Text(row.pathHint));
    w.button->setText(Text(row.button));
    // Only the file and status labels are auto-sized. The version and path labels keep the width
    // their anchors give them, so a long path does not widen its label.
    anchors_.Fit(w.file);
    anchors_.Fit(w.status);
  }
}

}  // namespace enrolla
