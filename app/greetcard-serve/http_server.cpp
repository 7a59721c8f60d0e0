#include "http_server.h"

#include <unistd.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "core/platform/fork_join.h"
#include "serve_limits.h"

namespace greetcard::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// How long the acceptor rests when the process has no file descriptor left.
constexpr std::chrono::milliseconds kAcceptPause{100};
// How often a stopping server looks whether its connections are all closed.
constexpr std::chrono::milliseconds kDrainCheck{20};
// A connection closed after an answer is read from (and what comes dropped)
// for at most this long, so a client still sending gets the answer rather
// than a reset.
constexpr std::chrono::seconds kLingerTimeout{2};
// Beast reads the start line and the header fields against one limit: room
// for both; each is then held to its own.
constexpr std::size_t kParserHeaderLimit = kMaxTargetBytes + kMaxHeaderBytes + 64;

// "Tue, 15 Nov 1994 08:12:31 GMT", worked out once a second.
std::string httpDate() {
  thread_local std::time_t last = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    text = buffer;
    last = now;
  }
  return text;
}

// The access log's time: "2026-01-01T12:00:00.123Z".
std::string logTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(buffer + length, sizeof buffer - length, ".%03dZ", static_cast<int>(millis));
  return buffer;
}

// Text from a client, fit for one log line: bytes outside printable ASCII,
// blanks and '%' escaped.
std::string loggable(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out.empty() ? "-" : out;
}

