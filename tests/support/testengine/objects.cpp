// Cookies, profile, download operation, web resources with their headers, and deferrals.
#include "tests/support/testengine/internal.h"

namespace lumiq::testengine {
namespace {

// ---- cookies ----------------------------------------------------------------------------------

class Cookie final : public TestObject<Cookie, ICoreWebView2Cookie> {
 public:
  // Sets only the name, value, domain and path; expiry, flags and same-site kind start from the
  // defaults declared with the fields.
  Cookie(std::u16string name, std::u16string value, std::u16string domain, std::u16string path)
      : name_(std::move(name)), value_(std::move(value)), domain_(std::move(domain)), path_(std::move(path)) {}
  // Passes this cookie to Make, which ends up in the copy constructor below, so the result is a
  // separate object and later put_ calls on one do not show in the other.
  ComPtr<Cookie> Copy() const { return Cookie::Make(*this); }
  // Written out field by field, with the base class left to its default constructor so that none
  // of the source's base state is carried over. A field added to the class must be added here too,
  // or copies silently get its default value.
  Cookie(const Cookie& o)
      : name_(o.name_), value_(o.value_), domain_(o.domain_), path_(o.path_), expires_(o.expires_),
        httpOnly_(o.httpOnly_), secure_(o.secure_), sameSite_(o.sameSite_) {}
  // Identity is name, domain and path, compared exactly and with regard to case. Value, expiry and
  // flags do not count, so two cookies "id" for the same domain and path are the same cookie even
  // when their values differ.
  bool SameKey(const Cookie& o) const { return name_ == o.name_ && domain_ == o.domain_ && path_ == o.path_; }
  // Plain accessors for the cookie manager. They skip the entry check, so its own comparisons are
  // not recorded as calls and cannot be failed by the script.
  const std::u16string& Name() const { return name_; }
  const std::u16string& Domain() const { return domain_; }
  const std::u16string& Path() const { return path_; }

  STDMETHODIMP get_Name(LPWSTR* v) override { TE_ENTER(); return OutString(name_, v); }
  STDMETHODIMP get_Value(LPWSTR* v) override { TE_ENTER(); return OutString(value_, v); }
  // A null value is not an error here: InString stores it as an empty string.
  STDMETHODIMP put_Value(LPCWSTR v) override { TE_ENTER(); InString(v, value_); return S_OK; }
  STDMETHODIMP get_Domain(LPWSTR* v) override { TE_ENTER(); return OutString(domain_, v); }
  STDMETHODIMP get_Path(LPWSTR* v) override { TE_ENTER(); return OutString(path_, v); }
  STDMETHODIMP get_Expires(double* v) override { TE_ENTER(); return OutValue(expires_, v); }
  STDMETHODIMP put_Expires(double v) override { TE_ENTER(); expires_ = v; return S_OK; }
  STDMETHODIMP get_IsHttpOnly(BOOL* v) override { TE_ENTER(); return OutValue(httpOnly_, v); }
  STDMETHODIMP put_IsHttpOnly(BOOL v) override { TE_ENTER(); httpOnly_ = v; return S_OK; }
  STDMETHODIMP get_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND* v) override { TE_ENTER(); return OutValue(sameSite_, v); }
  STDMETHODIMP put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND v) override { TE_ENTER(); sameSite_ = v; return S_OK; }
  STDMETHODIMP get_IsSecure(BOOL* v) override { TE_ENTER(); return OutValue(secure_, v); }
  STDMETHODIMP put_IsSecure(BOOL v) override { TE_ENTER(); secure_ = v; return S_OK; }
  // Derived from the expiry rather than stored: exactly -1 means a session cookie. After
  // put_Expires(1000) this answers FALSE, and after put_Expires(-1) it answers TRUE again.
  STDMETHODIMP get_IsSession(BOOL* v) override { TE_ENTER(); return OutValue<BOOL>(expires_ == -1, v); }

 private:
  std::u16string name_, value_, domain_, path_;
  // The value -1 marks a session cookie, so a new cookie is one until put_Expires gives it another
  // value.
  double expires_ = -1;
  BOOL httpOnly_ = FALSE, secure_ = FALSE;
  COREWEBVIEW2_COOKIE_SAME_SITE_KIND sameSite_ = COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
};

