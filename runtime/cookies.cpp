/*
 * Translates cookies between the engine's COM interfaces and the JSON of the DevTools protocol,
 * and runs the cookie manager's commands on the web view's connection. Changes go out through one
 * shared path that counts those still unanswered. Reads wait until that count is back at zero, so
 * a host that sets a cookie and asks for the list at once gets its answer after the change was
 * processed. Both kinds of request are refused once the owning web view is gone or closed.
 */
#include "runtime/cookies.h"

#include "runtime/webview.h"

namespace lumiq::runtime {
namespace {

struct SameSiteName {
  const char* name;
  COREWEBVIEW2_COOKIE_SAME_SITE_KIND kind;
};

constexpr SameSiteName kSameSite[] = {
    {"None", COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE},
    {"Lax", COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX},
    {"Strict", COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT},
};

// A kind outside the table is sent as Lax, the same fallback FromProtocol uses for a missing or
// unknown name.
const char* SameSiteText(COREWEBVIEW2_COOKIE_SAME_SITE_KIND kind) {
  for (auto& s : kSameSite)
    if (s.kind == kind) return s.name;
  return "Lax";
}

CookieData FromProtocol(const Json& c) {
  CookieData d;
  d.name = JsonString(c, "name");
  d.value = JsonString(c, "value");
  d.domain = JsonString(c, "domain");
  d.path = JsonString(c, "path");
  // -1 marks a session cookie, whatever expiry the reply carries; a missing expiry is read the
  // same way.
  d.expires = JsonBool(c, "session") ? -1 : JsonNumber(c, "expires", -1);
  d.httpOnly = JsonBool(c, "httpOnly");
  d.secure = JsonBool(c, "secure");
  std::string sameSite = JsonString(c, "sameSite");
  d.sameSite = COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
  for (auto& s : kSameSite)
    if (sameSite == s.name) d.sameSite = s.kind;
  return d;
}

// A fixed snapshot of one reply: later cookie changes don't alter the list a handler was given.
class CookieList : public ComObject<CookieList, ICoreWebView2CookieList> {
 public:
  explicit CookieList(std::vector<ComPtr<Cookie>> cookies) : cookies_(std::move(cookies)) {}
  STDMETHODIMP get_Count(UINT* count) override { return OutValue(static_cast<UINT>(cookies_.size()), count); }
  STDMETHODIMP GetValueAtIndex(UINT index, ICoreWebView2Cookie** cookie) override {
    if (!cookie) return E_POINTER;
    if (index >= cookies_.size()) return E_INVALIDARG;
    return OutObject(ComPtr<ICoreWebView2Cookie>(cookies_[index].Get()), cookie);
  }