void logLine(const std::string& line) {
  // One write a line, so lines of several threads never mix.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

class Session;

struct HttpServer::State {
  Service& service;
  asio::io_context io;
  // The listening socket, its timers and the signals run on one strand.
  asio::strand<asio::io_context::executor_type> control{asio::make_strand(io)};
  tcp::acceptor acceptor{control};
  asio::steady_timer acceptPause{control};
  asio::steady_timer drainCheck{control};
  asio::signal_set stopSignals{control, SIGINT, SIGTERM};
  unsigned ioThreads = 1;
  std::atomic<bool> stopping{false};
  std::mutex sessionsMutex;
  std::unordered_set<Session*> sessions;  // those alive; each removes itself

  explicit State(Service& s) : service(s) {}
  void accept();
  void stop();
  // After a stop: ends the wait for signals once no connection is left, so
  // that run() returns.
  void awaitDrained();
};

// One connection: reads a request, has the Service answer it, writes the
// answer, and reads the next (kept-alive and pipelined requests are answered
// one after the other, in order). All of it runs on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::State& server) : stream_(std::move(socket)), server_(server) {}
  ~Session() {
    const std::lock_guard lock(server_.sessionsMutex);
    server_.sessions.erase(this);
  }

  void start() {
    {
      const std::lock_guard lock(server_.sessionsMutex);
      server_.sessions.insert(this);
    }
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readNext(); });
  }

  // Closes the connection when it waits for a request to start (a stop).
  void closeIfIdle() {
    asio::post(stream_.get_executor(), [weak = weak_from_this()] {
      if (auto self = weak.lock(); self && self->idle_) self->close();
    });
  }

 private:
  void readNext() {
    if (server_.stopping) return close();
    if (buffer_.size() > 0) return readRequest();  // a pipelined request is already here
    idle_ = true;
    stream_.expires_after(kIdleTimeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                              self->idle_ = false;
                              if (error) return self->close();
                              self->buffer_.commit(bytes);
                              self->readRequest();
                            });
  }

  void readRequest() {
    started_ = Clock::now();
    parser_.emplace();
    parser_->header_limit(kParserHeaderLimit);
    parser_->body_limit(kMaxBodyBytes);
    // The stream's own timeout would close the socket, leaving no way to
    // answer 408: a timer of the session's cancels the read instead.
    stream_.expires_never();
    reading_ = true;
    headerTimedOut_ = false;
    headerTimer_.expires_after(kHeaderTimeout);
    headerTimer_.async_wait([weak = weak_from_this()](beast::error_code error) {
      const auto self = weak.lock();
      if (error || !self || !self->reading_) return;
      self->headerTimedOut_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->reading_ = false;
      self->headerTimer_.cancel();
      self->onRequest(error);
    });
  }

  void onRequest(beast::error_code error) {
    if (headerTimedOut_) return refuse(408, "the request did not arrive within " +
                                                std::to_string(kHeaderTimeout.count()) + " s");
    if (error == http::error::end_of_stream || error == asio::error::eof ||
        error == asio::error::connection_reset || error == asio::error::operation_aborted) {
      return close();
    }
    if (error == http::error::header_limit) {
      // The request line is the first line of what is held unparsed.
      const auto held = buffer_.cdata();
      const std::string_view text(static_cast<const char*>(held.data()), held.size());
      const std::size_t lineEnd = text.find("\r\n");
      if (lineEnd == std::string_view::npos || lineEnd > kMaxTargetBytes) {
        return refuse(414, "the request target is longer than " + std::to_string(kMaxTargetBytes) + " bytes");
      }
      return refuse(431, "the header fields are longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
    }
    if (error == http::error::body_limit) {
      return refuse(413, "a request takes no body larger than " + std::to_string(kMaxBodyBytes) + " bytes");
    }
    if (error) return refuse(400, "malformed request: " + error.message());

    const auto& request = parser_->get();
    method_ = std::string(request.method_string());
    target_ = std::string(request.target());
    version_ = request.version();
    keepAlive_ = request.keep_alive();
    std::size_t fieldBytes = 0;
    for (const auto& field : request) fieldBytes += field.name_string().size() + field.value().size() + 4;
    if (fieldBytes > kMaxHeaderBytes) {
      return refuse(431, "the header fields are longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
    }
    if (version_ >= 11 && request.find(http::field::host) == request.end()) {
      return refuse(400, "an HTTP/1.1 request must have a Host field");
    }
    Request asked;
    asked.method = method_;
    asked.target = target_;
    asked.ifNoneMatch = std::string(request[http::field::if_none_match]);
    asked.accept = std::string(request[http::field::accept]);
    asked.acceptEncoding = std::string(request[http::field::accept_encoding]);
    asked.range = std::string(request[http::field::range]);
    asked.ifRange = std::string(request[http::field::if_range]);
    parser_.reset();
    // The answer may come from a painter thread: it is handed back to this
    // connection's strand, and the executor is held busy meanwhile so the
    // server does not end before it is written.
    auto back = asio::prefer(stream_.get_executor(), asio::execution::outstanding_work.tracked);
    server_.service.answer(asked, [self = shared_from_this(), back](Answer answer) {
                             asio::post(back, [self, answer = std::move(answer)]() mutable {
                               self->write(std::move(answer));
                             });
                           });
  }

  // Answers a request that could not be read, and closes the connection.
  void refuse(int status, const std::string& detail) {
    if (method_.empty()) method_ = "-";
    keepAlive_ = false;
    version_ = 11;
    write(problemAnswer(status, detail));
  }

  template <typename Body>
  void fill(http::response<Body>& response, const Answer& answer) {
    response.result(static_cast<unsigned>(answer.status));
    response.version(version_ == 10 ? 10 : 11);
    response.set(http::field::date, httpDate());
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    response.keep_alive(keepAlive_);
  }

  void write(Answer answer) {
    if (server_.stopping) keepAlive_ = false;
    const std::string_view body = answer.bodyText();
    // A HEAD, a 304 and a 416 carry no body; a 304 says no length either
    // (it would be the length of the bytes the client holds).
    const bool sendBody = !answer.head && answer.body && answer.status != 304 && answer.status != 416;
    sentBytes_ = sendBody ? body.size() : 0;
    status_ = answer.status;
    route_ = answer.route;
    stream_.expires_after(kWriteTimeout);
    if (sendBody) {
      auto response = std::make_shared<http::response<http::span_body<const char>>>();
      fill(*response, answer);
      response->body() = http::span_body<const char>::value_type(body.data(), body.size());
      response->content_length(body.size());
      http::async_write(stream_, *response,
                        [self = shared_from_this(), response, body = answer.body](beast::error_code error, std::size_t) {
                          self->onWritten(error);
                        });
    } else {
      auto response = std::make_shared<http::response<http::empty_body>>();
      fill(*response, answer);
      // HEAD: the length GET would send, where it is known.
      if (answer.status != 304 && answer.lengthKnown()) response->content_length(body.size());
      http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code error, std::size_t) {
        self->onWritten(error);
      });
    }
  }

  void onWritten(beast::error_code error) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    char figures[64];
    std::snprintf(figures, sizeof figures, " %d %zu %.1f\n", status_, sentBytes_, ms);
    logLine(logTime() + " " + loggable(method_) + " " + loggable(target_) + figures);
    server_.service.metrics().countRequest(status_);
    server_.service.metrics().observeRequest(route_, ms / 1000);
    method_.clear();
    target_.clear();
    if (error) return close();
    if (!keepAlive_) return lingerClose();
    readNext();
  }

  // Ends the sending side, then reads what the client still sends until it
  // closes too (or kLingerTimeout passes) before closing.
  void lingerClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTimeout);
    drain();
  }
  void drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kReadChunk), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->stream_.close();
      self->drain();
    });
  }

  void close() {
    headerTimer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  static constexpr std::size_t kReadChunk = 4096;

  beast::tcp_stream stream_;
  asio::steady_timer headerTimer_{stream_.get_executor()};  // on the connection's strand
  bool reading_ = false;         // a request is being read, against headerTimer_
  bool headerTimedOut_ = false;  // ... and did not arrive in time
  HttpServer::State& server_;
  beast::flat_buffer buffer_{kParserHeaderLimit + kMaxBodyBytes + kReadChunk};
  std::optional<http::request_parser<http::string_body>> parser_;
  bool idle_ = false;
  Clock::time_point started_ = Clock::now();
  std::string method_;
  std::string target_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  int status_ = 0;
  std::string_view route_ = "problem";
  std::size_t sentBytes_ = 0;
};

