// greetcard-serve started by a test as a child process on 127.0.0.1, port 0
// (the port it took is read from its start message), stopped by its pid;
// and a small HTTP client that talks to it over loopback, every read bounded
// by a timeout.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace greetcard::serve_test {

namespace fs = std::filesystem;

// A fresh folder for a run's captured output, removed afterwards.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class ServerProcess {
 public:
  // Starts greetcard-serve with `args` (a --listen 127.0.0.1:0 is added
  // unless `args` has one) and waits for its start message.
  explicit ServerProcess(std::vector<std::string> args = {}, std::map<std::string, std::string> environment = {});
  ~ServerProcess();  // SIGKILL by pid when still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool started() const { return port_ != 0; }
  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  void signal(int signal) const;
  // Waits for the process to end, at most `limit`; its exit status, or
  // nullopt when it is still running (then it is killed).
  std::optional<int> waitForExit(std::chrono::seconds limit);
  // What it wrote on standard error so far.
  std::string errorOutput() const;

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  Scratch scratch_;
  fs::path errFile_;
};

// Runs a program to its end (at most `limit`), standard output and error
// captured.
struct Finished {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
  std::string err;
};
Finished runProgram(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::seconds limit = std::chrono::seconds(60),
                    const std::map<std::string, std::string>& environment = {});

// A response as received.
struct Response {
  int status = 0;  // 0: none came (closed, timed out)
  int version = 11;
  std::map<std::string, std::string> headers;  // names in small letters
  std::string body;
  bool keepAlive = false;
  std::string header(const std::string& name) const;
};

// A connection to 127.0.0.1:port whose reads wait at most `timeout`.
class Connection {
 public:
  Connection(unsigned short port, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;

  bool connected() const { return fd_ >= 0; }
  // Sends the bytes as they are; false when they cannot be sent.
  bool send(std::string_view bytes);
  // Reads one response (of a HEAD request when `head`).
  Response receive(bool head = false);
  // Whether the server has closed the connection (reads end of stream
  // within the timeout).
  bool closedByServer();

 private:
  int fd_ = -1;
  std::string pending_;  // read but not yet parsed
};

// One request on a connection of its own: "GET /path HTTP/1.1" with a Host
// field and `extra` header lines ("Name: value\r\n" each).
Response request(unsigned short port, const std::string& method, const std::string& target,
                 const std::string& extra = "", std::chrono::milliseconds timeout = std::chrono::seconds(60));

inline constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

}  // namespace greetcard::serve_test