// A fixed result list for GetCookies. It is filled once with copies, so neither its count nor its
// cookies follow later changes in the manager.
class CookieList final : public TestObject<CookieList, ICoreWebView2CookieList> {
 public:
  explicit CookieList(std::vector<ComPtr<Cookie>> cookies) : cookies_(std::move(cookies)) {}
  STDMETHODIMP get_Count(UINT* v) override { TE_ENTER(); return OutValue(static_cast<UINT>(cookies_.size()), v); }
  STDMETHODIMP GetValueAtIndex(UINT index, ICoreWebView2Cookie** cookie) override {
    TE_ENTER();
    // Valid indexes run from 0 to count - 1: with two cookies, index 2 is refused, and an empty
    // list refuses index 0. Repeated calls for one index hand out the same object, each with a
    // reference of its own.
    if (index >= cookies_.size()) return E_INVALIDARG;
    return OutObject(cookies_[index], cookie);
  }

 private:
  std::vector<ComPtr<Cookie>> cookies_;
};

// Cookie objects handed in must be this engine's own; a foreign object is refused.
Cookie* Own(ICoreWebView2Cookie* cookie) { return dynamic_cast<Cookie*>(cookie); }

// The store behind the cookie calls. Cookies are copied on the way in and on the way out, so
// changing a cookie object has no effect on the store until it is passed to AddOrUpdateCookie.
class CookieManager final : public TestObject<CookieManager, ICoreWebView2CookieManager> {
 public:
  STDMETHODIMP CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                            ICoreWebView2Cookie** cookie) override {
    TE_ENTER();
    // The name must be non-empty. Value, domain and path may be empty but not null. The new cookie
    // goes to the caller only and is not in the store yet.
    if (!name || !*name || !value || !domain || !path) return E_INVALIDARG;
    return OutObject(Cookie::Make(FromWide(name), FromWide(value), FromWide(domain), FromWide(path)), cookie);
  }
  STDMETHODIMP CopyCookie(ICoreWebView2Cookie* cookieParam, ICoreWebView2Cookie** cookie) override {
    TE_ENTER();
    // Own also yields null for a null argument, because dynamic_cast passes null through, so this
    // one test covers both null and foreign cookies.
    Cookie* own = Own(cookieParam);
    if (!own) return E_INVALIDARG;
    return OutObject(own->Copy(), cookie);
  }
  STDMETHODIMP GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) override {
    TE_ENTER();
    // A null uri becomes an empty filter, and an empty filter selects every stored cookie.
    std::u16string filter = FromWide(uri);
    std::vector<ComPtr<Cookie>> found;
    for (const auto& c : cookies_)
      if (filter.empty() || filter.find(c->Domain()) != std::u16string::npos) found.push_back(c->Copy());
    // The task runs after this method has returned, so it needs its own hold on the handler. A
    // null handler is accepted, and the task then does nothing.
    ComPtr<ICoreWebView2GetCookiesCompletedHandler> keep(handler);
    // The matches are copied before the task is posted, so cookies added or deleted in the
    // meantime do not change what the handler receives.
    auto list = CookieList::Make(std::move(found));
    PostTask([keep, list] { if (keep) keep->Invoke(S_OK, list.Get()); });
    return S_OK;
  }
  STDMETHODIMP AddOrUpdateCookie(ICoreWebView2Cookie* cookie) override {
    TE_ENTER();
    Cookie* own = Own(cookie);
    if (!own) return E_INVALIDARG;
    // Removing the old entry first keeps the key unique and turns an add into an update; the
    // updated cookie moves to the end of the store. Stored objects never leave the manager, so the
    // caller's cookie cannot be the entry erased here.
    Erase(*own);
    cookies_.push_back(own->Copy());
    return S_OK;
  }
  STDMETHODIMP DeleteCookie(ICoreWebView2Cookie* cookie) override {
    TE_ENTER();
    Cookie* own = Own(cookie);
    if (!own) return E_INVALIDARG;
    // Deletes by key, not by object, so a copy from GetCookies or a newly created cookie with the
    // same name, domain and path works. Finding nothing to delete is still a success.
    Erase(*own);
    return S_OK;
  }
  STDMETHODIMP DeleteCookies(LPCWSTR name, LPCWSTR uri) override {
    TE_ENTER();
    // Both arguments are required. Unlike in GetCookies, an empty uri does not stand for all
    // cookies, since the domain is still searched for in it.
    if (!name || !uri) return E_INVALIDARG;
    std::u16string_view n(AsU16(name)), u(AsU16(uri));
    std::erase_if(cookies_, [&](const ComPtr<Cookie>& c) {
      return c->Name() == n && u.find(c->Domain()) != std::u16string_view::npos;
    });
    return S_OK;
  }
  // All three parts must be equal as given; here the domain is compared whole and not searched for
  // within a longer text.
  STDMETHODIMP DeleteCookiesWithDomainAndPath(LPCWSTR name, LPCWSTR domain, LPCWSTR path) override {
    TE_ENTER();
    if (!name || !domain || !path) return E_INVALIDARG;
    std::erase_if(cookies_, [&](const ComPtr<Cookie>& c) {
      return c->Name() == AsU16(name) && c->Domain() == AsU16(domain) && c->Path() == AsU16(path);
    });
    return S_OK;
  }
  STDMETHODIMP DeleteAllCookies() override { TE_ENTER(); cookies_.clear(); return S_OK; }

 private:
  void Erase(const Cookie& key) {
    std::erase_if(cookies_, [&](const ComPtr<Cookie>& c) { return c->SameKey(key); });
  }
  // Holds no two cookies with the same key, because AddOrUpdateCookie is the only place that adds
  // and it erases the key first.
  std::vector<ComPtr<Cookie>> cookies_;
};

