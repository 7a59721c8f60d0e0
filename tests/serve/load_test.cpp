// greetcard-serve under strain, as a child process on loopback: films byte
// for byte what greetcard-render writes, a thousand half-sent requests
// beside a normal one, a header not finished in time answered 408, more
// requests than the painters and the queue can take, and SIGTERM while cards
// are being painted. Every connection is bounded by a timeout; the server
// is stopped by its pid.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "serve_process.h"

namespace greetcard::serve_test {
namespace {

using namespace std::chrono_literals;

// A thousand half-sent requests, and the descriptors they take on each side.
constexpr int kHalfSent = 1000;

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// A name of letters only for a number: 0 -> "a", 27 -> "bb".
std::string nameFor(int number) {
  std::string name;
  do {
    name += static_cast<char>('a' + number % 26);
    number /= 26;
  } while (number > 0);
  return name;
}

struct FilmCase {
  std::string target;
  std::vector<std::string> args;  // greetcard-render's, --animate FILE added
  std::string mediaType;
};

std::ostream& operator<<(std::ostream& out, const FilmCase& c) { return out << c.target; }

class Films : public ::testing::TestWithParam<FilmCase> {};

// Each film in a test of its own, so the two run side by side.
TEST_P(Films, AreByteForByteWhatTheCommandLineWrites) {
  const FilmCase& c = GetParam();
  ServerProcess server({"--threads", "1"});
  ASSERT_TRUE(server.started()) << server.errorOutput();
  Scratch scratch;
  const std::string path = c.target.substr(0, c.target.find('?'));
  const fs::path file = scratch.path() / ("film" + path.substr(path.rfind('.')));
  // The server paints its film while greetcard-render paints the same.
  auto served = std::async(std::launch::async, [&] { return request(server.port(), "GET", c.target, "", 300s); });
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--animate", file.string()});
  const Finished run = runProgram(GREETCARD_RENDER_BINARY, args, 300s);
  ASSERT_EQ(run.status, 0) << run.err;
  const Response got = served.get();
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.header("content-type"), c.mediaType);
  std::ifstream in(file, std::ios::binary);
  const std::string written(std::istreambuf_iterator<char>(in), {});
  EXPECT_GT(written.size(), 1000u);
  EXPECT_TRUE(got.body == written) << "the film differs from greetcard-render's";
}

INSTANTIATE_TEST_SUITE_P(Formats, Films,
                         ::testing::Values(FilmCase{"/card/ana.webp?year=2026", {"ana", "--year", "2026"}, "image/webp"},
                                           FilmCase{"/card/anna_maria.mp4", {"anna maria"}, "video/mp4"}),
                         [](const auto& info) { return info.param.mediaType == "video/mp4" ? "Mp4" : "WebP"; });

TEST(SlowClients, AThousandHalfSentRequestsDoNotStopANormalOne) {
  raiseDescriptorLimit();
  ServerProcess server({"--threads", "1"});
  ASSERT_TRUE(server.started()) << server.errorOutput();
  std::vector<Connection> slow;
  slow.reserve(kHalfSent);
  for (int k = 0; k < kHalfSent; ++k) {
    Connection connection(server.port(), 5s);
    ASSERT_TRUE(connection.connected()) << "connection " << k;
    // The request line and part of a header, never finished.
    ASSERT_TRUE(connection.send("GET /card/" + nameFor(k) + ".png HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: im"));
    slow.push_back(std::move(connection));
  }
  // A normal request is answered within a second (the read gives up after it).
  const Response health = request(server.port(), "GET", "/healthz", "", 1s);
  EXPECT_EQ(health.status, 200);
  const Response card = request(server.port(), "GET", "/card/ana.png", "", 10s);
  EXPECT_EQ(card.status, 200);
  server.signal(SIGKILL);
}

TEST(SlowClients, AHeaderNotFinishedInTimeIsAnswered408AndTheConnectionClosed) {
  ServerProcess server({"--threads", "1"});
  ASSERT_TRUE(server.started()) << server.errorOutput();
  // The header timeout is 10 s; the read waits twice that at most.
  Connection slow(server.port(), 20s);
  ASSERT_TRUE(slow.send("GET /card/ana.png HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: im"));
  const Response got = slow.receive();
  EXPECT_EQ(got.status, 408);
  EXPECT_EQ(got.header("content-type"), "application/problem+json");
  EXPECT_FALSE(got.keepAlive);
  EXPECT_TRUE(slow.closedByServer());
  EXPECT_EQ(request(server.port(), "GET", "/healthz").status, 200);
}

TEST(Overload, MoreRequestsThanThePainterAndQueueTakeGet503sAtOnceAndItRecovers) {
  ServerProcess server({"--threads", "1", "--queue", "2"});
  ASSERT_TRUE(server.started()) << server.errorOutput();
  constexpr int kRequests = 40;
  std::vector<Connection> connections;
  for (int k = 0; k < kRequests; ++k) {
    connections.emplace_back(server.port(), 60s);
    ASSERT_TRUE(connections.back().send("GET /card/" + nameFor(1000 + k) + ".png?scale=2 HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  // Health is answered while every painter is busy.
  EXPECT_EQ(request(server.port(), "GET", "/healthz", "", 5s).status, 200);
  int refused = 0;
  int painted = 0;
  for (Connection& connection : connections) {
    const Response got = connection.receive();
    ASSERT_NE(got.status, 0) << "a request timed out";
    if (got.status == 503) {
      ++refused;
      EXPECT_EQ(got.header("retry-after"), "1");
    } else {
      EXPECT_EQ(got.status, 200);
      ++painted;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(painted, 0);
  // Recovered: the cards refused are painted when asked again.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(request(server.port(), "GET", "/card/" + nameFor(1000 + k) + ".png?scale=2").status, 200);
  }
  const std::string metrics = request(server.port(), "GET", "/metrics").body;
  EXPECT_NE(metrics.find("greetcard_http_requests_total{status=\"503\"} " + std::to_string(refused) + "\n"),
            std::string::npos)
      << metrics;
}

TEST(Stopping, SigtermDuringPaintingsFinishesThemAndExits0) {
  ServerProcess server({"--threads", "1", "--queue", "8"});
  ASSERT_TRUE(server.started()) << server.errorOutput();
  std::vector<Connection> connections;
  for (const std::string name : {"ana", "filip", "tomaz"}) {
    connections.emplace_back(server.port(), 120s);
    ASSERT_TRUE(connections.back().send("GET /card/" + name + ".png?scale=2 HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  // Once the painter has started, stop the server.
  for (int k = 0; k < 500; ++k) {
    const std::string metrics = request(server.port(), "GET", "/metrics", "", 5s).body;
    if (metrics.find("greetcard_painters_busy 1\n") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  server.signal(SIGTERM);
  for (Connection& connection : connections) {
    const Response got = connection.receive();
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body.starts_with(kPngSignature));
    EXPECT_FALSE(got.keepAlive);
  }
  EXPECT_EQ(server.waitForExit(60s), 0);
  EXPECT_NE(server.errorOutput().find("greetcard-serve: stopped\n"), std::string::npos);
}

}  // namespace
}  // namespace greetcard::serve_test
