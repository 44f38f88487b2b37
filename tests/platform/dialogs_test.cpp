/*
 * Checks that message boxes and save dialogs can run without a screen. While a RecordingDialogs
 * object lives, it captures each request and returns scripted answers; once it is destroyed, calls
 * go to the headless default again, which is why the first test uses an inner scope.
 */
#include <gtest/gtest.h>

#include "platform/dialogs.h"

TEST(Dialogs, RecordingProviderRecordsAndAnswersThenRestoresTheDefault) {
  {
    lumiq::RecordingDialogs dialogs;
    dialogs.ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Delete?", u"Lumiq", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Failed", nullptr, MB_OK | MB_ICONERROR), IDOK);  // unscripted: default button
    auto boxes = dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Delete?");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[1].caption, u"Error");  // the system's caption when none is given

    dialogs.ScriptSaveAnswer(std::filesystem::path("/tmp/out.pdf"));
    lumiq::SaveDialogRequest request{nullptr, u"Save PDF", u"PDF files (*.pdf)|*.pdf", u"pdf", u"/tmp", u"page.pdf"};
    EXPECT_EQ(lumiq::ShowSaveDialog(request), std::filesystem::path("/tmp/out.pdf"));
    // A scripted answer is used up by one dialog, so the second request counts as cancelled, yet
    // both are recorded.
    EXPECT_EQ(lumiq::ShowSaveDialog(request), std::nullopt);
    ASSERT_EQ(dialogs.SaveDialogs().size(), 2u);
    EXPECT_EQ(dialogs.SaveDialogs()[0].defaultExt, u"pdf");
  }
  // The headless default: a line on stderr, the default button, and a cancelled save dialog.
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"Engine failed", u"Lumiq", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Lumiq: Engine failed\n");
  EXPECT_EQ(lumiq::ShowSaveDialog({}), std::nullopt);
}

TEST(Dialogs, DefaultButtons) {
  struct Case {
    UINT type;
    int answer;
  };
  // The default-button flag picks by position: the second button of Abort, Retry, Ignore is Retry.
  // A type that names no known button set, such as 0x0F, falls back to IDOK.
  for (const auto& c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, Case{MB_YESNO, IDYES},
                        Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
                        Case{MB_RETRYCANCEL, IDRETRY}, Case{0x0F, IDOK}}) {
    EXPECT_EQ(lumiq::DefaultButtonOf(c.type), c.answer) << c.type;
  }
}
