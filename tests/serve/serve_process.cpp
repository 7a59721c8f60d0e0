/*
 * Runs the server binary and other programs as child processes, and talks HTTP/1.1 to the server
 * over loopback. spawn() starts a child with posix_spawn, with stdin from /dev/null and stdout and
 * stderr written to files in a Scratch temporary folder. waitFor() polls waitpid until a deadline.
 * ServerProcess adds a loopback listen address on port 0 unless one is given, then rereads the
 * stderr file until the start message names the port or the child exits; its destructor kills a
 * child that is still running. Connection sends raw bytes and parses responses with Boost.Beast,
 * keeping unparsed bytes for the next receive on the same socket.
 */
#include "serve_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/http.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test process's own environment, copied into each child's environment by environmentWith.
extern char** environ;

namespace greetcard::serve_test {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

// The shell convention for a child ended by a signal: a SIGKILL, signal 9, reports as 137.
constexpr int kSignalExitBase = 128;

// Reads the whole file as binary. ServerProcess polls its stderr file with this while the child is
// still writing to it.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The environment of the test with `extra` set on top.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
  // Inherited entries come first, except those that extra names; those names are skipped here so
  // they are not set twice.
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An entry without '=' makes find return npos, so the whole entry is taken as its name.
    const std::string name = text.substr(0, text.find('='));
    if (!extra.contains(name)) out.push_back(text);
  }
  // Appended in the map's key order, after all inherited entries.
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// Starts `program` with `args`, stdin from /dev/null, stdout and stderr into
// the files.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& out,
            const fs::path& err, const std::map<std::string, std::string>& environment) {
  // argv[0] is the program's path as given.
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // The pointers point into the strings of argv and env, which stay alive until posix_spawn
  // returns, since both vectors are local.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env = environmentWith(environment);
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null, so a child that reads input sees end of file at once instead of waiting on
  // the test's terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // O_TRUNC empties a file left from an earlier run, so the output read later is this run's alone.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(error) below.
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  return pid;
}

