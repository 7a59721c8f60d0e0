// The HTTP/1.1 transport of greetcard-serve, on Boost.Beast: connections
// served by a few I/O threads, requests read with Beast's parser under the
// limits of serve_limits.h (target 414, header 431, body 413, malformed 400) and
// the header, idle and write timeouts, keep-alive, pipelining (answers in
// order) and HTTP/1.0. What to answer is the Service's; painting never runs
// on these threads.
//
// SIGTERM or SIGINT: readiness fails at once, the listening socket is
// closed, idle connections are closed, requests in flight are answered
// (their paintings finish) and run() returns. One line a request goes to
// standard error: time, method, target, status, body bytes, milliseconds.
#pragma once

#include <memory>
#include <string>

#include "card/failure.h"
#include "service.h"

namespace greetcard::serve {

class HttpServer {
 public:
  // Listens on `address` (an IPv4 or IPv6 address) and `port` (0: any free
  // port). Fails when the address is not one or the port cannot be had.
  static Outcome<std::unique_ptr<HttpServer>> open(Service& service, const std::string& address, unsigned short port,
                                                   unsigned ioThreads);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The address as a URL ("http://127.0.0.1:8080"), with the port taken.
  std::string url() const;

  // Serves until SIGTERM or SIGINT and the requests in flight are answered.
  void run();

  // What the connections share (inside http_server.cpp).
  struct State;

 private:
  explicit HttpServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace greetcard::serve
