// What the support log keeps of a host's secrets while the control talks to Chromium at the
// highest log level: no password of an address, no request body, no credential header whatever
// ends its line; and the log is its user's alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/controlhost/control_host.h"

namespace lumiq {
namespace {

namespace fs = std::filesystem;
constexpr char kPage[] = "<!DOCTYPE html><html><body>page</body></html>";

class LogSecrets : public test::ControlHostTest {};

TEST_F(LogSecrets, SecretsNeverReachTheLog) {
  server_.Serve("/page.html", kPage);
  server_.Serve("/form.html", kPage);

  std::string withPassword = server_.Url("/page.html");
  withPassword.insert(withPassword.find("://") + 3, "ada:url-pass-1@");
  VARIANT_BOOL success = VARIANT_FALSE;
  TxWebErrorStatus status{};
  LONG error = -1;
  ASSERT_EQ(control_->NavigateSync(Bstr::FromUtf8(withPassword).Get(), &success, &status, &error), S_OK);
  EXPECT_EQ(error, 0) << Log();

  ASSERT_EQ(control_->NavigateWithWebResourceRequestSync(Bstr::FromUtf8(server_.Url("/form.html")).Get(),
                                                         Bstr(u"POST").Get(), Bstr(u"password=body-pass-2").Get(),
                                                         Bstr(u"Content-Type: application/x-www-form-urlencoded").Get(),
                                                         &success, &status, &error),
            S_OK);
  EXPECT_EQ(error, 0) << Log();
  ASSERT_EQ(server_.RequestsFor("/form.html").size(), 1u);
  EXPECT_EQ(server_.RequestsFor("/form.html")[0].body, "password=body-pass-2");

  // Header lines separated by a bare CR, a bare LF and CR LF.
  ComPtr<ILumiqWebResourceRequest> request;
  ASSERT_EQ(control_->CreateWebResourceRequest(
                Bstr::FromUtf8(server_.Url("/page.html")).Get(), Bstr(u"GET").Get(), Bstr(u"").Get(),
                Bstr(u"Accept: text/html\rAuthorization: Bearer header-pass-3\nCookie: id=header-pass-4\r\n"
                     u"Proxy-Authorization: Basic header-pass-5\r\nX-Plain: visible")
                    .Get(),
                request.put()),
            S_OK);

  const std::string log = Log();
  for (const char* secret : {"url-pass-1", "body-pass-2", "header-pass-3", "header-pass-4", "header-pass-5"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  EXPECT_NE(log.find("ada:-REMOVED-@127.0.0.1"), std::string::npos);
  EXPECT_NE(log.find("PostData\r\n(20 bytes)"), std::string::npos);
  EXPECT_NE(
      log.find("Authorization: -REMOVED-\nCookie: -REMOVED-\r\nProxy-Authorization: -REMOVED-\r\nX-Plain: visible"),
      std::string::npos);

  // The log's folder and file are its user's alone.
  const fs::path folder = root_ / "temp" / "Lumiq";
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder / "Lumiq2.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace lumiq