// Waits for `pid` at most `limit`: its status, or nullopt.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit) {
  // Polls every 10 ms instead of blocking in waitpid, so the limit holds even when the child never
  // ends.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child ended by a signal reports 128 plus the signal number, so it is never confused with
      // a normal exit code below 128.
      if (WIFSIGNALED(status)) return kSignalExitBase + WTERMSIG(status);
      // Any other status that waitpid reports reads as -1.
      return -1;
    }
    // An interrupted waitpid is retried; any other failure, such as a pid that is not a child,
    // gives -1 at once.
    if (got < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

Scratch::Scratch() {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created folder's path
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "greetcard-serve-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

Scratch::~Scratch() {
  // Uses the error_code overload so the destructor never throws, even when the folder is already
  // gone.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

ServerProcess::ServerProcess(std::vector<std::string> args, std::map<std::string, std::string> environment) {
  bool listens = false;
  // Any argument that starts with --listen counts, which covers both "--listen=ADDR" and "--listen
  // ADDR".
  for (const std::string& arg : args) listens = listens || arg.starts_with("--listen");
  if (!listens && !environment.contains("GREETCARD_LISTEN")) {
    args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
  }
  errFile_ = scratch_.path() / "server.err";
  // GREETCARD_SERVE_BINARY is a path that the build defines as a macro; the server's output goes
  // into the scratch folder that this object owns.
  pid_ = spawn(GREETCARD_SERVE_BINARY, args, scratch_.path() / "server.out", errFile_, environment);
  // The start message names the port; a server that ends first has failed.
  const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
  // After 60 s without a start message the constructor returns with port_ at 0 and the pid still
  // set, so the destructor kills the child.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch found;
    const std::string err = readFile(errFile_);
    // The whole file is reread on every poll, because the message may arrive in pieces.
    if (std::regex_search(err, found, listening)) {
      port_ = static_cast<unsigned short>(std::stoi(found[1]));
      return;
    }
    int status = 0;
    // A child that exits before the message is reaped here, and pid_ becomes -1, so signal(),
    // waitForExit() and the destructor leave it alone and started() is false.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ServerProcess::signal(int signal) const {
  // Does nothing once the child has been reaped.
  if (pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> ServerProcess::waitForExit(std::chrono::seconds limit) {
  // Without a running child there is nothing to wait for.
  if (pid_ <= 0) return std::nullopt;
  const auto status = waitFor(pid_, limit);
  // pid_ is cleared only once the child has been reaped, so the destructor never kills a pid that
  // the system may have reused. On nullopt the pid stays set, and the destructor's SIGKILL ends
  // the child.
  if (status) pid_ = -1;
  return status;
}

std::string ServerProcess::errorOutput() const { return readFile(errFile_); }

Finished runProgram(const std::string& program, const std::vector<std::string>& args, std::chrono::seconds limit,
                    const std::map<std::string, std::string>& environment) {
  // The scratch folder lives until this function returns, which is after both output files have
  // been read.
  Scratch scratch;
  const pid_t pid = spawn(program, args, scratch.path() / "out", scratch.path() / "err", environment);
  Finished finished;
  const auto status = waitFor(pid, limit);
  // On timeout the child is killed and reaped, so it leaves no zombie, and its status reads -1.
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  finished.status = status.value_or(-1);
  // Read after the child has ended, so the files hold all that it wrote.
  finished.out = readFile(scratch.path() / "out");
  finished.err = readFile(scratch.path() / "err");
  return finished;
}

std::string Response::header(const std::string& name) const {
  // headers holds lower-case names, so the caller passes the name in lower case to find it.
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

Connection::Connection(unsigned short port, std::chrono::milliseconds timeout) {
  // SOCK_CLOEXEC keeps this socket out of children spawned later by the same test.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  timeval wait{};
  // Splits the timeout into the two fields of timeval: 1500 ms gives 1 s and 500000 µs.
  wait.tv_sec = static_cast<long>(timeout.count() / 1000);
  wait.tv_usec = static_cast<long>(timeout.count() % 1000) * 1000;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  // TCP_NODELAY sends a short request at once instead of holding it back to coalesce with later
  // writes.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect closes the socket and leaves fd_ at -1, which connected() reports.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

Connection::Connection(Connection&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)) {
  // The moved-from object gets -1 so that only one destructor closes the socket.
  other.fd_ = -1;
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a peer that has closed into an error return instead of a
    // SIGPIPE that would end the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // 0, an error or the SO_SNDTIMEO timeout ends sending with false; a partial send loops over
    // the rest.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

Response Connection::receive(bool head) {
  http::response_parser<http::string_body> parser;
  // Allows bodies up to 1 GiB.
  parser.body_limit(1u << 30);
  // skip(head) tells the parser that a HEAD response has no body, even when its Content-Length
  // names one.
  parser.skip(head);
  // Eager parsing takes the body in the same put call as the header instead of stopping after it.
  parser.eager(true);
  Response response;
  for (;;) {
    // pending_ may already hold bytes of this response, or of the next one on a kept-alive
    // connection, left over from an earlier receive.
    if (!pending_.empty()) {
      boost::beast::error_code error;
      const std::size_t used = parser.put(boost::asio::buffer(pending_), error);
      // Only the bytes the parser took are dropped; the rest wait for the next receive.
      pending_.erase(0, used);
      // Any parse error other than needing more data returns a Response with status 0.
      if (error && error != http::error::need_more) return response;
      if (parser.is_done()) break;
      // The parser took some bytes but more are waiting, so they are fed to it again before
      // reading the socket.
      if (used > 0 && !pending_.empty()) continue;
    }
    char chunk[65536];
    // recv blocks for at most SO_RCVTIMEO; on timeout it returns -1 and the Response keeps status
    // 0.
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      if (got == 0) {
        boost::beast::error_code error;
        // A response that is ended by the connection closing, with no length given, is complete
        // only after put_eof.
        parser.put_eof(error);
        if (!error && parser.is_done()) break;
      }
      return response;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
  const auto& message = parser.get();
  response.status = static_cast<int>(message.result_int());
  response.version = static_cast<int>(message.version());
  response.keepAlive = message.keep_alive();
  for (const auto& field : message) {
    std::string name(field.name_string());
    // Names are lower-cased so that lookups ignore case; a field that appears twice keeps its last
    // value in the map.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    response.headers[name] = std::string(field.value());
  }
  response.body = message.body();
  return response;
}

bool Connection::closedByServer() {
  char byte;
  // Reads one byte: 0 means an orderly close and ECONNRESET a reset. A timeout, or a byte that
  // arrived, gives false, and that byte is consumed.
  const ssize_t got = ::recv(fd_, &byte, 1, 0);
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

Response request(unsigned short port, const std::string& method, const std::string& target, const std::string& extra,
                 std::chrono::milliseconds timeout) {
  Connection connection(port, timeout);
  if (!connection.connected()) return {};
  // The empty line after extra ends the header, so each line in extra must end in "\r\n" itself.
  if (!connection.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n")) return {};
  // On any failure before this, a default Response with status 0 is returned.
  return connection.receive(method == "HEAD");
}

}  // namespace greetcard::serve_test