void HttpServer::State::accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (error) {
      // Out of file descriptors (or another passing trouble): rest a moment
      // rather than spin, then take connections again.
      acceptPause.expires_after(kAcceptPause);
      acceptPause.async_wait([this](beast::error_code) {
        if (!stopping) accept();
      });
      return;
    }
    // Answers go out whole at once: without this, the last part of a large
    // answer waits for the client's delayed acknowledgement (some 40 ms).
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Session>(std::move(socket), *this)->start();
    accept();
  });
}

void HttpServer::State::stop() {
  if (stopping.exchange(true)) {
    // A second signal: stop at once.
    io.stop();
    return;
  }
  service.stopTaking();
  beast::error_code ignored;
  acceptor.close(ignored);
  acceptPause.cancel();
  std::vector<std::shared_ptr<Session>> alive;
  {
    const std::lock_guard lock(sessionsMutex);
    for (Session* session : sessions) {
      // A session being destroyed right now gives no shared owner.
      if (auto owned = session->weak_from_this().lock()) alive.push_back(std::move(owned));
    }
  }
  for (const auto& session : alive) session->closeIfIdle();
  // A second signal is waited for while the requests in flight finish.
  stopSignals.async_wait([this](beast::error_code error, int) {
    if (!error) stop();
  });
  awaitDrained();
}

void HttpServer::State::awaitDrained() {
  bool drained = false;
  {
    const std::lock_guard lock(sessionsMutex);
    drained = sessions.empty();
  }
  if (drained) {
    beast::error_code ignored;
    stopSignals.cancel(ignored);
    return;
  }
  drainCheck.expires_after(kDrainCheck);
  drainCheck.async_wait([this](beast::error_code error) {
    if (!error) awaitDrained();
  });
}

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpServer::~HttpServer() = default;

Outcome<std::unique_ptr<HttpServer>> HttpServer::open(Service& service, const std::string& address,
                                                      unsigned short port, unsigned ioThreads) {
  const std::string where = address.find(':') != std::string::npos ? "[" + address + "]:" + std::to_string(port)
                                                                   : address + ":" + std::to_string(port);
  beast::error_code error;
  const asio::ip::address ip = asio::ip::make_address(address, error);
  if (error) return Failure{FailureKind::Refused, "listen on", where, "not an IP address"};
  auto state = std::make_unique<State>(service);
  state->ioThreads = std::max(1u, ioThreads);
  const tcp::endpoint endpoint(ip, port);
  const auto failed = [&](const beast::error_code& code) {
    return Failure{FailureKind::CannotMake, "listen on", where, code.message()};
  };
  state->acceptor.open(endpoint.protocol(), error);
  if (error) return failed(error);
  state->acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (error) return failed(error);
  state->acceptor.bind(endpoint, error);
  if (error) return failed(error);
  state->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return failed(error);
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

std::string HttpServer::url() const {
  beast::error_code error;
  const tcp::endpoint endpoint = state_->acceptor.local_endpoint(error);
  const std::string host = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                      : endpoint.address().to_string();
  return "http://" + host + ":" + std::to_string(endpoint.port());
}

void HttpServer::run() {
  State& state = *state_;
  state.stopSignals.async_wait([&state](beast::error_code error, int) {
    if (!error) state.stop();
  });
  state.accept();
  forkJoin(state.ioThreads, [&state](unsigned) { state.io.run(); });
}

}  // namespace greetcard::serve