// ---- profile ----------------------------------------------------------------------------------

class Profile final : public TestObject<Profile, ICoreWebView2Profile3> {
 public:
  // Turns the bool into exactly TRUE or FALSE, the values the BOOL getter hands out.
  Profile(std::u16string name, bool inPrivate) : name_(std::move(name)), inPrivate_(inPrivate ? TRUE : FALSE) {}
  // The class lists only ICoreWebView2Profile3, so the two older versions are answered here.
  // QueryVersions stores the pointer without taking a reference, and for other interfaces it
  // returns false and leaves ppv as it was.
  bool QueryOther(REFIID riid, void** ppv) {
    return QueryVersions<ICoreWebView2Profile2, ICoreWebView2Profile>(this, riid, ppv);
  }

  STDMETHODIMP get_ProfileName(LPWSTR* v) override { TE_ENTER(); return OutString(name_, v); }
  STDMETHODIMP get_IsInPrivateModeEnabled(BOOL* v) override { TE_ENTER(); return OutValue(inPrivate_, v); }
  // The path is only put together as text: a profile named "Work" answers "/tmp/testengine/Work".
  // Nothing here creates that folder.
  STDMETHODIMP get_ProfilePath(LPWSTR* v) override { TE_ENTER(); return OutString(u"/tmp/testengine/" + name_, v); }
  STDMETHODIMP get_DefaultDownloadFolderPath(LPWSTR* v) override { TE_ENTER(); return OutString(downloads_, v); }
  STDMETHODIMP put_DefaultDownloadFolderPath(LPCWSTR v) override {
    TE_ENTER();
    // A null or empty path is refused before the assignment, so the previous folder stays in
    // effect.
    if (!v || !*v) return E_INVALIDARG;
    downloads_ = AsU16(v);
    return S_OK;
  }
  STDMETHODIMP get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* v) override {
    TE_ENTER();
    return OutValue(scheme_, v);
  }
  STDMETHODIMP put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME v) override {
    TE_ENTER();
    scheme_ = v;
    return S_OK;
  }
  STDMETHODIMP ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS kinds,
                                 ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    TE_ENTER();
    return Clear(kinds, handler);
  }
  // The two time bounds are ignored: the call is recorded and answered just as ClearBrowsingData
  // would be for the same kinds.
  STDMETHODIMP ClearBrowsingDataInTimeRange(COREWEBVIEW2_BROWSING_DATA_KINDS kinds, double, double,
                                            ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    TE_ENTER();
    return Clear(kinds, handler);
  }
  STDMETHODIMP ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    TE_ENTER();
    // Sets bits 0 to 14, which makes 32767, so the script sees one recorded entry with the
    // combined mask.
    return Clear(static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>((1 << 15) - 1), handler);
  }
  STDMETHODIMP get_PreferredTrackingPreventionLevel(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL* v) override {
    TE_ENTER();
    return OutValue(tracking_, v);
  }
  STDMETHODIMP put_PreferredTrackingPreventionLevel(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL v) override {
    TE_ENTER();
    tracking_ = v;
    return S_OK;
  }

 private:
  // Shared end of the three clearing methods. They run the entry check themselves, because it
  // reports the name of the function it stands in; a scripted failure there means nothing is
  // recorded here.
  HRESULT Clear(COREWEBVIEW2_BROWSING_DATA_KINDS kinds, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) {
    Script().clearedDataKinds.push_back(kinds);
    ComPtr<ICoreWebView2ClearBrowsingDataCompletedHandler> keep(handler);
    // The kinds are recorded at once, but the result is read from the script when the task runs,
    // so a test can still change it after the call has returned.
    PostTask([keep] { if (keep) keep->Invoke(Script().clearBrowsingDataResult); });
    return S_OK;
  }
  std::u16string name_;
  BOOL inPrivate_;
  std::u16string downloads_ = u"/tmp/Downloads";
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
  COREWEBVIEW2_TRACKING_PREVENTION_LEVEL tracking_ = COREWEBVIEW2_TRACKING_PREVENTION_LEVEL_BALANCED;
};

