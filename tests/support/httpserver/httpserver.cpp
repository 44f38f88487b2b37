/*
 * One thread accepts connections and hands each to a thread of its own, which reads a single
 * request, has Answer choose the response, writes it and closes. The handler, credential and
 * request tables are shared between those threads and the test, so they are touched only under
 * mutex_. Tests may therefore register paths or read the recorded requests while connections are
 * being served. Shutting down relies on stopping_ being set first and on the open sockets being
 * shut down, which wakes threads blocked in accept or recv.
 */
#include "tests/support/httpserver/httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstring>

namespace lumiq::test {
namespace {

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string Lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char above 0x7F may have.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has gone
    // away into an error return; otherwise SIGPIPE would end the whole test process.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap for
  // inputs shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  // One or two bytes are left over and padded to four characters. For "a" (0x61) the top six bits
  // give 24, 'Y', the next six give 16, 'Q', so the result is "YQ==".
  if (i < data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

HttpServer::HttpServer() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listenFd_, 64);
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket already listens and port_ is set, so the thread sees a finished
  // object.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
  // Must precede the shutdown: the accept that it wakes fails, and the loop ends only if it then
  // finds stopping_ set.
  stopping_ = true;
  shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  close(listenFd_);
  // With the acceptor joined, no connection can be added any more. The threads are moved out and
  // joined without the lock, because each one takes mutex_ at its end and would otherwise deadlock
  // with this join.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    threads = std::move(connections_);
  }
  for (auto& t : threads) t.join();
}

std::string HttpServer::Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string HttpServer::Url(std::string_view path) const { return Origin() + std::string(path); }

void HttpServer::Serve(const std::string& path, HttpResponse response) {
  // Each request gets a copy of the response, but copies share the bodyGate flag, so the test can
  // open the gate for a response already under way.
  Handle(path, [response = std::move(response)](const HttpRequest&) { return response; });
}

void HttpServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void HttpServer::RequireBasicAuth(const std::string& path, std::string user, std::string password) {
  std::lock_guard lock(mutex_);
  credentials_[path] = user + ":" + password;
}

std::vector<HttpRequest> HttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<HttpRequest> HttpServer::RequestsFor(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<HttpRequest> out;
  for (auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

void HttpServer::AcceptLoop() {
  while (!stopping_) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) break;
      continue;
    }
    std::lock_guard lock(mutex_);
    // Recorded before the thread starts, so the destructor can shut the socket down and the thread
    // finds its entry to erase.
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { ServeConnection(fd); });
  }
}

HttpResponse HttpServer::Answer(const HttpRequest& request) {
  // Handler and credentials are copied out so that the handler runs without mutex_. It may then
  // take its time or call the server's own methods, which lock the same non-recursive mutex.
  Handler handler;
  std::string credentials;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any check, so requests answered with 401 or 404 show up in Requests too.
    requests_.push_back(request);
    auto c = credentials_.find(request.path);
    if (c != credentials_.end()) credentials = c->second;
    auto h = handlers_.find(request.path);
    if (h != handlers_.end()) handler = h->second;
  }
  if (!credentials.empty() && request.Header("authorization") != "Basic " + Base64Encode(credentials)) {
    return HttpResponse{401, "text/html", "<title>denied</title>denied", {{"WWW-Authenticate", "Basic realm=\"lumiq\""}}};
  }
  if (!handler) return HttpResponse{404, "text/html", "<title>missing</title>missing", {}};
  return handler(request);
}

void HttpServer::ServeConnection(int fd) {
  std::string data;
  char buffer[8192];
  std::size_t headerEnd = std::string::npos;
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos && data.size() < (1u << 20)) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (headerEnd != std::string::npos) {
    HttpRequest request;
    std::string_view head(data.data(), headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view first = head.substr(0, lineEnd);
    // First and last space: "GET /a?b=1 HTTP/1.1" gives method "GET", path "/a" and query "b=1".
    std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    if (sp1 != std::string_view::npos && sp2 > sp1) {
      request.method = std::string(first.substr(0, sp1));
      std::string target(first.substr(sp1 + 1, sp2 - sp1 - 1));
      std::size_t q = target.find('?');
      request.path = target.substr(0, q);
      if (q != std::string::npos) request.query = target.substr(q + 1);
    }
    // lineEnd stands on the line break before the next header. The head excludes the final blank
    // line, so the last header has no break after it and runs to the end. A repeated name keeps
    // its last value.
    while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
      std::size_t next = head.find("\r\n", lineEnd + 2);
      std::string_view line = head.substr(lineEnd + 2, next == std::string_view::npos ? std::string_view::npos : next - lineEnd - 2);
      std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) request.headers[Lower(std::string(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
      lineEnd = next;
    }
    std::size_t length = 0;
    if (auto cl = request.Header("content-length"); !cl.empty()) length = std::strtoul(cl.c_str(), nullptr, 10);
    // Part of the body may have arrived along with the headers; only the remainder is read below.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    HttpResponse response = Answer(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // Announces the full body even for HEAD and for a response that will be cut short.
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    // Offset of the first body byte still to be sent by the final append. Setting it to the body's
    // size, as the cut-short branch does, leaves nothing to add; that branch also ignores delay
    // and gate.
    std::size_t sent = 0;
    if (response.cutShort) {
      if (request.method != "HEAD") out.append(response.body, 0, std::min(response.bodyBytesBeforeDelay, response.body.size()));
      SendAll(fd, out);
      out.clear();
      sent = response.body.size();
    } else if (response.bodyDelayMs > 0 || response.bodyGate) {
      if (request.method != "HEAD") {
        sent = std::min(response.bodyBytesBeforeDelay, response.body.size());
        out.append(response.body, 0, sent);
      }
      SendAll(fd, out);
      out.clear();
      // Sleeps in 20 ms steps so that a stopping server is noticed soon; a delay of 50 thus lasts
      // three steps, about 60 ms. The gate is looked at only after the delay.
      for (int waited = 0; waited < response.bodyDelayMs && !stopping_; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      while (response.bodyGate && !*response.bodyGate && !stopping_)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (request.method != "HEAD") out.append(response.body, sent);
    SendAll(fd, out);
  }
  shutdown(fd, SHUT_WR);
  // Erasing and closing under one lock keeps the destructor from shutting down a descriptor number
  // that has been closed and reused.
  std::lock_guard lock(mutex_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  close(fd);
}

}  // namespace lumiq::test
