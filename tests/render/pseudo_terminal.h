// A pseudo-terminal for the program's runs, for what it does differently on
// a terminal (a refused picture on standard output, the progress bar).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <string>
#include <thread>

namespace greetcard::cli_test {

// A pseudo-terminal that a run's standard output or error can be sent to (a shell
// redirect to its path). What arrives on it is read on a thread of its own,
// so that a program writing a whole picture there never waits on a full
// terminal. The test keeps the terminal side open too, so that nothing
// written is lost when the program ends.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    path_ = ::ptsname(master_);
    terminal_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (terminal_ < 0) {
      error_ = path_ + ": " + std::strerror(errno);
      return;
    }
    reader_ = std::jthread([this](std::stop_token stop) { readUntil(stop); });
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    if (reader_.joinable()) {
      reader_.request_stop();
      reader_.join();
    }
    if (terminal_ >= 0) ::close(terminal_);
    if (master_ >= 0) ::close(master_);
  }

  // Whether the terminal could be made (the system may have none to give),
  // and why not.
  bool open() const { return reader_.joinable(); }
  const std::string& error() const { return error_; }
  // The terminal side, for a program's standard output or error.
  const std::string& path() const { return path_; }
  // Everything shown on the terminal, once the program has ended.
  std::string shown() {
    reader_.request_stop();
    reader_.join();
    return shown_;
  }

 private:
  void readUntil(const std::stop_token& stop) {
    constexpr int kPollMs = 20;
    char buffer[4096];
    for (;;) {
      pollfd waiting{master_, POLLIN, 0};
      // Once stopped, what is still there is read, without waiting.
      const bool stopping = stop.stop_requested();
      if (::poll(&waiting, 1, stopping ? 0 : kPollMs) <= 0 || (waiting.revents & POLLIN) == 0) {
        if (stopping) return;
        continue;
      }
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) return;
      shown_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int master_ = -1;
  int terminal_ = -1;
  std::string path_;
  std::string error_;
  std::string shown_;
  std::jthread reader_;
};

}  // namespace greetcard::cli_test