// ---- download operation -----------------------------------------------------------------------

class DownloadOperation final : public TestObject<DownloadOperation, ICoreWebView2DownloadOperation, ITestEventSource> {
 public:
  // Keeps its own copy of the data, which Pause, Cancel and Resume then change without touching
  // the caller's.
  explicit DownloadOperation(const DownloadData& data) : data_(data) {}
  EventTable& Events() override { return events_; }
  // The object has two interface bases, each with its own IUnknown, so the cast has to name the
  // one that handlers get as sender.
  IUnknown* EventSender() override { return static_cast<ICoreWebView2DownloadOperation*>(this); }
  // A download has no closed state, so its events can be raised for as long as the object exists.
  bool Live() override { return true; }

  // The add and remove methods of an event must use the same name string, and so must whoever
  // raises it, because the table looks handlers up by that text. This class itself raises only
  // StateChanged.
  STDMETHODIMP add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* h,
                                        EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("BytesReceivedChanged", h, t);
  }
  STDMETHODIMP remove_BytesReceivedChanged(EventRegistrationToken t) override {
    TE_ENTER();
    return events_.Remove("BytesReceivedChanged", t);
  }
  STDMETHODIMP add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* h,
                                           EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("EstimatedEndTimeChanged", h, t);
  }
  STDMETHODIMP remove_EstimatedEndTimeChanged(EventRegistrationToken t) override {
    TE_ENTER();
    return events_.Remove("EstimatedEndTimeChanged", t);
  }
  STDMETHODIMP add_StateChanged(ICoreWebView2StateChangedEventHandler* h, EventRegistrationToken* t) override {
    TE_ENTER();
    return events_.Add("StateChanged", h, t);
  }
  STDMETHODIMP remove_StateChanged(EventRegistrationToken t) override {
    TE_ENTER();
    return events_.Remove("StateChanged", t);
  }
  STDMETHODIMP get_Uri(LPWSTR* v) override { TE_ENTER(); return OutString(data_.uri, v); }
  STDMETHODIMP get_ContentDisposition(LPWSTR* v) override { TE_ENTER(); return OutString(data_.contentDisposition, v); }
  STDMETHODIMP get_MimeType(LPWSTR* v) override { TE_ENTER(); return OutString(data_.mimeType, v); }
  STDMETHODIMP get_TotalBytesToReceive(INT64* v) override { TE_ENTER(); return OutValue(data_.totalBytesToReceive, v); }
  STDMETHODIMP get_BytesReceived(INT64* v) override { TE_ENTER(); return OutValue(data_.bytesReceived, v); }
  STDMETHODIMP get_EstimatedEndTime(LPWSTR* v) override { TE_ENTER(); return OutString(data_.estimatedEndTime, v); }
  STDMETHODIMP get_ResultFilePath(LPWSTR* v) override { TE_ENTER(); return OutString(data_.resultFilePath, v); }
  STDMETHODIMP get_State(COREWEBVIEW2_DOWNLOAD_STATE* v) override { TE_ENTER(); return OutValue(data_.state, v); }
  STDMETHODIMP get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* v) override {
    TE_ENTER();
    return OutValue(reason_, v);
  }
  STDMETHODIMP Cancel() override { return Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED); }
  STDMETHODIMP Pause() override { return Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED); }
  STDMETHODIMP Resume() override {
    TE_ENTER();
    // Resuming a download that is not interrupted succeeds without any change and without an
    // event.
    if (data_.state != COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) return S_OK;
    data_.state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    // State and reason are both updated before the event is fired, so a handler that reads them
    // back finds the new values.
    Fire(EventSender(), "StateChanged");
    return S_OK;
  }
  STDMETHODIMP get_CanResume(BOOL* v) override {
    TE_ENTER();
    // Follows from the last reason: TRUE after Pause, FALSE after Cancel, and FALSE again after
    // Resume, which resets the reason to none.
    return OutValue<BOOL>(reason_ == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED, v);
  }

 private:
  HRESULT Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    TE_ENTER();
    // Only a download in progress can be interrupted. Otherwise the call succeeds but keeps state
    // and reason and raises nothing, so pausing twice gives one StateChanged.
    if (data_.state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
    data_.state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    reason_ = reason;
    Fire(EventSender(), "StateChanged");
    return S_OK;
  }
  DownloadData data_;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  EventTable events_;
};

