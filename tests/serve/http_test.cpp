// greetcard-serve over the wire, quick exchanges: bytes equal to
// greetcard-render's, headers as sent, 304 and HEAD, keep-alive, pipelining
// and HTTP/1.0, the limits (414, 431, 413, 400), path tricks, the access
// log, readiness failing at once on SIGTERM and SIGINT, a taken port, --help.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <thread>

#include "serve_process.h"

namespace greetcard::serve_test {
namespace {

using namespace std::chrono_literals;

// greetcard-render's picture of a name, written to standard output.
std::string rendered(const std::vector<std::string>& args) {
  // Runs the command-line renderer with the given arguments and returns its standard output. A
  // nonzero status is recorded as a failure with the error text, but the output is still returned,
  // so the caller's comparison also reports.
  const Finished run = runProgram(GREETCARD_RENDER_BINARY, args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// gtest builds a fresh fixture for each TEST_F, so every test below gets its own two-thread server
// process, and the counters read from /metrics start at zero in each.
class Server : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp skips the test body when the server did not come up, and prints
  // what the server wrote to standard error.
  void SetUp() override { ASSERT_TRUE(server.started()) << server.errorOutput(); }
  ServerProcess server{{"--threads", "2"}};
};

TEST_F(Server, CardsAreByteForByteWhatTheCommandLineWrites) {
  struct Row {
    std::string target;
    std::vector<std::string> args;
  };
  // ana and naa share a seed: the server paints that art once and prints
  // each greeting on it; the bytes are still those of each name alone.
  for (const Row& row : {Row{"/card/ana.png", {"ana", "-o", "-"}},
                         Row{"/card/naa.png", {"naa", "-o", "-"}},
                         Row{"/card/anna_maria.png?year=2026", {"anna maria", "--year", "2026", "-o", "-"}},
                         Row{"/card/katja.bmp", {"katja", "-o", "-", "--format", "bmp"}},
                         Row{"/card/matic.png?scale=2", {"matic", "--scale", "2", "-o", "-"}},
                         Row{"/card/.png", {"", "-o", "-"}}}) {
    // Each row pairs a request target with the renderer arguments that must give the same bytes. A
    // query such as ?year=2026 matches --year 2026, an underscore in the path matches a space in
    // the name, and /card/.png matches the empty name.
    const Response got = request(server.port(), "GET", row.target);
    ASSERT_EQ(got.status, 200) << row.target << ": " << got.body;
    EXPECT_EQ(got.body, rendered(row.args)) << row.target;
    // Content-Length must equal the number of bytes actually read, so a body cut short or padded
    // shows up here.
    EXPECT_EQ(got.header("content-length"), std::to_string(got.body.size()));
  }
  const Response recipe = request(server.port(), "GET", "/recipe/natasa.json");
  EXPECT_EQ(recipe.body, rendered({"natasa", "--recipe"}));
  const std::string metrics = request(server.port(), "GET", "/metrics").body;
  // Six rows render six pictures, and the recipe request is expected not to count under kind
  // "picture". The newline on each side makes find match the whole metric line, so a count of 16
  // or 60 would not pass.
  EXPECT_NE(metrics.find("\ngreetcard_render_seconds_count{kind=\"picture\"} 6\n"), std::string::npos) << metrics;
  // Five paintings for six pictures: the two names that share a seed cost one painting between
  // them.
  EXPECT_NE(metrics.find("\ngreetcard_art_paintings_total 5\n"), std::string::npos) << metrics;
}

// One expected answer: the method and target sent, the status, and the exact Content-Type header.
struct WireCase {
  std::string method;
  std::string target;
  int status;
  std::string contentType;
};

TEST_F(Server, EveryAnswerHasItsStatusDateLengthAndNosniff) {
  for (const WireCase& c : {WireCase{"GET", "/", 200, "text/html; charset=utf-8"},
                            WireCase{"GET", "/to/ana?year=2026", 200, "text/html; charset=utf-8"},
                            WireCase{"GET", "/to/ana", 302, "text/plain; charset=utf-8"},
                            WireCase{"GET", "/card/Ana.png", 308, "text/plain; charset=utf-8"},
                            WireCase{"GET", "/to?name=ana&year=2026", 303, "text/plain; charset=utf-8"},
                            WireCase{"GET", "/card/ana.png", 200, "image/png"},
                            WireCase{"GET", "/recipe/ana.json", 200, "application/json"},
                            WireCase{"GET", "/card/Ana1.png", 400, "application/problem+json"},
                            WireCase{"GET", "/card/ana.tiff", 404, "application/problem+json"},
                            WireCase{"PATCH", "/card/ana.png", 405, "application/problem+json"},
                            WireCase{"GET", "/healthz", 200, "text/plain; charset=utf-8"},
                            WireCase{"GET", "/readyz", 200, "text/plain; charset=utf-8"},
                            WireCase{"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"}}) {
    const Response got = request(server.port(), c.method, c.target);
    EXPECT_EQ(got.status, c.status) << c.target;
    EXPECT_EQ(got.header("content-type"), c.contentType) << c.target;
    EXPECT_EQ(got.header("x-content-type-options"), "nosniff") << c.target;
    EXPECT_FALSE(got.header("date").empty()) << c.target;
    EXPECT_EQ(got.header("content-length"), std::to_string(got.body.size())) << c.target;
    // HTML answers must carry a Content-Security-Policy header and every other answer must not.
    // For example, the 302 with text/plain must have none.
    EXPECT_EQ(got.header("content-security-policy").empty(), !c.contentType.starts_with("text/html")) << c.target;
  }
  // A 405 must name the methods it would accept.
  EXPECT_EQ(request(server.port(), "PATCH", "/card/ana.png").header("allow"), "GET, HEAD");
  // The 303 from the query form points at the path form, with the year carried over into the
  // query.
  EXPECT_EQ(request(server.port(), "GET", "/to?name=ana&year=2026").header("location"), "/to/ana?year=2026");
}

TEST_F(Server, NotModifiedAndHead) {
  const Response card = request(server.port(), "GET", "/card/filip.png");
  ASSERT_EQ(card.status, 200);
  // This ETag is sent back below as If-None-Match, so the second request must be answered 304 with
  // the same tag and an empty body.
  const std::string etag = card.header("etag");
  EXPECT_EQ(card.header("cache-control"), "public, max-age=31536000, immutable");
  const Response same = request(server.port(), "GET", "/card/filip.png", "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.header("etag"), etag);
  EXPECT_TRUE(same.body.empty());
  const Response head = request(server.port(), "HEAD", "/card/filip.png");
  EXPECT_EQ(head.status, 200);
  // HEAD reports the length that GET sent for the full card above, while its own body stays empty.
  EXPECT_EQ(head.header("content-length"), std::to_string(card.body.size()));
  EXPECT_EQ(head.header("etag"), etag);
  EXPECT_TRUE(head.body.empty());
  // HEAD of a page and of a refusal: the headers, no body.
  EXPECT_EQ(request(server.port(), "HEAD", "/").status, 200);
  // An uppercase letter and a digit in the name give 400, as in the table of the previous test,
  // and HEAD keeps that refusal's status.
  EXPECT_EQ(request(server.port(), "HEAD", "/card/X1.png").status, 400);
}

// A HEAD's answer and a 304 carry no body, and a 304 no length: on a
// kept-alive connection the next answer would otherwise be read out of what
// they carried.
TEST_F(Server, HeadAnd304LeaveTheNextAnswerOnAKeptConnectionWhole) {
  const Response card = request(server.port(), "GET", "/card/filip.png");
  ASSERT_EQ(card.status, 200);
  const std::string etag = card.header("etag");
  const Response notModified = request(server.port(), "GET", "/card/filip.png", "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(notModified.status, 304);
  // headers.count looks for the key itself, so even an empty or zero Content-Length on the 304
  // would fail.
  EXPECT_EQ(notModified.headers.count("content-length"), 0u) << "a 304 tells no length";
  // Four HEAD targets are tried: a card, the home page, a page under /to, and a refused name. This
  // covers a HEAD for each kind of body.
  for (const std::string& target : {std::string("/card/filip.png"), std::string("/"), std::string("/to/filip?year=2027"),
                                    std::string("/card/Filip1.png")}) {
    Connection connection(server.port());
    // All three requests go out in one write, so they arrive pipelined on one connection and must
    // be answered in order.
    ASSERT_TRUE(connection.send("HEAD " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                "GET /card/filip.png HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + etag + "\r\n\r\n"
                                "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    // receive(true) is used only for the HEAD answer. Any non-zero status passes, because only the
    // framing of what follows is under test.
    const Response head = connection.receive(true);
    EXPECT_NE(head.status, 0) << target;
    const Response unchanged = connection.receive();
    // If the HEAD answer had carried body bytes, they would be read as the start of this answer,
    // and its status would not come out as 304.
    EXPECT_EQ(unchanged.status, 304) << "after HEAD " << target;
    const Response health = connection.receive();
    // The third answer arriving whole shows that the 304 carried no bytes either.
    EXPECT_EQ(health.status, 200) << "after HEAD " << target << " and a 304";
    EXPECT_EQ(health.body, "ok\n");
  }
}

TEST_F(Server, RangesOfCardsAndFilmsAreServed) {
  const Response card = request(server.port(), "GET", "/card/ana.png?year=2027");
  ASSERT_EQ(card.status, 200);
  EXPECT_EQ(card.header("accept-ranges"), "bytes");
  // The full length, as a decimal string, is used in the Content-Range checks below.
  const std::string size = std::to_string(card.body.size());
  const Response part = request(server.port(), "GET", "/card/ana.png?year=2027", "Range: bytes=0-99\r\n");
  EXPECT_EQ(part.status, 206);
  // bytes=0-99 is inclusive at both ends: 100 bytes, offsets 0 through 99, out of the card's full
  // size.
  EXPECT_EQ(part.header("content-range"), "bytes 0-99/" + size);
  EXPECT_EQ(part.header("content-length"), "100");
  // Comparing with == inside EXPECT_TRUE reports a mismatch without printing the binary bodies.
  EXPECT_TRUE(part.body == card.body.substr(0, 100));
  const Response tail = request(server.port(), "GET", "/card/ana.png?year=2027",
                                "Range: bytes=300-\r\nIf-Range: " + card.header("etag") + "\r\n");
  EXPECT_EQ(tail.status, 206);
  EXPECT_TRUE(tail.body == card.body.substr(300));
  const Response beyond = request(server.port(), "GET", "/card/ana.png?year=2027", "Range: bytes=" + size + "-\r\n");
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.header("content-range"), "bytes */" + size);
  EXPECT_TRUE(beyond.body.empty());
  // A HEAD of a film tells what GET would send, without painting it.
  const Response film = request(server.port(), "HEAD", "/card/ana.mp4?year=2027");
  EXPECT_EQ(film.status, 200);
  EXPECT_EQ(film.header("accept-ranges"), "bytes");
  EXPECT_EQ(film.header("content-type"), "video/mp4");
  const std::string metrics = request(server.port(), "GET", "/metrics").body;
  // The film counter still at 0 after the HEAD shows that nothing was rendered, and no painter is
  // left busy.
  EXPECT_NE(metrics.find("\ngreetcard_render_seconds_count{kind=\"film\"} 0\n"), std::string::npos);
  EXPECT_NE(metrics.find("\ngreetcard_painters_busy 0\n"), std::string::npos);
}

TEST_F(Server, PagesAreCompressedAndCarryTheirHeaders) {
  const Response page = request(server.port(), "GET", "/", "Accept-Encoding: gzip, br\r\n");
  EXPECT_EQ(page.status, 200);
  // Only the presence of Content-Encoding is checked, not whether gzip or br was chosen.
  EXPECT_FALSE(page.header("content-encoding").empty());
  EXPECT_EQ(page.header("vary"), "Accept-Encoding");
  EXPECT_EQ(page.header("referrer-policy"), "strict-origin-when-cross-origin");
  EXPECT_EQ(page.header("cross-origin-opener-policy"), "same-origin");
  EXPECT_NE(page.header("permissions-policy").find("camera=()"), std::string::npos);
  const Response again = request(server.port(), "GET", "/",
                                 "Accept-Encoding: gzip, br\r\nIf-None-Match: " + page.header("etag") + "\r\n");
  EXPECT_EQ(again.status, 304);
}

// The limit of a request target, exactly: 2,048 bytes are served, 2,049 not.
TEST_F(Server, ATargetOfTheLimitIsServedAndOneByteMoreIsNot) {
  // The argument is the whole target length. "/card/" is 6 bytes and ".png" is 4, so 2048 gives a
  // 2038-letter name and a target of exactly 2048 bytes. The lambda needs bytes of at least 10.
  const auto target = [](std::size_t bytes) { return "/card/" + std::string(bytes - 10, 'a') + ".png"; };
  const Response at = request(server.port(), "GET", target(2048));
  // The 2048-byte target passes the size limit and fails only on the name's length, so a 400 that
  // mentions "at most 100" shows it was read whole. At 2049 bytes the target is refused as too
  // long before routing.
  EXPECT_EQ(at.status, 400) << at.body;  // read and routed: the name is too long
  EXPECT_NE(at.body.find("at most 100"), std::string::npos) << at.body;
  EXPECT_EQ(request(server.port(), "GET", target(2049)).status, 414);
}

TEST_F(Server, KeepAlivePipeliningAndHttp10) {
  Connection connection(server.port());
  ASSERT_TRUE(connection.connected());
  // Three requests in one write: answered in order on the one connection.
  ASSERT_TRUE(connection.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
                              "GET /card/ana.png?year=2031 HTTP/1.1\r\nHost: x\r\n\r\n"
                              "GET /recipe/ana.json HTTP/1.1\r\nHost: x\r\n\r\n"));
  const Response health = connection.receive();
  const Response card = connection.receive();
  const Response recipe = connection.receive();
  EXPECT_EQ(health.body, "ok\n");
  // Only the start of the card is checked against kPngSignature.
  EXPECT_TRUE(card.body.starts_with(kPngSignature));
  EXPECT_NE(recipe.body.find("\"seed\": 235506"), std::string::npos);
  // An HTTP/1.1 request without Connection: close leaves the connection open, so the next send
  // goes over the same socket.
  EXPECT_TRUE(recipe.keepAlive);
  // Then another on the same connection, and a last one that closes it.
  ASSERT_TRUE(connection.send("GET /readyz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const Response last = connection.receive();
  EXPECT_EQ(last.status, 200);
  EXPECT_FALSE(last.keepAlive);
  // Connection: close on the request means the answer drops keep-alive and the server then shuts
  // the socket.
  EXPECT_TRUE(connection.closedByServer());

  // HTTP/1.0: answered as 1.0, closed after the answer unless kept alive.
  Connection old(server.port());
  ASSERT_TRUE(old.send("GET /healthz HTTP/1.0\r\n\r\n"));
  const Response plain = old.receive();
  EXPECT_EQ(plain.status, 200);
  // version holds the protocol of the status line, with 10 meaning HTTP/1.0.
  EXPECT_EQ(plain.version, 10);
  // A 1.0 request without a keep-alive header is answered and then closed.
  EXPECT_TRUE(old.closedByServer());
  Connection kept(server.port());
  ASSERT_TRUE(kept.send("GET /healthz HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  // With Connection: keep-alive the socket stays open, so one more 1.0 request can be answered on
  // it.
  EXPECT_TRUE(kept.receive().keepAlive);
  ASSERT_TRUE(kept.send("GET /readyz HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(kept.receive().body, "ready\n");
}

// A raw request with its expected status. In the path test below, bytes holds only a target and
// closes goes unused.
struct RawCase {
  std::string bytes;
  int status;
  bool closes = true;  // the connection is closed after the answer
};

TEST_F(Server, RequestsBeyondTheLimitsOrMalformedAreRefusedAndClosed) {
  // 12,000 letters put the target far past the 2,048-byte limit, and the filler makes a single
  // header line of over 9,000 bytes.
  const std::string longTarget = "/card/" + std::string(12000, 'a') + ".png";
  const std::string bigHeader = "X-Filler: " + std::string(9000, 'f') + "\r\n";
  for (const RawCase& c : {
           RawCase{"GET " + longTarget + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
           // Read whole but too long to be routed: refused, the connection kept.
           RawCase{"GET /card/" + std::string(2100, 'a') + ".png HTTP/1.1\r\nHost: x\r\n\r\n", 414, false},
           RawCase{"GET / HTTP/1.1\r\nHost: x\r\n" + bigHeader + "\r\n", 431},
           RawCase{"POST /card/ana.png HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(20000, 'b'),
                   413},
           RawCase{"GARBAGE\r\n\r\n", 400},
           RawCase{"GET / HTTP/1.1\r\n\r\n", 400},  // no Host
           RawCase{"GET / HTTP/9.9\r\nHost: x\r\n\r\n", 400},
           RawCase{"GET /card/ana\x01.png HTTP/1.1\r\nHost: x\r\n\r\n", 400},
       }) {
    // Each case opens its own connection, so a close from one case cannot affect the next.
    Connection connection(server.port());
    ASSERT_TRUE(connection.connected());
    connection.send(c.bytes);
    const Response got = connection.receive();
    EXPECT_EQ(got.status, c.status) << c.bytes.substr(0, 40);
    EXPECT_EQ(got.header("content-type"), "application/problem+json");
    // Where closes is false, nothing about the connection is checked; only the status and the
    // problem+json type are required.
    if (c.closes) {
      EXPECT_FALSE(got.keepAlive) << c.bytes.substr(0, 40);
      EXPECT_TRUE(connection.closedByServer()) << c.bytes.substr(0, 40);
    }
  }
  // A small body on a GET is read and dropped; the connection goes on.
  Connection connection(server.port());
  // Content-Length 5 matches "hello", so exactly those bytes are skipped and the next request
  // starts at "GET /readyz". A wrong count would garble the second request.
  ASSERT_TRUE(connection.send("GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                              "GET /readyz HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(connection.receive().status, 200);
  EXPECT_EQ(connection.receive().body, "ready\n");
}

TEST_F(Server, PathTricksNeverReachAFile) {
  // Plain ../ segments give 404, while encoded dots, slashes, backslashes, NUL and similar forms
  // inside a name give 400. Each case must also answer without the contents of a password file.
  for (const RawCase& c : {RawCase{"/card/../../etc/passwd.png", 404}, RawCase{"/card/..%2f..%2fetc%2fpasswd.png", 400},
                           RawCase{"/card/%2e%2e%2f.png", 400}, RawCase{"/card/ana%00.png", 400},
                           RawCase{"/card/%c0%ae%c0%ae.png", 400}, RawCase{"/static/../../../etc/passwd", 404},
                           RawCase{"/static/%2e%2e/%2e%2e/etc/passwd", 404}, RawCase{"/../../etc/passwd", 404},
                           RawCase{"/recipe/..%5c..%5cwin.ini.json", 400}}) {
    const Response got = request(server.port(), "GET", c.bytes);
    EXPECT_EQ(got.status, c.status) << c.bytes;
    // "root:" begins the first line of a usual /etc/passwd, so its absence shows that no such file
    // was sent.
    EXPECT_EQ(got.body.find("root:"), std::string::npos);
  }
}

TEST_F(Server, LogsOneLineARequest) {
  request(server.port(), "GET", "/healthz");
  // A name with %20 and the unknown .gif extension gives 404. The log must keep the target as
  // sent, percent sign included.
  request(server.port(), "GET", "/card/ana%20x.gif");
  // A line is written once its answer has left, so the two may stand in
  // either order (and a moment after the answer): each must be there, once.
  std::string log;
  const auto linesLike = [&log](const std::string& pattern) {
    // regex_match must cover the whole line: a UTC timestamp with milliseconds, a space, the
    // pattern, a space, then a number with a decimal point. Any extra text before or after means
    // the line does not count.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )" + pattern + R"( \d+\.\d)");
    std::istringstream lines(log);
    int count = 0;
    for (std::string text; std::getline(lines, text);) count += std::regex_match(text, line) ? 1 : 0;
    return count;
  };
  // Polls standard error up to 50 times at 100 ms, about five seconds, and stops as soon as both
  // requests appear.
  for (int waited = 0; waited < 50; ++waited) {
    log = server.errorOutput();
    if (log.find("GET /healthz") != std::string::npos && log.find("GET /card/") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  // The 3 after the status matches the three bytes of the "ok\n" body. Exactly one line is
  // required for each request, so a request logged twice also fails.
  EXPECT_EQ(linesLike(R"(GET /healthz 200 3)"), 1) << log;
  EXPECT_EQ(linesLike(R"(GET /card/ana%20x\.gif 404 \d+)"), 1) << log;
}

TEST(Stopping, OnSigtermOrSigintReadinessFailsAtOnceNoConnectionIsTakenAndItExits0) {
  for (const int signal : {SIGTERM, SIGINT}) {
    // SCOPED_TRACE labels any failure with the signal under test, since the loop runs the same
    // steps for both.
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    // Each signal gets its own server, because the one before has exited by the end of its pass.
    ServerProcess server{{"--threads", "2"}};
    ASSERT_TRUE(server.started()) << server.errorOutput();
    // A request started before the signal is answered after it.
    Connection started(server.port());
    // The request is sent without its closing blank line, so it is still incomplete when the
    // signal arrives.
    ASSERT_TRUE(started.send("GET /readyz HTTP/1.1\r\nHost: x\r\n"));
    Connection idle(server.port());
    ASSERT_TRUE(idle.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    // After a full answer this connection stays open and idle when the signal comes.
    ASSERT_EQ(idle.receive().status, 200);
    // The sleeps give the server time to take both connections before the signal and to act on it
    // afterwards. With shorter waits the checks could run too early.
    std::this_thread::sleep_for(100ms);
    server.signal(signal);
    std::this_thread::sleep_for(200ms);
    // The blank line completes the started request, so /readyz must now answer 503 "stopping"
    // without keeping the connection.
    ASSERT_TRUE(started.send("\r\n"));
    const Response ready = started.receive();
    EXPECT_EQ(ready.status, 503);
    EXPECT_EQ(ready.body, "stopping\n");
    EXPECT_FALSE(ready.keepAlive);
    EXPECT_TRUE(idle.closedByServer()) << "an idle connection is closed";
    // A connection attempt made after the signal must fail.
    EXPECT_FALSE(Connection(server.port()).connected()) << "no new connection is taken";
    // The process must then exit with status 0 within 30 seconds.
    EXPECT_EQ(server.waitForExit(30s), 0);
  }
}

TEST(Program, APortTakenIsStatus1WithTheReason) {
  // The first server's port is passed to a second process with --listen, so the second process
  // must fail to bind.
  ServerProcess first;
  ASSERT_TRUE(first.started());
  const std::string where = "127.0.0.1:" + std::to_string(first.port());
  const Finished second = runProgram(GREETCARD_SERVE_BINARY, {"--listen", where}, 30s);
  EXPECT_EQ(second.status, 1);
  // The reason is the system's text for a port in use. The whole error output is compared, so
  // nothing else may be printed.
  EXPECT_EQ(second.err, "greetcard-serve: cannot listen on " + where + ": Address already in use\n");
  const Finished bad = runProgram(GREETCARD_SERVE_BINARY, {"--listen", "localhost:80"}, 30s);
  EXPECT_EQ(bad.status, 1);
  // A host name, even localhost, is refused, because --listen takes only an IP address and a port.
  EXPECT_NE(bad.err.find("cannot listen on localhost:80: not an IP address"), std::string::npos) << bad.err;
}

TEST(Program, HelpVersionAndWrongUsage) {
  const Finished help = runProgram(GREETCARD_SERVE_BINARY, {"--help"}, 30s);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: greetcard-serve [OPTIONS]\n"));
  // Each option and the environment variable name must appear somewhere in the help text. Each
  // literal is converted into the std::string option.
  for (const std::string option :
       {"--listen", "--threads", "--queue", "--cache-mb", "--public-url", "--address", "GREETCARD_LISTEN"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Finished version = runProgram(GREETCARD_SERVE_BINARY, {"--version"}, 30s);
  // Adjacent string literals join at compile time, so the expected text is the program name, a
  // space, the project version and a newline.
  EXPECT_EQ(version.out, "greetcard-serve " GREETCARD_PROJECT_VERSION "\n");
  const Finished wrong = runProgram(GREETCARD_SERVE_BINARY, {"--threads", "many"}, 30s);
  // Bad usage exits with 2, unlike the 1 for a port that cannot be taken, and the hint to use
  // --help follows on a second line.
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err,
            "greetcard-serve: bad value 'many' for --threads; give a whole number from 1 to 256\n"
            "Try 'greetcard-serve --help' for more information.\n");
}

TEST(Program, TakesItsSettingsFromTheEnvironment) {
  // No command-line arguments are given, so every setting, including the listen address with port
  // 0, comes from the environment.
  ServerProcess server({}, {{"GREETCARD_LISTEN", "127.0.0.1:0"}, {"GREETCARD_THREADS", "3"}, {"GREETCARD_QUEUE", "7"},
                            {"GREETCARD_PUBLIC_URL", "https://cards.example.org"}});
  ASSERT_TRUE(server.started()) << server.errorOutput();
  // The startup line must echo the 3 painters and the queue of 7 from the environment. The cache
  // shows 256 MB because no cache size was given.
  EXPECT_NE(server.errorOutput().find("(3 painters, queue 7, cache 256 MB)"), std::string::npos) << server.errorOutput();
  // With a public URL set, no warning of any kind is printed.
  EXPECT_EQ(server.errorOutput().find("warning"), std::string::npos) << server.errorOutput();
}

TEST(Program, WarnsWithoutAPublicUrlAndTakesTheSendersAddress) {
  ServerProcess server({"--threads", "1", "--address", "ana.novak@example.org"});
  ASSERT_TRUE(server.started()) << server.errorOutput();
  // Only the public URL is missing here, and the warning names both the option and its environment
  // variable.
  EXPECT_NE(server.errorOutput().find("greetcard-serve: warning: no --public-url (GREETCARD_PUBLIC_URL)"),
            std::string::npos)
      << server.errorOutput();
  // The card is greetcard-render's with the same address.
  const Response card = request(server.port(), "GET", "/card/ana.png?year=2027");
  // The served card must equal the renderer's output for the same --address.
  EXPECT_TRUE(card.body == rendered({"ana", "--year", "2027", "--address", "ana.novak@example.org", "-o", "-"}));
  // A refused address: greetcard-render's words, status 2.
  const Finished bad = runProgram(GREETCARD_SERVE_BINARY, {"--address", "ana<b>"}, 30s);
  EXPECT_EQ(bad.status, 2);
  const Finished render = runProgram(GREETCARD_RENDER_BINARY, {"ana", "--address", "ana<b>", "-o", "-"}, 30s);
  // Takes the text between the first ": " and the first newline. For an error output of "x:
  // why\nmore", reason is "why".
  const std::string reason = bad.err.substr(bad.err.find(": ") + 2, bad.err.find('\n') - bad.err.find(": ") - 2);
  // Given the same address, the renderer must report the same reason somewhere in its error
  // output.
  EXPECT_NE(render.err.find(reason), std::string::npos) << bad.err << " / " << render.err;
}

}  // namespace
}  // namespace greetcard::serve_test
