// A small HTTP/1.1 server for browser tests: it listens on 127.0.0.1 on a free port, serves fixed
// responses and handlers by path, can guard a path with basic authentication, and records every
// request it gets. One thread per connection; every response closes its connection.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lumiq::test {

struct HttpRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // without the '?'
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body follows the headers after this long (cut short when the server stops): keeps a
  // download or a page load in progress for a test.
  int bodyDelayMs = 0;
  // That many bytes of the body go out before the delay (a download starts only once it has some).
  std::size_t bodyBytesBeforeDelay = 0;
  // When set, the rest of the body (after bodyBytesBeforeDelay) waits until the test sets it true,
  // or until the server stops.
  std::shared_ptr<std::atomic<bool>> bodyGate = nullptr;
  // When set, the connection closes after bodyBytesBeforeDelay bytes of the body, short of the
  // length the headers announced.
  bool cutShort = false;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return port_; }
  std::string Origin() const;                     // "http://127.0.0.1:<port>"
  std::string Url(std::string_view path) const;   // origin + path (path starts with '/')

  void Serve(const std::string& path, HttpResponse response);
  void Serve(const std::string& path, std::string html) { Serve(path, HttpResponse{200, "text/html; charset=utf-8", std::move(html), {}}); }
  void Handle(const std::string& path, Handler handler);
  void RequireBasicAuth(const std::string& path, std::string user, std::string password);

  std::vector<HttpRequest> Requests() const;
  std::vector<HttpRequest> RequestsFor(const std::string& path) const;

 private:
  void AcceptLoop();
  void ServeConnection(int fd);
  HttpResponse Answer(const HttpRequest& request);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::string> credentials_;  // path -> "user:password"
  std::vector<HttpRequest> requests_;
};

std::string Base64Encode(std::string_view data);

}  // namespace lumiq::test