// ---- headers ----------------------------------------------------------------------------------

class HeaderIterator final : public TestObject<HeaderIterator, ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  // The iterator owns its list, so headers set or removed in the collection afterwards do not
  // disturb a walk in progress.
  explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}
  STDMETHODIMP GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    TE_ENTER();
    // Both pointers are checked before either is written, so a call with one of them missing does
    // not leave the caller a string to free.
    if (!name || !value) return E_POINTER;
    // Covers an empty list as well as a walk that has gone past its last header.
    if (at_ >= headers_.size()) return E_BOUNDS;
    OutString(headers_[at_].first, name);
    return OutString(headers_[at_].second, value);
  }
  STDMETHODIMP get_HasCurrentHeader(BOOL* v) override { TE_ENTER(); return OutValue<BOOL>(at_ < headers_.size(), v); }
  STDMETHODIMP MoveNext(BOOL* hasNext) override {
    TE_ENTER();
    // The position stops at the list's size. With two headers the first call moves to 1 and
    // answers TRUE, the second moves to 2 and answers FALSE, and further calls stay at 2.
    if (at_ < headers_.size()) ++at_;
    return OutValue<BOOL>(at_ < headers_.size(), hasNext);
  }

 private:
  HeaderList headers_;
  size_t at_ = 0;
};

// Request and response headers share one collection: header names compare without regard to case.
class Headers final : public TestObject<Headers, ICoreWebView2HttpRequestHeaders, ICoreWebView2HttpResponseHeaders> {
 public:
  explicit Headers(HeaderList headers) : headers_(std::move(headers)) {}