 private:
  std::vector<ComPtr<Cookie>> cookies_;
};

// Reads one string property through a pointer to its getter; a getter that fails yields an empty
// string.
std::string Text(ICoreWebView2Cookie* cookie, HRESULT (STDMETHODCALLTYPE ICoreWebView2Cookie::*get)(LPWSTR*)) {
  CoTaskMemString s;
  return SUCCEEDED((cookie->*get)(s.put())) ? Utf16ToUtf8(s.View()) : std::string();
}

}  // namespace

// Uses the public interface only, so the cookie need not be an object of this class. A flag whose
// getter fails keeps its CookieData default.
CookieData Cookie::Read(ICoreWebView2Cookie* cookie) {
  CookieData d;
  d.name = Text(cookie, &ICoreWebView2Cookie::get_Name);
  d.value = Text(cookie, &ICoreWebView2Cookie::get_Value);
  d.domain = Text(cookie, &ICoreWebView2Cookie::get_Domain);
  d.path = Text(cookie, &ICoreWebView2Cookie::get_Path);
  BOOL flag = FALSE;
  cookie->get_Expires(&d.expires);
  if (SUCCEEDED(cookie->get_IsHttpOnly(&flag))) d.httpOnly = flag != FALSE;
  if (SUCCEEDED(cookie->get_IsSecure(&flag))) d.secure = flag != FALSE;
  cookie->get_SameSite(&d.sameSite);
  return d;
}

// S_OK means the command was sent, not that the browser accepted it: the reply's result is ignored
// and only lowers the count. The captured reference keeps the manager alive until then.
HRESULT CookieManager::Command(std::string_view method, Json params) {
  if (!owner_ || owner_->IsClosed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  ++writesInFlight_;
  ComPtr<CookieManager> self(this);
  owner_->Connection().Send(method, std::move(params), owner_->SessionId(), [self](HRESULT, const Json&) {
    // With two writes pending, the first reply leaves 1 and returns; the second reaches 0 and
    // releases the waiting reads.
    if (--self->writesInFlight_ > 0) return;
    // The list is taken out before it runs, because a read may call a host handler that queues
    // further reads while the loop is still going.
    auto reads = std::move(self->waitingReads_);
    self->waitingReads_.clear();
    for (auto& read : reads) read();
  });
  return S_OK;
}

void CookieManager::RunWhenWritten(std::function<void()> read) {
  if (writesInFlight_ == 0) read();
  else waitingReads_.push_back(std::move(read));
}

STDMETHODIMP CookieManager::CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                                         ICoreWebView2Cookie** cookie) {
  if (!cookie) return E_POINTER;
  // Only the name must be non-empty here. An empty domain passes, but AddOrUpdateCookie refuses it
  // later.
  if (!name || !*name || !value || !domain || !path) return E_INVALIDARG;
  *cookie = Cookie::Make(CookieData{Utf8(name), Utf8(value), Utf8(domain), Utf8(path)}).Detach();
  return S_OK;
}

STDMETHODIMP CookieManager::CopyCookie(ICoreWebView2Cookie* cookieParam, ICoreWebView2Cookie** cookie) {
  if (!cookie) return E_POINTER;
  if (!cookieParam) return E_INVALIDARG;
  *cookie = Cookie::Make(Cookie::Read(cookieParam)).Detach();
  return S_OK;
}

STDMETHODIMP CookieManager::GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) {
  if (!owner_ || owner_->IsClosed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  std::string address = Utf8(uri);
  ComPtr<ICoreWebView2GetCookiesCompletedHandler> done(handler);
  // Shared by every outcome of the read. A null handler is allowed and simply gets no answer, and
  // a failure is reported with a null list.
  auto answer = [done](HRESULT hr, const Json& result) {
    if (!done) return;
    if (FAILED(hr)) return void(done->Invoke(hr, nullptr));
    std::vector<ComPtr<Cookie>> cookies;
    const Json& list = JsonMember(result, "cookies");
    // A successful reply without a cookie array still completes with S_OK and an empty list.
    if (list.is_array())
      for (auto& c : list) cookies.push_back(Cookie::Make(FromProtocol(c)));
    auto cookieList = CookieList::Make(std::move(cookies));
    done->Invoke(S_OK, cookieList.Get());
  };
  ComPtr<CookieManager> self(this);
  RunWhenWritten([self, address, answer] {
    // Checked again because the web view may have closed while the read waited for writes; the
    // handler then still hears of the failure.
    if (!self->owner_ || self->owner_->IsClosed()) return answer(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
    DevToolsConnection& connection = self->owner_->Connection();
    // Without an address: every cookie of the browser's default profile.
    if (address.empty()) connection.Send("Storage.getCookies", Json::object(), std::string(), answer);
    else connection.Send("Network.getCookies", {{"urls", Json::array({address})}}, self->owner_->SessionId(), answer);
  });
  return S_OK;
}

STDMETHODIMP CookieManager::AddOrUpdateCookie(ICoreWebView2Cookie* cookie) {
  if (!cookie) return E_INVALIDARG;
  CookieData d = Cookie::Read(cookie);
  if (d.name.empty() || d.domain.empty()) return E_INVALIDARG;
  Json params = {{"name", d.name}, {"value", d.value}, {"domain", d.domain}, {"path", d.path.empty() ? "/" : d.path},
                 {"secure", d.secure}, {"httpOnly", d.httpOnly}, {"sameSite", SameSiteText(d.sameSite)}};
  // Negative means a session cookie, expressed by leaving the field out; 0 is sent as a real
  // expiry.
  if (d.expires >= 0) params["expires"] = d.expires;
  return Command("Network.setCookie", std::move(params));
}

STDMETHODIMP CookieManager::DeleteCookie(ICoreWebView2Cookie* cookie) {
  if (!cookie) return E_INVALIDARG;
  CookieData d = Cookie::Read(cookie);
  return Command("Network.deleteCookies", {{"name", d.name}, {"domain", d.domain}, {"path", d.path}});
}

STDMETHODIMP CookieManager::DeleteCookies(LPCWSTR name, LPCWSTR uri) {
  // Checked before conversion, since Utf8 would turn null into an empty string and the difference
  // would be lost.
  if (!name || !uri) return E_INVALIDARG;
  return Command("Network.deleteCookies", {{"name", Utf8(name)}, {"url", Utf8(uri)}});
}

STDMETHODIMP CookieManager::DeleteCookiesWithDomainAndPath(LPCWSTR name, LPCWSTR domain, LPCWSTR path) {
  if (!name || !domain || !path) return E_INVALIDARG;
  return Command("Network.deleteCookies", {{"name", Utf8(name)}, {"domain", Utf8(domain)}, {"path", Utf8(path)}});
}

// Goes through Command like the single deletions, so a following GetCookies waits for it as well.
STDMETHODIMP CookieManager::DeleteAllCookies() { return Command("Network.clearBrowserCookies", Json::object()); }

}  // namespace lumiq::runtime