  // The first header of that name wins when there are several; GetHeaders gives them all. When
  // there is none, the call fails and value is not written.
  STDMETHODIMP GetHeader(LPCWSTR name, LPWSTR* value) override {
    TE_ENTER();
    if (!name) return E_INVALIDARG;
    for (const auto& h : headers_)
      if (Same(h.first, AsU16(name))) return OutString(h.second, value);
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  STDMETHODIMP GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    TE_ENTER();
    if (!name) return E_INVALIDARG;
    // Matches keep their order in the collection. No match is not an error: the caller gets an
    // iterator that has no current header.
    HeaderList found;
    for (const auto& h : headers_)
      if (Same(h.first, AsU16(name))) found.push_back(h);
    return OutObject(HeaderIterator::Make(std::move(found)), iterator);
  }
  STDMETHODIMP Contains(LPCWSTR name, BOOL* contains) override {
    TE_ENTER();
    if (!name) return E_INVALIDARG;
    return OutValue<BOOL>(std::any_of(headers_.begin(), headers_.end(), [&](const auto& h) { return Same(h.first, AsU16(name)); }),
                          contains);
  }
  STDMETHODIMP SetHeader(LPCWSTR name, LPCWSTR value) override {
    TE_ENTER();
    if (!name || !value) return E_INVALIDARG;
    // A match gets the new value in place, keeping its position and the spelling of its name.
    // Setting "content-type" over "Content-Type" changes only the value.
    for (auto& h : headers_)
      if (Same(h.first, AsU16(name))) {
        h.second = AsU16(value);
        return S_OK;
      }
    headers_.emplace_back(AsU16(name), AsU16(value));
    return S_OK;
  }
  STDMETHODIMP RemoveHeader(LPCWSTR name) override {
    TE_ENTER();
    if (!name) return E_INVALIDARG;
    // Removes every header of that name, including repeated ones, and succeeds when there was
    // none.
    std::erase_if(headers_, [&](const auto& h) { return Same(h.first, AsU16(name)); });
    return S_OK;
  }
  STDMETHODIMP GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    TE_ENTER();
    return OutObject(HeaderIterator::Make(headers_), iterator);
  }
  // Adds without looking for an existing header, so a name can occur more than once, as Set-Cookie
  // does in responses.
  STDMETHODIMP AppendHeader(LPCWSTR name, LPCWSTR value) override {
    TE_ENTER();
    if (!name || !value) return E_INVALIDARG;
    headers_.emplace_back(AsU16(name), AsU16(value));
    return S_OK;
  }

 private:
  static bool Same(std::u16string_view a, std::u16string_view b) {
    // Only the letters A to Z are folded: 'A' is 65 and becomes 97, which is 'a'. Other characters
    // must be identical.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    // The sizes have to be compared first, because std::equal reads as many characters from b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
             return lower(x) == lower(y);
           });
  }
  HeaderList headers_;
};

// ---- requests and responses -------------------------------------------------------------------

class Request final : public TestObject<Request, ICoreWebView2WebResourceRequest> {
 public:
  // The header list is turned into a collection object once, so a request has one even when the
  // list is empty.
  Request(std::u16string uri, std::u16string method, IStream* content, const HeaderList& headers)
      : uri_(std::move(uri)), method_(std::move(method)), content_(content), headers_(MakeRequestHeaders(headers)) {}
  STDMETHODIMP get_Uri(LPWSTR* v) override { TE_ENTER(); return OutString(uri_, v); }
  STDMETHODIMP put_Uri(LPCWSTR v) override { TE_ENTER(); InString(v, uri_); return S_OK; }
  STDMETHODIMP get_Method(LPWSTR* v) override { TE_ENTER(); return OutString(method_, v); }
  STDMETHODIMP put_Method(LPCWSTR v) override { TE_ENTER(); InString(v, method_); return S_OK; }
  // A request without a body answers S_OK with a null stream, so callers have to check the pointer
  // as well as the result.
  STDMETHODIMP get_Content(IStream** v) override { TE_ENTER(); return OutObject(content_, v); }
  STDMETHODIMP put_Content(IStream* v) override { TE_ENTER(); content_ = v; return S_OK; }
  // Hands out the request's own collection and not a copy, so headers changed through it are
  // changed in the request.
  STDMETHODIMP get_Headers(ICoreWebView2HttpRequestHeaders** v) override { TE_ENTER(); return OutObject(headers_, v); }

 private:
  std::u16string uri_, method_;
  ComPtr<IStream> content_;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers_;
};

// One object serves as both the response and its read-only view. The getters for headers, status
// code and reason phrase override both interfaces at once, so the two show the same state;
// GetContent belongs to the view.
class Response final
    : public TestObject<Response, ICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponseView> {
 public:
  Response(IStream* content, int statusCode, std::u16string reasonPhrase, const HeaderList& headers)
      : content_(content), status_(statusCode), reason_(std::move(reasonPhrase)), headers_(MakeResponseHeaders(headers)) {}
  STDMETHODIMP get_Content(IStream** v) override { TE_ENTER(); return OutObject(content_, v); }
  STDMETHODIMP put_Content(IStream* v) override { TE_ENTER(); content_ = v; return S_OK; }
  STDMETHODIMP get_Headers(ICoreWebView2HttpResponseHeaders** v) override { TE_ENTER(); return OutObject(headers_, v); }
  STDMETHODIMP get_StatusCode(int* v) override { TE_ENTER(); return OutValue(status_, v); }
  STDMETHODIMP put_StatusCode(int v) override { TE_ENTER(); status_ = v; return S_OK; }
  STDMETHODIMP get_ReasonPhrase(LPWSTR* v) override { TE_ENTER(); return OutString(reason_, v); }
  STDMETHODIMP put_ReasonPhrase(LPCWSTR v) override { TE_ENTER(); InString(v, reason_); return S_OK; }
  STDMETHODIMP GetContent(ICoreWebView2WebResourceResponseViewGetContentCompletedHandler* handler) override {
    TE_ENTER();
    ComPtr<ICoreWebView2WebResourceResponseViewGetContentCompletedHandler> keep(handler);
    // Holding the stream in a local lets the task work without the response object, and a
    // put_Content made before the task runs does not change what the handler receives.
    ComPtr<IStream> content = content_;
    PostTask([keep, content] { if (keep) keep->Invoke(S_OK, content.Get()); });
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::u16string reason_;
  ComPtr<ICoreWebView2HttpResponseHeaders> headers_;
};

// Can be completed once; a second Complete fails with ERROR_INVALID_STATE. A scripted failure
// returns before the flag is set, so the deferral then still counts as open.
class Deferral final : public TestObject<Deferral, ICoreWebView2Deferral> {
 public:
  STDMETHODIMP Complete() override {
    TE_ENTER();
    if (completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    completed_ = true;
    return S_OK;
  }
  // Public so that DeferralCompleted can read it without going through a scripted interface call.
  bool completed_ = false;
};

}  // namespace

ComPtr<ICoreWebView2CookieManager> MakeCookieManager() { return CookieManager::Make(); }
ComPtr<ICoreWebView2Profile3> MakeProfile(std::u16string name, bool inPrivate) {
  return Profile::Make(std::move(name), inPrivate);
}
ComPtr<ICoreWebView2DownloadOperation> MakeDownloadOperation(const DownloadData& data) {
  return DownloadOperation::Make(data);
}
ComPtr<ICoreWebView2HttpRequestHeaders> MakeRequestHeaders(const HeaderList& headers) {
  return Headers::Make(headers);
}
ComPtr<ICoreWebView2HttpResponseHeaders> MakeResponseHeaders(const HeaderList& headers) {
  // Headers implements both header interfaces, and this picks the response one. The temporary from
  // Make gives up its reference when the statement ends, so the returned pointer needs one of its
  // own.
  return ComPtr<ICoreWebView2HttpResponseHeaders>(Headers::Make(headers).Get());
}
ComPtr<ICoreWebView2WebResourceRequest> MakeRequest(std::u16string uri, std::u16string method, IStream* content,
                                                    const HeaderList& headers) {
  return Request::Make(std::move(uri), std::move(method), content, headers);
}
ComPtr<ICoreWebView2WebResourceResponse> MakeResponse(IStream* content, int statusCode, std::u16string reasonPhrase,
                                                      const HeaderList& headers) {
  return Response::Make(content, statusCode, std::move(reasonPhrase), headers);
}
ComPtr<ICoreWebView2Deferral> MakeDeferral() { return Deferral::Make(); }

// Lets a test ask whether the code under test has finished a deferral. A null pointer or a
// deferral of another class answers false, the same as one still open.
bool DeferralCompleted(ICoreWebView2Deferral* deferral) {
  auto* own = dynamic_cast<Deferral*>(deferral);
  return own && own->completed_;
}

}  // namespace lumiq::testengine
